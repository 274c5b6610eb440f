// _quorvel: the step and the analysis of the console runner, called from
// Python. quorvel/__init__.py gives them their Python shape; this module
// hands over plain dicts of NumPy arrays and texts.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/log_format.h"
#include "model/validity.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/laws_json.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/precipitate_law.h"
#include "tools/analysis/report.h"
#include "tools/files/files.h"
#include "tools/fit/fit.h"
#include "tools/run/log_record.h"
#include "tools/run/model_file.h"
#include "tools/run/rules.h"
#include "tools/run/simulate.h"
#include "tools/run/snapshots.h"
#include "tools/run/start_parameters.h"

namespace py = pybind11;

namespace quorvel::python {
namespace {

// How often a run that goes on looks for Ctrl-C, with the interpreter held.
constexpr auto kSignalCheck = std::chrono::milliseconds(50);

// The doubles as a NumPy array of `shape`, which owns them: no copy.
py::array_t<double> Owning(std::vector<double>&& values, std::vector<py::ssize_t> shape) {
  auto* owned = new std::vector<double>(std::move(values));
  py::capsule release(owned, [](void* pointer) { delete static_cast<std::vector<double>*>(pointer); });
  return py::array_t<double>(std::move(shape), owned->data(), release);
}

// The log's lines as an (n, 2) array: position in m, time in s.
py::array_t<double> OnsetArray(const std::vector<analysis::Onset>& onsets, const ColumnGrid& grid) {
  std::vector<double> values;
  values.reserve(2 * onsets.size());
  for (const analysis::Onset& onset : onsets) {
    values.push_back(analysis::AsLogged(grid.PositionOf(onset.cell), LogDecimals(grid)));
    values.push_back(onset.time);
  }
  return Owning(std::move(values), {static_cast<py::ssize_t>(onsets.size()), 2});
}

// A column of whole numbers or of truths as its own dtype, also when it is empty.
template <class T>
py::array_t<T> Typed(const std::vector<T>& values) {
  py::array_t<T> column(static_cast<py::ssize_t>(values.size()));
  auto cells = column.template mutable_unchecked<1>();
  for (std::size_t i = 0; i < values.size(); ++i) cells(static_cast<py::ssize_t>(i)) = values[i];
  return column;
}

py::array_t<double> Positions(const ColumnGrid& grid) {
  std::vector<double> x(static_cast<std::size_t>(grid.cells));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = grid.PositionOf(static_cast<double>(i));
  return Owning(std::move(x), {grid.cells});
}

// The columns of the bands CSV, the initial zone first as band 0, each value as the band holds it.
py::dict BandsTable(const analysis::BandPattern& pattern, const analysis::FitBands& fit) {
  std::vector<const analysis::Band*> rows;
  std::vector<std::int64_t> numbers;
  std::vector<std::string> kinds;
  std::vector<bool> fitted;
  if (pattern.zone) {
    rows.push_back(&*pattern.zone);
    numbers.push_back(0);
    kinds.emplace_back("initial zone");
    fitted.push_back(false);
  }
  for (std::size_t n = 0; n < pattern.bands.size(); ++n) {
    rows.push_back(&pattern.bands[n]);
    numbers.push_back(static_cast<std::int64_t>(n) + 1);
    kinds.emplace_back("band");
    fitted.push_back(fit.Fitted(n));
  }
  const auto size = static_cast<py::ssize_t>(rows.size());
  const auto column = [&rows, size](double (analysis::Band::*of)() const) {
    std::vector<double> values;
    for (const analysis::Band* band : rows) values.push_back((band->*of)());
    return Owning(std::move(values), {size});
  };
  std::vector<double> onsets;
  std::vector<std::int64_t> cells;
  std::vector<double> precipitate;  // NaN where the final state was not at hand, as bands.csv leaves it empty
  for (const analysis::Band* band : rows) {
    onsets.push_back(band->onset);
    cells.push_back(band->cells);
    precipitate.push_back(band->precipitate.value_or(std::numeric_limits<double>::quiet_NaN()));
  }
  py::dict table;
  table["band"] = Typed(numbers);
  table["kind"] = py::module_::import("numpy").attr("array")(kinds, py::arg("dtype") = "U");
  table["first_m"] = column(&analysis::Band::FirstPosition);
  table["last_m"] = column(&analysis::Band::LastPosition);
  table["centre_m"] = column(&analysis::Band::Centre);
  table["width_m"] = column(&analysis::Band::Width);
  table["cells"] = Typed(cells);
  table["onset_s"] = Owning(std::move(onsets), {size});
  table["fitted"] = Typed(fitted);
  table["precipitate"] = Owning(std::move(precipitate), {size});
  return table;
}

// The analysis of a log's onsets: the bands, the laws' document (with the
// run's model where there is a run, as its --laws file) and the summary the console prints.
py::dict Analysed(const std::vector<analysis::Onset>& onsets, const ColumnGrid& grid,
                  const RunParameters* run = nullptr, const std::vector<double>* finalP = nullptr,
                  const analysis::PrecipitateLaw* totalPrecipitate = nullptr) {
  analysis::BandPattern pattern = analysis::GroupBands(onsets, grid);
  if (finalP != nullptr) analysis::AddPrecipitate(pattern, *finalP);
  const analysis::Laws laws = analysis::FindLaws(pattern);
  py::dict analysed;
  analysed["onsets"] = OnsetArray(onsets, grid);
  analysed["bands"] = BandsTable(pattern, laws.fit);
  std::string lawsJson = analysis::LawsJson(pattern, laws);
  if (totalPrecipitate != nullptr) lawsJson = analysis::WithPrecipitateLaw(lawsJson, *totalPrecipitate);
  analysed["laws"] = run != nullptr ? WithModel(lawsJson, *run) : lawsJson;
  analysed["summary"] = analysis::Summary(pattern, laws);
  return analysed;
}

// Every row a run hands over, kept in memory; room for all of them is taken
// before the run begins.
class MemorySnapshots final : public analysis::SnapshotSink {
 public:
  MemorySnapshots(std::size_t rows, std::size_t cells) : _cells(cells) {
    times.reserve(rows);
    for (std::vector<double>* species : {&a, &b, &c, &p}) species->reserve(rows * cells);
  }

