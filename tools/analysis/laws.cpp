#include "tools/analysis/laws.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <utility>

namespace quorvel::analysis {
namespace {

double Mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (const double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double SampleDeviation(const std::vector<double>& values) {
  const double mean = Mean(values);
  double squares = 0.0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

std::vector<double> Logs(const std::vector<double>& values) {
  std::vector<double> logs;
  for (const double v : values) logs.push_back(std::log(v));
  return logs;
}

std::vector<double> Slice(const std::vector<double>& values, std::size_t begin, std::size_t end) {
  return {values.begin() + static_cast<std::ptrdiff_t>(begin), values.begin() + static_cast<std::ptrdiff_t>(end)};
}

// The sum over i and j of a_i a_j phi^|i-j|, in one pass: the terms below the
// diagonal of row i add up to phi (a_(i-1) + that sum of row i - 1).
double ArQuadratic(const std::vector<double>& a, double phi) {
  double sum = 0.0;
  double below = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i > 0) below = phi * (below + a[i - 1]);
    sum += a[i] * a[i] + 2.0 * a[i] * below;
  }
  return sum;
}

// The correlated standard errors of a line fit (see LineFit), from the sum
// of squares of its residuals.
void AddCorrelatedErrors(const std::vector<double>& x, const std::vector<double>& y, double residuals, LineFit& fit) {
  const std::size_t count = x.size();
  const double n = static_cast<double>(count);
  const double mx = Mean(x);
  double sxx = 0.0;
  for (const double v : x) sxx += (v - mx) * (v - mx);
  std::vector<double> off;
  for (std::size_t i = 0; i < count; ++i) off.push_back(y[i] - (fit.slope * x[i] + fit.intercept));
  double lagged = 0.0;
  for (std::size_t i = 1; i < count; ++i) lagged += off[i] * off[i - 1];
  // An exact fit has nothing to correlate.
  if (!(residuals > 0.0)) return;
  fit.residualCorrelation = lagged / residuals;
  // The residuals of a fitted line have E r = phi - (2 + 4 phi) / n: solved
  // for phi, where a first-order correction, r + (2 + 4 r) / n, leaves most
  // of the bias of a few points.
  double phi = (fit.residualCorrelation + 2.0 / n) / (1.0 - 4.0 / n);
  phi = std::clamp(phi, 0.0, LineFit::kMaxCorrelation);
  phi = std::min(phi + 0.3 * std::sqrt((1.0 - phi * phi) / n) + 7.5 * phi / n, LineFit::kMaxCorrelation);
  fit.correlation = phi;
  // The estimates are sums of the points with weights w (slope) and v
  // (intercept); the hat matrix H_ij = 1/n + d_i d_j / Sxx, d = x - mx.
  std::vector<double> w;
  std::vector<double> v;
  std::vector<double> d;
  for (std::size_t i = 0; i < count; ++i) {
    d.push_back(x[i] - mx);
    w.push_back(d.back() / sxx);
    v.push_back(1.0 / n - mx * w.back());
  }
  const std::vector<double> ones(count, 1.0);
  const double hatTrace = ArQuadratic(ones, phi) / n + ArQuadratic(d, phi) / sxx;
  const double variance = residuals / (n - hatTrace);
  // A correlation estimated from few points is often far below the true
  // one, and the residuals then understate the scatter too: the small-sample
  // factors, calibrated on seeded AR(1) series (see LineFit), widen the
  // errors the more, the stronger the correlation and the fewer the points.
  // The intercept's is the larger: its error is mostly the level of the
  // series, the sum over every lag, which a φ too low understates the more.
  const double slopeFactor = 1.0 + LineFit::kSlopeWidening * phi * phi / n;
  const double interceptFactor = 1.0 + LineFit::kSlopeWidening * phi * phi / n * (1.0 + LineFit::kInterceptPoints / n);
  fit.slopeCorrelatedSe = slopeFactor * std::sqrt(variance * ArQuadratic(w, phi));
  fit.interceptCorrelatedSe = interceptFactor * std::sqrt(variance * ArQuadratic(v, phi));
}

// The quadratic term of y against x over its correlated standard error: y
// is fitted by 1, x and x² made orthonormal (q1, q2, q3 by Gram-Schmidt), so
// that the term is q3'y, with variance γ0 q3' Σ q3 for the AR(1) Σ of the
// quadratic's residuals, taken as LineFit takes a line's (the bias of r
// from three fitted terms about -(3 + 5φ)/n, the same raise and the
// slope's small-sample factor). 0 for fewer than five points or an exact fit.
double BendT(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t count = x.size();
  if (count < 5) return 0.0;
  const double n = static_cast<double>(count);
  const double mx = Mean(x);
  std::vector<std::vector<double>> q(3, std::vector<double>(count));
  for (std::size_t i = 0; i < count; ++i) {
    q[0][i] = 1.0;
    q[1][i] = x[i] - mx;
    q[2][i] = (x[i] - mx) * (x[i] - mx);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      double dot = 0.0;
      for (std::size_t i = 0; i < count; ++i) dot += q[k][i] * q[j][i];
      for (std::size_t i = 0; i < count; ++i) q[k][i] -= dot * q[j][i];
    }
    double norm = 0.0;
    for (const double v : q[k]) norm += v * v;
    norm = std::sqrt(norm);
    if (!(norm > 0.0)) return 0.0;
    for (double& v : q[k]) v /= norm;
  }
  std::vector<double> off = y;
  double term = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    double dot = 0.0;
    for (std::size_t i = 0; i < count; ++i) dot += q[k][i] * y[i];
    if (k == 2) term = dot;
    for (std::size_t i = 0; i < count; ++i) off[i] -= dot * q[k][i];
  }
  double residuals = 0.0;
  double lagged = 0.0;
  for (std::size_t i = 0; i < count; ++i) residuals += off[i] * off[i];
  for (std::size_t i = 1; i < count; ++i) lagged += off[i] * off[i - 1];
  if (!(residuals > 0.0)) return 0.0;
  const double r = lagged / residuals;
  double phi = std::clamp((r + 3.0 / n) / (1.0 - 5.0 / n), 0.0, LineFit::kMaxCorrelation);
  phi = std::min(phi + 0.3 * std::sqrt((1.0 - phi * phi) / n) + 7.5 * phi / n, LineFit::kMaxCorrelation);
  const double hatTrace = ArQuadratic(q[0], phi) + ArQuadratic(q[1], phi) + ArQuadratic(q[2], phi);
  const double variance = residuals / (n - hatTrace);
  const double small = 1.0 + LineFit::kSlopeWidening * phi * phi / n;
  return term / (small * std::sqrt(variance * ArQuadratic(q[2], phi)));
}

