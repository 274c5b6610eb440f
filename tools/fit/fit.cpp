#include "tools/fit/fit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "tools/analysis/bands.h"
#include "tools/figures/canvas.h"
#include "tools/figures/figure.h"
#include "tools/figures/plot.h"
#include "tools/files/files.h"
#include "tools/fit/quadratic.h"
#include "tools/run/model_file.h"
#include "tools/run/simulate.h"
#include "tools/text/number_text.h"

namespace quorvel::fit {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The compass search's first step, in the unit cube, a quarter of each
// range, and the smallest extent of the simplex, 1/256 of it. Below that the
// search would chase the steps by which the grid moves a band by one cell.
constexpr double kFirstStep = 0.25;
constexpr double kLastStep = 1.0 / 256.0;
// The compass searches, from as many of the design's best points, at least
// kSpread apart in the unit cube: the misfit has many local minima where
// bands change their correspondence. They end at kCompassLastStep, and a
// simplex goes on from the best of them, its first edges kSimplexEdge.
constexpr std::size_t kStarts = 3;
constexpr double kSpread = 0.125;
constexpr double kCompassLastStep = 1.0 / 256.0;
constexpr double kSimplexEdge = 1.0 / 16.0;
// The design's size: kDesignPerKey points per constant and kDesignExtra.
constexpr std::size_t kDesignPerKey = 12;
constexpr std::size_t kDesignExtra = 8;
// How often the search goes on from a better point that the search for the
// region's boundary found.
constexpr int kRounds = 3;
// The smooth model of the misfit (Linearised, else Local) guides the search
// kQuadraticRounds times at most. Local's quadratic is fitted to the
// evaluations whose misfit lies within kWindow times the threshold's rise
// of the least, at least kLocalPerTerm per term of it (a local design adds
// them where too few lie there).
constexpr int kQuadraticRounds = 3;
// The linearised misfit's steps: kLinearStep times the boundary along the
// axis, within these bounds of the unit cube.
constexpr double kLinearStep = 4.0;
constexpr double kLeastLinearStep = 1.0 / 256.0;
constexpr double kMostLinearStep = 1.0 / 4.0;
constexpr double kWindow = 3.0;
constexpr std::size_t kLocalPerTerm = 2;
// The rise of chi² that bounds a 95 % interval of one constant (the 95 %
// point of chi² with one degree of freedom, 1.96²), and how closely the
// boundary is found along each axis, in the unit cube.
constexpr double kDelta95 = 3.841458820694124;
constexpr double kBoundary = 1.0 / 4096.0;
// The largest correlation the curvature is taken to show: nearer 1, a
// constant's profile would reach without bound on the strength of a few
// quantised misfits.
constexpr double kMostCorrelation = 0.95;
// A z of 1.96: the 95 % interval of a normal error.
constexpr double kZ95 = 1.959963984540054;

// The first primes, the bases of the design's Halton sequence.
constexpr int kPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

double Halton(std::size_t index, int base) {
  double value = 0.0;
  double scale = 1.0 / base;
  for (std::size_t i = index; i > 0; i /= static_cast<std::size_t>(base)) {
    value += scale * static_cast<double>(i % static_cast<std::size_t>(base));
    scale /= base;
  }
  return value;
}

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// The key's default range about a base value.
std::pair<double, double> DefaultRange(const ModelKey& key, double base) {
  if (base > 0.0 && key.lowest >= 0.0) {
    double low = base / 4.0;
    double high = base * 4.0;
    if (key.highest < high) high = key.highest;
    if (low < key.lowest || (low == key.lowest && !key.lowestIncluded)) low = key.lowest;
    return {low, high};
  }
  return {std::max(base - 1.0, key.lowest), std::min(base + 1.0, key.highest)};
}

Result<double> ReadValue(const std::string& text, const std::string& what) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, fault] = ReadDouble(text.data(), end, value);
  if (text.empty() || fault != std::errc() || stop != end || !std::isfinite(value)) {
    return Fail(what + ": '" + text + "' is not a number");
  }
  return value;
}

}  // namespace

double VariedKey::At(double u) const {
  if (u == baseUnit) return base;
  if (u <= 0.0) return low;
  if (u >= 1.0) return high;
  if (logarithmic) return std::exp(std::log(low) + u * (std::log(high) - std::log(low)));
  return low + u * (high - low);
}

double VariedKey::UnitOf(double value) const {
  if (logarithmic) return (std::log(value) - std::log(low)) / (std::log(high) - std::log(low));
  return (value - low) / (high - low);
}

Result<std::vector<VariedKey>> ParseVaried(const std::string& list, const RunParameters& base) {
  std::vector<VariedKey> varied;
  std::size_t start = 0;
  if (list.empty()) return Fail("--vary: expected model keys, KEY[=LOW:HIGH][,KEY...], got ''");
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t equals = item.find('=');
    const std::string name = item.substr(0, equals);
    const ModelKey* key = FindNumberKey(name);
    if (key == nullptr) return Fail("--vary: unknown model key '" + name + "'");
    if (key->whole) return Fail("--vary: " + name + " is a whole number, which a fit cannot vary continuously");
    if (name == "timelimit_s") return Fail("--vary: timelimit_s is how long the experiment ran, not a constant to fit");
    for (const VariedKey& earlier : varied) {
      if (earlier.key == key) return Fail("--vary: " + name + " is named twice");
    }
    VariedKey entry;
    entry.key = key;
    const double value = key->get(base);
    std::tie(entry.low, entry.high) = DefaultRange(*key, value);
    if (equals != std::string::npos) {
      const std::string range = item.substr(equals + 1);
      const std::size_t colon = range.find(':');
      if (colon == std::string::npos) {
        return Fail("--vary: " + name + ": expected a range LOW:HIGH, got '" + range + "'");
      }
      const Result<double> low = ReadValue(range.substr(0, colon), "--vary: " + name);
      if (!low) return low.Failed();
      const Result<double> high = ReadValue(range.substr(colon + 1), "--vary: " + name);
      if (!high) return high.Failed();
      entry.low = low.Value();
      entry.high = high.Value();
    }
    if (!(entry.low < entry.high)) {
      return Fail("--vary: " + name + ": the range " + ShortestText(entry.low) + ":" + ShortestText(entry.high) +
                  " is empty; give LOW below HIGH");
    }
    for (const double end : {entry.low, entry.high}) {
      RunParameters probe = base;
      if (Result<> set = SetNumber(probe, name, end); !set) return Fail("--vary: the range's end " + set.Error());
      if (Result<> checked = CheckModel(probe); !checked) {
        return Fail("--vary: " + name + " = " + ShortestText(end) +
                    ", an end of its range, fails the model's checks: " + checked.Error());
      }
    }
    entry.logarithmic = entry.low > 0.0 && key->lowest >= 0.0;
    if (value >= entry.low && value <= entry.high) {
      entry.base = value;
      entry.baseUnit = entry.UnitOf(value);
    }
    varied.push_back(entry);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return varied;
}

double PositionOf(const analysis::Band& band) { return band.centroid ? *band.centroid : band.Centre(); }

Misfit MisfitOf(const analysis::BandPattern& simulated, const Measurement& measurement, double timeLimit) {
  const std::vector<analysis::Band>& bands = simulated.bands;
  Misfit best;
  best.chi2 = kInfinity;
  // Every shift that leaves at least one measured band a counterpart, and
  // the shift 0 of a pattern with no bands at all.
  const std::size_t shifts = bands.empty() ? 1 : bands.size();
  for (std::size_t shift = 0; shift < shifts; ++shift) {
    Misfit misfit = MisfitAtShift(simulated, measurement, timeLimit, shift);
    if (misfit.chi2 < best.chi2) best = std::move(misfit);
  }
  return best;
}

Misfit MisfitAtShift(const analysis::BandPattern& simulated, const Measurement& measurement, double timeLimit,
                     std::size_t shift) {
  const std::vector<analysis::Band>& bands = simulated.bands;
  const std::size_t measured = measurement.bands.size();
  Misfit misfit;
  misfit.shift = shift;
  for (std::size_t i = 0; i < measured; ++i) {
    const analysis::MeasuredBand& band = measurement.bands[i];
    const double sd = measurement.positionSd[i];
    Residual residual;
    residual.measured = i + 1;
    const std::size_t j = i + shift;
    if (j < bands.size()) {
      residual.simulated = j + 1;
      residual.position = (PositionOf(bands[j]) - band.position) / sd;
      if (measurement.timed) residual.time = (bands[j].onset - band.time) / measurement.timeSd;
      if (band.width) residual.width = (bands[j].Width() - *band.width) / sd;
    } else {
      const double end = simulated.grid.PositionOf(simulated.grid.cells - 1);
      residual.position = std::max(kUnmatchedSds, (end - band.position) / sd);
      if (measurement.timed) residual.time = std::max(kUnmatchedSds, (timeLimit - band.time) / measurement.timeSd);
      if (band.width) residual.width = kUnmatchedSds;
    }
    misfit.chi2 += residual.position * residual.position;
    ++misfit.terms;
    for (const std::optional<double>& term : {residual.time, residual.width}) {
      if (!term) continue;
      misfit.chi2 += *term * *term;
      ++misfit.terms;
    }
    misfit.residuals.push_back(residual);
  }
  return misfit;
}