  Result<> Take(const analysis::ColumnState& state) override {
    try {
      times.push_back(state.time);
      a.insert(a.end(), state.a.begin(), state.a.end());
      b.insert(b.end(), state.b.begin(), state.b.end());
      c.insert(c.end(), state.c.begin(), state.c.end());
      p.insert(p.end(), state.p.begin(), state.p.end());
    } catch (const std::bad_alloc&) {
      return Fail("the snapshots do not fit in memory beyond " + std::to_string(times.size()) + " rows");
    }
    return {};
  }

  py::dict Arrays() {
    const auto rows = static_cast<py::ssize_t>(times.size());
    const auto cells = static_cast<py::ssize_t>(_cells);
    py::dict arrays;
    arrays["t"] = Owning(std::move(times), {rows});
    arrays["a"] = Owning(std::move(a), {rows, cells});
    arrays["b"] = Owning(std::move(b), {rows, cells});
    arrays["c"] = Owning(std::move(c), {rows, cells});
    arrays["p"] = Owning(std::move(p), {rows, cells});
    return arrays;
  }

  std::vector<double> times, a, b, c, p;

 private:
  std::size_t _cells;
};

// Snapshots kept in memory are taken whole before the run: far more than
// the machine has would be granted by the system and fail only as they fill.
void CheckRoom(std::size_t rows, const ColumnGrid& grid) {
  const double bytes = static_cast<double>(rows) * (1.0 + 4.0 * grid.cells) * sizeof(double);
  const double memory = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (memory <= 0.0 || bytes <= memory / 2) return;
  char text[400];
  std::snprintf(text, sizeof text,
                "snapshot_every: the %zu rows of snapshots take %.1f GB of memory, more than half of the %.1f GB "
                "this machine has; choose a longer snapshot_every or a shorter timelimit, or write them to disk "
                "with quorvel-batch --snapshots",
                rows, bytes / 1e9, memory / 1e9);
  PyErr_SetString(PyExc_MemoryError, text);
  throw py::error_already_set();
}

// Simulate on a thread of its own while this one, the interpreter let go,
// waits for it and looks for Ctrl-C now and then: an interrupt stops the run
// at its next step and is raised once it has ended.
run::Simulated Step(const RunParameters& run, const std::string& log, analysis::ColumnState& last,
                    const run::Observers& observers) {
  std::atomic<bool> stop{false};
  run::Simulated simulated;
  std::exception_ptr fault;
  bool interrupted = false;
  {
    py::gil_scoped_release released;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread runner([&] {
      try {
        simulated = run::Simulate(run, log, stop, &last, observers);
      } catch (...) {
        fault = std::current_exception();
      }
      std::lock_guard<std::mutex> guard(lock);
      done = true;
      ended.notify_one();
    });
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(lock);
        if (ended.wait_for(guard, kSignalCheck, [&done] { return done; })) break;
      }
      if (interrupted) continue;
      py::gil_scoped_acquire held;
      // The exception it sets stays set until it is raised below.
      if (PyErr_CheckSignals() != 0) {
        interrupted = true;
        stop = true;
      }
    }
    runner.join();
  }
  if (fault) std::rethrow_exception(fault);
  if (interrupted) throw py::error_already_set();
  return simulated;
}

