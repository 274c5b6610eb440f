// One run on a refined grid, stepped on N threads with halos of H cells
// (N = 1: the calculator's own loop), for paired timings of the whole process
// against another N or H. Prints the wall time and the log's lines.
//   build/native/bench/split_bench R N [days, 7] [H, kSplitHalo] [classic | time, classic]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/calculator.h"
#include "model/split_run.h"

namespace {

using namespace quorvel;

template <class Threshold>
long Steps(const RunParameters& run, const std::string& log, int threads, int halo) {
  Calculator<Threshold> calc(run, log.c_str());
  if (threads == 1) {
    while (!calc.Finished() && !calc.LeftValidRange()) {
      calc.Do();
      calc.Swap();
    }
  } else {
    SplitRun<Threshold> split(calc, threads, halo);
    while (!calc.Finished() && !calc.LeftValidRange()) {
      split.Advance(halo);
      calc.Swap();
    }
  }
  return calc.Log().Status().lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: split_bench refine threads [days] [halo]\n");
    return 2;
  }
  RunParameters run = BuiltInRun(argc > 5 && std::string(argv[5]) == "time" ? Variant::Time : Variant::Classic);
  run.refine = std::atoi(argv[1]);
  const int threads = std::atoi(argv[2]);
  run.timelimit = 86400.0 * (argc > 3 ? std::atof(argv[3]) : 7.0);
  const int halo = argc > 4 ? std::atoi(argv[4]) : kSplitHalo;
  if (run.refine < 1 || threads < 1 || halo < 1 || !(run.timelimit > 0.0)) {
    std::fprintf(stderr, "split_bench: refine, threads and halo are counts from 1, days above 0\n");
    return 2;
  }
  const std::string log =
      (std::filesystem::temp_directory_path() / ("quorvel-split-bench-" + std::to_string(std::rand()) + ".log"))
          .string();
  const auto started = std::chrono::steady_clock::now();
  const long lines =
      WithThreshold(run, [&](auto threshold) { return Steps<decltype(threshold)>(run, log, threads, halo); });
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::filesystem::remove(log);
  std::printf("refine %d, %d threads, halo %d: %.3f s, %ld lines\n", run.refine, threads, halo, wall, lines);
  return 0;
}