const char* StatusName(RunStatus status) {
  switch (status) {
    case RunStatus::Done:
      return "done";
    case RunStatus::Invalid:
      return "invalid";
    case RunStatus::Failed:
      break;
  }
  return "failed";
}

namespace {

// A compass search's point, its misfit and its step.
struct Start {
  std::vector<double> best;
  double chi2 = kInfinity;
  double step = kFirstStep;
};

// A search for the confidence region's boundary from the best point along
// one axis, one way.
struct Direction {
  std::size_t key = 0;
  double sign = 1.0;
  double in = 0.0;    // the farthest offset known within the threshold
  double out = -1.0;  // the nearest known beyond it; none yet
  double pending = 0.0;
};

// The offsets at which the probes found constant `key`'s boundary, summed
// over the directions that found it, and how many did.
double BoundaryTotal(const std::vector<Direction>& directions, std::size_t key, int& sides) {
  double sum = 0.0;
  sides = 0;
  for (const Direction& direction : directions) {
    if (direction.key != key || direction.out < 0.0) continue;
    sum += direction.out;
    ++sides;
  }
  return sum;
}

// The curvature's factor by which each constant's profile reaches farther
// than its axis (1 for a flat one), and the constants' correlations.
struct Curvature {
  std::vector<double> inflation;
  std::vector<std::vector<double>> correlation;
};

// The fit's state: its evaluations, those recorded before and those run now,
// each run of them on one of the worker threads.
class Fitter {
 public:
  Fitter(const FitOptions& options, const FitHooks& hooks) : _options(options), _hooks(hooks) {}

  FitReport Run();

 private:
  Result<> Open();
  bool Design(std::vector<Start>& starts);
  bool Compass(std::vector<Start>& starts);
  bool MisfitAt(const std::vector<double>& point, double& chi2);
  bool Simplex(Start& start, const std::vector<std::vector<double>>& edges);
  bool Adopt(Start& start) const;
  double Threshold(double bestChi2) const;
  bool Probe(const std::vector<double>& best, double threshold, std::vector<Direction>& directions);
  FitReport Finish(const std::vector<double>& best, double bestChi2, double threshold,
                   const std::vector<Direction>& directions, const std::optional<Quadratic>& quadratic,
                   const std::vector<std::size_t>& used);
  bool Refine(Start& best, double& threshold, std::vector<Direction>& directions, std::optional<Quadratic>& quadratic,
              std::vector<std::size_t>& used);
  bool Linearised(const std::vector<double>& best, double rise, const std::vector<std::size_t>& used,
                  const std::vector<Direction>& directions, std::optional<Quadratic>& quadratic);
  bool LinearisedAlong(const std::vector<double>& best, const std::vector<std::size_t>& used,
                       const std::vector<std::vector<double>>& axes, std::vector<double> steps,
                       std::optional<Quadratic>& quadratic);
  bool Smooth(const Start& best, double threshold, const std::vector<std::size_t>& used,
              const std::vector<Direction>& directions, std::optional<Quadratic>& quadratic);
  bool Local(const std::vector<double>& best, double bestChi2, double rise, const std::vector<std::size_t>& used,
             const std::vector<Direction>& directions, std::optional<Quadratic>& quadratic);
  void Profiled(double threshold, double rise, const std::vector<double>& best, const Quadratic& quadratic,
                const std::vector<std::size_t>& used, FitReport& report) const;
  FitReport Stopped(FitReport report) const;
  bool Spent() const { return _asked.size() >= static_cast<std::size_t>(_options.maxEvaluations); }
  fs::path Path(const char* name) const { return fs::path(_options.out) / name; }
  std::string Setup() const;
  Result<> ReadRecorded();
  Result<> OpenRecord();
  RunParameters ModelAt(const std::vector<double>& values) const;
  std::vector<double> ValuesAt(const std::vector<double>& unit) const;
  // The misfits of the points, those not recorded run on the jobs' threads;
  // false when interrupted or failed.
  // The search's points (`capped`) stop at --max-evaluations; the probes of
  // the region's boundary and its curvature go on, as the intervals need them.
  // With `patterns`, every point is run for its bands (those recorded too,
  // the record keeping only misfits), none for a run that was not done.
  bool Evaluate(const std::vector<std::vector<double>>& points, std::vector<double>& chi2, bool capped = true,
                std::vector<std::optional<analysis::BandPattern>>* patterns = nullptr);
  Evaluation RunOne(const std::vector<double>& values, unsigned worker, analysis::BandPattern* pattern = nullptr);
  void Record(const Evaluation& evaluation);
  std::size_t Recorded();
  bool Curve(const std::vector<double>& best, double bestChi2, double threshold,
             const std::vector<Direction>& directions, Curvature& curvature);
  void Intervals(double threshold, const std::vector<double>& best, const std::vector<double>& below,
                 const std::vector<double>& above, const Curvature& curvature, FitReport& report) const;
  void WidenToEvaluations(std::size_t k, double threshold, double& low, double& high) const;
  Result<> WriteResults(FitReport& report) const;
  Result<> WriteFigures(const analysis::BandPattern& pattern, const FitReport& report) const;

  const FitOptions& _options;
  const FitHooks& _hooks;
  std::map<std::vector<double>, Evaluation> _done;  // by the varied keys' values
  std::set<std::vector<double>> _asked;             // of them, those this call's search asked for
  std::vector<Evaluation> _order;                   // as recorded
  std::ofstream _record;
  std::mutex _lock;
  std::atomic<bool> _stop{false};
  std::string _failure;
  std::size_t _runNow = 0;
};

std::string Fitter::Setup() const {
  std::string setup = "# fit of";
  for (const VariedKey& key : _options.varied) {
    setup += " " + std::string(key.key->name) + "=" + ShortestText(key.low) + ":" + ShortestText(key.high);
  }
  setup += " in " + ModelJson(_options.base, -1) + " to";
  for (std::size_t i = 0; i < _options.measurement.bands.size(); ++i) {
    const analysis::MeasuredBand& band = _options.measurement.bands[i];
    setup += " " + ShortestText(band.position) + "/" + ShortestText(_options.measurement.positionSd[i]);
    if (_options.measurement.timed) setup += "@" + ShortestText(band.time);
    if (band.width) setup += "~" + ShortestText(*band.width);
  }
  if (_options.measurement.timed) setup += " time_sd " + ShortestText(_options.measurement.timeSd);
  return setup;
}

Result<> Fitter::ReadRecorded() {
  const fs::path path = Path(kEvaluationsName);
  std::error_code ignored;
  if (!fs::exists(path, ignored)) return {};
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  if (line != Setup()) {
    return Fail(Quoted(path) + " records the evaluations of another fit (another model, measurement or weights): " +
                "choose another --out");
  }
  std::getline(in, line);  // the header
  const std::size_t keys = _options.varied.size();
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream stream(line);
    for (std::string cell; std::getline(stream, cell, ',');) cells.push_back(cell);
    // A line cut short by a stop in the middle of its write is run again.
    if (cells.size() != keys + 3) continue;
    Evaluation evaluation;
    bool whole = true;
    for (std::size_t k = 0; k < keys && whole; ++k) {
      const Result<double> value = ReadValue(cells[k + 1], "value");
      whole = static_cast<bool>(value);
      if (whole) evaluation.values.push_back(value.Value());
    }
    const std::string& status = cells[keys + 2];
    if (!whole || (status != "done" && status != "invalid" && status != "failed")) continue;
    evaluation.status = status == "done"      ? RunStatus::Done
                        : status == "invalid" ? RunStatus::Invalid
                                              : RunStatus::Failed;
    if (evaluation.status == RunStatus::Done) {
      const Result<double> chi2 = ReadValue(cells[keys + 1], "chi2");
      if (!chi2) continue;
      evaluation.chi2 = chi2.Value();
    } else {
      evaluation.chi2 = kInfinity;
    }
    if (_done.emplace(evaluation.values, evaluation).second) _order.push_back(evaluation);
  }
  return {};
}

