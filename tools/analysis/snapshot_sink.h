#pragma once

#include "model/concdata.h"
#include "model/result.h"

namespace quorvel::analysis {

// Whatever takes a run's state over time, one row at a time: the files of
// --snapshots, or a picture built in memory. A row is the calculator's exact
// state at its time; a failure ends the run.
class SnapshotSink {
 public:
  virtual ~SnapshotSink() = default;
  virtual Result<> Take(const ConcData& state) = 0;
};

}  // namespace quorvel::analysis
