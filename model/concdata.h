#pragma once

#include "model/grid.h"

namespace quorvel {

// The snapshot of one generation, copied out of the calculator for the plot.
struct ConcData {
  double a[kCellCount];   // outer electrolyte
  double b[kCellCount];   // inner electrolyte
  double c[kCellCount];   // intermediate
  double p[kCellCount];   // precipitate
  double cc[kCellCount];  // nucleation threshold, the same in every cell
  double ymult;           // vertical plot scale, pixels per concentration unit
  double time;            // simulated seconds
  double gelpos;          // index of the first gel cell
};

}  // namespace quorvel
