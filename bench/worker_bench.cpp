// Where the time of a run goes besides the step: the shared lock the worker
// takes once per step, the snapshot copy the display asks for every 50 ms,
// and whole 7-day runs through the worker thread as the programs make them.
//   build/native/bench/worker_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/dummy.h"

namespace quorvel {
namespace {

std::string ScratchLog() { return (std::filesystem::temp_directory_path() / "quorvel-worker-bench.txt").string(); }

void BM_UncontendedLock(benchmark::State& state) {
  Mutex mutex;
  int message = 0;
  for (auto _ : state) {
    Lock lock(mutex);
    benchmark::DoNotOptimize(message);
  }
}

void BM_SnapshotExport(benchmark::State& state) {
  const std::string log = ScratchLog();
  RunParameters endless = BuiltInRun();
  endless.timelimit = kMaxTimelimit;
  auto calc = std::make_unique<Calculator<TimeThreshold>>(endless, log.c_str());
  auto cd = std::make_unique<ConcData>();
  for (auto _ : state) {
    calc->Export(cd.get());
    benchmark::DoNotOptimize(cd->time);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(sizeof(ConcData)));
  calc.reset();
  std::remove(log.c_str());
}

// A whole run through the worker thread, asked for a snapshot every 50 ms.
template <class Threshold>
void BM_WorkerWeekRun(benchmark::State& state) {
  const std::string log = ScratchLog();
  for (auto _ : state) {
    auto sh = std::make_unique<SharedObject>();
    sh->SetStartParameters(BuiltInRun());
    auto worker = std::make_unique<DummyThread<Threshold>>(*sh, log.c_str());
    for (bool finished = false; !finished;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Lock lock(*sh);
      sh->message = SharedObject::kSnapshot;
      finished = sh->finished;
    }
    worker.reset();
  }
  state.counters["seconds_per_step"] = benchmark::Counter(241920.0 * static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(FastestStepKernel().name);
  std::remove(log.c_str());
}

BENCHMARK(BM_UncontendedLock);
BENCHMARK(BM_SnapshotExport);
BENCHMARK_TEMPLATE(BM_WorkerWeekRun, TimeThreshold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_TEMPLATE(BM_WorkerWeekRun, ClassicThreshold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
