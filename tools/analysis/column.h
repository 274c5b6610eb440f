#pragma once

#include "model/concdata.h"

namespace quorvel::analysis {

// The calculator's column as its band-onset log records it: every logged
// time is a multiple of kTimeStep.

// The two end cells mirror their neighbours and never precipitate on their own.
inline constexpr int kFirstLoggedCell = 1;
inline constexpr int kLastLoggedCell = kCellCount - 2;

}  // namespace quorvel::analysis