// The bands used, their numbers n, centres x_n and onsets t_n.
struct Series {
  std::vector<double> n;
  std::vector<double> x;
  std::vector<double> t;
};

// The bands from index `first` of the pattern on.
Series SeriesFrom(const BandPattern& pattern, std::size_t first) {
  Series series;
  for (std::size_t i = first; i < pattern.bands.size(); ++i) {
    const Band& band = pattern.bands[i];
    series.n.push_back(static_cast<double>(i + 1));
    series.x.push_back(band.Centre());
    series.t.push_back(band.onset);
  }
  return series;
}

// Each point's place on a fit, for the misfit in metres.
using Places = std::vector<double>;

double Misfit(const std::vector<double>& x, const Places& places) {
  double squares = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) squares += (x[i] - places[i]) * (x[i] - places[i]);
  return std::sqrt(squares / static_cast<double>(x.size()));
}

// Equal or geometric spacing fitted over points [begin, end) of the series;
// the places it gives them are appended to `places`.
SpacingFit FitSpacing(Spacing law, const Series& s, std::size_t begin, std::size_t end, Places& places) {
  const std::vector<double> n = Slice(s.n, begin, end);
  const std::vector<double> x = Slice(s.x, begin, end);
  SpacingFit fit;
  fit.law = law;
  fit.first = static_cast<int>(n.front());
  fit.last = static_cast<int>(n.back());
  Places own;
  if (law == Spacing::Equal) {
    const LineFit line = FitLine(n, x);
    fit.value = line.slope;
    fit.se = line.slopeSe;
    fit.correlatedSe = line.slopeCorrelatedSe;
    fit.r2 = line.r2;
    for (const double k : n) own.push_back(line.slope * k + line.intercept);
  } else {
    const LineFit line = FitLine(n, Logs(x));
    fit.value = std::exp(line.slope);
    fit.se = fit.value * line.slopeSe;  // d(1+p) = (1+p) d(ln(1+p))
    fit.correlatedSe = fit.value * line.slopeCorrelatedSe;
    fit.r2 = line.r2;
    for (const double k : n) own.push_back(std::exp(line.slope * k + line.intercept));
  }
  fit.uncertainty = fit.correlatedSe;
  fit.misfit = Misfit(x, own);
  places.insert(places.end(), own.begin(), own.end());
  return fit;
}