Result<> Fitter::OpenRecord() {
  const fs::path path = Path(kEvaluationsName);
  std::error_code ignored;
  const bool fresh = !fs::exists(path, ignored);
  _record.open(path, std::ios::app);
  if (!_record) return Fail("cannot write " + Quoted(path));
  if (fresh) {
    _record << Setup() << "\nevaluation";
    for (const VariedKey& key : _options.varied) _record << ',' << key.key->name;
    _record << ",chi2,status\n" << std::flush;
  }
  return {};
}

std::vector<double> Fitter::ValuesAt(const std::vector<double>& unit) const {
  std::vector<double> values;
  for (std::size_t k = 0; k < unit.size(); ++k) values.push_back(_options.varied[k].At(unit[k]));
  return values;
}

RunParameters Fitter::ModelAt(const std::vector<double>& values) const {
  RunParameters run = _options.base;
  for (std::size_t k = 0; k < values.size(); ++k) _options.varied[k].key->set(run, values[k]);
  return run;
}

Evaluation Fitter::RunOne(const std::vector<double>& values, unsigned worker, analysis::BandPattern* pattern) {
  Evaluation evaluation;
  evaluation.values = values;
  const RunParameters run = ModelAt(values);
  if (!CheckModel(run)) {
    evaluation.status = RunStatus::Invalid;
    evaluation.chi2 = kInfinity;
    return evaluation;
  }
  const std::string log = Path(("run-" + std::to_string(worker) + ".log").c_str()).string();
  analysis::ColumnState last;
  const run::Simulated simulated = run::Simulate(run, log, _stop, &last);
  std::error_code ignored;
  fs::remove(log, ignored);
  if (simulated.stopped) {
    evaluation.status = RunStatus::Failed;
    evaluation.chi2 = kInfinity;
    return evaluation;
  }
  if (simulated.log.fault != LogFault::None) {
    std::lock_guard<std::mutex> lock(_lock);
    if (_failure.empty()) _failure = LogFaultText(log, simulated.log);
    _stop = true;
    evaluation.status = RunStatus::Failed;
    evaluation.chi2 = kInfinity;
    return evaluation;
  }
  analysis::BandPattern bands = analysis::GroupBands(simulated.onsets, GridOf(run));
  analysis::AddPrecipitate(bands, last.p);
  if (pattern != nullptr) *pattern = bands;
  // A run that left the valid range is no candidate, however its bands lie.
  if (simulated.invalid) {
    evaluation.status = RunStatus::Invalid;
    evaluation.chi2 = kInfinity;
    return evaluation;
  }
  evaluation.chi2 = MisfitOf(bands, _options.measurement, run.timelimit).chi2;
  return evaluation;
}

void Fitter::Record(const Evaluation& evaluation) {
  std::lock_guard<std::mutex> lock(_lock);
  if (!_done.emplace(evaluation.values, evaluation).second) return;
  _order.push_back(evaluation);
  ++_runNow;
  _record << _order.size();
  for (const double value : evaluation.values) _record << ',' << ShortestText(value);
  _record << ',' << (evaluation.status == RunStatus::Done ? ShortestText(evaluation.chi2) : std::string()) << ','
          << StatusName(evaluation.status) << '\n'
          << std::flush;
}

// The evaluations recorded so far, while the workers record more.
std::size_t Fitter::Recorded() {
  std::lock_guard<std::mutex> lock(_lock);
  return _order.size();
}

bool Fitter::Evaluate(const std::vector<std::vector<double>>& points, std::vector<double>& chi2, bool capped,
                      std::vector<std::optional<analysis::BandPattern>>* patterns) {
  // The budget counts the points this search has asked for, not the records:
  // a resumed fit finds more recorded than its search has reached, and must
  // take the same points within it, recorded or not.
  const std::size_t budget = static_cast<std::size_t>(_options.maxEvaluations);
  const std::size_t room = !capped ? points.size() : budget > _asked.size() ? budget - _asked.size() : 0;
  std::set<std::vector<double>> admitted;
  std::set<std::vector<double>> beyond;
  std::vector<std::vector<double>> pending;
  for (const std::vector<double>& point : points) {
    const std::vector<double> values = ValuesAt(point);
    if (_asked.count(values) == 0 && admitted.count(values) == 0) {
      if (admitted.size() >= room) {
        beyond.insert(values);
        continue;
      }
      admitted.insert(values);
    }
    if ((patterns != nullptr || _done.count(values) == 0) &&
        std::find(pending.begin(), pending.end(), values) == pending.end()) {
      pending.push_back(values);
    }
  }
  std::vector<std::optional<analysis::BandPattern>> found(pending.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> working{0};
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, _options.jobs), pending.size()));
  std::vector<std::thread> workers;
  working = threads;
  for (unsigned w = 0; w < threads; ++w) {
    workers.emplace_back([this, w, &pending, &next, &working, &found, patterns] {
      for (;;) {
        const std::size_t i = next++;
        if (i >= pending.size() || _stop) break;
        analysis::BandPattern pattern;
        const Evaluation evaluation = RunOne(pending[i], w, patterns != nullptr ? &pattern : nullptr);
        if (_stop) break;
        if (evaluation.status == RunStatus::Done) found[i] = std::move(pattern);
        Record(evaluation);
      }
      --working;
    });
  }
  while (working > 0) {
    const std::size_t recorded = Recorded();
    _hooks.progress(recorded, std::max(recorded, static_cast<std::size_t>(_options.maxEvaluations)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!_stop && _hooks.interrupted()) _stop = true;
  }
  for (std::thread& worker : workers) worker.join();
  _hooks.progress(_order.size(), std::max(_order.size(), static_cast<std::size_t>(_options.maxEvaluations)));
  if (_stop) return false;
  chi2.clear();
  if (patterns != nullptr) patterns->clear();
  for (const std::vector<double>& point : points) {
    const std::vector<double> values = ValuesAt(point);
    const auto known = beyond.count(values) != 0 ? _done.end() : _done.find(values);
    if (known != _done.end()) _asked.insert(known->first);
    chi2.push_back(known == _done.end() ? kInfinity : known->second.chi2);
    if (patterns == nullptr) continue;
    const auto at = std::find(pending.begin(), pending.end(), values);
    patterns->push_back(at == pending.end() ? std::nullopt : found[static_cast<std::size_t>(at - pending.begin())]);
  }
  return true;
}

// An interval of constant k, in the unit of its range, widened to every
// point the search asked for whose misfit lies within the threshold.
void Fitter::WidenToEvaluations(std::size_t k, double threshold, double& low, double& high) const {
  for (const std::vector<double>& values : _asked) {
    if (_done.at(values).status != RunStatus::Done || _done.at(values).chi2 > threshold) continue;
    const double u = _options.varied[k].UnitOf(values[k]);
    low = std::min(low, u);
    high = std::max(high, u);
  }
}

// The 95 % interval of each constant: the constants whose misfit lies
// within kDelta95 (scaled, see Threshold) of the least one form the
// confidence region. Along its own axis a constant's boundary lies where the
// probes found the first point beyond the threshold (`below` and `above` the
// best point, in the unit cube; within kBoundary inside them): that is the
// misfit's rise, not the grid's quantisation, and it holds where the misfit
// has plateaus and cliffs, as it has where a band moves by a cell or appears.
// But that is the interval with the other constants held at their best; the
// profile lets them follow, and where constants trade off (the front moves
// alike for more outer reagent and slower diffusion) it reaches farther, by
// the curvature's factor sqrt(A_kk (A⁻¹)_kk). An interval is that, and at
// least the region's extent over every evaluation. A region that reaches
// both ends of a constant's range says nothing about it: not identifiable.
void Fitter::Intervals(double threshold, const std::vector<double>& best, const std::vector<double>& below,
                       const std::vector<double>& above, const Curvature& curvature, FitReport& report) const {
  const std::size_t d = _options.varied.size();
  report.intervals.assign(d, Interval{});
  report.correlation = curvature.correlation;
  for (std::size_t k = 0; k < d; ++k) {
    double low = best[k] - below[k] * curvature.inflation[k];
    double high = best[k] + above[k] * curvature.inflation[k];
    WidenToEvaluations(k, threshold, low, high);
    const VariedKey& key = _options.varied[k];
    const bool everywhere = low <= 1e-9 && high >= 1.0 - 1e-9;
    report.intervals[k] = everywhere ? Interval{key.low, key.high, false} : Interval{key.At(low), key.At(high), true};
  }
}

