#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "model/run.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/measured.h"
#include "tools/run/model_keys.h"

namespace quorvel::fit {

// A constant the fit varies, between two values the model's checks accept.
// A positive range of a key that takes no negative values is searched on a
// logarithmic scale (rates and diffusion coefficients span decades), any
// other on a linear one.
struct VariedKey {
  const ModelKey* key = nullptr;
  double low = 0.0;
  double high = 0.0;
  bool logarithmic = false;
  // The base model's value and its place in the unit cube, where At gives
  // that value to the bit (the logarithm's round trip need not).
  double base = 0.0;
  double baseUnit = -1.0;

  // The value at u in [0, 1] of the search's unit cube, and back.
  double At(double u) const;
  double UnitOf(double value) const;
};

// "theta", "nucleation=0.001:0.1", each on `base`; without a range the
// default is a quarter to four times the base value for a positive key
// (clipped to what the key accepts) and the base value ± 1 otherwise.
// Fails naming the key: unknown, a range that is empty or reversed, an end
// the key refuses, a start parameter that makes the model fail its checks
// at an end, or a key given twice.
Result<std::vector<VariedKey>> ParseVaried(const std::string& list, const RunParameters& base);

// The measured bands with the uncertainty each position and onset is
// weighted by.
struct Measurement {
  std::vector<analysis::MeasuredBand> bands;  // ordered by position
  std::vector<double> positionSd;             // m, one per band
  double timeSd = 3600.0;                     // s
  bool timed = false;                         // the file has onsets
  std::vector<std::string> warnings;          // of the file's lines merged
};

// Built-in measurement uncertainties: a cell of the built-in grid for a
// position (and a width), an hour for an onset.
inline constexpr double kDefaultPositionSd = 1e-4;  // m
inline constexpr double kDefaultTimeSd = 3600.0;    // s

// A measured band that no simulated band corresponds to counts as formed at
// the column's far end when the run ended (it had not formed within the
// column by then), and at least this many standard deviations off in each
// quantity measured of it: so that a run with too few bands misfits more
// than one whose bands lie off, and the search leaves it.
inline constexpr double kUnmatchedSds = 10.0;

// The misfit of a simulated pattern to the measurement.
//
// The measured bands 1..M, ordered by position, correspond to the simulated
// bands beyond the initial zone, in order and one to one, from a simulated
// band 1 + s on: measured band i is simulated band i + s. The shift s is the
// one of least misfit; it lets the simulated front, where the grid places
// bands a few cells apart that no experiment resolves, go without a
// counterpart. A simulated band's position x_sim is its centroid in the
// final state, Σ x p / Σ p over its cells, where the pattern has its
// precipitate (AddPrecipitate), else its middle cell: the centroid moves
// continuously with the constants where the middle moves by whole cells.
// The misfit is chi² = Σ ((x_sim - x_meas)/σx)² over the
// corresponding bands, plus Σ ((t_sim - t_meas)/σt)² where onsets were
// measured and Σ ((w_sim - w_meas)/σx)² where widths were; a measured band
// beyond the last simulated one counts as described above.
struct Residual {
  std::size_t measured = 0;              // band number, from 1
  std::optional<std::size_t> simulated;  // band number, from 1; none when unmatched
  double position = 0.0;                 // (x_sim - x_meas)/σx
  std::optional<double> time;            // (t_sim - t_meas)/σt
  std::optional<double> width;           // (w_sim - w_meas)/σx
};

struct Misfit {
  double chi2 = 0.0;
  std::size_t shift = 0;
  std::size_t terms = 0;  // the squares summed
  std::vector<Residual> residuals;
};

// The position a simulated band is compared at, as above.
double PositionOf(const analysis::Band& band);

Misfit MisfitOf(const analysis::BandPattern& simulated, const Measurement& measurement, double timeLimit);
// The misfit with measured band 1 taken as simulated band 1 + shift.
Misfit MisfitAtShift(const analysis::BandPattern& simulated, const Measurement& measurement, double timeLimit,
                     std::size_t shift);

// How one evaluation ended.
enum class RunStatus { Done, Invalid, Failed };
const char* StatusName(RunStatus status);

struct Evaluation {
  std::vector<double> values;  // of the varied keys, in their order
  double chi2 = 0.0;
  RunStatus status = RunStatus::Done;
};

struct Interval {
  double low = 0.0;
  double high = 0.0;
  bool identifiable = true;
};

struct FitOptions {
  RunParameters base;
  std::vector<VariedKey> varied;
  Measurement measurement;
  unsigned jobs = 1;
  std::string out;           // the fit's folder
  std::string measuredPath;  // as given, for the record
  int maxEvaluations = 500;
};

// The bands of a measured file, ordered by position, each weighted by its
// position_sd_m or else `positionSd`; fails with "--measured: PATH:LINE: ...".
Result<Measurement> ReadMeasurement(const std::string& path, double positionSd = kDefaultPositionSd,
                                    double timeSd = kDefaultTimeSd);

// The options of a fit of `base`'s constants: the keys of `vary` (as
// ParseVaried reads them) and the bands of the measured file, ordered by
// position, each weighted by its position_sd_m or else `positionSd`.
// Fails with "--vary: ..." or "--measured: PATH:LINE: ...".
Result<FitOptions> PrepareFit(const RunParameters& base, const std::string& vary, const std::string& measuredPath,
                              double positionSd = kDefaultPositionSd, double timeSd = kDefaultTimeSd);

struct FitReport {
  bool interrupted = false;
  std::string failure;  // empty unless the fit could not go on
  std::vector<double> best;
  RunParameters fitted;
  Misfit misfit;
  std::vector<Interval> intervals;
  std::vector<std::vector<double>> correlation;
  std::size_t evaluations = 0;  // all recorded
  std::size_t runNow = 0;       // of them run in this call, the others read from evaluations.csv
  std::string json;             // fit.json's text
};

struct FitHooks {
  // Evaluations done, of at most that many.
  std::function<void(std::size_t, std::size_t)> progress = [](std::size_t, std::size_t) {};
  std::function<bool()> interrupted = [] { return false; };
};

inline constexpr char kEvaluationsName[] = "evaluations.csv";
inline constexpr char kFitName[] = "fit.json";

// Fits the varied constants: a design of points over the unit cube, then
// compass searches from the best of them and a simplex, then searches
// guided by a smooth model of the misfit (its residuals linearised about
// the best point), whose profile gives the intervals. Every evaluation is appended to
// DIR/evaluations.csv as it ends, and one found there is not run again;
// writes DIR/fit.json, fit.svg and fit.png at the end.
FitReport Fit(const FitOptions& options, const FitHooks& hooks = {});

// "chi2 12.30 over 28 terms, measured band 1 = simulated band 3".
std::string MisfitLine(const Misfit& misfit);

// The printed summary of a fit.
std::string FitSummary(const FitOptions& options, const FitReport& report);

}  // namespace quorvel::fit
