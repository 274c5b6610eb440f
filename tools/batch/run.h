#pragma once

#include <iosfwd>

#include "tools/batch/options.h"

namespace quorvel::batch {

inline constexpr int kLogFailed = 1;  // the log or a result file could not be created or written
inline constexpr int kLeftValidRange = 3;  // the run left the model's valid range and was stopped
inline constexpr int kInterrupted = 130;

// Runs one simulation through the worker thread exactly as the dialog does:
// the start parameters in a shared record, a snapshot request every 50 ms,
// and the snapshot's time and `finished` read under the lock; then the
// result files from the log and the final snapshot. With --snapshots the
// calculator runs through the sweep's step loop instead, on a thread of its
// own, which hands its exact state to the snapshot files at every
// --snapshot-every; the log, the messages and the exit codes are the same.
// Returns the exit code: 0 done, kLogFailed, kLeftValidRange, or
// kInterrupted after Ctrl-C.
int RunSimulation(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace quorvel::batch
