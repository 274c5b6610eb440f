#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/analysis/bands.h"
#include "tools/analysis/grid_scale.h"

namespace quorvel::analysis {

// y = slope x + intercept by least squares, with the standard errors of both
// (from the residuals, with n - 2 degrees of freedom: at least 3 points) and
// the coefficient of determination R².
//
// The residuals of band positions are not independent: each band forms where
// the one before it left the field, and the lag-1 autocorrelation of ln x_n
// against n is 0.74 to 0.97 in the runs measured, so the plain standard
// errors understate the error (by a factor of two to five in the built-in
// runs). The correlated
// ones take the residuals, in the order of the points, as a first-order
// autoregressive series: they are the least-squares estimate's exact
// variance, (X'X)^-1 X' Σ X (X'X)^-1, for Σ_ij = γ0 φ^|i-j| (a sandwich
// over every lag, with no lag cut-off to choose). φ is the residuals'
// lag-1 autocorrelation r with the bias that fitting a line gives it,
// E r = φ - (2 + 4φ)/n, solved for φ; then raised by 0.3 of its standard
// error, 0.3 sqrt((1 - φ²)/n), and by 7.5φ/n, and kept within [0,
// kMaxCorrelation]; γ0 is the residuals' sum of squares over its
// expectation under that Σ, n - tr(H Σ/γ0). A φ estimated from a few points
// is often far below the truth, and the residuals then understate the scatter
// as well: the small-sample factor 1 + 25 φ²/n widens the slope's error, and
// 1 + 25 (φ²/n) (1 + 15/n) the intercept's, whose error is mostly the level
// of the series, which a φ too low understates the more. The raise and the
// factors were calibrated on seeded series with AR(1) residuals
// (tools/analysis/synthetic_series.h; regressors n, sqrt(t_n) and ln t_n,
// 1000 series each; bench/law_coverage prints the table): the 95 % interval ±
// 1.96 correlated standard errors of the slope and of the intercept covers
// the truth in 96-98 % of series at φ = 0 (n = 10 to 40), 92-97 % at φ = 0.5,
// and at φ = 0.9 in 85-92 % at 10 points, 90-94 % at 15, 92-94 % at 20 and
// 96-97 % at 40, and in 95-97.5 % at 150 points. Before the correction they
// covered 77 % at φ = 0.9 and 10 points, 82-84 % at 20 (the plain standard
// errors cover 73 % and 35 % at 150 points, φ = 0.5 and 0.9); with the
// slope's factor for the intercept too, the intercepts covered 83-90 % at φ =
// 0.9 and 10 points and 88-92 % at 15. The shortfall at 10 strongly
// correlated points is the residuals': in over a quarter of those series they
// look uncorrelated, as at φ = 0, and any widening that covered those would
// cover nearly every series at φ = 0. The restricted likelihood of φ, which
// takes every lag of the residuals, tells them apart no better at 10 points:
// at its maximum the intervals cover 70-80 % at φ = 0.9, and its mixture over
// φ (flat in [0, 0.99)) 83-86 % while covering 99.7-100 % at φ = 0 and 10 to
// 20 points, at several hundred times the cost.
struct LineFit {
  static constexpr double kMaxCorrelation = 0.99;
  // The small-sample factors of the correlated errors: the slope's
  // 1 + kSlopeWidening φ²/n, the intercept's
  // 1 + kSlopeWidening (φ²/n) (1 + kInterceptPoints/n).
  static constexpr double kSlopeWidening = 25.0;
  static constexpr double kInterceptPoints = 15.0;