// Where each window begins, as an index into the series (see Laws).
std::vector<std::size_t> WindowStarts(const Series& s) {
  const std::size_t count = s.x.size();
  std::size_t from = 0;
  while (from < count && s.x[from] < Laws::kWindowFrom) ++from;
  std::vector<std::size_t> starts;
  for (const std::size_t begin : {count / 4, count / 2, from}) {
    if (begin == 0 || begin + Laws::kMinBands > count) continue;
    if (std::find(starts.begin(), starts.end(), begin) != starts.end()) continue;
    starts.push_back(begin);
  }
  return starts;
}

// The windows of a series: each start in it, then all of `wider` where there is one.
struct Window {
  const Series* series;
  std::size_t begin;
};

std::vector<Window> Windows(const Series& s, const Series* wider) {
  std::vector<Window> windows;
  for (const std::size_t begin : WindowStarts(s)) windows.push_back({&s, begin});
  if (wider != nullptr) windows.push_back({wider, 0});
  return windows;
}

// The fit refitted over each window, and its uncertainty all told.
void AddWindows(const Series& s, const Series* wider, SpacingFit& fit) {
  std::vector<double> values;
  for (const Window& w : Windows(s, wider)) {
    Places places;
    const SpacingFit part = FitSpacing(fit.law, *w.series, w.begin, w.series->x.size(), places);
    WindowFit window;
    window.first = part.first;
    window.bands = static_cast<int>(w.series->x.size() - w.begin);
    window.from = w.series->x[w.begin];
    window.value = part.value;
    window.se = part.correlatedSe;
    fit.windows.push_back(window);
    values.push_back(part.value);
  }
  fit.uncertainty = CombinedUncertainty(fit.correlatedSe, fit.value, values);
}

// Whether the spacing x_(n+1) - x_n of points [begin, end) drifts: its line
// against n has a slope beyond twice its standard error that changes it by
// more than kMaxDrift of the mean spacing from the first band to the last.
// The slope and its standard error are set.
bool Drifts(const Series& s, std::size_t begin, std::size_t end, double& trend, double& trendSe) {
  std::vector<double> gaps;
  for (std::size_t i = begin + 1; i < end; ++i) gaps.push_back(s.x[i] - s.x[i - 1]);
  const LineFit line = FitLine(Slice(s.n, begin, end - 1), gaps);
  trend = line.slope;
  trendSe = line.slopeSe;
  const double meanSpacing = (s.x[end - 1] - s.x[begin]) / static_cast<double>(end - begin - 1);
  return std::fabs(trend) > 2.0 * trendSe &&
         std::fabs(trend) * static_cast<double>(end - begin - 2) > Laws::kMaxDrift * meanSpacing;
}

bool EqualPartDrifts(const Series& s, std::size_t begin, std::size_t end) {
  double trend = 0.0;
  double trendSe = 0.0;
  return Drifts(s, begin, end, trend, trendSe);
}

