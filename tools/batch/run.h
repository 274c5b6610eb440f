#pragma once

#include <iosfwd>

#include "tools/batch/options.h"

namespace quorvel::batch {

inline constexpr int kLogFailed = 1;       // the log or a result file could not be created or written
inline constexpr int kLeftValidRange = 3;  // the run left the model's valid range and was stopped
inline constexpr int kInterrupted = 130;

// Runs one simulation through the sweep's step loop, on a thread of its own
// while this one shows the progress and catches Ctrl-C: the run stops at the
// very step that reaches its time limit, leaves the model's valid range or
// follows an interruption, so that its log holds exactly the lines up to that
// step. With --snapshots or --kymograph the loop hands the exact state over at
// every interval. The bands and laws come from the onsets the run logged, not
// from reading its log back, so that a pipe or a device as the log gives the
// same results. Returns the exit code: 0 done, kLogFailed, kLeftValidRange,
// or kInterrupted after Ctrl-C, SIGTERM or SIGHUP.
int RunSimulation(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace quorvel::batch