// The inverse of a symmetric matrix by elimination without pivoting, which
// fails (a pivot not positive) where the matrix is not positive definite.
std::optional<std::vector<std::vector<double>>> PositiveInverse(std::vector<std::vector<double>> m) {
  const std::size_t n = m.size();
  std::vector<std::vector<double>> inverse(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inverse[i][i] = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double pivot = m[i][i];
    if (!(pivot > 1e-9)) return std::nullopt;
    for (std::size_t j = 0; j < n; ++j) {
      m[i][j] /= pivot;
      inverse[i][j] /= pivot;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == i) continue;
      const double factor = m[r][i];
      for (std::size_t j = 0; j < n; ++j) {
        m[r][j] -= factor * m[i][j];
        inverse[r][j] -= factor * inverse[i][j];
      }
    }
  }
  return inverse;
}

// The misfit's curvature about the best point, as chi² - chi²_min =
// Σ A_ij u_i u_j in the unit cube: A_kk from where the axis's probes crossed
// the threshold (the mean of the sides where they did), A_ij from the four
// corners ±h_i ±h_j, h the smaller of that boundary and the room to the
// range's ends, so on the scale of the threshold's rise, not of a cell. A
// constant without a boundary on either side (flat) or without room stays
// out. The curvature, as correlations, is shrunk towards none until it is
// positive definite (the quantised misfit can make it not).
bool Fitter::Curve(const std::vector<double>& best, double bestChi2, double threshold,
                   const std::vector<Direction>& directions, Curvature& curvature) {
  const std::size_t d = best.size();
  std::vector<double> boundary(d, 0.0);
  std::vector<int> sides(d, 0);
  for (const Direction& direction : directions) {
    if (direction.out < 0.0) continue;
    boundary[direction.key] += direction.out;
    ++sides[direction.key];
  }
  std::vector<std::size_t> used;
  std::vector<double> h(d, 0.0);
  for (std::size_t k = 0; k < d; ++k) {
    if (sides[k] > 0) boundary[k] /= sides[k];
    h[k] = std::min({boundary[k], best[k], 1.0 - best[k]});
    if (sides[k] > 0 && h[k] >= kBoundary * 4.0) used.push_back(k);
  }
  std::vector<std::vector<double>> corners;
  for (std::size_t a = 0; a < used.size(); ++a) {
    for (std::size_t b = a + 1; b < used.size(); ++b) {
      for (const double si : {1.0, -1.0}) {
        for (const double sj : {1.0, -1.0}) {
          std::vector<double> point = best;
          point[used[a]] += si * h[used[a]];
          point[used[b]] += sj * h[used[b]];
          corners.push_back(point);
        }
      }
    }
  }
  std::vector<double> chi2;
  if (!corners.empty() && !Evaluate(corners, chi2, false)) return false;
  const std::size_t n = used.size();
  std::vector<std::vector<double>> r(n, std::vector<double>(n, 0.0));
  for (std::size_t a = 0, c = 0; a < n; ++a) {
    r[a][a] = 1.0;
    for (std::size_t b = a + 1; b < n; ++b, c += 4) {
      const std::size_t i = used[a];
      const std::size_t j = used[b];
      const double mixed = (chi2[c] + chi2[c + 3] - chi2[c + 1] - chi2[c + 2]) / (4.0 * h[i] * h[j]);
      const double scale = (threshold - bestChi2) / (boundary[i] * boundary[j]);
      r[a][b] = r[b][a] = std::isfinite(mixed) ? std::clamp(mixed / scale, -kMostCorrelation, kMostCorrelation) : 0.0;
    }
  }
  std::optional<std::vector<std::vector<double>>> inverse = PositiveInverse(r);
  while (!inverse) {
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = 0; b < n; ++b) r[a][b] *= a == b ? 1.0 : 0.8;
    }
    inverse = PositiveInverse(r);
  }
  curvature.inflation.assign(d, 1.0);
  curvature.correlation.assign(d, std::vector<double>(d, 0.0));
  for (std::size_t k = 0; k < d; ++k) curvature.correlation[k][k] = 1.0;
  for (std::size_t a = 0; a < n; ++a) {
    curvature.inflation[used[a]] = std::sqrt((*inverse)[a][a]);
    for (std::size_t b = 0; b < n; ++b) {
      if (a != b) {
        curvature.correlation[used[a]][used[b]] = (*inverse)[a][b] / std::sqrt((*inverse)[a][a] * (*inverse)[b][b]);
      }
    }
  }
  return true;
}

// A series of points with the line through its first and last.
analysis::FittedSeries Series(const std::string& name, std::vector<double> x, std::vector<double> y,
                              std::vector<double> error = {}) {
  analysis::FittedSeries series{name, std::move(x), std::move(y), 0.0, 0.0, std::move(error)};
  if (series.x.size() >= 2 && series.x.back() != series.x.front()) {
    series.slope = (series.y.back() - series.y.front()) / (series.x.back() - series.x.front());
    series.intercept = series.y.front() - series.slope * series.x.front();
  }
  return series;
}

constexpr analysis::Colour kMeasuredColour = analysis::kOuter;
constexpr analysis::Colour kFittedColour = analysis::kInner;
constexpr analysis::Colour kTimeColour = analysis::kIntermediate;
constexpr analysis::Colour kWidthColour = {230, 120, 0};
constexpr analysis::Colour kGrey = {150, 150, 150};

// fit.svg and fit.png: the measured bands, with their 95 % bars, and their
// simulated counterparts, x_n against n, then (where onsets were measured)
// x_n against sqrt(t_n), then each measured band's residual, (measured -
// fitted)/sd, against n, position's and onset's (and width's) side by
// side, with the lines at 0 and ±2 sd; fit-time.svg and fit-time.png also
// hold x_n against sqrt(t_n) alone.
Result<> Fitter::WriteFigures(const analysis::BandPattern& pattern, const FitReport& report) const {
  std::vector<double> n;
  std::vector<double> x;
  std::vector<double> bars;
  std::vector<double> root;
  std::vector<double> fittedN;
  std::vector<double> fittedX;
  std::vector<double> fittedRoot;
  for (std::size_t i = 0; i < _options.measurement.bands.size(); ++i) {
    const analysis::MeasuredBand& band = _options.measurement.bands[i];
    n.push_back(static_cast<double>(i + 1));
    x.push_back(band.position * 1e3);
    bars.push_back(kZ95 * _options.measurement.positionSd[i] * 1e3);
    root.push_back(std::sqrt(band.time));
    const std::size_t j = i + report.misfit.shift;
    if (j < pattern.bands.size()) {
      fittedN.push_back(static_cast<double>(i + 1));
      fittedX.push_back(PositionOf(pattern.bands[j]) * 1e3);
      fittedRoot.push_back(std::sqrt(pattern.bands[j].onset));
    }
  }
  // The residuals of band n a little apart, so that the position's and the
  // onset's do not hide each other.
  analysis::MarkSeries position{"position: (measured - fitted) / sd", kMeasuredColour, {}, {}, {}, false};
  analysis::MarkSeries onset{"onset: (measured - fitted) / sd", kTimeColour, {}, {}, {}, false};
  analysis::MarkSeries width{"width: (measured - fitted) / sd", kWidthColour, {}, {}, {}, false};
  const double apart = _options.measurement.timed ? 0.12 : 0.0;
  for (const Residual& residual : report.misfit.residuals) {
    const double at = static_cast<double>(residual.measured);
    position.x.push_back(at - apart);
    position.y.push_back(-residual.position);
    if (residual.time) {
      onset.x.push_back(at + apart);
      onset.y.push_back(-*residual.time);
    }
    if (residual.width) {
      width.x.push_back(at);
      width.y.push_back(-*residual.width);
    }
  }
  analysis::StackedPanel residuals{"band n (measured)", "residual (sd)", {position}, {}, {}, true};
  if (!onset.x.empty()) residuals.marks.push_back(onset);
  if (!width.x.empty()) residuals.marks.push_back(width);
  residuals.levels = {{0.0, analysis::kBlack, false}, {2.0, kGrey, true}, {-2.0, kGrey, true}};
  residuals.notes = {{kGrey, "±2 sd", analysis::Swatch::Dashed}};
  const std::string title = "Measured and fitted bands, chi2 " + FixedText(report.misfit.chi2, 1) + " over " +
                            std::to_string(report.misfit.terms) + " terms";
  std::vector<analysis::StackedPanel> panels{{"band n (measured)",
                                              "position x_n (mm)",
                                              {{"measured, 95 % bars", kMeasuredColour, n, x, bars, false},
                                               {"fitted", kFittedColour, fittedN, fittedX, {}, true}},
                                              {},
                                              {},
                                              true}};
  if (_options.measurement.timed) {
    panels.push_back({"sqrt(t_n) (s^0.5)",
                      "position x_n (mm)",
                      {{"measured, 95 % bars", kMeasuredColour, root, x, bars, false},
                       {"fitted", kFittedColour, fittedRoot, fittedX, {}, true}},
                      {},
                      {}});
  }
  panels.push_back(residuals);
  for (const auto& [format, extension] :
       {std::pair{analysis::FigureFormat::Svg, ".svg"}, std::pair{analysis::FigureFormat::Png, ".png"}}) {
    const std::string name = std::string("fit") + extension;
    if (Result<> written =
            analysis::WriteAtomically(Path(name.c_str()).string(), analysis::StackedFigure(format, title, panels));
        !written) {
      return written;
    }
    if (!_options.measurement.timed) continue;
    const std::string figure =
        analysis::SeriesFigure(format, title, "sqrt(t_n) (s^0.5)", "position x_n (mm)",
                               {Series("measured", root, x, bars), Series("fitted", fittedRoot, fittedX)});
    const std::string timeName = std::string("fit-time") + extension;
    if (Result<> written = analysis::WriteAtomically(Path(timeName.c_str()).string(), figure); !written) return written;
  }
  return {};
}

