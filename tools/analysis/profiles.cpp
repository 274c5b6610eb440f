#include "tools/analysis/profiles.h"

#include <cstdio>

#include "tools/analysis/column.h"

namespace quorvel::analysis {

std::string ProfilesCsv(const ConcData& snapshot) {
  std::string csv = "cell,position_m,a,b,c,p,theta\n";
  char row[256];
  for (int i = 0; i < kCellCount; ++i) {
    std::snprintf(row, sizeof row, "%d,%.6f,%.17g,%.17g,%.17g,%.17g,%.17g\n", i, PositionOf(i), snapshot.a[i],
                  snapshot.b[i], snapshot.c[i], snapshot.p[i], snapshot.cc[i]);
    csv += row;
  }
  return csv;
}

}  // namespace quorvel::analysis
