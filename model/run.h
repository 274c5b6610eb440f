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

// What the reservoir does: it empties into the gel, or its cells are held at
// the outer concentration (a = OutConc, b = c = p = 0) after every step.
enum class Reservoir { Finite, Constant };

// One run: its start parameters and every constant of the model. The
// defaults are the built-in run, the one run of the dialog programs.
struct RunParameters {
  Variant threshold = Variant::Time;
  double inConc = 0.036;        // inner electrolyte in the gel
  double outConc = 0.34;        // outer electrolyte in the reservoir
  double dc = 1e-11;            // m²/s, diffusion coefficient of the intermediate
  double timelimit = 604800.0;  // s, 7 days

  int cells = kCellCount;  // the whole column, the mirror cells and the reservoir included
  int reservoirCells = kGelStart;
  double cellWidth = kCellWidth;  // m
  double timeStep = kTimeStep;    // s
  double da = 1e-9;               // m²/s, outer electrolyte
  double db = 1e-9;               // m²/s, inner electrolyte
  double reaction = 1.0;          // k, rate k a² b
  double nucleation = 0.01;       // kn, 1/s, where c exceeds θ
  double growth = 1.0;            // g, rate g c p
  double theta = 0.018;           // the classic threshold
  ThetaTime thetaTime;
  Reservoir reservoir = Reservoir::Finite;
  // The same column on a grid this many times finer: cells and reservoir
  // cells times refine, the cell width over refine, the step over refine².
  int refine = 1;
};

// The grid the calculator steps on, refinement applied.
inline constexpr ColumnGrid GridOf(const RunParameters& run) {
  const int r = run.refine;
  return {run.cells * r, run.reservoirCells * r, run.cellWidth / r, run.timeStep / (r * r)};
}

inline constexpr RunParameters BuiltInRun(Variant threshold = Variant::Time) {
  RunParameters run;
  run.threshold = threshold;
  return run;
}

// A species' diffusion number D dt / h²: the share of a cell's content that
// the step moves to each neighbour.
inline constexpr double DiffusionNumber(double diffusion, const ColumnGrid& grid = kBuiltInGrid) {
  return diffusion * grid.timeStep / (grid.cellWidth * grid.cellWidth);
}

// The explicit step damps the two-cell mode (+x, -x, +x, ... along the
// column) by the factor 1 - 4 D dt / h² a step: not at all at 1/2, where a
// checkerboard of c keeps its size and the nucleation it drives logs bands of
// hundreds of contiguous cells (Dc 2e-9: 285 lines instead of 1 in the
// classic 7-day run). Close to 1/2 the mode dies too slowly: at Dc 1.99999e-9
// (a factor e in 2.9 days) that run logs 90 lines, the time threshold's 229
// instead of about 30; at 1.9999e-9 (a factor e in 7 h) both logs are still
// those of the runs further below. The limit keeps a hundred times that
// margin: at 0.4975 the mode loses 1 % a step, a factor e in 100 steps
// (250 s). It holds for every species, a and b as much as c.
inline constexpr double kMaxDiffusionNumber = 0.4975;
inline constexpr double kMaxDiffusion = kMaxDiffusionNumber * (kCellWidth * kCellWidth) / kTimeStep;  // m²/s
static_assert(DiffusionNumber(kMaxDiffusion) < 0.5, "the limit lies below 1/2");
inline constexpr double kMaxDc = kMaxDiffusion;  // m²/s, the intermediate's

// The longest run whose clock and elapsed-time texts stay exact.
inline constexpr double kMaxTimelimit = 1e9;  // s

// Calls f with the run's threshold and its constants: f(TimeThreshold{...})
// or f(ClassicThreshold{...}).
template <class F>
decltype(auto) WithThreshold(const RunParameters& run, F&& f) {
  if (run.threshold == Variant::Classic) return f(ClassicThreshold{run.theta});
  return f(TimeThreshold{run.thetaTime});
}

}  // namespace quorvel
