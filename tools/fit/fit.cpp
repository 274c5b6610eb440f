#include "tools/fit/fit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "tools/analysis/bands.h"
#include "tools/figures/figure.h"
#include "tools/files/files.h"
#include "tools/run/model_file.h"
#include "tools/run/simulate.h"
#include "tools/text/number_text.h"

namespace quorvel::fit {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The compass search's first and last step, in the unit cube: a quarter of
// each range, halved down to 1/64 of it. Below that the search would chase
// the steps by which the grid moves a band by one cell.
constexpr double kFirstStep = 0.25;
constexpr double kLastStep = 1.0 / 64.0;
// The half-width of the local design around the best point, in the unit
// cube: wide enough that the misfit rises by many of its quantisation steps,
// so that the quadratic through it is the surface's and not the steps'.
constexpr double kLocalStep = 0.1;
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

// Solves a x = b by Gaussian elimination with partial pivoting; none for a
// matrix that is singular to working precision.
std::optional<std::vector<double>> Solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < n; ++row) {
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
    }
    if (!(std::fabs(a[pivot][col]) > 1e-300)) return std::nullopt;
    std::swap(a[pivot], a[col]);
    std::swap(b[pivot], b[col]);
    for (std::size_t row = col + 1; row < n; ++row) {
      const double factor = a[row][col] / a[col][col];
      for (std::size_t k = col; k < n; ++k) a[row][k] -= factor * a[col][k];
      b[row] -= factor * b[col];
    }
  }
  std::vector<double> x(n);
  for (std::size_t row = n; row-- > 0;) {
    double sum = b[row];
    for (std::size_t k = row + 1; k < n; ++k) sum -= a[row][k] * x[k];
    x[row] = sum / a[row][row];
  }
  return x;
}

std::optional<std::vector<std::vector<double>>> Inverse(const std::vector<std::vector<double>>& a) {
  const std::size_t n = a.size();
  std::vector<std::vector<double>> inverse(n, std::vector<double>(n));
  for (std::size_t col = 0; col < n; ++col) {
    std::vector<double> unit(n, 0.0);
    unit[col] = 1.0;
    const std::optional<std::vector<double>> x = Solve(a, unit);
    if (!x) return std::nullopt;
    for (std::size_t row = 0; row < n; ++row) inverse[row][col] = (*x)[row];
  }
  return inverse;
}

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
    varied.push_back(entry);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return varied;
}