// The best change from one law to the other, each over at least kMinBands
// bands, if it fits within the limit; the equal part must not drift, as
// equal spacing over all bands must not.
void FindTransition(const Series& s, SpacingLaw& law) {
  const std::size_t count = s.x.size();
  const std::size_t minimum = Laws::kMinBands;
  double best = Laws::kMaxMisfit * law.meanSpacing;
  for (std::size_t split = minimum; split + minimum <= count; ++split) {
    for (const Spacing first : {Spacing::Equal, Spacing::Geometric}) {
      const Spacing second = first == Spacing::Equal ? Spacing::Geometric : Spacing::Equal;
      if (first == Spacing::Equal ? EqualPartDrifts(s, 0, split) : EqualPartDrifts(s, split, count)) continue;
      Places places;
      const SpacingFit before = FitSpacing(first, s, 0, split, places);
      const SpacingFit after = FitSpacing(second, s, split, count, places);
      const double misfit = Misfit(s.x, places);
      if (misfit <= best) {
        best = misfit;
        law.before = before;
        law.after = after;
        law.transitionPosition = s.x[split];
      }
    }
  }
}

SpacingLaw FindSpacingLaw(const Series& s, const Series* wider) {
  SpacingLaw law;
  const std::size_t count = s.x.size();
  law.bands = static_cast<int>(count);
  law.meanSpacing = (s.x.back() - s.x.front()) / static_cast<double>(count - 1);
  Places equalPlaces;
  Places geometricPlaces;
  law.equal = FitSpacing(Spacing::Equal, s, 0, count, equalPlaces);
  law.geometric = FitSpacing(Spacing::Geometric, s, 0, count, geometricPlaces);
  AddWindows(s, wider, law.equal);
  AddWindows(s, wider, law.geometric);

  std::vector<double> ratios;
  for (std::size_t i = 1; i < count; ++i) ratios.push_back(s.x[i] / s.x[i - 1]);
  const std::size_t last = std::min<std::size_t>(ratios.size(), Laws::kLastRatios);
  const std::vector<double> lastRatios = Slice(ratios, ratios.size() - last, ratios.size());
  law.lastRatios = static_cast<int>(last);
  law.lastRatioMean = Mean(lastRatios);
  law.lastRatioSd = SampleDeviation(lastRatios);

  // Equal spacing that drifts is no equal spacing, however well a line fits it.
  const bool drifts = Drifts(s, 0, count, law.trend, law.trendSe);
  const double limit = Laws::kMaxMisfit * law.meanSpacing;
  const bool equal = law.equal.misfit <= limit && !drifts;
  const bool geometric = law.geometric.misfit <= limit;
  if (equal && (!geometric || law.equal.misfit <= law.geometric.misfit)) {
    law.pattern = Spacing::Equal;
    return law;
  }
  if (geometric) {
    law.pattern = Spacing::Geometric;
    return law;
  }
  if (drifts && law.trend < 0.0) {
    law.pattern = Spacing::Revert;
    return law;
  }
  FindTransition(s, law);
  if (law.after) law.pattern = Spacing::Transition;
  return law;
}

// The time law's two fits over the points from `begin` on: x_n against
// sqrt(t_n), and ln x_n against ln t_n.
std::pair<LineFit, LineFit> FitTime(const Series& s, std::size_t begin) {
  const std::size_t count = s.x.size();
  std::vector<double> roots;
  for (std::size_t i = begin; i < count; ++i) roots.push_back(std::sqrt(s.t[i]));
  const std::vector<double> positions = Slice(s.x, begin, count);
  return {FitLine(roots, positions), FitLine(Logs(Slice(s.t, begin, count)), Logs(positions))};
}