Result<> Fitter::WriteResults(FitReport& report) const {
  json record;
  record["measured"] = _options.measuredPath;
  record["misfit"] = {
      {"chi2", report.misfit.chi2},
      {"terms", report.misfit.terms},
      {"shift", report.misfit.shift},
      {"definition",
       "chi2 = sum over measured bands i of ((x_sim(i+shift) - x_i)/sd_x)^2, plus ((t_sim - t_i)/sd_t)^2 where onsets "
       "were measured and ((w_sim - w_i)/sd_x)^2 where widths were; simulated bands numbered from the initial zone "
       "outwards without it, the shift the one of least misfit; a measured band with no simulated counterpart "
       "counts as lying at the column's end and forming at the run's end, at least 10 sd off"}};
  json constants = json::array();
  for (std::size_t k = 0; k < _options.varied.size(); ++k) {
    const VariedKey& key = _options.varied[k];
    const Interval& interval = report.intervals[k];
    json entry = {{"key", key.key->name},
                  {"value", key.At(report.best[k])},
                  {"range", {key.low, key.high}},
                  {"scale", key.logarithmic ? "logarithmic" : "linear"},
                  {"identifiable", interval.identifiable}};
    if (interval.identifiable) entry["interval95"] = {interval.low, interval.high};
    constants.push_back(entry);
  }
  record["constants"] = constants;
  record["correlation"] = report.correlation;
  json residuals = json::array();
  for (const Residual& residual : report.misfit.residuals) {
    json entry = {{"measured_band", residual.measured}, {"position_z", residual.position}};
    entry["simulated_band"] = residual.simulated ? json(*residual.simulated) : json(nullptr);
    if (residual.time) entry["time_z"] = *residual.time;
    if (residual.width) entry["width_z"] = *residual.width;
    residuals.push_back(entry);
  }
  record["residuals"] = residuals;
  record["evaluations"] = report.evaluations;
  record["evaluations_file"] = kEvaluationsName;
  report.json = WithModel(record.dump(2), report.fitted);
  if (Result<> written = analysis::WriteAtomically(Path(kFitName).string(), report.json); !written) return written;
  return {};
}

// The best point of the compass searches' starts (the first of equals).
const Start& BestOf(const std::vector<Start>& starts) {
  const Start* best = &starts[0];
  for (const Start& start : starts) {
    if (start.chi2 < best->chi2) best = &start;
  }
  return *best;
}

// The largest distance, in the unit cube, between any two vertices of a
// simplex along any axis.
double Extent(const std::vector<std::vector<double>>& vertices) {
  double extent = 0.0;
  for (std::size_t k = 0; k < vertices[0].size(); ++k) {
    double low = vertices[0][k];
    double high = low;
    for (const std::vector<double>& vertex : vertices) {
      low = std::min(low, vertex[k]);
      high = std::max(high, vertex[k]);
    }
    extent = std::max(extent, high - low);
  }
  return extent;
}

// centre + factor (point - centre), kept within the unit cube.
std::vector<double> Along(const std::vector<double>& centre, const std::vector<double>& point, double factor) {
  std::vector<double> moved(centre.size());
  for (std::size_t k = 0; k < centre.size(); ++k) {
    moved[k] = std::clamp(centre[k] + factor * (point[k] - centre[k]), 0.0, 1.0);
  }
  return moved;
}

FitReport Fitter::Stopped(FitReport report) const {
  report.interrupted = _failure.empty();
  report.failure = _failure;
  report.evaluations = _order.size();
  report.runNow = _runNow;
  return report;
}

Result<> Fitter::Open() {
  std::error_code fault;
  fs::create_directories(_options.out, fault);
  if (fault) return Fail("cannot create the fit folder " + Quoted(_options.out) + ": " + fault.message());
  if (Result<> read = ReadRecorded(); !read) return read;
  return OpenRecord();
}

// The design: the base model's point and a Halton sequence over the cube;
// the compass searches start from its kStarts best points that lie at least
// kSpread apart (then from the next best, where too few do), so that the
// starts explore distinct basins rather than one.
bool Fitter::Design(std::vector<Start>& starts) {
  const std::size_t d = _options.varied.size();
  std::vector<std::vector<double>> design;
  std::vector<double> centre(d);
  for (std::size_t k = 0; k < d; ++k) {
    centre[k] = std::clamp(_options.varied[k].UnitOf(_options.varied[k].key->get(_options.base)), 0.0, 1.0);
  }
  design.push_back(centre);
  for (std::size_t i = 1; i <= kDesignPerKey * d + kDesignExtra; ++i) {
    std::vector<double> point(d);
    for (std::size_t k = 0; k < d; ++k) point[k] = Halton(i, kPrimes[k % std::size(kPrimes)]);
    design.push_back(point);
  }
  std::vector<double> chi2;
  if (!Evaluate(design, chi2)) return false;
  std::vector<std::size_t> ranked(design.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
  std::stable_sort(ranked.begin(), ranked.end(), [&chi2](std::size_t x, std::size_t y) { return chi2[x] < chi2[y]; });
  std::vector<bool> taken(design.size(), false);
  const auto far = [&](const std::vector<double>& point) {
    for (const Start& start : starts) {
      double distance = 0.0;
      for (std::size_t k = 0; k < d; ++k) distance = std::max(distance, std::abs(point[k] - start.best[k]));
      if (distance < kSpread) return false;
    }
    return true;
  };
  for (const bool spread : {true, false}) {
    for (const std::size_t i : ranked) {
      if (starts.size() == kStarts) break;
      if (taken[i] || (spread && !far(design[i]))) continue;
      taken[i] = true;
      starts.push_back({design[i], chi2[i]});
    }
  }
  return true;
}

// The compass search, from each start at once: its neighbours a step along
// each axis, every start's on the jobs together; a start moves to its best
// neighbour where that misfits less, else its step halves, down to
// kCompassLastStep.
bool Fitter::Compass(std::vector<Start>& starts) {
  const std::size_t d = _options.varied.size();
  std::vector<double> chi2;
  while (!Spent()) {
    std::vector<std::vector<double>> around;
    std::vector<std::size_t> owner;
    for (std::size_t s = 0; s < starts.size(); ++s) {
      if (starts[s].step < kCompassLastStep) continue;
      for (std::size_t k = 0; k < d; ++k) {
        for (const double sign : {-1.0, 1.0}) {
          std::vector<double> point = starts[s].best;
          point[k] = std::clamp(point[k] + sign * starts[s].step, 0.0, 1.0);
          if (point == starts[s].best) continue;
          around.push_back(point);
          owner.push_back(s);
        }
      }
    }
    if (around.empty()) break;
    if (!Evaluate(around, chi2)) return false;
    for (std::size_t s = 0; s < starts.size(); ++s) {
      if (starts[s].step < kCompassLastStep) continue;
      std::optional<std::size_t> better;
      for (std::size_t i = 0; i < around.size(); ++i) {
        if (owner[i] == s && chi2[i] < (better ? chi2[*better] : starts[s].chi2)) better = i;
      }
      if (better) {
        starts[s].best = around[*better];
        starts[s].chi2 = chi2[*better];
      } else {
        starts[s].step /= 2.0;
      }
    }
  }
  return true;
}

// The misfit of one point, run unless recorded.
bool Fitter::MisfitAt(const std::vector<double>& point, double& chi2) {
  std::vector<double> one;
  if (!Evaluate({point}, one)) return false;
  chi2 = one[0];
  return true;
}

// Nelder-Mead from a start, its first simplex the start and the start plus
// each of `edges` (minus it where plus leaves the cube), until its extent falls below kLastStep (the grid's
// quantisation lies below: a smaller simplex only chases single cells). The compass search's steps go along the axes,
// and stall in a valley that runs across them, as the misfit's does where two constants trade off; the simplex turns
// along the valley. The reflection is run first, an expansion or contraction only where it asks for one.
bool Fitter::Simplex(Start& start, const std::vector<std::vector<double>>& edges) {
  const std::size_t d = _options.varied.size();
  std::vector<std::vector<double>> vertices{start.best};
  std::vector<double> chi2{start.chi2};
  for (const std::vector<double>& edge : edges) {
    std::vector<double> vertex = start.best;
    bool inside = true;
    for (std::size_t k = 0; k < d; ++k) inside = inside && vertex[k] + edge[k] >= 0.0 && vertex[k] + edge[k] <= 1.0;
    for (std::size_t k = 0; k < d; ++k) vertex[k] = std::clamp(vertex[k] + (inside ? 1.0 : -1.0) * edge[k], 0.0, 1.0);
    vertices.push_back(vertex);
  }
  std::vector<double> firstChi2;
  if (!Evaluate(std::vector<std::vector<double>>(vertices.begin() + 1, vertices.end()), firstChi2)) return false;
  chi2.insert(chi2.end(), firstChi2.begin(), firstChi2.end());
  while (!Spent() && Extent(vertices) >= kLastStep) {
    std::vector<std::size_t> order(d + 1);
    for (std::size_t i = 0; i <= d; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&chi2](std::size_t x, std::size_t y) { return chi2[x] < chi2[y]; });
    const std::size_t worst = order[d];
    std::vector<double> centroid(d, 0.0);
    for (std::size_t i = 0; i < d; ++i) {
      for (std::size_t k = 0; k < d; ++k) centroid[k] += vertices[order[i]][k] / static_cast<double>(d);
    }
    const std::vector<double> reflected = Along(centroid, vertices[worst], -1.0);
    double fr = 0.0;
    if (!MisfitAt(reflected, fr)) return false;
    std::vector<double> next = reflected;
    double fnext = fr;
    if (fr < chi2[order[0]]) {
      const std::vector<double> expanded = Along(centroid, vertices[worst], -2.0);
      double fe = 0.0;
      if (!MisfitAt(expanded, fe)) return false;
      if (fe < fr) std::tie(next, fnext) = std::make_pair(expanded, fe);
    } else if (fr >= chi2[order[d - 1]]) {
      const bool outside = fr < chi2[worst];
      const std::vector<double> contracted = Along(centroid, vertices[worst], outside ? -0.5 : 0.5);
      double fc = 0.0;
      if (!MisfitAt(contracted, fc)) return false;
      if (fc < (outside ? fr : chi2[worst])) {
        std::tie(next, fnext) = std::make_pair(contracted, fc);
      } else {
        std::vector<std::vector<double>> shrunk;
        for (std::size_t i = 1; i <= d; ++i) shrunk.push_back(Along(vertices[order[0]], vertices[order[i]], 0.5));
        std::vector<double> fs;
        if (!Evaluate(shrunk, fs)) return false;
        for (std::size_t i = 1; i <= d; ++i)
          std::tie(vertices[order[i]], chi2[order[i]]) = std::make_pair(shrunk[i - 1], fs[i - 1]);
        continue;
      }
    }
    vertices[worst] = next;
    chi2[worst] = fnext;
  }
  for (std::size_t i = 0; i <= d; ++i) {
    if (chi2[i] < start.chi2) std::tie(start.best, start.chi2) = std::make_pair(vertices[i], chi2[i]);
  }
  return true;
}

