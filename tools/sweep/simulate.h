#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "model/concdata.h"
#include "model/logfile.h"
#include "model/validity.h"
#include "tools/sweep/rules.h"

namespace quorvel::sweep {

struct Simulated {
  bool stopped = false;  // `stop` was raised before the run reached its time limit
  double time = 0.0;     // simulated seconds reached
  LogStatus log;
  std::optional<Violation> invalid;  // where the run left the model's valid range, which ended it
};

// Runs one simulation on the calling thread, its band-onset log at logPath,
// until its time limit or until `stop` is raised; a log that cannot be
// created, or that a write has failed, ends it at once, as does a state
// outside the model's valid range. With `snapshot`, the final state is copied there.
Simulated Simulate(const RunParameters& run, const std::string& logPath, const std::atomic<bool>& stop,
                   ConcData* snapshot = nullptr);

}  // namespace quorvel::sweep
