#pragma once

#include <string>

#include "tools/analysis/snapshot_sink.h"

namespace quorvel::analysis {

// The snapshot, one row per cell: cell,position_m,a,b,c,p,theta, the position
// as in the log, every amount exactly (%.17g): it reads back as the same double.
std::string ProfilesCsv(const ColumnState& snapshot);

}  // namespace quorvel::analysis