Misfit MisfitOf(const analysis::BandPattern& simulated, const Measurement& measurement) {
  const std::vector<analysis::Band>& bands = simulated.bands;
  const std::size_t measured = measurement.bands.size();
  Misfit best;
  best.chi2 = kInfinity;
  // Every shift that leaves at least one measured band a counterpart, and
  // the shift 0 of a pattern with no bands at all.
  const std::size_t shifts = bands.empty() ? 1 : bands.size();
  for (std::size_t shift = 0; shift < shifts; ++shift) {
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
        residual.position = (bands[j].Centre() - band.position) / sd;
        if (measurement.timed) residual.time = (bands[j].onset - band.time) / measurement.timeSd;
        if (band.width) residual.width = (bands[j].Width() - *band.width) / sd;
      } else {
        residual.position = kUnmatchedSds;
        if (measurement.timed) residual.time = kUnmatchedSds;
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
    if (misfit.chi2 < best.chi2) best = std::move(misfit);
  }
  return best;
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

// The fit's state: its evaluations, those recorded before and those run now,
// each run of them on one of the worker threads.
class Fitter {
 public:
  Fitter(const FitOptions& options, const FitHooks& hooks) : _options(options), _hooks(hooks) {}

  FitReport Run();

 private:
  fs::path Path(const char* name) const { return fs::path(_options.out) / name; }
  std::string Setup() const;
  Result<> ReadRecorded();
  Result<> OpenRecord();
  RunParameters ModelAt(const std::vector<double>& values) const;
  std::vector<double> ValuesAt(const std::vector<double>& unit) const;
  // The misfits of the points, those not recorded run on the jobs' threads;
  // false when interrupted or failed.
  bool Evaluate(const std::vector<std::vector<double>>& points, std::vector<double>& chi2);
  Evaluation RunOne(const std::vector<double>& values, unsigned worker, analysis::BandPattern* pattern = nullptr);
  void Record(const Evaluation& evaluation);
  void Intervals(const std::vector<double>& best, double bestChi2, FitReport& report) const;
  Result<> WriteResults(FitReport& report) const;

  const FitOptions& _options;
  const FitHooks& _hooks;
  std::map<std::vector<double>, Evaluation> _done;  // by the varied keys' values
  std::vector<Evaluation> _order;                   // as recorded
  std::ofstream _record;
  std::mutex _lock;
  std::atomic<bool> _stop{false};
  std::string _failure;
  std::size_t _runNow = 0;
};

std::string Fitter::Setup() const {
  std::string setup = "# fit of " + ModelJson(_options.base, -1) + " to";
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
  const sweep::Simulated simulated = sweep::Simulate(run, log, _stop);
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
  const analysis::BandPattern bands = analysis::GroupBands(simulated.onsets, GridOf(run));
  if (pattern != nullptr) *pattern = bands;
  // A run that left the valid range is no candidate, however its bands lie.
  if (simulated.invalid) {
    evaluation.status = RunStatus::Invalid;
    evaluation.chi2 = kInfinity;
    return evaluation;
  }
  evaluation.chi2 = MisfitOf(bands, _options.measurement).chi2;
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

bool Fitter::Evaluate(const std::vector<std::vector<double>>& points, std::vector<double>& chi2) {
  std::vector<std::vector<double>> pending;
  for (const std::vector<double>& point : points) {
    const std::vector<double> values = ValuesAt(point);
    if (_done.count(values) == 0 && std::find(pending.begin(), pending.end(), values) == pending.end()) {
      pending.push_back(values);
    }
  }
  if (!pending.empty() && _order.size() + pending.size() > static_cast<std::size_t>(_options.maxEvaluations)) {
    pending.resize(static_cast<std::size_t>(_options.maxEvaluations) -
                   std::min(_order.size(), static_cast<std::size_t>(_options.maxEvaluations)));
  }
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> working{0};
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, _options.jobs), pending.size()));
  std::vector<std::thread> workers;
  working = threads;
  for (unsigned w = 0; w < threads; ++w) {
    workers.emplace_back([this, w, &pending, &next, &working] {
      for (;;) {
        const std::size_t i = next++;
        if (i >= pending.size() || _stop) break;
        const Evaluation evaluation = RunOne(pending[i], w);
        if (_stop) break;
        Record(evaluation);
      }
      --working;
    });
  }
  while (working > 0) {
    _hooks.progress(_order.size(), static_cast<std::size_t>(_options.maxEvaluations));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!_stop && _hooks.interrupted()) _stop = true;
  }
  for (std::thread& worker : workers) worker.join();
  _hooks.progress(_order.size(), static_cast<std::size_t>(_options.maxEvaluations));
  if (_stop) return false;
  chi2.clear();
  for (const std::vector<double>& point : points) {
    const auto found = _done.find(ValuesAt(point));
    chi2.push_back(found == _done.end() ? kInfinity : found->second.chi2);
  }
  return true;
}

