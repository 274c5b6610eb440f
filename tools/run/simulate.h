#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "model/logfile.h"
#include "model/validity.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/snapshot_sink.h"
#include "tools/run/rules.h"

namespace quorvel::run {

// Who follows a run as it goes: `sinks` take its state at t = 0, every
// `every` seconds of simulated time and
// once at its end, however it ends (a positive multiple of the run's time
// step); `reached` is told the simulated time
// after every step, for a progress bar on another thread.
// `threads` above 1 steps the run on so many threads (see model/split_run.h),
// to the bit as on one; they then meet every kSplitHalo steps and at every
// row, and `reached` and `stop` are looked at when they meet.
struct Observers {
  std::vector<analysis::SnapshotSink*> sinks;
  double every = 0.0;  // s
  std::atomic<double>* reached = nullptr;
  int threads = 1;
};

struct Simulated {
  bool stopped = false;  // `stop` was raised before the run reached its time limit
  double time = 0.0;     // simulated seconds reached
  LogStatus log;
  std::optional<Violation> invalid;  // where the run left the model's valid range, which ended it
  std::string sinkFault;             // why a sink could take no more rows, which ended the run
  // Every line the run logged, as ReadOnsetLog reads it back from the log,
  // so that a log that cannot be read back (a pipe, /dev/null) loses nothing.
  std::vector<analysis::Onset> onsets;
};

// Runs one simulation on the calling thread, its band-onset log at logPath,
// until its time limit or until `stop` is raised; a log that cannot be
// created, or that a write has failed, ends it at once, as does a state
// outside the model's valid range or a sink's failure. With `snapshot`, the
// final state is copied there. The run's constants are checked by the caller.
Simulated Simulate(const RunParameters& run, const std::string& logPath, const std::atomic<bool>& stop,
                   analysis::ColumnState* snapshot = nullptr, const Observers& observers = {});

}  // namespace quorvel::run