py::dict ViolationDict(const Violation& violation) {
  py::dict where;
  where["time"] = violation.time;
  where["cell"] = violation.cell;
  where["position"] = analysis::AsLogged(violation.position, violation.decimals);
  where["quantity"] = std::string(1, violation.quantity);
  where["value"] = violation.value;
  where["message"] =
      "the run left the model's valid range " + ViolationText(violation) + "; its results are not physical";
  where["advice"] = FinerStepAdvice(violation, "refine=2 or more, a step a quarter as long");
  return where;
}

template <class T>
T Checked(Result<T> result) {
  if (!result) throw py::value_error(result.Error());
  return std::move(result).Value();
}

// A path as the system takes it: a NUL would end it there, and log='victim\0.log'
// would write to victim.
const std::optional<std::string>& CheckedPath(const char* name, const std::optional<std::string>& path) {
  if (path && path->find('\0') != std::string::npos) {
    throw py::value_error(std::string(name) + ": a path with a NUL character, which no file's name can hold");
  }
  return path;
}

// A model file's path or the JSON text of a dict of model keys, as quorvel/__init__.py hands them on.
struct ModelGiven {
  std::optional<std::string> path;
  std::optional<std::string> json;
};

// The kernel=... of a run, in quorvel-batch --kernel's words.
const StepKernel& KernelOf(const std::string& text) {
  const StepKernel* kernel = StepKernelOf(text);
  if (kernel == nullptr) throw py::value_error("kernel: " + StepKernelRefusal(text));
  return *kernel;
}