// The confidence region's threshold: kDelta95 above the least misfit,
// scaled by chi²_min over its degrees of freedom where that exceeds 1.
double Fitter::Threshold(double bestChi2) const {
  std::size_t terms = 0;
  for (const analysis::MeasuredBand& band : _options.measurement.bands) {
    terms += 1 + (_options.measurement.timed ? 1 : 0) + (band.width ? 1 : 0);
  }
  const double freedom = static_cast<double>(terms) - static_cast<double>(_options.varied.size());
  return bestChi2 + kDelta95 * (freedom > 0.0 ? std::max(1.0, bestChi2 / freedom) : 1.0);
}

// Along each axis both ways from the best point: out in doubling steps to
// the first point beyond the threshold (or the range's end), then bisected
// to kBoundary; every direction's point of a round at once.
bool Fitter::Probe(const std::vector<double>& best, double threshold, std::vector<Direction>& directions) {
  directions.clear();
  for (std::size_t k = 0; k < best.size(); ++k) {
    for (const double sign : {-1.0, 1.0}) directions.push_back({k, sign});
  }
  std::vector<double> chi2;
  for (;;) {
    std::vector<std::vector<double>> probes;
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < directions.size(); ++i) {
      Direction& direction = directions[i];
      const double room = direction.sign < 0.0 ? best[direction.key] : 1.0 - best[direction.key];
      double offset = 0.0;
      if (direction.out < 0.0) {
        if (direction.in >= room) continue;  // within the threshold to the range's end
        offset = std::min(room, direction.in == 0.0 ? kBoundary * 4.0 : 2.0 * direction.in);
      } else {
        if (direction.out - direction.in <= kBoundary) continue;
        offset = 0.5 * (direction.in + direction.out);
      }
      std::vector<double> point = best;
      point[direction.key] = std::clamp(best[direction.key] + direction.sign * offset, 0.0, 1.0);
      probes.push_back(point);
      asked.push_back(i);
      direction.pending = offset;
    }
    if (probes.empty()) break;
    if (!Evaluate(probes, chi2, false)) return false;
    for (std::size_t p = 0; p < asked.size(); ++p) {
      Direction& direction = directions[asked[p]];
      (chi2[p] <= threshold ? direction.in : direction.out) = direction.pending;
    }
  }
  return true;
}

// The fitted model, its bands run once more (the record keeps only
// misfits), the intervals and the folder's files.
FitReport Fitter::Finish(const std::vector<double>& best, double bestChi2, double threshold,
                         const std::vector<Direction>& directions, const std::optional<Quadratic>& quadratic,
                         const std::vector<std::size_t>& used) {
  FitReport report;
  const std::size_t d = _options.varied.size();
  Curvature curvature;
  if (!Curve(best, bestChi2, threshold, directions, curvature)) return Stopped(report);
  report.best = best;
  report.fitted = ModelAt(ValuesAt(best));
  analysis::BandPattern pattern;
  RunOne(ValuesAt(best), 0, &pattern);
  if (_stop) return Stopped(report);
  report.misfit = MisfitOf(pattern, _options.measurement, report.fitted.timelimit);
  std::vector<double> below(d, 1.0);
  std::vector<double> above(d, 1.0);
  for (const Direction& direction : directions) {
    (direction.sign < 0.0 ? below : above)[direction.key] = direction.out < 0.0 ? 1.0 : direction.out;
  }
  Intervals(threshold, best, below, above, curvature, report);
  if (quadratic) Profiled(threshold, threshold - bestChi2, best, *quadratic, used, report);
  report.evaluations = _order.size();
  report.runNow = _runNow;
  if (Result<> written = WriteResults(report); !written) {
    report.failure = written.Error();
    return report;
  }
  if (Result<> drawn = WriteFigures(pattern, report); !drawn) report.failure = drawn.Error();
  return report;
}

// Moves `start` to the evaluation of least misfit, where one misfits less;
// true if it did.
bool Fitter::Adopt(Start& start) const {
  // Of the points this search asked for, in the order of their values, not
  // of the records, which the jobs' threads finish in any order: of equal
  // misfits the same one is taken whatever --jobs, and a fit run again takes
  // the path it took, whatever it recorded after.
  const Evaluation* better = nullptr;
  for (const std::vector<double>& values : _asked) {
    const Evaluation& evaluation = _done.at(values);
    if (evaluation.chi2 < (better ? better->chi2 : start.chi2)) better = &evaluation;
  }
  if (better == nullptr) return false;
  for (std::size_t k = 0; k < start.best.size(); ++k) start.best[k] = _options.varied[k].UnitOf(better->values[k]);
  start.chi2 = better->chi2;
  return true;
}

// The first edges of a simplex along each axis, kSimplexEdge long.
std::vector<std::vector<double>> AxisEdges(std::size_t d) {
  std::vector<std::vector<double>> edges(d, std::vector<double>(d, 0.0));
  for (std::size_t k = 0; k < d; ++k) edges[k][k] = kSimplexEdge;
  return edges;
}

// The constants whose misfit rose beyond the threshold along their axis on
// at least one side of the best point: the others are flat there, and the
// quadratic leaves them out.
std::vector<std::size_t> Bounded(const std::vector<Direction>& directions) {
  std::vector<std::size_t> used;
  for (const Direction& direction : directions) {
    if (direction.out >= 0.0 && std::find(used.begin(), used.end(), direction.key) == used.end()) {
      used.push_back(direction.key);
    }
  }
  std::sort(used.begin(), used.end());
  return used;
}

