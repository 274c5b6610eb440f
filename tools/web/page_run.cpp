// The page's run, for its Web Worker: one calculator at a time, stepped so
// many steps a call, its band-onset log written by the model's own LogFile to
// the module's in-memory file system under the dialog programs' name. Plain C
// functions, which the page's JavaScript calls through the module's exports;
// a text they return stays valid until the next call of the same function.
// The page's inputs are the console runner's: its options, and every key of
// a model file under the key's own name, each read by the run layer's rules.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/calculator.h"
#include "model/elapsed.h"
#include "model/plot_style.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/report.h"
#include "tools/run/model_keys.h"
#include "tools/run/start_parameters.h"
#include "tools/text/decimal_text.h"
#include "tools/text/number_text.h"

namespace quorvel::web {
namespace {

// How a call of quorvel_advance leaves the run; the page knows the numbers.
enum class State { Running = 0, Finished = 1, LeftValidRange = 2, LogFailed = 3 };

// The picture of the first 90 mm of the column, the dialog's length, a pixel
// column of the built-in cell's width each whatever the grid: a, b and c of
// the cell at the pixel's left edge, p the largest of the cells within it (a
// band one fine cell wide stays in the picture, as in the console's figures,
// whose bars of every cell overlap), NaN where the column has ended.
constexpr double kPixelWidth = kCellWidth;  // m
struct Picture {
  double a[kPlottedCells];
  double b[kPlottedCells];
  double c[kPlottedCells];
  double p[kPlottedCells];
  double theta;
  double time;      // s
  double gelPixel;  // the gel surface, in pixel columns from the column's first cell
};
static_assert(offsetof(Picture, gelPixel) == (4 * kPlottedCells + 2) * sizeof(double),
              "the page reads the picture as doubles: four species, then theta, time and the gel surface");

// The cells of a pixel column: from its first up to, not including, `to`.
struct CellSpan {
  int from;
  int to;
};
CellSpan CellsOf(int pixel, const ColumnGrid& grid) {
  // The pixel's edge in cells; a hair above, so that 2 cells a pixel read as 2, not 1.999...
  const double perPixel = kPixelWidth / grid.cellWidth;
  const auto edge = [perPixel](int k) { return static_cast<int>(std::floor(k * perPixel * (1.0 + 1e-12))); };
  const int from = edge(pixel);
  return {from, std::max(from + 1, edge(pixel + 1))};
}

void Draw(Picture& picture, const ColumnGrid& grid, ConstProfiles profiles, double theta, double time) {
  for (int k = 0; k < kPlottedCells; ++k) {
    const CellSpan span = CellsOf(k, grid);
    if (span.from >= grid.cells) {
      picture.a[k] = picture.b[k] = picture.c[k] = picture.p[k] = NAN;
      continue;
    }
    picture.a[k] = profiles.a[span.from];
    picture.b[k] = profiles.b[span.from];
    picture.c[k] = profiles.c[span.from];
    double most = profiles.p[span.from];
    for (int i = span.from + 1; i < std::min(span.to, grid.cells); ++i) most = std::max(most, profiles.p[i]);
    picture.p[k] = most;
  }
  picture.theta = theta;
  picture.time = time;
  picture.gelPixel = grid.gelStart * grid.cellWidth / kPixelWidth;
}

class PageRun {
 public:
  virtual ~PageRun() = default;
  // Steps until `steps` are made or the run ends; the picture then shows the
  // state after the last step made.
  virtual State Advance(int steps) = 0;
  virtual double Time() const = 0;
  virtual const LogFile& Log() const = 0;
  virtual const std::optional<Violation>& LeftValidRange() const = 0;
  const Picture& Shown() const { return picture; }

 protected:
  Picture picture{};
};

template <class Threshold>
class RunOf final : public PageRun {
 public:
  explicit RunOf(const RunParameters& run) : calc(std::make_unique<Calculator<Threshold>>(run, kLogFileName)) {
    Show();
  }