// The start parameters are each the text Python writes for the number
// given (repr), so that a message quotes it as the caller sees it.
py::dict Run(const ModelGiven& model, const StartTexts& arguments, const std::string& kernelText,
             const std::string& log) {
  CheckedPath("model", model.path);
  CheckedPath("log", log);
  const StartedRun checked = Checked(StartRun(Checked(GivenModel(model.path, model.json)), arguments, kArgumentNames));
  // The log is created over whatever has its name: never over the model it was read from.
  if (model.path && !log.empty() && analysis::SameFile(*model.path, log)) {
    throw py::value_error("log: the same file as model, '" + log + "'");
  }
  const StepKernel& kernel = KernelOf(kernelText);
  const RunParameters& run = checked.model;
  const ColumnGrid& grid = checked.grid;
  run::Observers observers;
  std::unique_ptr<MemorySnapshots> snapshots;
  std::unique_ptr<analysis::PrecipitateMoments> moments;  // the total precipitate's law, as --laws holds it
  if (checked.snapshotEvery) {
    const auto rows =
        static_cast<std::size_t>(run::SnapshotSetSizeOf(run.timelimit, *checked.snapshotEvery, grid).rows);
    CheckRoom(rows, grid);
    snapshots = std::make_unique<MemorySnapshots>(rows, static_cast<std::size_t>(grid.cells));
    observers.sinks.push_back(snapshots.get());
    moments = std::make_unique<analysis::PrecipitateMoments>(run.geometry);
    observers.sinks.push_back(moments.get());
    observers.every = *checked.snapshotEvery;
  }
  auto last = std::make_unique<analysis::ColumnState>();
  // Every kernel stores the same doubles, so a run of another thread that
  // starts meanwhile gets the same results whichever of two choices it steps with.
  ChooseStepKernel(kernel);
  const run::Simulated simulated = Step(run, log, *last, observers);
  if (simulated.log.fault != LogFault::Create) {
    if (Result<> recorded = RecordLogModel(log, run, "quorvel Python module"); !recorded) {
      PyErr_SetString(PyExc_OSError, recorded.Error().c_str());
      throw py::error_already_set();
    }
  }
  if (!simulated.sinkFault.empty()) {
    PyErr_SetString(PyExc_MemoryError, simulated.sinkFault.c_str());
    throw py::error_already_set();
  }
  if (simulated.log.fault != LogFault::None) {
    PyErr_SetString(PyExc_OSError, LogFaultText(log, simulated.log).c_str());
    throw py::error_already_set();
  }

  const std::vector<double> finalP = last->p;
  py::dict result;
  result["model"] = ModelJson(run);
  result["kernel"] = kernel.name;
  result["time"] = simulated.time;
  result["theta"] = last->theta;
  result["x"] = Positions(grid);
  py::dict state;
  const auto cells = static_cast<py::ssize_t>(last->Cells());
  state["a"] = Owning(std::move(last->a), {cells});
  state["b"] = Owning(std::move(last->b), {cells});
  state["c"] = Owning(std::move(last->c), {cells});
  state["p"] = Owning(std::move(last->p), {cells});
  result["state"] = state;
  result["snapshots"] = snapshots ? py::object(snapshots->Arrays()) : py::object(py::none());
  result["violation"] = simulated.invalid ? py::object(ViolationDict(*simulated.invalid)) : py::object(py::none());
  // An invalid run's bands are no result of the model: its onsets alone are told.
  if (simulated.invalid) {
    result["onsets"] = OnsetArray(simulated.onsets, grid);
  } else {
    const std::optional<analysis::PrecipitateLaw> law =
        moments ? std::optional<analysis::PrecipitateLaw>(moments->Law()) : std::nullopt;
    for (const auto& [key, value] : Analysed(simulated.onsets, grid, &run, &finalP, law ? &*law : nullptr)) {
      result[key] = value;
    }
  }
  return result;
}

// The onsets of an (n, 2) array of positions and times, read as the lines of a log.
std::vector<analysis::Onset> OnsetsOf(const py::array_t<double, py::array::c_style | py::array::forcecast>& lines,
                                      const ColumnGrid& grid) {
  if (lines.ndim() != 2 || lines.shape(1) != 2) {
    throw py::value_error(
        "onsets: expected an array of shape (n, 2), the position in m and the time in s of each "
        "line of a log");
  }
  const int decimals = LogDecimals(grid);
  std::string text;
  const double* values = lines.data();
  for (py::ssize_t i = 0; i < lines.shape(0); ++i) {
    char line[900];
    FormatLogLine(line, sizeof line, values[2 * i], values[2 * i + 1], decimals);
    text += line;
  }
  Result<std::vector<analysis::Onset>> onsets = analysis::ParseOnsets(text, grid);
  if (!onsets) throw py::value_error("onsets: line " + onsets.Error());
  return std::move(onsets).Value();
}

// The onsets of a log file: on the grid of the model given, else of the
// record beside the log, else on the built-in grid where plainly of it.
// `run` becomes the model the log is taken to be of, the built-in one for none.
Result<std::vector<analysis::Onset>> ReadLog(const std::string& path, const ModelGiven& model, RunParameters& run) {
  const char* const advice =
      "give the run's model with model= (a dict of model keys, its model file or a record "
      "of its run)";
  if (model.path || model.json) {
    run = Checked(GivenModel(model.path, model.json));
    return analysis::ReadOnsetLog(path, GridOf(run));
  }
  const Result<std::optional<RunParameters>> recorded = ReadLogRecord(path);
  if (!recorded) throw py::value_error(recorded.Error() + "; " + advice);
  if (recorded.Value()) {
    run = *recorded.Value();
    return analysis::ReadOnsetLog(path, GridOf(run));
  }
  run = RunParameters();
  return analysis::ReadLogOfUnknownGrid(path, advice);
}

// A file that cannot be read is the system's matter, one that is no log or table the caller's.
[[noreturn]] void ThrowReadError(const std::string& error, const std::string& unreadable) {
  if (error.rfind(unreadable, 0) == 0) {
    PyErr_SetString(PyExc_OSError, error.c_str());
    throw py::error_already_set();
  }
  throw py::value_error(error);
}

