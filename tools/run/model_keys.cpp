/*
 * Holds one table of the model's numeric keys, with the range, the wording and the access to the
 * field for each, and the functions that work from it. Reading, writing, listing and comparing
 * models all walk this table, so a key added there reaches them together. SetNumber judges one
 * value by itself; CheckModel judges the finished model, where keys limit each other, and must run
 * after the last key is set.
 */
#include "tools/run/model_keys.h"

#include <algorithm>
#include <cmath>

#include "model/clock.h"
#include "tools/run/rules.h"
#include "tools/text/number_text.h"
#include "tools/text/words.h"

namespace quorvel {
namespace {

// No upper limit in the table; SetNumber still refuses infinity itself, as it takes finite values
// only.
constexpr double kAny = HUGE_VAL;

// Makes a table entry whose two lambdas read and write one field as a double. The setter casts to
// the field's own type, which would cut off a fraction; marking integer fields `whole` has
// SetNumber refuse 4.5 before it gets that far.
#define QUORVEL_KEY(name, accepted, field, whole, lowest, included, highest)                                      \
  ModelKey {                                                                                                      \
    name, accepted, [](const RunParameters& r) { return static_cast<double>(r.field); },                          \
        [](RunParameters& r, double v) { r.field = static_cast<decltype(r.field)>(v); }, whole, lowest, included, \
        highest                                                                                                   \
  }

const char kConcentration[] = "a concentration greater than 0";
const char kDiffusion[] = "a diffusion coefficient in m²/s, greater than 0";
const char kRate[] = "a rate coefficient, 0 or greater";

}  // namespace

// The order is what ModelJson writes and the other listings follow. The vector is built once and
// never changed, so pointers into it, as FindNumberKey returns them, stay valid.
const std::vector<ModelKey>& NumberKeys() {
  static const std::vector<ModelKey> keys{
      QUORVEL_KEY("inconc", kConcentration, inConc, false, 0.0, false, kAny),
      QUORVEL_KEY("outconc", kConcentration, outConc, false, 0.0, false, kAny),
      QUORVEL_KEY("dc", kDiffusion, dc, false, 0.0, false, kAny),
      QUORVEL_KEY("timelimit_s", "a simulated time in seconds, greater than 0 and at most 1e9", timelimit, false, 0.0,
                  false, kMaxTimelimit),
      QUORVEL_KEY("cells", "a whole number of cells, from 4 to 131072", cells, true, 4.0, true, kMaxSteppedCells),
      QUORVEL_KEY("reservoir_cells", "a whole number of cells, from 1 to 131072", reservoirCells, true, 1.0, true,
                  kMaxSteppedCells),
      QUORVEL_KEY("cell_width_m", "a length in metres, greater than 0", cellWidth, false, 0.0, false, kAny),
      QUORVEL_KEY("time_step_s", "a time in seconds, greater than 0", timeStep, false, 0.0, false, kAny),
      QUORVEL_KEY("da", kDiffusion, da, false, 0.0, false, kAny),
      QUORVEL_KEY("db", kDiffusion, db, false, 0.0, false, kAny),
      QUORVEL_KEY("reaction", kRate, reaction, false, 0.0, true, kAny),
      QUORVEL_KEY("nucleation", kRate, nucleation, false, 0.0, true, kAny),
      QUORVEL_KEY("growth", kRate, growth, false, 0.0, true, kAny),
      QUORVEL_KEY("theta", "a concentration, 0 or greater", theta, false, 0.0, true, kAny),
      QUORVEL_KEY("theta_time.start", "a concentration", thetaTime.start, false, -kAny, true, kAny),
      QUORVEL_KEY("theta_time.drop", "a concentration", thetaTime.drop, false, -kAny, true, kAny),
      QUORVEL_KEY("theta_time.tau_s", "a time in seconds, greater than 0", thetaTime.tauS, false, 0.0, false, kAny),
      QUORVEL_KEY("theta_time.floor", "a concentration", thetaTime.floor, false, -kAny, true, kAny),
      QUORVEL_KEY("theta_time.above_floor", "a concentration", thetaTime.aboveFloor, false, -kAny, true, kAny),
      QUORVEL_KEY("refine", "1, 2, 4 or 8", refine, true, 1.0, true, 8.0),
  };
  return keys;
}

#undef QUORVEL_KEY

const ModelKey* FindNumberKey(std::string_view name) {
  for (const ModelKey& key : NumberKeys()) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

std::vector<std::string> ModelKeyNames() {
  std::vector<std::string> names{"threshold", "reservoir"};
  for (const ModelKey& key : NumberKeys()) names.emplace_back(key.name);
  return names;
}

std::string UnknownModelKey(std::string_view name, const std::vector<std::string>& known) {
  const std::string unknown = "unknown model key '" + std::string(name) + "'";
  const std::vector<std::string> nearest = Nearest(std::string(name), known);
  return nearest.empty() ? unknown : unknown + "; did you mean " + Listed(nearest, "or", "'") + "?";
}

// Gives name=value pairs with a semicolon between them, in the order of `keys`, whose pointers
// must not be null.
std::string KeysText(const RunParameters& run, const std::vector<const ModelKey*>& keys) {
  std::string text;
  for (const ModelKey* key : keys) {
    text += (text.empty() ? "" : ";") + std::string(key->name) + "=" + ShortestText(key->get(run));
  }
  return text;
}

// Leaves `run` unchanged on failure, since the field is set only after every test has passed.
Result<> SetNumber(RunParameters& run, std::string_view name, double value) {
  const ModelKey* key = FindNumberKey(name);
  if (key == nullptr) return Fail(UnknownModelKey(name));
  // Only the lower bound can be open: inconc must be above 0, so 0 fails, while reaction takes 0.
  // The upper bound is part of the range, so a refine of 8 passes.
  const bool above = key->lowestIncluded ? value >= key->lowest : value > key->lowest;
  bool fits = std::isfinite(value) && above && value <= key->highest && (!key->whole || std::floor(value) == value);
  // The table's range from 1 to 8 would let 3 through, so refine must also equal one of the
  // allowed refinements.
  if (fits && name == "refine") {
    fits = false;
    for (const int r : kRefinements) fits = fits || value == r;
  }
  if (!fits) return Fail(std::string(key->name) + ": expected " + key->accepted + ", got " + ShortestText(value));
  key->set(run, value);
  return {};
}

// Reports the first rule that is broken. The cell counts are checked before the grid is made from
// them.
Result<> CheckModel(const RunParameters& run, TimeLimit timeLimit) {
  // Four cells with one in the reservoir leave 3 and pass; with two in the reservoir they leave 2
  // and fail.
  if (run.cells - run.reservoirCells < 3) {
    return Fail("cells: the column of " + std::to_string(run.cells) + " cells leaves fewer than 3 to the gel beside " +
                std::to_string(run.reservoirCells) + " reservoir_cells");
  }
  // Each key may be in range and the product still too large: 131072 cells pass unrefined, but
  // refined twice they make 262144. The product is taken in long long so that it cannot overflow
  // an int.
  if (static_cast<long long>(run.cells) * run.refine > kMaxSteppedCells) {
    return Fail("cells: " + std::to_string(run.cells) + " cells refined " + std::to_string(run.refine) +
                " times are more than " + std::to_string(kMaxSteppedCells));
  }
  const ColumnGrid grid = GridOf(run);
  const struct {
    const char* key;
    double value;
  } diffusions[] = {{"da", run.da}, {"db", run.db}, {"dc", run.dc}};
  for (const auto& d : diffusions) {
    // With D = 1e-9 m²/s, a step of 1 s and cells of 1e-4 m, D·dt/h² is 1e-9 / 1e-8 = 0.1. A step
    // of 5 s gives 0.5, over the column's limit of 0.4975.
    const double number = DiffusionNumber(d.value, grid);
    const double most = MaxDiffusionNumber(run.geometry);
    // Written as a negation so that a NaN, which compares false with everything, is refused too.
    if (!(number <= most)) {
      // Six digits would show 0.4975 for a number just above it.
      const bool close = PlainText(number) == PlainText(most);
      const std::string why = run.geometry == Geometry::Sphere
                                  ? " in a sphere, two thirds of the column's 0.4975: its centre cell passes three "
                                    "times its content's share through its face"
                                  : ", below the 1/2 where the step stops damping the two-cell mode";
      return Fail(std::string(d.key) + ": the diffusion number " + d.key + "·dt/h² is " +
                  (close ? ShortestText(number) : PlainText(number)) + " on the grid of " + PlainText(grid.cellWidth) +
                  " m and " + PlainText(grid.timeStep) + " s; it must be at most " + PlainText(most) + why);
    }
  }
  // The time threshold falls from its start towards its floor; a floor not
  // below the start leaves it nothing to fall through, and a run no bands.
  if (!(run.thetaTime.floor < run.thetaTime.start)) {
    return Fail("theta_time.floor: " + ShortestText(run.thetaTime.floor) + " is not below theta_time.start " +
                ShortestText(run.thetaTime.start) + "; the threshold falls from its start to its floor");
  }
  // AtStart skips this test, for a model whose time limit was not given with it.
  if (timeLimit == TimeLimit::Now && !IsWholeSteps(run.timelimit, run.timeStep)) {
    // The whole steps that fit below the limit: 10 s in steps of 3 s gives 3, so 9 and 12 are
    // offered. For 2 s it gives 0, and as a limit of 0 is not allowed, only the single step of 3 s
    // is named.
    const double below = std::floor(run.timelimit / run.timeStep);
    const std::string above = StepsText(below + 1.0, run.timeStep);
    return Fail("timelimit_s: " + ShortestText(run.timelimit) + " s is not a whole number of time_step_s " +
                ShortestText(run.timeStep) + " s; " +
                (below >= 1.0 ? "the nearest are " + StepsText(below, run.timeStep) + " and " + above
                              : "the nearest is " + above));
  }
  return {};
}

// These four are the settings of a single run; both functions below leave them out when they
// compare constants.
bool IsStartParameter(std::string_view key) {
  return key == "inconc" || key == "outconc" || key == "dc" || key == "timelimit_s";
}

std::string ChangedConstantsText(const RunParameters& run, const std::vector<std::string>& leftOut) {
  // Compared with the built-in run of the same threshold, so the choice of threshold is not itself
  // a change.
  const RunParameters builtIn = BuiltInRun(run.threshold);
  std::string text;
  for (const ModelKey& key : NumberKeys()) {
    const std::string name = key.name;
    // A changed refine is left out of this text, though HasBuiltInConstants does count it.
    if (IsStartParameter(name) || name == "refine" || key.get(run) == key.get(builtIn)) continue;
    if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) continue;
    text += (text.empty() ? "" : ", ") + name + " " + ShortestText(key.get(run));
  }
  if (run.reservoir != builtIn.reservoir) {
    text += std::string(text.empty() ? "" : ", ") + (run.reservoir == Reservoir::Constant ? "constant" : "finite") +
            " reservoir";
  }
  if (run.geometry != builtIn.geometry) text += std::string(text.empty() ? "" : ", ") + GeometryName(run.geometry);
  return text;
}

// Decides whether RecordLogModel writes a record or removes one. A different refine, reservoir or
// geometry is enough to make it false; a different dc or threshold is not.
bool HasBuiltInConstants(const RunParameters& run) {
  const RunParameters builtIn = BuiltInRun(run.threshold);
  for (const ModelKey& key : NumberKeys()) {
    const std::string_view name = key.name;
    if (IsStartParameter(name)) continue;
    if (key.get(run) != key.get(builtIn)) return false;
  }
  return run.reservoir == builtIn.reservoir && run.geometry == builtIn.geometry;
}

}  // namespace quorvel
