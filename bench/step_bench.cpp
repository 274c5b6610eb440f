// One step of the calculator and a whole 7-day run, per threshold variant;
// the check of the valid range, which runs once every kValidityCheckSteps,
// the search for negative precipitation amounts, and the time threshold.
//   build/native/bench/step_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "model/calculator.h"

namespace quorvel {
namespace {

std::string ScratchLog(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("quorvel-bench-") + name + ".txt")).string();
}

// The kernel by its position in AvailableStepKernels(): 0 is the plain step.
const StepKernel& Kernel(const benchmark::State& state) {
  const StepKernels kernels = AvailableStepKernels();
  return kernels.list[std::min<int>(static_cast<int>(state.range(0)), kernels.count - 1)];
}

template <class Threshold>
void BM_Step(benchmark::State& state) {
  const std::string log = ScratchLog("step");
  RunParameters endless = BuiltInRun();
  endless.timelimit = kMaxTimelimit;
  auto calc = std::make_unique<Calculator<Threshold>>(endless, log.c_str());
  calc->UseStep(Kernel(state).run);
  state.SetLabel(Kernel(state).name);
  // Half a day in, with bands forming: a typical state rather than the empty start.
  for (int i = 0; i < 17280; ++i) {
    calc->Do();
    calc->Swap();
  }
  for (auto _ : state) {
    calc->Do();
    calc->Swap();
  }
  state.SetItemsProcessed(state.iterations());
  calc.reset();
  std::remove(log.c_str());
}

template <class Threshold>
void BM_WeekRun(benchmark::State& state) {
  const std::string log = ScratchLog("week");
  long steps = 0;
  for (auto _ : state) {
    auto calc = std::make_unique<Calculator<Threshold>>(BuiltInRun(), log.c_str());
    calc->UseStep(Kernel(state).run);
    while (!calc->Finished()) {
      calc->Do();
      calc->Swap();
      ++steps;
    }
  }
  state.counters["seconds_per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(Kernel(state).name);
  std::remove(log.c_str());
}

// The built-in run's column after 12 simulated hours: a sound one, the case
// of every check but the last of a run.
std::unique_ptr<ConcData> SoundColumn(const char* name) {
  const std::string log = ScratchLog(name);
  auto calc = std::make_unique<Calculator<TimeThreshold>>(BuiltInRun(), log.c_str());
  for (int i = 0; i < 17280; ++i) {
    calc->Do();
    calc->Swap();
  }
  auto snapshot = std::make_unique<ConcData>();
  calc->Export(snapshot.get());
  calc.reset();
  std::remove(log.c_str());
  return snapshot;
}

void BM_ValidityCheck(benchmark::State& state) {
  const std::unique_ptr<ConcData> snapshot = SoundColumn("check");
  const ConstProfiles column{snapshot->a, snapshot->b, snapshot->c, snapshot->p};
  for (auto _ : state) benchmark::DoNotOptimize(FindViolation(column, kCellCount, snapshot->time));
}

// The search for negative precipitation amounts that runs beyond
// KeepsAmountsPositive pay at every step: a pass over b in a sound column.
void BM_NegativeAmountCheck(benchmark::State& state) {
  const std::unique_ptr<ConcData> snapshot = SoundColumn("amounts");
  const ConstProfiles column{snapshot->a, snapshot->b, snapshot->c, snapshot->p};
  const StepCoefficients q{kTimeStep, 0.1, 0.1, 0.001, 0.01, snapshot->cc[0]};
  for (auto _ : state) benchmark::DoNotOptimize(FindNegativeAmount(column, kCellCount, q, snapshot->time));
}

// The time threshold at every clock of a 7-day run, in turn: per step.
void BM_TimeThresholdOverARun(benchmark::State& state) {
  const TimeThreshold threshold{BuiltInRun().thetaTime};
  double time = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(threshold.At(time));
    time = time + kTimeStep;
    if (time >= kMaxTimelimit || time >= BuiltInRun().timelimit) time = 0.0;
  }
}

// Argument: the kernel, 0 plain, 1 SSE2, 2 AVX2, 3 AVX-512 (or the fastest there is; the label names it).
BENCHMARK_TEMPLATE(BM_Step, TimeThreshold)->DenseRange(0, 3);
BENCHMARK_TEMPLATE(BM_Step, ClassicThreshold)->DenseRange(0, 3);
BENCHMARK_TEMPLATE(BM_WeekRun, TimeThreshold)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_WeekRun, ClassicThreshold)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ValidityCheck);
BENCHMARK(BM_NegativeAmountCheck);
BENCHMARK(BM_TimeThresholdOverARun);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
