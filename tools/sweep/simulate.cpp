#include "tools/sweep/simulate.h"

#include <memory>

#include "model/calculator.h"

namespace quorvel::sweep {
namespace {

template <class Threshold>
Simulated SimulateWith(const RunParameters& run, const std::string& logPath, const std::atomic<bool>& stop,
                       ConcData* snapshot) {
  auto calc = std::make_unique<Calculator<Threshold>>(run, logPath.c_str());
  Simulated result;
  if (!calc->Log().Created()) {
    result.log = calc->Log().Status();
    return result;
  }
  while (!calc->Finished()) {
    if (stop.load(std::memory_order_relaxed)) {
      result.stopped = true;
      break;
    }
    calc->Do();
    calc->Swap();
    if (calc->Log().Failed()) break;  // the run's result could no longer be recorded
    if (calc->LeftValidRange()) break;  // what it logs from here on is no result of the model
  }
  result.invalid = calc->LeftValidRange();
  // A finished run has closed its log already, so its status is settled.
  result.log = calc->Log().Status();
  auto last = std::make_unique<ConcData>();
  calc->Export(last.get());
  result.time = last->time;
  if (snapshot != nullptr) *snapshot = *last;
  return result;
}

}  // namespace

Simulated Simulate(const RunParameters& run, const std::string& logPath, const std::atomic<bool>& stop,
                   ConcData* snapshot) {
  return WithThreshold(run.threshold, [&](auto threshold) {
    return SimulateWith<decltype(threshold)>(run, logPath, stop, snapshot);
  });
}

}  // namespace quorvel::sweep