  State Advance(int steps) override {
    for (int step = 0; step < steps; ++step) {
      calc->Do();
      const State state = calc->LeftValidRange() ? State::LeftValidRange
                          : calc->Log().Failed() ? State::LogFailed
                          : calc->Finished()     ? State::Finished
                                                 : State::Running;
      // Until the swap the newest generation is the one just made.
      if (state != State::Running || step + 1 == steps) Show();
      if (state != State::Running) return state;
      calc->Swap();
    }
    return State::Running;
  }
  double Time() const override { return calc->Time(); }
  const LogFile& Log() const override { return calc->Log(); }
  const std::optional<Violation>& LeftValidRange() const override { return calc->LeftValidRange(); }

 private:
  void Show() { Draw(picture, calc->Grid(), calc->Newest(), calc->Theta(), calc->Time()); }

  std::unique_ptr<Calculator<Threshold>> calc;
};

std::unique_ptr<PageRun> current;
RunParameters parameters;

// The inputs given since the last quorvel_clear, by name, in their order.
std::vector<std::pair<std::string, std::string>> given;

// The page's input of an option of the console runner, under the option's
// name without its dashes; null for any other.
std::optional<std::string>* StartInput(StartTexts& texts, std::string_view name) {
  if (name == "threshold") return &texts.threshold;
  if (name == "inconc") return &texts.inConc;
  if (name == "outconc") return &texts.outConc;
  if (name == "refine") return &texts.refine;
  if (name == "dc") return &texts.dc;
  if (name == "timelimit") return &texts.timelimit;
  return nullptr;
}

// The model's number keys the page shows in its Model section: all but the
// start parameters and refine, which have inputs of the options' own.
bool IsModelInput(const ModelKey& key) { return !IsStartParameter(key.name) && std::string_view(key.name) != "refine"; }

// Applies an input to the model or, for an option's, to the texts that
// StartRun reads; fails with "NAME: why" as the console runner words it.
Result<> Take(const std::string& name, const std::string& text, RunParameters& model, StartTexts& texts) {
  if (std::optional<std::string>* input = StartInput(texts, name)) {
    *input = text;
    return {};
  }
  if (name == "geometry") {
    const Result<Geometry> shape = ParseGeometry(text);
    if (!shape) return Fail("geometry: " + shape.Error());
    model.geometry = shape.Value();
    return {};
  }
  if (name == "reservoir") {
    if (text != "finite" && text != "constant") {
      return Fail("reservoir: expected 'finite' or 'constant', got '" + text + "'");
    }
    model.reservoir = text == "constant" ? Reservoir::Constant : Reservoir::Finite;
    return {};
  }
  const ModelKey* key = FindNumberKey(name);
  if (key == nullptr || !IsModelInput(*key)) return Fail(name + ": not an input of this page");
  const std::optional<double> number = ReadDecimal(text);
  if (!number) return Fail(name + ": expected " + key->accepted + ", got '" + text + "'");
  return SetNumber(model, name, *number);
}

// The run of the inputs given, each taken as the console runner takes its
// option or a model file's key, then checked together by StartRun.
Result<StartedRun> Started(const std::vector<std::pair<std::string, std::string>>& inputs) {
  RunParameters model = BuiltInRun();
  StartTexts texts;
  for (const auto& [name, text] : inputs) {
    if (Result<> taken = Take(name, text, model, texts); !taken) return taken.Failed();
  }
  return StartRun(model, texts, kOptionNames);
}

// The input a refusal is about, from the name it begins with: an option's
// ("--dc: ..."), a key's ("cells: ...") or timelimit_s, the time limit's key.
std::string InputOf(const std::string& why) {
  std::string name = why.substr(0, why.find(':'));
  if (name.rfind("--", 0) == 0) name.erase(0, 2);
  return name == "timelimit_s" ? "timelimit" : name;
}

// Every input's refusal, "NAME\tWHY\n" each. First each key by its own
// range, then each option by its rule on the model of the keys that passed
// (Dc's largest value and the time limit's step follow the grid); where all
// of them pass, the inputs together (a column too short for its reservoir,
// a diffusion number too large on the finer grid), whose refusal goes to the
// input it names.
std::string Refusals() {
  std::string refusals;
  RunParameters model = BuiltInRun();
  StartTexts ignored;
  for (const auto& [name, text] : given) {
    if (StartTexts texts; StartInput(texts, name) != nullptr) continue;
    if (Result<> taken = Take(name, text, model, ignored); !taken) refusals += name + "\t" + taken.Error() + "\n";
  }
  for (const auto& [name, text] : given) {
    StartTexts texts;
    std::optional<std::string>* input = StartInput(texts, name);
    if (input == nullptr) continue;
    *input = text;
    // A refusal of the keys together is not this option's.
    const Result<StartedRun> alone = StartRun(model, texts, kOptionNames);
    if (!alone && InputOf(alone.Error()) == name) refusals += name + "\t" + alone.Error() + "\n";
  }
  if (!refusals.empty()) return refusals;
  const Result<StartedRun> together = Started(given);
  return together ? "" : InputOf(together.Error()) + "\t" + together.Error() + "\n";
}

// A JSON string of the text, which holds no control characters.
std::string Json(std::string_view text) {
  std::string json = "\"";
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') json += '\\';
    json += ch;
  }
  return json + "\"";
}

// The Model section's inputs: the reservoir, a choice, then the number keys
// in the model file's order, each with its built-in value, what it accepts
// (which names its unit) and whether it is a whole number.
std::string ModelInputs() {
  const RunParameters builtIn = BuiltInRun();
  std::string json =
      "[{\"name\":\"reservoir\",\"value\":\"finite\",\"choices\":[\"finite\",\"constant\"],"
      "\"accepted\":\"finite: it empties into the gel; constant: its cells are held at a = OutConc, "
      "b = c = p = 0 after every step\"}";
  for (const ModelKey& key : NumberKeys()) {
    if (!IsModelInput(key)) continue;
    json += ",{\"name\":" + Json(key.name) + ",\"value\":" + Json(ShortestText(key.get(builtIn))) +
            ",\"accepted\":" + Json(key.accepted) + ",\"whole\":" + (key.whole ? "true" : "false") + "}";
  }
  return json + "]";
}

std::string ReadLog() {
  std::ifstream in(kLogFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* Kept(std::string& slot, std::string text) {
  slot = std::move(text);
  return slot.c_str();
}

}  // namespace
}  // namespace quorvel::web

using namespace quorvel;
using namespace quorvel::web;

extern "C" {

// The inputs of the next check or start, given one at a time under the
// console runner's names (an option's without its dashes, a model key's):
// none given, the built-in run.
EMSCRIPTEN_KEEPALIVE void quorvel_clear() { given.clear(); }
EMSCRIPTEN_KEEPALIVE void quorvel_input(const char* name, const char* text) { given.emplace_back(name, text); }

// Why the page refuses the inputs given, in the console runner's words, a
// line "NAME\tWHY" for each input refused; "" where it takes them all.
EMSCRIPTEN_KEEPALIVE const char* quorvel_refusals() {
  static std::string refusals;
  return Kept(refusals, Refusals());
}

// The Model section's inputs as JSON: [{"name", "value" (the built-in),
// "accepted", "whole" or "choices"}], so that a key added to the model is on
// the page.
EMSCRIPTEN_KEEPALIVE const char* quorvel_model_inputs() {
  static const std::string inputs = ModelInputs();
  return inputs.c_str();
}

// Starts a run of the inputs given; "" when it runs, else why not.
EMSCRIPTEN_KEEPALIVE const char* quorvel_start() {
  static std::string refusal;
  current.reset();
  const Result<StartedRun> started = Started(given);
  if (!started) return Kept(refusal, started.Error());
  const RunParameters& run = started.Value().model;
  parameters = run;
  current = WithThreshold(run, [&run](auto threshold) -> std::unique_ptr<PageRun> {
    return std::make_unique<RunOf<decltype(threshold)>>(run);
  });
  if (!current->Log().Created()) {
    const std::string why = LogFaultText(kLogFileName, current->Log().Status());
    current.reset();
    return Kept(refusal, why);
  }
  return "";
}

// What the inputs given change of the built-in model, as the console
// runner's figures' titles name it: "nucleation 0.02, constant reservoir,
// grid refined 2 times"; "" for the built-in model or inputs it refuses.
EMSCRIPTEN_KEEPALIVE const char* quorvel_changed() {
  static std::string text;
  const Result<StartedRun> started = Started(given);
  if (!started) return Kept(text, "");
  const RunParameters& run = started.Value().model;
  std::string changed = ChangedConstantsText(run);
  if (run.refine != 1) {
    changed += (changed.empty() ? "" : ", ") + std::string("grid refined ") + std::to_string(run.refine) + " times";
  }
  return Kept(text, changed);
}

// Steps the run on; a State.
EMSCRIPTEN_KEEPALIVE int quorvel_advance(int steps) { return static_cast<int>(current->Advance(steps)); }

EMSCRIPTEN_KEEPALIVE double quorvel_time() { return current->Time(); }
EMSCRIPTEN_KEEPALIVE double quorvel_timelimit() { return parameters.timelimit; }

EMSCRIPTEN_KEEPALIVE const char* quorvel_elapsed(double time) {
  static char text[64];
  FormatElapsed(text, sizeof text, time);
  return text;
}

// The picture of the state after the last step (Picture): a, b, c and p,
// kPlottedCells pixel columns each, then θ, the time and the gel surface.
EMSCRIPTEN_KEEPALIVE const Picture* quorvel_picture() { return &current->Shown(); }
EMSCRIPTEN_KEEPALIVE int quorvel_picture_width() { return kPlottedCells; }
// A pixel column's width in mm.
EMSCRIPTEN_KEEPALIVE double quorvel_pixel_mm() { return kPixelWidth * 1e3; }

// The dialog's colours, red, green and blue of each: a, b, c, p, the
// threshold, the gel surface and the background.
EMSCRIPTEN_KEEPALIVE const PlotColours* quorvel_colours() { return &kPlotColours; }
static_assert(sizeof(PlotColours) == 7 * 3, "the page reads the colours as 21 bytes");

EMSCRIPTEN_KEEPALIVE long quorvel_log_lines() { return current->Log().Status().lines; }

// The log as the file holds it.
EMSCRIPTEN_KEEPALIVE const char* quorvel_log() {
  static std::string log;
  return Kept(log, ReadLog());
}

// Why the run ended before its time limit, as the console runner words it.
EMSCRIPTEN_KEEPALIVE const char* quorvel_end_text() {
  static std::string text;
  const LogStatus status = current->Log().Status();
  if (const std::optional<Violation>& violation = current->LeftValidRange()) {
    // A browser has no log file until the user saves one: the lines are on the page.
    return Kept(text, LeftValidRangeText(*violation, status.lines, "the log below (Save the log keeps them)"));
  }
  return Kept(text, LogFaultText(kLogFileName, status));
}

// The bands and the laws of the run's log, as `quorvel-batch analyse` tells
// them, on the grid the run stepped on.
EMSCRIPTEN_KEEPALIVE const char* quorvel_summary() {
  static std::string summary;
  const ColumnGrid grid = GridOf(parameters);
  const Result<std::vector<analysis::Onset>> onsets = analysis::ParseOnsets(ReadLog(), grid);
  if (!onsets) return Kept(summary, onsets.Error());
  if (onsets.Value().empty()) return Kept(summary, "no cell has precipitated: nothing to analyse\n");
  const analysis::BandPattern pattern = analysis::GroupBands(onsets.Value(), grid);
  return Kept(summary, analysis::Summary(pattern, analysis::FindLaws(pattern)));
}

// The step this module runs: simd128, or plain where the engine has no SIMD128.
EMSCRIPTEN_KEEPALIVE const char* quorvel_step_name() { return FastestStepKernel().name; }

}  // extern "C"