  double slope = 0.0;
  double intercept = 0.0;
  double slopeSe = 0.0;
  double interceptSe = 0.0;
  double r2 = 0.0;
  double residualCorrelation = 0.0;  // lag-1, as measured
  double correlation = 0.0;          // φ, as the correlated errors take it
  double slopeCorrelatedSe = 0.0;
  double interceptCorrelatedSe = 0.0;
};
LineFit FitLine(const std::vector<double>& x, const std::vector<double>& y);

enum class Spacing {
  Equal,       // x_n = x_0 + n d
  Geometric,   // x_(n+1) / x_n = 1 + p: the Jablczynski law
  Revert,      // the spacing shrinks from band to band
  Transition,  // one of the two laws up to a band, the other from it on
  Irregular,   // none of these
};

// A law refitted over the bands from `first` (numbers from 1) to the last
// used: a window, to show how much the figures depend on where the fits
// begin. The standard errors are the correlated ones.
struct WindowFit {
  int first = 0;
  int bands = 0;
  double from = 0.0;   // m, the centre of band `first`
  double value = 0.0;  // d in m, or 1+p; for the time law A
  double se = 0.0;
  double offset = 0.0;  // the time law's x0, m
  double offsetSe = 0.0;
  double exponent = 0.0;  // the time law's k
  double exponentSe = 0.0;
};

// What a figure may be off by, all told: its correlated standard error and
// the largest shift of the figure between the fit over all bands used and
// any of its windows, added in quadrature, sqrt(se² + shift²). The two are
// separate causes (the residuals' scatter; the pattern's slow approach to its
// law, which the choice of bands samples), and the largest shift stands for
// the second: the windows are as reasonable a choice as the bands used.
double CombinedUncertainty(double correlatedSe, double value, const std::vector<double>& windowValues);

// A spacing law fitted over bands first to last (numbers from 1): the
// spacing d for equal bands, 1+p for geometric ones, each with its standard
// error, and R² of its line (x_n against n, or ln x_n against n).
struct SpacingFit {
  Spacing law = Spacing::Equal;
  int first = 0;
  int last = 0;
  double value = 0.0;  // d in m, or 1+p
  double se = 0.0;
  double correlatedSe = 0.0;  // as LineFit's
  // What the value may be off by, all told (CombinedUncertainty over the
  // windows; the correlated standard error alone for a part of a transition).
  double uncertainty = 0.0;
  double r2 = 0.0;
  double misfit = 0.0;  // m, root mean square of x_n less the fitted position
  std::vector<WindowFit> windows;
};

// How the bands used are spaced. Both laws are fitted over all of them; the
// pattern is the law whose misfit, in metres, is at most kMaxMisfit of the
// mean spacing (the smaller if both are; equal only if the spacing does not
// drift), else revert if the spacing shrinks, else a transition from one law
// to the other, else irregular.
struct SpacingLaw {
  Spacing pattern = Spacing::Irregular;
  int bands = 0;
  double meanSpacing = 0.0;  // m, (x_N - x_1) / (N - 1): the scale of the misfits
  SpacingFit equal;
  SpacingFit geometric;
  // The slope of x_(n+1) - x_n against n, m per band, and its standard error.
  double trend = 0.0;
  double trendSe = 0.0;
  // The last ratios x_(n+1) / x_n, at most kLastRatios of them: their mean
  // and sample deviation.
  int lastRatios = 0;
  double lastRatioMean = 0.0;
  double lastRatioSd = 0.0;
  // For a transition, the two parts; `after.first` is the band where it happens.
  std::optional<SpacingFit> before;
  std::optional<SpacingFit> after;
  double transitionPosition = 0.0;  // m, the centre of band after.first

  // The fit of the law that applies, for an equal or geometric pattern.
  const SpacingFit* Applying() const;
  // Its misfit over the mean spacing.
  double RelativeMisfit(const SpacingFit& fit) const { return fit.misfit / meanSpacing; }
};

// The time law x_n = A sqrt(t_n) + x0 by least squares, and k of x_n ~ t_n^k
// from ln x_n against ln t_n, each with its standard error.
// Each figure also with its correlated standard error and its uncertainty
// all told, as SpacingFit's, over the same windows.
struct TimeLaw {
  double constant = 0.0;  // A, m/√s
  double constantSe = 0.0;
  double constantCorrelatedSe = 0.0;
  double constantUncertainty = 0.0;
  double offset = 0.0;  // x0, m
  double offsetSe = 0.0;
  double offsetCorrelatedSe = 0.0;
  double offsetUncertainty = 0.0;
  double r2 = 0.0;
  double exponent = 0.0;
  double exponentSe = 0.0;
  double exponentCorrelatedSe = 0.0;
  double exponentUncertainty = 0.0;
  // The quadratic term of ln x_n against ln t_n over its correlated
  // standard error: a power law has none.
  double bend = 0.0;
  bool holds = false;
  std::vector<WindowFit> windows;
};

// The width law w_n ∝ x_n^alpha: alpha the slope of ln w_n against ln x_n,
// with its standard error, its correlated one and R², refitted over the
// windows of the other laws (of the bands it is fitted over). A band's width
// on a grid is its extent in whole cells, so each ln w_n is known only to
// half a cell over w_n: `resolution` is the most that errors of that size
// could move alpha (sum of |ln x_n - mean| h / (2 w_n) over Sxx), which an
// extent that misses the width by as much at every band, in the same sense,
// gives; it is 0 for measured widths. The uncertainty all told is
// sqrt(correlated se² + shift² + resolution²), shift as CombinedUncertainty's.
struct WidthLaw {
  double exponent = 0.0;
  double exponentSe = 0.0;
  double exponentCorrelatedSe = 0.0;
  double resolution = 0.0;
  double exponentUncertainty = 0.0;
  double r2 = 0.0;
  std::vector<WindowFit> windows;  // value and se: alpha and its correlated standard error
};

// The Liesegang laws tested on the bands that enter the fits (beyond the
// initial zone, and by default beyond the front that alternates at the scale
// of the grid), each band at its centre x_n and its onset time t_n. A law
// that was not tested is absent.
struct Laws {
  static constexpr int kMinBands = 4;  // fewer are not tested
  // A spacing law is taken when its bands lie, in the root mean square,
  // within half a mean spacing of where it puts them: closer to their own
  // place than to a neighbour's, so that the law at least numbers them right.
  static constexpr double kMaxMisfit = 0.5;
  // The spacing drifts when x_(n+1) - x_n changes, by the slope of its line
  // and beyond twice its standard error, by more than this share of the mean
  // spacing from the first band to the last: then it is not equal, and it
  // is revert if it shrinks.
  static constexpr double kMaxDrift = 0.25;
  static constexpr int kLastRatios = 10;
  // The time law holds when x_n = A sqrt(t_n) + x0 explains at least this
  // share of the variance of x_n, k is 1/2 within twice its uncertainty all
  // told, every window's k differs from it by at most twice the error of
  // that difference, from the window's own correlated standard error (a
  // power law has the same k in every window), and ln x_n against ln t_n
  // does not bend (kMaxBendT): a true square-root law of 10 to 40 bands is
  // called "does not hold" in at most 10 % of seeded series (laws_test).
  static constexpr double kMinTimeR2 = 0.99;
  // ln x_n against ln t_n bends by no more than this many correlated
  // standard errors of its quadratic term: six, as the verdict makes
  // several tests, all of which a true square root must pass, and the errors
  // of 10 to 20 strongly correlated bands have wide tails. The time
  // threshold's equal bands bend by 9 of them, the classic run's by 1.9.
  static constexpr double kMaxBendT = 6.0;
  // The windows of the figures: the bands used from the first quarter on and
  // from the half on (of their count), and those from kWindowFrom on; each
  // only with at least kMinBands bands, beyond the first band used and unlike
  // the others.
  static constexpr double kWindowFrom = 10e-3;  // m