// The intervals from the quadratic that fits the misfit best, by least
// squares, over the local design and every other evaluation near the best
// point: chi² ≈ chi²_min + ½ uᵀ H u about it, so that the constants'
// covariance is 2 H⁻¹ in the unit cube. Where the smallest misfit exceeds
// its degrees of freedom (the model cannot match the bands to their stated
// uncertainty, or the grid adds its own), the covariance grows by that
// ratio. A constant whose curvature is not positive, or whose 95 % interval
// is wider than its whole range, is not identifiable from these bands.
void Fitter::Intervals(const std::vector<double>& best, double bestChi2, FitReport& report) const {
  const std::size_t d = best.size();
  std::vector<std::vector<double>> rows;
  std::vector<double> targets;
  for (const Evaluation& evaluation : _order) {
    if (evaluation.status != RunStatus::Done) continue;
    std::vector<double> u(d);
    double distance = 0.0;
    for (std::size_t k = 0; k < d; ++k) {
      u[k] = _options.varied[k].UnitOf(evaluation.values[k]) - best[k];
      distance = std::max(distance, std::fabs(u[k]));
    }
    if (distance > 2.5 * kLocalStep) continue;
    std::vector<double> row{1.0};
    for (std::size_t k = 0; k < d; ++k) row.push_back(u[k]);
    for (std::size_t i = 0; i < d; ++i) {
      for (std::size_t j = i; j < d; ++j) row.push_back(u[i] * u[j]);
    }
    rows.push_back(row);
    targets.push_back(evaluation.chi2);
  }
  const std::size_t p = 1 + d + d * (d + 1) / 2;
  report.intervals.assign(d, Interval{});
  report.correlation.assign(d, std::vector<double>(d, 0.0));
  for (std::size_t k = 0; k < d; ++k) {
    report.intervals[k] = {_options.varied[k].low, _options.varied[k].high, false};
    report.correlation[k][k] = 1.0;
  }
  if (rows.size() < p) return;
  std::vector<std::vector<double>> normal(p, std::vector<double>(p, 0.0));
  std::vector<double> right(p, 0.0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t i = 0; i < p; ++i) {
      right[i] += rows[r][i] * targets[r];
      for (std::size_t j = 0; j < p; ++j) normal[i][j] += rows[r][i] * rows[r][j];
    }
  }
  const std::optional<std::vector<double>> c = Solve(normal, right);
  if (!c) return;
  std::vector<std::vector<double>> hessian(d, std::vector<double>(d, 0.0));
  std::size_t index = 1 + d;
  for (std::size_t i = 0; i < d; ++i) {
    for (std::size_t j = i; j < d; ++j) {
      const double coefficient = (*c)[index++];
      hessian[i][j] = i == j ? 2.0 * coefficient : coefficient;
      hessian[j][i] = hessian[i][j];
    }
  }
  const double freedom = static_cast<double>(report.misfit.terms) - static_cast<double>(d);
  const double inflation = freedom > 0.0 ? std::max(1.0, bestChi2 / freedom) : 1.0;
  // The identifiable constants, dropping one at a time the worst determined.
  std::vector<std::size_t> kept;
  for (std::size_t k = 0; k < d; ++k) {
    if (hessian[k][k] > 0.0) kept.push_back(k);
  }
  while (!kept.empty()) {
    std::vector<std::vector<double>> sub(kept.size(), std::vector<double>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
      for (std::size_t j = 0; j < kept.size(); ++j) sub[i][j] = hessian[kept[i]][kept[j]];
    }
    const std::optional<std::vector<std::vector<double>>> inverse = Inverse(sub);
    std::optional<std::size_t> worst;
    double worstHalf = 0.0;
    std::vector<double> half(kept.size(), kInfinity);
    if (inverse) {
      for (std::size_t i = 0; i < kept.size(); ++i) {
        const double variance = 2.0 * (*inverse)[i][i] * inflation;
        half[i] = variance > 0.0 ? kZ95 * std::sqrt(variance) : kInfinity;
      }
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (half[i] > 0.5 && half[i] > worstHalf) {
        worst = i;
        worstHalf = half[i];
      }
    }
    if (worst) {
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(*worst));
      continue;
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const VariedKey& key = _options.varied[kept[i]];
      report.intervals[kept[i]] = {key.At(best[kept[i]] - half[i]), key.At(best[kept[i]] + half[i]), true};
      for (std::size_t j = 0; j < kept.size(); ++j) {
        report.correlation[kept[i]][kept[j]] = (*inverse)[i][j] / std::sqrt((*inverse)[i][i] * (*inverse)[j][j]);
      }
    }
    break;
  }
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
       "outwards without it, the shift the one of least misfit"}};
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