// The point of the unit cube at `best` but for the used constants, there at
// `local`, clamped into the cube.
std::vector<double> Placed(const std::vector<double>& best, const std::vector<std::size_t>& used,
                           const std::vector<double>& local) {
  std::vector<double> point = best;
  for (std::size_t a = 0; a < used.size(); ++a) point[used[a]] = std::clamp(local[a], 0.0, 1.0);
  return point;
}

// How far chi² rises by `rise` along the quadratic's axis e, at most the cube's width.
double Reach(const Quadratic& quadratic, std::size_t e, double rise) {
  return std::min(1.0, std::sqrt(rise / quadratic.eigenvalues[e]));
}

// The quadratic of the used constants through the evaluations near the
// best point (see kWindow), where too few lie there or they fix no
// quadratic after a local design
// about it: along each axis at the boundary the probes found and halfway,
// and the corners of each pair halfway. No quadratic (and true) where even
// then the points fix none, or its curvature is not positive definite.
bool Fitter::Local(const std::vector<double>& best, double bestChi2, double rise, const std::vector<std::size_t>& used,
                   const std::vector<Direction>& directions, std::optional<Quadratic>& quadratic) {
  const std::size_t n = used.size();
  std::vector<std::vector<double>> points;
  std::vector<double> chi2;
  const auto gather = [&] {
    points.clear();
    chi2.clear();
    // Those this search asked for (as Adopt), in the order of their values.
    for (const std::vector<double>& values : _asked) {
      const Evaluation& evaluation = _done.at(values);
      if (evaluation.status != RunStatus::Done || evaluation.chi2 > bestChi2 + kWindow * rise) continue;
      std::vector<double> point;
      for (const std::size_t k : used) point.push_back(_options.varied[k].UnitOf(values[k]));
      points.push_back(point);
      chi2.push_back(evaluation.chi2);
    }
  };
  std::vector<double> centre;
  for (const std::size_t k : used) centre.push_back(best[k]);
  gather();
  if (points.size() >= kLocalPerTerm * QuadraticTerms(n)) quadratic = FitQuadratic(points, chi2, centre);
  if (!quadratic) {
    std::vector<double> reach(n, kSimplexEdge);
    for (std::size_t a = 0; a < n; ++a) {
      int sides = 0;
      const double sum = BoundaryTotal(directions, used[a], sides);
      if (sides > 0) reach[a] = sum / sides;
    }
    std::vector<std::vector<double>> design;
    for (std::size_t a = 0; a < n; ++a) {
      for (const double f : {-1.0, -0.5, 0.5, 1.0}) {
        std::vector<double> local = centre;
        local[a] += f * reach[a];
        design.push_back(Placed(best, used, local));
      }
      for (std::size_t b = a + 1; b < n; ++b) {
        for (const double fa : {-0.5, 0.5}) {
          for (const double fb : {-0.5, 0.5}) {
            std::vector<double> local = centre;
            local[a] += fa * reach[a];
            local[b] += fb * reach[b];
            design.push_back(Placed(best, used, local));
          }
        }
      }
    }
    std::vector<double> ignored;
    if (!Evaluate(design, ignored, false)) return false;
    gather();
    quadratic = FitQuadratic(points, chi2, centre);
  }
  return true;
}

// Each measured quantity's residual, in σ, at a fixed shift, those of a
// measured band without a counterpart NaN: the residuals whose derivatives
// the linearised misfit is made of.
std::vector<double> ResidualsOf(const Misfit& misfit) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> residuals;
  for (const Residual& residual : misfit.residuals) {
    residuals.push_back(residual.simulated ? residual.position : kNone);
    if (residual.time) residuals.push_back(residual.simulated ? *residual.time : kNone);
    if (residual.width) residuals.push_back(residual.simulated ? *residual.width : kNone);
  }
  return residuals;
}

// The linearised misfit of the used constants about `best`, twice: each
// residual's derivative by central differences over ±kLinearStep times the
// boundary the probes found along each axis, then, along the axes of the
// quadratic that makes, over ±kLinearStep times its reach along each (how
// far chi² takes to rise by the threshold's rise), so that along a narrow
// valley the step is long and across it short; each step within
// kLeastLinearStep and kMostLinearStep, and within the cube. Over such a
// step the bands move by several cells, so that the cells' quantisation is
// a small part of each difference (a step of one cell's move would measure
// the cell, not the slope). The correspondence of the best point is held;
// a measured band that one of the runs leaves without a counterpart (the
// last, where a step makes the column hold one band fewer) stays out. No
// quadratic (and true) where a run failed or left the valid range, or the
// best point lies at the cube's end along a step.
bool Fitter::Linearised(const std::vector<double>& best, double rise, const std::vector<std::size_t>& used,
                        const std::vector<Direction>& directions, std::optional<Quadratic>& quadratic) {
  quadratic.reset();
  const std::size_t n = used.size();
  std::vector<std::vector<double>> axes(n, std::vector<double>(n, 0.0));
  std::vector<double> steps(n, 0.0);
  for (std::size_t a = 0; a < n; ++a) {
    axes[a][a] = 1.0;
    int sides = 0;
    const double boundary = BoundaryTotal(directions, used[a], sides);
    steps[a] = kLinearStep * boundary / std::max(sides, 1);
  }
  for (int stage = 0; stage < 2; ++stage) {
    std::optional<Quadratic> made;
    if (!LinearisedAlong(best, used, axes, steps, made)) return false;
    if (!made) break;
    quadratic = made;
    for (std::size_t e = 0; e < n; ++e) {
      axes[e] = made->axes[e];
      steps[e] = kLinearStep * Reach(*made, e, rise);
    }
  }
  return true;
}

// One linearisation of Linearised, its steps ±steps[e] along axes[e].
bool Fitter::LinearisedAlong(const std::vector<double>& best, const std::vector<std::size_t>& used,
                             const std::vector<std::vector<double>>& axes, std::vector<double> steps,
                             std::optional<Quadratic>& quadratic) {
  const std::size_t n = used.size();
  std::vector<std::vector<double>> points{best};
  for (std::size_t e = 0; e < n; ++e) {
    steps[e] = std::clamp(steps[e], kLeastLinearStep, kMostLinearStep);
    for (std::size_t a = 0; a < n; ++a) {
      const double along = std::abs(axes[e][a]);
      if (along > 0.0) steps[e] = std::min(steps[e], std::min(best[used[a]], 1.0 - best[used[a]]) / along);
    }
    if (!(steps[e] > kLeastLinearStep / 64.0)) return true;
    for (const double sign : {-1.0, 1.0}) {
      std::vector<double> point = best;
      for (std::size_t a = 0; a < n; ++a) point[used[a]] = best[used[a]] + sign * steps[e] * axes[e][a];
      points.push_back(point);
    }
  }
  std::vector<double> chi2;
  std::vector<std::optional<analysis::BandPattern>> patterns;
  if (!Evaluate(points, chi2, false, &patterns)) return false;
  for (const std::optional<analysis::BandPattern>& pattern : patterns) {
    if (!pattern) return true;
  }
  const double timeLimit = _options.base.timelimit;
  const std::size_t shift = MisfitOf(*patterns[0], _options.measurement, timeLimit).shift;
  std::vector<std::vector<double>> residuals;
  for (const std::optional<analysis::BandPattern>& pattern : patterns) {
    residuals.push_back(ResidualsOf(MisfitAtShift(*pattern, _options.measurement, timeLimit, shift)));
  }
  // J v_e is the derivative along axis e; the axes are orthonormal, so J = Σ_e (J v_e) v_eᵀ.
  std::vector<std::vector<double>> jacobian;
  std::vector<double> atBest;
  for (std::size_t r = 0; r < residuals[0].size(); ++r) {
    bool matched = true;
    for (const std::vector<double>& run : residuals) matched = matched && !std::isnan(run[r]);
    if (!matched) continue;
    std::vector<double> row(n, 0.0);
    for (std::size_t e = 0; e < n; ++e) {
      const double slope = (residuals[2 + 2 * e][r] - residuals[1 + 2 * e][r]) / (2.0 * steps[e]);
      for (std::size_t a = 0; a < n; ++a) row[a] += slope * axes[e][a];
    }
    jacobian.push_back(row);
    atBest.push_back(residuals[0][r]);
  }
  std::vector<double> centre;
  for (const std::size_t k : used) centre.push_back(best[k]);
  quadratic = LinearisedQuadratic(jacobian, atBest, centre);
  return true;
}

