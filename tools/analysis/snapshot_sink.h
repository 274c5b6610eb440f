#pragma once

#include <vector>

#include "model/grid.h"
#include "model/result.h"

namespace quorvel::analysis {

// The column of a run at one time, on the grid it steps on: a value of each
// species per cell, and the nucleation threshold, the same in every cell.
struct ColumnState {
  ColumnGrid grid = kBuiltInGrid;
  double time = 0.0;   // s, simulated
  double theta = 0.0;  // the threshold at that time
  std::vector<double> a;
  std::vector<double> b;
  std::vector<double> c;
  std::vector<double> p;

  int Cells() const { return static_cast<int>(p.size()); }
};

// Whatever takes a run's state over time, one row at a time: the files of
// --snapshots, or a picture built in memory. A row is the calculator's exact
// state at its time; a failure ends the run.
class SnapshotSink {
 public:
  virtual ~SnapshotSink() = default;
  virtual Result<> Take(const ColumnState& state) = 0;
};

}  // namespace quorvel::analysis