std::optional<TimeLaw> FindTimeLaw(const Series& s, const Series* wider, Laws& laws) {
  for (const double time : s.t) {
    if (!(time > 0.0)) {
      laws.timeNotTested = "a band formed at time 0";
      return std::nullopt;
    }
  }
  // Bands that all formed at one time give the fits no slope.
  if (std::all_of(s.t.begin(), s.t.end(), [&s](double time) { return time == s.t.front(); })) {
    laws.timeNotTested = "every band formed at the same time";
    return std::nullopt;
  }
  const auto [line, power] = FitTime(s, 0);
  TimeLaw law;
  law.constant = line.slope;
  law.constantSe = line.slopeSe;
  law.constantCorrelatedSe = line.slopeCorrelatedSe;
  law.offset = line.intercept;
  law.offsetSe = line.interceptSe;
  law.offsetCorrelatedSe = line.interceptCorrelatedSe;
  law.r2 = line.r2;
  law.exponent = power.slope;
  law.exponentSe = power.slopeSe;
  law.exponentCorrelatedSe = power.slopeCorrelatedSe;
  std::vector<double> constants;
  std::vector<double> offsets;
  std::vector<double> exponents;
  for (const Window& w : Windows(s, wider)) {
    const Series& ws = *w.series;
    const auto [windowLine, windowPower] = FitTime(ws, w.begin);
    WindowFit window;
    window.first = static_cast<int>(ws.n[w.begin]);
    window.bands = static_cast<int>(ws.x.size() - w.begin);
    window.from = ws.x[w.begin];
    window.value = windowLine.slope;
    window.se = windowLine.slopeCorrelatedSe;
    window.offset = windowLine.intercept;
    window.offsetSe = windowLine.interceptCorrelatedSe;
    window.exponent = windowPower.slope;
    window.exponentSe = windowPower.slopeCorrelatedSe;
    law.windows.push_back(window);
    constants.push_back(window.value);
    offsets.push_back(window.offset);
    exponents.push_back(window.exponent);
  }
  law.constantUncertainty = CombinedUncertainty(law.constantCorrelatedSe, law.constant, constants);
  law.offsetUncertainty = CombinedUncertainty(law.offsetCorrelatedSe, law.offset, offsets);
  law.exponentUncertainty = CombinedUncertainty(law.exponentCorrelatedSe, law.exponent, exponents);
  // A power law has one k in every window: where a window's k lies further
  // from the full fit's than twice the error of that difference, x_n ~
  // t_n^k does not describe the bands, and a wide uncertainty that takes in
  // 1/2 does not make it hold. A window's bands are among the full fit's, so
  // the difference scatters as sqrt(se_window² - se²), the window's own
  // error less what the two share; never less than the full fit's error,
  // which an exact window's zero would be.
  bool steady = true;
  for (const WindowFit& window : law.windows) {
    const double full = law.exponentCorrelatedSe * law.exponentCorrelatedSe;
    const double se = std::sqrt(std::max(window.exponentSe * window.exponentSe - full, full));
    steady = steady && std::fabs(window.exponent - law.exponent) <= 2.0 * se;
  }
  // Nor does a power law bend: ln x_n against ln t_n has no quadratic term
  // beyond kMaxBendT of its correlated standard errors.
  law.bend = BendT(Logs(s.t), Logs(s.x));
  steady = steady && std::fabs(law.bend) <= Laws::kMaxBendT;
  law.holds = law.r2 >= Laws::kMinTimeR2 && std::fabs(law.exponent - 0.5) <= 2.0 * law.exponentUncertainty && steady;
  return law;
}

// The bands from index `first` of the pattern on whose width the law takes:
// a measured band's where it was measured, a band of the grid's where it is
// resolved (Laws::kResolvedCells); in `t` their widths.
Series WideFrom(const BandPattern& pattern, std::size_t first) {
  Series series;
  for (std::size_t i = first; i < pattern.bands.size(); ++i) {
    const Band& band = pattern.bands[i];
    if (pattern.measured ? !band.measuredWidth : band.cells < Laws::kResolvedCells) continue;
    series.n.push_back(static_cast<double>(i + 1));
    series.x.push_back(band.Centre());
    series.t.push_back(band.Width());
  }
  return series;
}

// The most that an error of half a cell in each width can move the slope of
// ln w against ln x: the slope is the sum of (ln x_i - mean) ln w_i over Sxx.
double WidthResolution(const std::vector<double>& logX, const Series& s, double cellWidth) {
  const double mean = Mean(logX);
  double sxx = 0.0;
  double most = 0.0;
  for (std::size_t i = 0; i < logX.size(); ++i) {
    const double d = logX[i] - mean;
    sxx += d * d;
    most += std::fabs(d) * (0.5 * cellWidth / s.t[i]);
  }
  return most / sxx;
}

