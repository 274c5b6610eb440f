/*
 * Writes a column snapshot as CSV text, a header and then one row per cell, with theta repeated in
 * each row.
 */
#include "tools/analysis/profiles.h"

#include <cstdio>

#include "model/log_format.h"

namespace quorvel::analysis {

std::string ProfilesCsv(const ColumnState& snapshot) {
  std::string csv = "cell,position_m,a,b,c,p,theta\n";
  // The positions as the run's log writes them.
  const int decimals = LogDecimals(snapshot.grid);
  // A "%.17g" number takes at most 24 characters, so the five need 120.
  char row[256];
  for (int i = 0; i < snapshot.Cells(); ++i) {
    std::snprintf(row, sizeof row, "%d,%.*f,%.17g,%.17g,%.17g,%.17g,%.17g\n", i, decimals, snapshot.grid.PositionOf(i),
                  snapshot.a[i], snapshot.b[i], snapshot.c[i], snapshot.p[i], snapshot.theta);
    csv += row;
  }
  return csv;
}

}  // namespace quorvel::analysis
