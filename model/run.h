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

// The shape the species diffuse in. The column is the test tube: the
// reservoir at one end, the gel beyond it. A disc (the Petri dish, m = 1)
// and a sphere (m = 2) are symmetric about their centre: the reservoir is
// the central well, its cells from the centre out, the gel around it, and
// the Laplacian (1/r^m) d/dr (r^m dc/dr). Positions stay distances from the
// gel surface, the well's edge.
enum class Geometry { Column, Disc, Sphere };

// "column", "disc" or "sphere", as model files and records name them.
const char* GeometryName(Geometry geometry);
// Fails with "expected 'column', 'disc' or 'sphere', got 'NAME'".
Result<Geometry> ParseGeometry(std::string_view name);

// The exponent m of r^m in the Laplacian: 0, 1 or 2.
inline constexpr int GeometryExponent(Geometry geometry) {
  return geometry == Geometry::Sphere ? 2 : geometry == Geometry::Disc ? 1 : 0;
}

// The faces of a disc or a sphere, for the step's outward and inward (see
// StepCoefficients): cell i (from 1) spans the radii (i - 1) h to i h, so
// the centre is the inner face of cell 1, which passes nothing, and the last
// stepped cell, count - 2, passes nothing through its outer face, as the
// column's mirror cell does. Both arrays hold count values; the mirror cells
// 0 and count - 1 get zeros. A cell's volume and faces are whole-number
// sums, exact in doubles, so that the amount in it (content times volume)
// is what the faces move between neighbours.
void RadialFaces(Geometry geometry, int count, double* outward, double* inward);

// The volume of cell i in units of h^(m+1) over the solid angle: i - (i-1)
// in the column, (i² - (i-1)²)/2 in a disc, (i³ - (i-1)³)/3 in a sphere.
double RadialVolume(Geometry geometry, int i);

// The largest outward + inward of any cell: 2 in the column and in a disc
// (every cell of a disc has 2, as the column's), 3 in a sphere (its centre
// cell, whose one face carries three times its volume over h).
inline constexpr double LargestFaceSum(Geometry geometry) { return geometry == Geometry::Sphere ? 3.0 : 2.0; }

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
  Geometry geometry = Geometry::Column;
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

// The same margin in any geometry. A cell's diffusion takes s = outward +
// inward times D dt/h² of its content and gives it to its neighbours; by
// Gershgorin's theorem every mode of the step's diffusion (real: the step is
// symmetric in the volume-weighted amounts) then decays by a factor between
// 1 - 2 s D dt/h² and 1. The column's limit keeps 1 - 4·0.4975 = -0.99; with
// the largest s of the geometry the same bound is D dt/h² at most
// 0.4975·2/s: the column's in a disc, two thirds of it in a sphere, which
// also keeps every cell's own share 1 - s D dt/h² above zero.
inline constexpr double MaxDiffusionNumber(Geometry geometry) {
  return geometry == Geometry::Sphere ? kMaxDiffusionNumber * 2.0 / LargestFaceSum(geometry) : kMaxDiffusionNumber;
}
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
