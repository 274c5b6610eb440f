#include "tools/run/simulate.h"

#include <cmath>
#include <memory>

#include "model/calculator.h"
#include "model/clock.h"
#include "model/split_run.h"

namespace quorvel::run {
namespace {

// The state the calculator holds now, for every sink; the first failure
// is kept and ends the run.
// The calculator's newest generation, into a row sized for it.
template <class Threshold>
void Copy(const Calculator<Threshold>& calc, analysis::ColumnState& row) {
  const ConstProfiles state = calc.Newest();
  const auto cells = static_cast<std::size_t>(calc.Grid().cells);
  row.grid = calc.Grid();
  row.time = calc.Time();
  row.theta = calc.Theta();
  row.a.assign(state.a, state.a + cells);
  row.b.assign(state.b, state.b + cells);
  row.c.assign(state.c, state.c + cells);
  row.p.assign(state.p, state.p + cells);
}

template <class Threshold>
bool Hand(const Calculator<Threshold>& calc, const Observers& observers, analysis::ColumnState& row,
          Simulated& result) {
  Copy(calc, row);
  for (analysis::SnapshotSink* sink : observers.sinks) {
    if (Result<> taken = sink->Take(row); !taken) {
      result.sinkFault = taken.Error();
      return false;
    }
  }
  return true;
}

// The onsets of a step, which began at `time`: its first precipitates.
void Collect(const ColumnGrid& grid, const int* cells, int count, double time, std::vector<analysis::Onset>& onsets) {
  if (count == 0) return;
  const double logged = analysis::AsLogged(time, LogDecimals(grid));
  for (int e = 0; e < count; ++e) onsets.push_back({cells[e], logged, static_cast<long>(onsets.size()) + 1});
}

// The end of a run, however it ended: the calculator's newest generation.
template <class Threshold>
void Finish(const Calculator<Threshold>& calc, analysis::ColumnState* snapshot, Simulated& result) {
  result.invalid = calc.LeftValidRange();
  // A finished run has closed its log already, so its status is settled.
  result.log = calc.Log().Status();
  result.time = calc.Time();
  if (snapshot != nullptr) Copy(calc, *snapshot);
}

// The loop below with the steps made on several threads, which meet at every
// row and every halo's worth of steps.
template <class Threshold>
void SimulateSplit(Calculator<Threshold>& calc, const std::atomic<bool>& stop, const Observers& observers,
                   Simulated& result) {
  SplitRun<Threshold> split(calc, observers.threads);
  const bool observed = !observers.sinks.empty();
  const double dt = calc.Grid().timeStep;
  const long stepsPerRow = observed ? std::lround(observers.every / dt) : 0;
  long sinceRow = 0;
  double steps = 0.0;
  double time = 0.0;
  analysis::ColumnState row;
  bool handed = !observed || Hand(calc, observers, row, result);
  if (handed && stop.load(std::memory_order_relaxed)) result.stopped = true;
  while (handed && !result.stopped && !calc.Finished()) {
    const long untilRow = stepsPerRow > 0 ? stepsPerRow - sinceRow : split.Halo();
    const int made = split.Advance(static_cast<int>(std::min<long>(untilRow, split.Halo())));
    for (int step = 0; step < made; ++step) {
      Collect(calc.Grid(), split.FreshCells(step), split.FreshCount(step), time, result.onsets);
      steps = steps + 1.0;
      time = ClockAt(steps, dt);
    }
    if (observers.reached != nullptr) observers.reached->store(time, std::memory_order_relaxed);
    result.stopped = !calc.Finished() && stop.load(std::memory_order_relaxed);
    const bool last = calc.Finished() || result.stopped || calc.Log().Failed() || calc.LeftValidRange();
    sinceRow += made;
    if (observed && (sinceRow == stepsPerRow || last)) {
      sinceRow = 0;
      handed = Hand(calc, observers, row, result);
    }
    if (last) break;
    calc.Swap();
  }
}

template <class Threshold>
Simulated SimulateWith(const RunParameters& run, const std::string& logPath, const std::atomic<bool>& stop,
                       analysis::ColumnState* snapshot, const Observers& observers) {
  auto calc = std::make_unique<Calculator<Threshold>>(run, logPath.c_str());
  Simulated result;
  if (!calc->Log().Created()) {
    result.log = calc->Log().Status();
    return result;
  }
  if (observers.threads > 1) {
    SimulateSplit(*calc, stop, observers, result);
    Finish(*calc, snapshot, result);
    return result;
  }
  const bool observed = !observers.sinks.empty();
  const double dt = calc->Grid().timeStep;
  const long stepsPerRow = observed ? std::lround(observers.every / dt) : 0;
  long sinceRow = 0;
  double steps = 0.0;
  double time = 0.0;
  analysis::ColumnState row;
  bool handed = !observed || Hand(*calc, observers, row, result);
  if (handed && stop.load(std::memory_order_relaxed)) result.stopped = true;
  while (handed && !result.stopped && !calc->Finished()) {
    calc->Do();
    Collect(calc->Grid(), calc->FreshCells(), calc->FreshCount(), time, result.onsets);
    // The calculator's clock, kept as it keeps it.
    steps = steps + 1.0;
    time = ClockAt(steps, dt);
    if (observers.reached != nullptr) observers.reached->store(time, std::memory_order_relaxed);
    result.stopped = !calc->Finished() && stop.load(std::memory_order_relaxed);
    // The run's result could no longer be recorded, or what it logs from here
    // on is no result of the model.
    const bool last = calc->Finished() || result.stopped || calc->Log().Failed() || calc->LeftValidRange();
    // Until the swap the newest generation is the one Export copies.
    if (observed && (++sinceRow == stepsPerRow || last)) {
      sinceRow = 0;
      handed = Hand(*calc, observers, row, result);
    }
    if (last) break;
    calc->Swap();
  }
  Finish(*calc, snapshot, result);
  return result;
}

}  // namespace

Simulated Simulate(const RunParameters& run, const std::string& logPath, const std::atomic<bool>& stop,
                   analysis::ColumnState* snapshot, const Observers& observers) {
  return WithThreshold(
      run, [&](auto threshold) { return SimulateWith<decltype(threshold)>(run, logPath, stop, snapshot, observers); });
}

}  // namespace quorvel::run