// The smooth model of the misfit about the best point: the linearised one,
// else the quadratic through the evaluations near it (Local).
bool Fitter::Smooth(const Start& best, double threshold, const std::vector<std::size_t>& used,
                    const std::vector<Direction>& directions, std::optional<Quadratic>& quadratic) {
  if (!Linearised(best.best, threshold - best.chi2, used, directions, quadratic)) return false;
  if (quadratic) return true;
  return Local(best.best, best.chi2, threshold - best.chi2, used, directions, quadratic);
}

// The search by the smooth model, kQuadraticRounds times: a run at its
// minimum, which in a narrow valley lies along the valley where the axes'
// steps stall, then, within the budget, a simplex from the best point with
// its edges along the model's axes, half as far as chi² rises by the
// threshold's rise along each (so it turns along a curved valley at once);
// it ends early where a round finds nothing better. The boundary along the
// axes is probed again from the best point where it moved, and the model
// made once more there, for the intervals.
bool Fitter::Refine(Start& best, double& threshold, std::vector<Direction>& directions,
                    std::optional<Quadratic>& quadratic, std::vector<std::size_t>& used) {
  const std::size_t d = best.best.size();
  const std::vector<double> probed = best.best;
  for (int round = 0; round < kQuadraticRounds; ++round) {
    used = Bounded(directions);
    if (used.empty()) break;
    const double rise = threshold - best.chi2;
    if (!Smooth(best, threshold, used, directions, quadratic)) return false;
    if (!quadratic) break;
    const double before = best.chi2;
    double ignored = 0.0;
    if (!MisfitAt(Placed(best.best, used, quadratic->minimum), ignored)) return false;
    Adopt(best);
    if (!Spent()) {
      std::vector<std::vector<double>> edges;
      for (std::size_t e = 0; e < used.size(); ++e) {
        std::vector<double> edge(d, 0.0);
        for (std::size_t a = 0; a < used.size(); ++a) {
          edge[used[a]] = 0.5 * Reach(*quadratic, e, rise) * quadratic->axes[e][a];
        }
        edges.push_back(edge);
      }
      for (std::size_t k = 0; k < d; ++k) {
        if (std::find(used.begin(), used.end(), k) != used.end()) continue;
        std::vector<double> edge(d, 0.0);
        edge[k] = kSimplexEdge;
        edges.push_back(edge);
      }
      if (!Simplex(best, edges)) return false;
      Adopt(best);
    }
    threshold = Threshold(best.chi2);
    if (!(best.chi2 < before)) break;
  }
  if (best.best != probed && !Probe(best.best, threshold, directions)) return false;
  used = Bounded(directions);
  quadratic.reset();
  return used.empty() || Smooth(best, threshold, used, directions, quadratic);
}

// The intervals of the used constants by the quadratic's profile: from its
// minimum sqrt(rise (A⁻¹)_kk) either way, and at least to the best point
// and the region's extent over every evaluation within the threshold; a
// constant whose interval reaches both ends of its range is not
// identifiable. The correlations are the quadratic's.
void Fitter::Profiled(double threshold, double rise, const std::vector<double>& best, const Quadratic& quadratic,
                      const std::vector<std::size_t>& used, FitReport& report) const {
  for (std::size_t a = 0; a < used.size(); ++a) {
    const std::size_t k = used[a];
    const double half = quadratic.HalfWidth(a, rise);
    double low = std::min(quadratic.minimum[a] - half, best[k]);
    double high = std::max(quadratic.minimum[a] + half, best[k]);
    WidenToEvaluations(k, threshold, low, high);
    const VariedKey& key = _options.varied[k];
    const bool everywhere = low <= 1e-9 && high >= 1.0 - 1e-9;
    report.intervals[k] = everywhere ? Interval{key.low, key.high, false}
                                     : Interval{key.At(std::max(low, 0.0)), key.At(std::min(high, 1.0)), true};
    for (std::size_t b = 0; b < used.size(); ++b) {
      report.correlation[k][used[b]] = a == b ? 1.0 : quadratic.Correlation(a, b);
    }
  }
}

// The design, the compass searches and the simplex from the best of them,
// then the region's boundary along each axis; a point found on the way to
// the boundary that misfits less than the best starts the search again
// from there, with a short step (at most kRounds times in all).
FitReport Fitter::Run() {
  FitReport report;
  if (Result<> opened = Open(); !opened) {
    report.failure = opened.Error();
    return report;
  }
  std::vector<Start> starts;
  if (!Design(starts)) return Stopped(report);
  Start best;
  double threshold = kInfinity;
  std::vector<Direction> directions;
  for (int round = 0;; ++round) {
    if (!Compass(starts)) return Stopped(report);
    best = BestOf(starts);
    if (!std::isfinite(best.chi2)) {
      report = Stopped(report);
      report.interrupted = false;
      report.failure = "no run of the fit stayed within the model's valid range; narrow the ranges of --vary";
      return report;
    }
    if (!Simplex(best, AxisEdges(best.best.size()))) return Stopped(report);
    Adopt(best);
    if (!Probe(best.best, threshold = Threshold(best.chi2), directions)) return Stopped(report);
    if (round == kRounds - 1 || Spent()) {
      // No search left: the boundary from the best point of all, if a
      // probe found a better one.
      if (Adopt(best) && !Probe(best.best, threshold = Threshold(best.chi2), directions)) return Stopped(report);
      break;
    }
    Start better = best;
    if (!Adopt(better)) break;
    better.step = kFirstStep / 8.0;
    starts = {better};
  }
  std::optional<Quadratic> quadratic;
  std::vector<std::size_t> used;
  if (!Refine(best, threshold, directions, quadratic, used)) return Stopped(report);
  return Finish(best.best, best.chi2, threshold, directions, quadratic, used);
}

}  // namespace

Result<Measurement> ReadMeasurement(const std::string& path, double positionSd, double timeSd) {
  const Result<analysis::MeasuredFile> file = analysis::ReadMeasuredFile(path);
  if (!file) return Fail("--measured: " + file.Error());
  Measurement measurement;
  measurement.timed = file.Value().timed;
  measurement.timeSd = timeSd;
  measurement.warnings = file.Value().warnings;
  measurement.bands = file.Value().bands;
  std::sort(measurement.bands.begin(), measurement.bands.end(),
            [](const analysis::MeasuredBand& x, const analysis::MeasuredBand& y) { return x.position < y.position; });
  for (const analysis::MeasuredBand& band : measurement.bands) {
    measurement.positionSd.push_back(band.positionSd ? *band.positionSd : positionSd);
  }
  return measurement;
}

Result<FitOptions> PrepareFit(const RunParameters& base, const std::string& vary, const std::string& measuredPath,
                              double positionSd, double timeSd) {
  FitOptions options;
  options.base = base;
  const Result<std::vector<VariedKey>> varied = ParseVaried(vary, base);
  if (!varied) return varied.Failed();
  options.varied = varied.Value();
  Result<Measurement> measurement = ReadMeasurement(measuredPath, positionSd, timeSd);
  if (!measurement) return measurement.Failed();
  options.measurement = std::move(measurement.Value());
  options.measuredPath = measuredPath;
  return options;
}

FitReport Fit(const FitOptions& options, const FitHooks& hooks) {
  Fitter fitter(options, hooks);
  return fitter.Run();
}

std::string MisfitLine(const Misfit& misfit) {
  return "chi2 " + FixedText(misfit.chi2, 2) + " over " + std::to_string(misfit.terms) +
         " terms, measured band 1 = simulated band " + std::to_string(misfit.shift + 1);
}

std::string FitSummary(const FitOptions& options, const FitReport& report) {
  std::string text = "fit: " + std::to_string(report.evaluations) + " evaluations (" + std::to_string(report.runNow) +
                     " run now), " + MisfitLine(report.misfit) + "\n";
  for (std::size_t k = 0; k < options.varied.size(); ++k) {
    const VariedKey& key = options.varied[k];
    const Interval& interval = report.intervals[k];
    text += "  " + std::string(key.key->name) + " = " + GeneralText(key.At(report.best[k]), 6);
    if (interval.identifiable) {
      text += "  95 % interval " + GeneralText(interval.low, 4) + " .. " + GeneralText(interval.high, 4) + "\n";
    } else {
      text += "  not identifiable: the misfit is flat over " + GeneralText(key.low, 4) + " .. " +
              GeneralText(key.high, 4) + "\n";
    }
  }
  if (options.varied.size() > 1) {
    text += "  correlation:";
    for (const std::vector<double>& row : report.correlation) {
      text += "\n   ";
      for (const double value : row) text += " " + FixedText(value, 3);
    }
    text += "\n";
  }
  return text;
}

}  // namespace quorvel::fit
