// The page's run, for its Web Worker: one calculator at a time, stepped so
// many steps a call, its band-onset log written by the model's own LogFile to
// the module's in-memory file system under the dialog programs' name. Plain C
// functions, which the page's JavaScript calls through the module's exports;
// a text they return stays valid until the next call of the same function.

#include <emscripten/emscripten.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/calculator.h"
#include "model/elapsed.h"
#include "model/plot_style.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/report.h"
#include "tools/run/start_parameters.h"

namespace quorvel::web {
namespace {

// How a call of quorvel_advance leaves the run; the page knows the numbers.
enum class State { Running = 0, Finished = 1, LeftValidRange = 2, LogFailed = 3 };

class PageRun {
 public:
  virtual ~PageRun() = default;
  // Steps until `steps` are made or the run ends; the picture then shows the
  // state after the last step made.
  virtual State Advance(int steps) = 0;
  virtual double Time() const = 0;
  virtual const LogFile& Log() const = 0;
  virtual const std::optional<Violation>& LeftValidRange() const = 0;
  const ConcData& Picture() const { return picture; }

 protected:
  ConcData picture{};
};

template <class Threshold>
class RunOf final : public PageRun {
 public:
  explicit RunOf(const RunParameters& run) : calc(std::make_unique<Calculator<Threshold>>(run, kLogFileName)) {
    calc->Export(&picture);
  }

  State Advance(int steps) override {
    for (int step = 0; step < steps; ++step) {
      calc->Do();
      const State state = calc->LeftValidRange() ? State::LeftValidRange
                          : calc->Log().Failed() ? State::LogFailed
                          : calc->Finished()     ? State::Finished
                                                 : State::Running;
      // Until the swap the newest generation is the one just made.
      if (state != State::Running || step + 1 == steps) calc->Export(&picture);
      if (state != State::Running) return state;
      calc->Swap();
    }
    return State::Running;
  }
  double Time() const override { return calc->Time(); }
  const LogFile& Log() const override { return calc->Log(); }
  const std::optional<Violation>& LeftValidRange() const override { return calc->LeftValidRange(); }

 private:
  std::unique_ptr<Calculator<Threshold>> calc;
};

std::unique_ptr<PageRun> current;
RunParameters parameters;

// The page's input of an option of the console runner; null for any other.
std::optional<std::string>* Input(StartTexts& texts, std::string_view flag) {
  if (flag == kOptionNames.threshold) return &texts.threshold;
  if (flag == kOptionNames.inConc) return &texts.inConc;
  if (flag == kOptionNames.outConc) return &texts.outConc;
  if (flag == kOptionNames.dc) return &texts.dc;
  if (flag == kOptionNames.timelimit) return &texts.timelimit;
  return nullptr;
}

// "--inconc: expected a concentration greater than 0, got 'abc'", as the
// console runner refuses the option on the built-in model; empty for a text
// it takes.
std::string Refusal(const std::string& flag, const std::string& text) {
  StartTexts texts;
  std::optional<std::string>* input = Input(texts, flag);
  if (input == nullptr) return flag + ": not an input of this page";
  *input = text;
  const Result<StartedRun> started = StartRun(BuiltInRun(), texts, kOptionNames);
  return started ? "" : started.Error();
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

// Why the page refuses an input, in the console runner's words; "" where it takes it.
EMSCRIPTEN_KEEPALIVE const char* quorvel_refusal(const char* flag, const char* text) {
  static std::string refusal;
  return Kept(refusal, Refusal(flag, text));
}

// Starts a run of the built-in model from the inputs' texts, read as the
// console runner reads them, in the column or, as `geometry` names it, a disc
// or a sphere (none or "" for the column); "" when it runs, else why not.
EMSCRIPTEN_KEEPALIVE const char* quorvel_start(const char* threshold, const char* inConc, const char* outConc,
                                               const char* dc, const char* timelimit, const char* geometry) {
  static std::string refusal;
  current.reset();
  RunParameters base = BuiltInRun();
  if (geometry != nullptr && *geometry != '\0') {
    const Result<Geometry> shape = ParseGeometry(geometry);
    if (!shape) return Kept(refusal, "geometry: " + shape.Error());
    base.geometry = shape.Value();
  }
  const StartTexts texts{threshold, inConc, outConc, std::nullopt, dc, timelimit, std::nullopt};
  const Result<StartedRun> started = StartRun(base, texts, kOptionNames);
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

// Steps the run on; a State.
EMSCRIPTEN_KEEPALIVE int quorvel_advance(int steps) { return static_cast<int>(current->Advance(steps)); }

EMSCRIPTEN_KEEPALIVE double quorvel_time() { return current->Time(); }
EMSCRIPTEN_KEEPALIVE double quorvel_timelimit() { return parameters.timelimit; }

EMSCRIPTEN_KEEPALIVE const char* quorvel_elapsed(double time) {
  static char text[64];
  FormatElapsed(text, sizeof text, time);
  return text;
}

// The dialog's picture of the state after the last step: a, b, c, p and the
// threshold, kCellCount each, then the vertical scale in pixels per unit,
// the time and the gel surface's cell. The dialog paints the first
// kPlottedCells of them in kPlotRows rows.
EMSCRIPTEN_KEEPALIVE const ConcData* quorvel_picture() { return &current->Picture(); }
static_assert(offsetof(ConcData, gelpos) == (5 * kCellCount + 2) * sizeof(double),
              "the page reads the picture as doubles: five species, then ymult, time and gelpos");
EMSCRIPTEN_KEEPALIVE int quorvel_cell_count() { return kCellCount; }
EMSCRIPTEN_KEEPALIVE int quorvel_plotted_cells() { return kPlottedCells; }
EMSCRIPTEN_KEEPALIVE int quorvel_plot_rows() { return kPlotRows; }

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

// The bands and the laws of the run's log, as `quorvel-batch analyse` tells them.
EMSCRIPTEN_KEEPALIVE const char* quorvel_summary() {
  static std::string summary;
  const Result<std::vector<analysis::Onset>> onsets = analysis::ParseOnsets(ReadLog());
  if (!onsets) return Kept(summary, onsets.Error());
  if (onsets.Value().empty()) return Kept(summary, "no cell has precipitated: nothing to analyse\n");
  const analysis::BandPattern pattern = analysis::GroupBands(onsets.Value());
  return Kept(summary, analysis::Summary(pattern, analysis::FindLaws(pattern)));
}

// The step this module runs: simd128, or plain where the engine has no SIMD128.
EMSCRIPTEN_KEEPALIVE const char* quorvel_step_name() { return FastestStepKernel().name; }

}  // extern "C"