FitReport Fitter::Run() {
  FitReport report;
  std::error_code fault;
  fs::create_directories(_options.out, fault);
  if (fault) {
    report.failure = "cannot create the fit folder " + Quoted(_options.out) + ": " + fault.message();
    return report;
  }
  if (Result<> read = ReadRecorded(); !read) {
    report.failure = read.Error();
    return report;
  }
  if (Result<> opened = OpenRecord(); !opened) {
    report.failure = opened.Error();
    return report;
  }
  const std::size_t d = _options.varied.size();
  const auto stopped = [this, &report] {
    report.interrupted = _failure.empty();
    report.failure = _failure;
    report.evaluations = _order.size();
    report.runNow = _runNow;
    return report;
  };
  // The design: the base model's point and a Halton sequence over the cube.
  std::vector<std::vector<double>> design;
  std::vector<double> centre(d);
  for (std::size_t k = 0; k < d; ++k) {
    centre[k] = std::clamp(_options.varied[k].UnitOf(_options.varied[k].key->get(_options.base)), 0.0, 1.0);
  }
  design.push_back(centre);
  const std::size_t designSize = 6 * d + 4;
  for (std::size_t i = 1; i <= designSize; ++i) {
    std::vector<double> point(d);
    for (std::size_t k = 0; k < d; ++k) point[k] = Halton(i, kPrimes[k % std::size(kPrimes)]);
    design.push_back(point);
  }
  std::vector<double> chi2;
  if (!Evaluate(design, chi2)) return stopped();
  std::size_t bestIndex = static_cast<std::size_t>(std::min_element(chi2.begin(), chi2.end()) - chi2.begin());
  std::vector<double> best = design[bestIndex];
  double bestChi2 = chi2[bestIndex];
  // The compass search: the best point's neighbours a step along each axis,
  // all at once on the jobs; the step halves where none is better.
  for (double step = kFirstStep; step >= kLastStep;) {
    std::vector<std::vector<double>> around;
    for (std::size_t k = 0; k < d; ++k) {
      for (const double sign : {-1.0, 1.0}) {
        std::vector<double> point = best;
        point[k] = std::clamp(point[k] + sign * step, 0.0, 1.0);
        if (point != best) around.push_back(point);
      }
    }
    if (!Evaluate(around, chi2)) return stopped();
    const std::size_t i = static_cast<std::size_t>(std::min_element(chi2.begin(), chi2.end()) - chi2.begin());
    if (!around.empty() && chi2[i] < bestChi2) {
      best = around[i];
      bestChi2 = chi2[i];
    } else {
      step /= 2.0;
    }
    if (_order.size() >= static_cast<std::size_t>(_options.maxEvaluations)) break;
  }
  // The local design: along each axis and each pair's diagonals.
  std::vector<std::vector<double>> local;
  for (const double reach : {kLocalStep, 2.0 * kLocalStep}) {
    for (std::size_t i = 0; i < d; ++i) {
      for (const double sign : {-1.0, 1.0}) {
        std::vector<double> point = best;
        point[i] = std::clamp(point[i] + sign * reach, 0.0, 1.0);
        local.push_back(point);
      }
      for (std::size_t j = i + 1; j < d && reach == kLocalStep; ++j) {
        for (const double si : {-1.0, 1.0}) {
          for (const double sj : {-1.0, 1.0}) {
            std::vector<double> point = best;
            point[i] = std::clamp(point[i] + si * reach, 0.0, 1.0);
            point[j] = std::clamp(point[j] + sj * reach, 0.0, 1.0);
            local.push_back(point);
          }
        }
      }
    }
  }
  if (!Evaluate(local, chi2)) return stopped();
  if (!std::isfinite(bestChi2)) {
    report.failure = "no run of the fit stayed within the model's valid range; narrow the ranges of --vary";
    report.evaluations = _order.size();
    report.runNow = _runNow;
    return report;
  }
  report.best = best;
  report.fitted = ModelAt(ValuesAt(best));
  analysis::BandPattern pattern;
  // The best run once more, for its bands: the record keeps only misfits.
  RunOne(ValuesAt(best), 0, &pattern);
  if (_stop) return stopped();
  report.misfit = MisfitOf(pattern, _options.measurement);
  Intervals(best, bestChi2, report);
  report.evaluations = _order.size();
  report.runNow = _runNow;
  if (Result<> written = WriteResults(report); !written) {
    report.failure = written.Error();
    return report;
  }
  // The figure: the measured bands and their simulated counterparts, x_n against n.
  analysis::FittedSeries measured{"measured", {}, {}, 0.0, 0.0, {}};
  analysis::FittedSeries fitted{"fitted", {}, {}, 0.0, 0.0, {}};
  for (std::size_t i = 0; i < _options.measurement.bands.size(); ++i) {
    measured.x.push_back(static_cast<double>(i + 1));
    measured.y.push_back(_options.measurement.bands[i].position * 1e3);
    measured.error.push_back(kZ95 * _options.measurement.positionSd[i] * 1e3);
    const std::size_t j = i + report.misfit.shift;
    if (j < pattern.bands.size()) {
      fitted.x.push_back(static_cast<double>(i + 1));
      fitted.y.push_back(pattern.bands[j].Centre() * 1e3);
    }
  }
  for (analysis::FittedSeries* series : {&measured, &fitted}) {
    if (series->x.size() < 2) continue;
    series->slope = (series->y.back() - series->y.front()) / (series->x.back() - series->x.front());
    series->intercept = series->y.front() - series->slope * series->x.front();
  }
  const std::string title = "Measured and fitted bands, chi2 " + FixedText(report.misfit.chi2, 1) + " over " +
                            std::to_string(report.misfit.terms) + " terms";
  for (const auto& [format, name] :
       {std::pair{analysis::FigureFormat::Svg, "fit.svg"}, std::pair{analysis::FigureFormat::Png, "fit.png"}}) {
    const std::string figure =
        analysis::SeriesFigure(format, title, "band n (measured)", "position x_n (mm)", {measured, fitted});
    if (Result<> written = analysis::WriteAtomically(Path(name).string(), figure); !written) {
      report.failure = written.Error();
      return report;
    }
  }
  return report;
}

}  // namespace

FitReport Fit(const FitOptions& options, const FitHooks& hooks) {
  Fitter fitter(options, hooks);
  return fitter.Run();
}

std::string FitSummary(const FitOptions& options, const FitReport& report) {
  std::string text = "fit: " + std::to_string(report.evaluations) + " evaluations (" + std::to_string(report.runNow) +
                     " run now), chi2 " + FixedText(report.misfit.chi2, 2) + " over " +
                     std::to_string(report.misfit.terms) + " terms, measured band 1 = simulated band " +
                     std::to_string(report.misfit.shift + 1) + "\n";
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
