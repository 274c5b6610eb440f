// The kymograph of a whole built-in run: the time its rows take to keep and
// the picture to draw, and the size of the SVG and PNG files, which it
// writes as PREFIX.svg and PREFIX.png when a prefix is given.
//   build/native/bench/kymograph_bench [time|classic, time] [steps between rows, 1] [PREFIX]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "model/calculator.h"
#include "tools/analysis/onsets.h"
#include "tools/figures/kymograph.h"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Steps one run to its end, offering rows to the space-time data on the way, then reads the onsets
// back from the log and draws each species in each format. Returns the process exit code: 1 if the
// log cannot be created or read back, otherwise 0.
template <class Threshold>
int Bench(const RunParameters& run, int every, const std::string& prefix) {
  const std::string log = (std::filesystem::temp_directory_path() / "quorvel-kymograph-bench.txt").string();
  // Held by pointer so that the calculator, and the log it has open, can be destroyed before the
  // log is read back.
  auto calc = std::make_unique<Calculator<Threshold>>(run, log.c_str());
  if (!calc->Log().Created()) {
    std::fprintf(stderr, "kymograph_bench: cannot create %s\n", log.c_str());
    return 1;
  }
  analysis::SpaceTime data;
  auto state = std::make_unique<ConcData>();
  double keeping = 0.0;
  const auto started = Clock::now();
  for (long step = 0; !calc->Finished(); ++step) {
    calc->Do();
    // Steps count from 0, so the first step always offers a row; with every = 10 the rows come
    // from steps 0, 10, 20 and so on.
    if (step % every == 0) {
      const auto before = Clock::now();
      calc->Export(state.get());
      data.Add(state->time, state->p, state->c);
      // This time is also part of the run's total, so the two printed figures overlap and must not
      // be added.
      keeping += Since(before);
    }
    calc->Swap();
  }
  const double total = Since(started);
  calc.reset();  // closes the log
  const Result<std::vector<analysis::Onset>> onsets = analysis::ReadOnsetLog(log);
  // Removed before the result is checked, so a failed read leaves no temporary file behind either.
  std::filesystem::remove(log);
  if (!onsets) {
    std::fprintf(stderr, "kymograph_bench: %s\n", onsets.Error().c_str());
    return 1;
  }
  std::printf("%zu rows offered, %zu kept; the run %.2f s, of which exporting and keeping rows %.2f s\n",
              data.Offered(), data.Rows().size(), total, keeping);
  for (const auto& [format, ending] :
       {std::pair{analysis::FigureFormat::Svg, ".svg"}, std::pair{analysis::FigureFormat::Png, ".png"}}) {
    for (const auto species : {analysis::KymographSpecies::Precipitate, analysis::KymographSpecies::Intermediate}) {
      const bool p = species == analysis::KymographSpecies::Precipitate;
      const auto before = Clock::now();
      const std::string picture = analysis::Kymograph(format, "kymograph_bench", data, onsets.Value(), species);
      // Adding 1 to the ending skips its dot, so ".svg" prints as "svg".
      std::printf("%s of %s: %zu bytes in %.3f s\n", ending + 1, p ? "p" : "c", picture.size(), Since(before));
      // Written after the time is taken, so disk output is not counted. A prefix of "out" gives
      // out.svg, out-c.svg, out.png and out-c.png.
      if (!prefix.empty()) std::ofstream(prefix + (p ? "" : "-c") + ending, std::ios::binary) << picture;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Result<Variant> variant = ParseVariant(argc > 1 ? argv[1] : "time");
  // Text that is not a number becomes 0 here and is refused by the check below, which also keeps
  // the modulo in the step loop from dividing by zero.
  const int every = argc > 2 ? std::atoi(argv[2]) : 1;
  if (!variant || every < 1) {
    std::fprintf(stderr, "usage: kymograph_bench [time|classic] [steps between rows] [PREFIX]\n");
    return 2;
  }
  const std::string prefix = argc > 3 ? argv[3] : "";
  const RunParameters run = BuiltInRun(variant.Value());
  // Only the type of the threshold argument is used, to choose which Bench is instantiated.
  return WithThreshold(run, [&](auto threshold) { return Bench<decltype(threshold)>(run, every, prefix); });
}
