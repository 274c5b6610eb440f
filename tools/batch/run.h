#pragma once

#include <iosfwd>

#include "tools/batch/options.h"

namespace quorvel::batch {

inline constexpr int kLogFailed = 1;
inline constexpr int kInterrupted = 130;

// Runs one simulation through the worker thread exactly as the dialog does:
// the start parameters in a shared record, a snapshot request every 50 ms,
// and the snapshot's time and `finished` read under the lock. Returns the
// exit code: 0 done, kLogFailed, or kInterrupted after Ctrl-C.
int RunSimulation(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace quorvel::batch