  int bands = 0;          // all beyond the initial zone
  bool measured = false;  // of an experiment's bands, by FindMeasuredLaws: no grid rule
  FitBands fit;
  int used = 0;  // of them, in the fits
  // Bands placed by the grid over millimetres: their spacing is no law's.
  std::optional<GridScale> gridScale;

  // With at least kMinBands bands used.
  std::optional<SpacingLaw> spacing;
  // Likewise, and only for bands that formed after time 0, not all at once.
  std::optional<TimeLaw> time;
  const char* timeNotTested = "";  // why, when it was not

  // Fitted over the bands used that the grid resolves, at least
  // kResolvedCells of their cells precipitated, when there are at least
  // kMinBands, their widths their extents from the onsets (the final p is
  // not in the log). The scheme's Laplacian is off by more than a tenth on
  // patterns of five cells or fewer (FitBands), and a band that narrow has
  // the width the grid gives it: every band of the built-in runs is one
  // cell; the classic bands are 50, 25 and 50 µm wide at R = 2, 4 and 8, two
  // to five cells, two spikes of p at their edges in the final state.
  static constexpr int kResolvedCells = 6;
  int wideBands = 0;
  std::optional<WidthLaw> width;
  // The precipitate m_n of each band used (where the final state gave it)
  // against x_n, m_n ∝ x_n^beta, fitted as the width law is (no resolution
  // term: the amount is no count of cells), with at least kMinBands of them.
  int precipitateBands = 0;
  std::optional<WidthLaw> precipitate;
  double cellWidth = kCellWidth;  // m, of the run's grid, as the reasons name it

  bool Tested() const { return spacing.has_value(); }
};

// `fitFrom`, in metres, overrides the rule for the bands that enter the fits.
Laws FindLaws(const BandPattern& pattern, std::optional<double> fitFrom = std::nullopt);

// The same laws for an experiment's bands (MeasuredPattern): no grid, so no
// rule; all bands enter the fits, or those from `fitFrom` (m) on. The width
// law is fitted over the bands used that have a measured width.
Laws FindMeasuredLaws(const BandPattern& measured, std::optional<double> fitFrom = std::nullopt);

// Each law's verdict in words.
// "grid-scale" (FindGridScale), "equal", "geometric", "revert", "transition", "irregular" or "too few bands".
const char* SpacingVerdict(const Laws& laws);
// "holds", "does not hold" or "not tested".
const char* TimeLawVerdict(const Laws& laws);
// "fitted", "not resolved", or for measured bands with too few widths "not measured".
const char* WidthLawVerdict(const Laws& laws);
// Why the width law was not fitted, "" when it was: "no band in the fits
// has 6 precipitated cells (of 0.1 mm)", "only 2 of 19 bands in the fits
// have 6 precipitated cells (of 0.025 mm)", or of measured bands "no band in
// the fits has a width_m" or "only 2 of 12 bands in the fits have a width_m
// (at least 4 are needed)".
std::string WidthLawNotFitted(const Laws& laws);

}  // namespace quorvel::analysis
