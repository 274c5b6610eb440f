#pragma once

#include "model/concdata.h"
#include "model/grid.h"

namespace quorvel::analysis {

// The calculator's column as its band-onset log records it: every logged
// time is a multiple of the grid's time step.

// The two end cells mirror their neighbours and never precipitate on their own.
inline constexpr int FirstLoggedCell(const ColumnGrid&) { return 1; }
inline constexpr int LastLoggedCell(const ColumnGrid& grid) { return grid.cells - 2; }

// The same on the built-in grid.
inline constexpr int kFirstLoggedCell = FirstLoggedCell(kBuiltInGrid);
inline constexpr int kLastLoggedCell = LastLoggedCell(kBuiltInGrid);

}  // namespace quorvel::analysis