// The power law t ∝ x^exponent of the series, by ln t against ln x, with
// its windows (of `wider`'s bands where given) and the uncertainty all told,
// with `resolution` added in quadrature where the law has one.
WidthLaw PowerLaw(const Series& s, const Series* wider, std::optional<double> resolution) {
  const LineFit line = FitLine(Logs(s.x), Logs(s.t));
  WidthLaw law;
  law.exponent = line.slope;
  law.exponentSe = line.slopeSe;
  law.exponentCorrelatedSe = line.slopeCorrelatedSe;
  law.r2 = line.r2;
  law.resolution = resolution.value_or(0.0);
  std::vector<double> exponents;
  for (const Window& w : Windows(s, wider)) {
    const Series& ws = *w.series;
    const std::size_t count = ws.x.size();
    const LineFit part = FitLine(Logs(Slice(ws.x, w.begin, count)), Logs(Slice(ws.t, w.begin, count)));
    WindowFit window;
    window.first = static_cast<int>(ws.n[w.begin]);
    window.bands = static_cast<int>(count - w.begin);
    window.from = ws.x[w.begin];
    window.value = part.slope;
    window.se = part.slopeCorrelatedSe;
    law.windows.push_back(window);
    exponents.push_back(part.slope);
  }
  const double told = CombinedUncertainty(law.exponentCorrelatedSe, law.exponent, exponents);
  law.exponentUncertainty = resolution ? std::sqrt(told * told + law.resolution * law.resolution) : told;
  return law;
}

std::optional<WidthLaw> FindWidthLaw(const BandPattern& pattern, const Series* wider, Laws& laws) {
  const Series s = WideFrom(pattern, laws.fit.first);
  laws.wideBands = static_cast<int>(s.x.size());
  if (laws.wideBands < Laws::kMinBands) return std::nullopt;
  return PowerLaw(s, wider, pattern.measured ? 0.0 : WidthResolution(Logs(s.x), s, pattern.grid.cellWidth));
}

// m_n ∝ x_n^beta over the bands used that hold precipitate, with the width
// law's windows and uncertainty all told (no resolution term).
std::optional<WidthLaw> FindPrecipitateLaw(const BandPattern& pattern, Laws& laws) {
  Series s;
  for (std::size_t i = laws.fit.first; i < pattern.bands.size(); ++i) {
    const Band& band = pattern.bands[i];
    if (!band.precipitate || !(*band.precipitate > 0.0)) continue;
    s.n.push_back(static_cast<double>(i + 1));
    s.x.push_back(band.Centre());
    s.t.push_back(*band.precipitate);
  }
  laws.precipitateBands = static_cast<int>(s.x.size());
  if (laws.precipitateBands < Laws::kMinBands) return std::nullopt;
  return PowerLaw(s, nullptr, std::nullopt);
}

}  // namespace

double CombinedUncertainty(double correlatedSe, double value, const std::vector<double>& windowValues) {
  double shift = 0.0;
  for (const double v : windowValues) shift = std::max(shift, std::fabs(v - value));
  return std::sqrt(correlatedSe * correlatedSe + shift * shift);
}

const SpacingFit* SpacingLaw::Applying() const {
  if (pattern == Spacing::Equal) return &equal;
  if (pattern == Spacing::Geometric) return &geometric;
  return nullptr;
}

LineFit FitLine(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  const double mx = Mean(x);
  const double my = Mean(y);
  double sxy = 0.0;
  double sxx = 0.0;
  double syy = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  LineFit fit;
  fit.slope = sxy / sxx;
  fit.intercept = my - fit.slope * mx;
  double residuals = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double off = y[i] - (fit.slope * x[i] + fit.intercept);
    residuals += off * off;
  }
  const double variance = residuals / (n - 2.0);
  fit.slopeSe = std::sqrt(variance / sxx);
  fit.interceptSe = std::sqrt(variance * (1.0 / n + mx * mx / sxx));
  // Points that all lie at one height are explained by the level line.
  fit.r2 = syy > 0.0 ? 1.0 - residuals / syy : 1.0;
  AddCorrelatedErrors(x, y, residuals, fit);
  return fit;
}

