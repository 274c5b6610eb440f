// A sweep's throughput on N cores against one run's. One run's rate comes
// from a few runs one at a time; the sweep's from K·N runs, N at a time, so
// that the cores are kept busy as in a real sweep and only its last round
// waits for its slowest run. Both go through the sweep itself: threads, run
// folders, logs, bands and metadata.
//   build/native/bench/sweep_bench [N, the machine's cores] [K, 4] [simulated seconds a run, 604800]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tools/sweep/sweep.h"
#include "tools/text/number_text.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;

constexpr unsigned kSingleRuns = 3;

// `runs` runs that differ in InConc by parts in a million: the same work each.
sweep::SweepOptions Grid(unsigned runs, double timelimit) {
  sweep::SweepOptions options;
  options.grid.thresholds = {Variant::Classic};
  options.grid.timelimit = timelimit;
  const std::string range = "0.036:" + ShortestText(0.036 * (1.0 + 1e-6 * runs)) + ":" + std::to_string(runs);
  options.grid.inConc = sweep::ParseAxis(rules::kInConc, range).Value();
  return options;
}

double Sweep(sweep::SweepOptions options, unsigned jobs, const fs::path& folder) {
  options.jobs = jobs;
  options.out = folder.string();
  const auto started = std::chrono::steady_clock::now();
  const sweep::SweepReport report = sweep::RunSweep(options, "sweep_bench", "", {});
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (report.end != sweep::SweepEnd::Done) {
    std::fprintf(stderr, "sweep_bench: %s\n", report.message.c_str());
    std::exit(1);
  }
  return wall;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned n = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  const unsigned k = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4;
  const double timelimit = argc > 3 ? std::atof(argv[3]) : BuiltInRun().timelimit;
  if (n < 1 || k < 1 || !(timelimit > 0.0)) {
    std::fprintf(stderr, "usage: sweep_bench [cores] [runs per core] [simulated seconds a run]\n");
    return 2;
  }
  const fs::path folder = fs::temp_directory_path() / "quorvel-sweep-bench";
  fs::remove_all(folder);
  std::printf("runs of %g s simulated, classic threshold\n", timelimit);

  const double single = Sweep(Grid(kSingleRuns, timelimit), 1, folder / "single") / kSingleRuns;
  std::printf("one run at a time:   %.3f s a run\n", single);
  const unsigned runs = k * n;
  const double wall = Sweep(Grid(runs, timelimit), n, folder / "sweep");
  std::printf("%u runs, %u at a time: %.3f s, %.3f s a run\n", runs, n, wall, wall / runs);
  const double ratio = runs * single / wall;
  std::printf("throughput: %.2f times one run's on %u cores = %.3f N\n", ratio, n, ratio / n);
  fs::remove_all(folder);
  return 0;
}