// The misfit of the log's bands to the measured ones, as quorvel-batch analyse
// LOG --measured prints it, with the residuals per band as fit.json names them.
py::dict MisfitDict(const std::vector<analysis::Onset>& onsets, const ColumnGrid& grid,
                    const fit::Measurement& measured, double timeLimit) {
  const fit::Misfit misfit = fit::MisfitOf(analysis::GroupBands(onsets, grid), measured, timeLimit);
  py::list residuals;
  for (const fit::Residual& residual : misfit.residuals) {
    py::dict entry;
    entry["measured_band"] = residual.measured;
    entry["simulated_band"] = residual.simulated ? py::object(py::int_(*residual.simulated)) : py::object(py::none());
    entry["position_z"] = residual.position;
    if (residual.time) entry["time_z"] = *residual.time;
    if (residual.width) entry["width_z"] = *residual.width;
    residuals.append(entry);
  }
  py::dict dict;
  dict["chi2"] = misfit.chi2;
  dict["terms"] = misfit.terms;
  dict["shift"] = misfit.shift;
  dict["text"] = fit::MisfitLine(misfit);
  dict["time_limit"] = timeLimit;
  dict["residuals"] = residuals;
  dict["warnings"] = measured.warnings;
  return dict;
}

// The time limit of timelimit=, for a misfit alone.
std::optional<double> MisfitTimelimit(const std::optional<std::string>& text, bool measured) {
  if (!text) return std::nullopt;
  if (!measured) {
    throw py::value_error("timelimit: the time limit of the log's run, for its misfit; give it with measured=");
  }
  // Any time that a run could have: the misfit needs no whole steps of it.
  ValueRule rule = rules::kTimelimit;
  rule.step = 0.0;
  const Result<double> read = ReadNumber(rule, *text);
  if (!read) throw py::value_error("timelimit: " + read.Error());
  return read.Value();
}

py::dict Analyse(const std::optional<py::array_t<double, py::array::c_style | py::array::forcecast>>& lines,
                 const std::optional<std::string>& path, const ModelGiven& model,
                 const std::optional<std::string>& measuredPath, const std::optional<std::string>& timelimitText) {
  if (!lines && !path) throw py::type_error("onsets: expected the path of a log file or an (n, 2) array, got None");
  CheckedPath("onsets", path);
  CheckedPath("model", model.path);
  CheckedPath("measured", measuredPath);
  const std::optional<double> timelimit = MisfitTimelimit(timelimitText, measuredPath.has_value());
  // Read before the log, as quorvel-batch reads it.
  std::optional<fit::Measurement> measured;
  if (measuredPath) {
    Result<fit::Measurement> read = fit::ReadMeasurement(*measuredPath);
    if (!read) ThrowReadError(read.Error(), "--measured: cannot read");
    measured = std::move(read.Value());
  }
  // As quorvel-batch analyse refuses it: an empty log has no bands to find;
  // compared with an experiment, it is a run in which nothing precipitated.
  constexpr char kEmpty[] = "the log is empty, no cell has precipitated: nothing to analyse";
  RunParameters run;
  std::vector<analysis::Onset> onsets;
  if (lines) {
    run = Checked(GivenModel(model.path, model.json));
    onsets = OnsetsOf(*lines, GridOf(run));
    if (onsets.empty() && !measured) throw py::value_error(std::string("onsets: ") + kEmpty);
  } else {
    Result<std::vector<analysis::Onset>> read = ReadLog(*path, model, run);
    if (!read) ThrowReadError(read.Error(), "cannot read");
    if (read.Value().empty() && !measured) throw py::value_error(*path + ": " + kEmpty);
    onsets = std::move(read).Value();
  }
  const ColumnGrid grid = GridOf(run);
  py::dict analysed = Analysed(onsets, grid);
  if (measured) analysed["misfit"] = MisfitDict(onsets, grid, *measured, timelimit ? *timelimit : run.timelimit);
  return analysed;
}

