#pragma once

#include <string_view>

#include "model/grid.h"
#include "model/result.h"
#include "model/threshold.h"

namespace quorvel {

// The two models of the nucleation threshold, as a run chooses one.
enum class Variant { Time, Classic };

// "time" or "classic", as the command line and the result files name them.
const char* VariantName(Variant variant);
// Fails with "expected 'time' or 'classic', got 'NAME'".
Result<Variant> ParseVariant(std::string_view name);

// One run's start parameters. The defaults are the built-in run, the one
// run of the dialog programs.
struct RunParameters {
  Variant threshold = Variant::Time;
  double inConc = 0.036;        // inner electrolyte in the gel
  double outConc = 0.34;        // outer electrolyte in the reservoir
  double dc = 1e-11;            // m²/s, diffusion coefficient of the intermediate
  double timelimit = 604800.0;  // s, 7 days
};

inline constexpr RunParameters BuiltInRun(Variant threshold = Variant::Time) {
  RunParameters run;
  run.threshold = threshold;
  return run;
}

// A species' diffusion number D dt / h²: the share of a cell's content that
// the step moves to each neighbour.
inline constexpr double DiffusionNumber(double diffusion) { return diffusion * kTimeStep / (kCellWidth * kCellWidth); }

// The explicit step damps the two-cell mode (+x, -x, +x, ... along the
// column) by the factor 1 - 4 D dt / h² a step: not at all at 1/2, where a
// checkerboard of c keeps its size for ever and the nucleation it drives
// logs a band of hundreds of contiguous cells. The limit keeps a margin: at
// 0.4975 the mode loses 1 % a step, a factor e in 100 steps (250 s), and the
// logs agree with the step at a quarter of the time step. It holds for every
// species (a, b and c alike).
inline constexpr double kMaxDiffusionNumber = 0.4975;
inline constexpr double kMaxDiffusion = kMaxDiffusionNumber * (kCellWidth * kCellWidth) / kTimeStep;  // m²/s
static_assert(DiffusionNumber(kMaxDiffusion) < 0.5, "the limit lies below 1/2");
inline constexpr double kMaxDc = kMaxDiffusion;  // m²/s, the intermediate's

// The longest run whose clock and elapsed-time texts stay exact.
inline constexpr double kMaxTimelimit = 1e9;  // s

// Calls f with the variant's threshold type: f(TimeThreshold{}) or f(ClassicThreshold{}).
template <class F>
decltype(auto) WithThreshold(Variant variant, F&& f) {
  if (variant == Variant::Classic) return f(ClassicThreshold{});
  return f(TimeThreshold{});
}

}  // namespace quorvel