namespace {

// The laws over the bands laws.fit chose; `wider`, where there is one, is one
// more window of the time and spacing laws, and of the width law where it
// holds more wide bands than those used.
void FitLaws(const BandPattern& pattern, const std::optional<Series>& wider, Laws& laws) {
  laws.bands = static_cast<int>(pattern.bands.size());
  laws.used = static_cast<int>(laws.fit.Count(pattern));
  laws.cellWidth = pattern.grid.cellWidth;
  std::optional<Series> widerWide;
  if (wider) {
    widerWide = WideFrom(pattern, laws.fit.alternating);
    if (widerWide->x.size() <= WideFrom(pattern, laws.fit.first).x.size() ||
        widerWide->x.size() < static_cast<std::size_t>(Laws::kMinBands)) {
      widerWide.reset();
    }
  }
  laws.width = FindWidthLaw(pattern, widerWide ? &*widerWide : nullptr, laws);
  laws.precipitate = FindPrecipitateLaw(pattern, laws);
  if (laws.used < Laws::kMinBands) return;
  const Series series = SeriesFrom(pattern, laws.fit.first);
  const Series* widerSeries = wider ? &*wider : nullptr;
  if (wider && std::any_of(wider->t.begin(), wider->t.end(), [](double time) { return !(time > 0.0); })) {
    widerSeries = nullptr;  // the time fits need every onset after the start
  }
  laws.time = FindTimeLaw(series, widerSeries, laws);
  laws.spacing = FindSpacingLaw(series, wider ? &*wider : nullptr);
}

}  // namespace

Laws FindLaws(const BandPattern& pattern, std::optional<double> fitFrom) {
  Laws laws;
  laws.fit = ChooseFitBands(pattern, fitFrom);
  // The rule's choice of bands is itself uncertain: the bands it leaves out
  // beyond the two-cell alternation, spaced a few whole cells apart, are
  // resolved on a finer grid, and taking them in moves the laws more than
  // any later window does. So the law fitted from the first of them is one
  // more window wherever the rule left such bands out.
  std::optional<Series> wider;
  if (!fitFrom && laws.fit.first > laws.fit.alternating) wider = SeriesFrom(pattern, laws.fit.alternating);
  FitLaws(pattern, wider, laws);
  laws.gridScale = FindGridScale(pattern, laws.fit);
  return laws;
}

Laws FindMeasuredLaws(const BandPattern& measured, std::optional<double> fitFrom) {
  Laws laws;
  laws.measured = true;
  // Measured bands lie where the chemistry put them: every one enters the
  // fits, or those from `fitFrom` on.
  laws.fit.from = fitFrom;
  if (fitFrom) {
    while (laws.fit.first < measured.bands.size() && measured.bands[laws.fit.first].Centre() < *fitFrom) {
      ++laws.fit.first;
    }
  }
  FitLaws(measured, std::nullopt, laws);
  return laws;
}

const char* SpacingVerdict(const Laws& laws) {
  if (laws.gridScale) return "grid-scale";
  if (!laws.spacing) return "too few bands";
  switch (laws.spacing->pattern) {
    case Spacing::Equal:
      return "equal";
    case Spacing::Geometric:
      return "geometric";
    case Spacing::Revert:
      return "revert";
    case Spacing::Transition:
      return "transition";
    case Spacing::Irregular:
      break;
  }
  return "irregular";
}

const char* TimeLawVerdict(const Laws& laws) {
  if (!laws.time) return "not tested";
  return laws.time->holds ? "holds" : "does not hold";
}

const char* WidthLawVerdict(const Laws& laws) {
  if (laws.width) return "fitted";
  return laws.measured ? "not measured" : "not resolved";
}

std::string WidthLawNotFitted(const Laws& laws) {
  if (laws.width) return "";
  const std::string wide = std::to_string(laws.wideBands);
  const std::string used = std::to_string(laws.used);
  if (laws.measured) {
    if (laws.wideBands == 0) return "no band in the fits has a width_m";
    return "only " + wide + " of " + used + " bands in the fits have a width_m (at least " +
           std::to_string(Laws::kMinBands) + " are needed)";
  }
  char cells[64];
  std::snprintf(cells, sizeof cells, "%d precipitated cells (of %.6g mm)", Laws::kResolvedCells, laws.cellWidth * 1e3);
  if (laws.wideBands == 0) return std::string("no band in the fits has ") + cells;
  return "only " + wide + " of " + used + " bands in the fits have " + cells;
}

}  // namespace quorvel::analysis