// A fit as quorvel-batch fit makes it, its record (fit.json's text)
// returned; the interpreter is let go while its runs go on, and Ctrl-C
// stops them, each evaluation so far kept in the folder for a fit to resume.
std::string Fit(const ModelGiven& model, const StartTexts& arguments, const std::string& vary,
                const std::string& measured, double positionSd, double timeSd, int maxEvaluations, unsigned jobs,
                const std::string& out) {
  const StartedRun started = Checked(StartRun(Checked(GivenModel(model.path, model.json)), arguments, kArgumentNames));
  fit::FitOptions options = Checked(fit::PrepareFit(started.model, vary, measured, positionSd, timeSd));
  options.out = out;
  options.maxEvaluations = maxEvaluations;
  options.jobs = jobs;
  bool interrupted = false;
  fit::FitHooks hooks;
  hooks.interrupted = [&interrupted] {
    if (interrupted) return true;
    py::gil_scoped_acquire held;
    // The exception it sets stays set until it is raised below.
    interrupted = PyErr_CheckSignals() != 0;
    return interrupted;
  };
  fit::FitReport report;
  {
    py::gil_scoped_release released;
    report = fit::Fit(options, hooks);
  }
  if (interrupted) throw py::error_already_set();
  if (!report.failure.empty()) {
    if (report.failure.find("another fit") != std::string::npos) throw py::value_error(report.failure);
    PyErr_SetString(PyExc_OSError, report.failure.c_str());
    throw py::error_already_set();
  }
  return report.json;
}

}  // namespace
}  // namespace quorvel::python

PYBIND11_MODULE(_quorvel, module) {
  using namespace quorvel::python;
  module.doc() = "The step and the analysis of quorvel-batch; see the package quorvel.";
  module.attr("__version__") = QUORVEL_VERSION;
  module.def(
      "run",
      [](std::optional<std::string> modelPath, std::optional<std::string> modelJson,
         std::optional<std::string> threshold, std::optional<std::string> inconc, std::optional<std::string> outconc,
         std::optional<std::string> dc, std::optional<std::string> timelimit, std::optional<std::string> refine,
         std::optional<std::string> snapshotEvery, const std::string& kernel, const std::string& log) {
        return Run({modelPath, modelJson}, {threshold, inconc, outconc, refine, dc, timelimit, snapshotEvery}, kernel,
                   log);
      },
      py::arg("model_path"), py::arg("model_json"), py::arg("threshold"), py::arg("inconc"), py::arg("outconc"),
      py::arg("dc"), py::arg("timelimit"), py::arg("refine"), py::arg("snapshot_every"), py::arg("kernel"),
      py::arg("log"), "One run, the interpreter let go while it steps.");
  module.def(
      "analyse",
      [](const std::optional<py::array_t<double, py::array::c_style | py::array::forcecast>>& onsets,
         const std::optional<std::string>& path, std::optional<std::string> modelPath,
         std::optional<std::string> modelJson, const std::optional<std::string>& measured,
         const std::optional<std::string>& timelimit) {
        return Analyse(onsets, path, {modelPath, modelJson}, measured, timelimit);
      },
      py::arg("onsets"), py::arg("path"), py::arg("model_path"), py::arg("model_json"), py::arg("measured"),
      py::arg("timelimit"),
      "The bands and laws of a log's onsets, given as an (n, 2) array or a log file, and their misfit to measured "
      "bands.");
  module.def(
      "model",
      [](std::optional<std::string> modelPath, std::optional<std::string> modelJson) {
        return quorvel::ModelJson(Checked(quorvel::GivenModel(CheckedPath("model", modelPath), modelJson)));
      },
      py::arg("model_path"), py::arg("model_json"), "The whole model of a model file or keys, as JSON text.");
  module.def(
      "fit",
      [](std::optional<std::string> modelPath, std::optional<std::string> modelJson, std::optional<std::string> refine,
         std::optional<std::string> timelimit, const std::string& vary, const std::string& measured, double positionSd,
         double timeSd, int maxEvaluations, unsigned jobs, const std::string& out) {
        quorvel::StartTexts arguments;
        arguments.refine = refine;
        arguments.timelimit = timelimit;
        return Fit({modelPath, modelJson}, arguments, vary, measured, positionSd, timeSd, maxEvaluations, jobs, out);
      },
      py::arg("model_path"), py::arg("model_json"), py::arg("refine"), py::arg("timelimit"), py::arg("vary"),
      py::arg("measured"), py::arg("position_sd"), py::arg("time_sd"), py::arg("max_evaluations"), py::arg("jobs"),
      py::arg("out"), "A fit of the model's constants to measured bands; its record as JSON text.");
}
