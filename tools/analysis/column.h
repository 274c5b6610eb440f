#pragma once

#include "model/concdata.h"

namespace quorvel::analysis {

// The calculator's column as its band-onset log records it: every logged
// time is a multiple of kTimeStep.

// The two end cells mirror their neighbours and never precipitate on their own.
inline constexpr int kFirstLoggedCell = 1;
inline constexpr int kLastLoggedCell = kCellCount - 2;

// Distance from the gel surface, computed as the calculator does, so that a
// cell's position prints as the same text as in the log.
inline double PositionOf(double cell) { return kCellWidth * (cell - static_cast<double>(kGelStart)); }

}  // namespace quorvel::analysis
