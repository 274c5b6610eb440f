#pragma once

#include <string>

#include "model/concdata.h"

namespace quorvel::analysis {

// The snapshot, one row per cell: cell,position_m,a,b,c,p,theta, the position
// as in the log, every amount exactly (%.17g): it reads back as the same double.
std::string ProfilesCsv(const ConcData& snapshot);

}  // namespace quorvel::analysis
