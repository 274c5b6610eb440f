// The cost of a run's snapshots: the same run with its state written every
// S seconds of simulated time and without, in turn, A B A B ..., both through
// the sweep's step loop on this thread; with them the files are streamed,
// synced and renamed as quorvel-batch --snapshots writes them. The ratio is
// taken pair by pair, so that a machine whose speed drifts still compares
// like with like; the median is the figure.
//   build/native/bench/snapshot_bench [pairs, 10] [simulated seconds a run, 86400] [S, 600]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tools/files/files.h"
#include "tools/run/record.h"
#include "tools/run/simulate.h"
#include "tools/run/snapshots.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;

// Seconds of the snapshots' commit at the end of each run with them.
std::vector<double> commits;

// Seconds of one run, with snapshots every `every` s, or none for 0.
double Run(const RunParameters& run, double every, const fs::path& folder) {
  const auto started = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  std::optional<run::SnapshotFiles> files;
  run::Observers observers;
  if (every > 0.0) {
    files.emplace((folder / "snapshots").string());
    if (Result<> opened = files->Open(); !opened) {
      std::fprintf(stderr, "snapshot_bench: %s\n", opened.Error().c_str());
      std::exit(1);
    }
    observers.sinks.push_back(&*files);
    observers.every = every;
  }
  const run::Simulated simulated = run::Simulate(run, (folder / "log.txt").string(), stop, nullptr, observers);
  if (files) {
    const run::Provenance provenance = run::ProvenanceNow("snapshot_bench", "");
    const auto committing = std::chrono::steady_clock::now();
    const Result<> committed = files->Commit(provenance, run, every, simulated);
    commits.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - committing).count());
    if (!committed) {
      std::fprintf(stderr, "snapshot_bench: %s\n", committed.Error().c_str());
      std::exit(1);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (files) {
    // Each run writes a new folder, as a run of quorvel-batch usually does:
    // renamed over the run before's files, its commit would free their
    // blocks (and trim them, on a disk mounted with discard), a cost of the
    // bench repeating itself. The folder's removal is made durable here,
    // untimed, so that no later sync pays for it either.
    std::error_code ignored;
    fs::remove_all(files->Folder(), ignored);
    if (Result<> synced = analysis::WriteAtomically((folder / "removed.txt").string(), "\n"); !synced) {
      std::fprintf(stderr, "snapshot_bench: %s\n", synced.Error().c_str());
      std::exit(1);
    }
  }
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 10;
  const double timelimit = argc > 2 ? std::atof(argv[2]) : 86400.0;
  const double every = argc > 3 ? std::atof(argv[3]) : 600.0;
  if (pairs < 1 || !(timelimit > 0.0) || !(every > 0.0) || !CheckValue(rules::kSnapshotEvery, every).Ok()) {
    std::fprintf(stderr, "usage: snapshot_bench [pairs] [simulated seconds a run] [seconds between snapshots]\n");
    return 2;
  }
  const fs::path folder = fs::temp_directory_path() / "quorvel-snapshot-bench";
  fs::remove_all(folder);
  fs::create_directories(folder);
  RunParameters run = BuiltInRun(Variant::Classic);
  run.timelimit = timelimit;
  std::printf("classic threshold, %g s simulated, snapshots every %g s, %d pairs\n", timelimit, every, pairs);

  Run(run, every, folder);  // warm-up: the files' folder and the caches
  std::vector<double> with, without, ratios;
  for (int i = 0; i < pairs; ++i) {
    with.push_back(Run(run, every, folder));
    without.push_back(Run(run, 0.0, folder));
    ratios.push_back(with.back() / without.back());
  }
  std::printf("with snapshots:    median %.3f s (%.3f to %.3f)\n", Median(with),
              *std::min_element(with.begin(), with.end()), *std::max_element(with.begin(), with.end()));
  std::printf("without:           median %.3f s (%.3f to %.3f)\n", Median(without),
              *std::min_element(without.begin(), without.end()), *std::max_element(without.begin(), without.end()));
  std::printf("  of which commit: median %.3f s\n", Median(commits));
  std::printf("ratio, pair by pair: median %.4f (%.4f to %.4f)\n", Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  fs::remove_all(folder);
  return 0;
}
