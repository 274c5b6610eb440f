#include "tools/analysis/laws.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorvel::analysis {
namespace {

double Mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (const double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// The sample standard deviation relative to the mean.
double RelativeSpread(const std::vector<double>& values) {
  const double mean = Mean(values);
  double squares = 0.0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(values.size() - 1)) / mean;
}

std::vector<double> Logs(const std::vector<double>& values) {
  std::vector<double> logs;
  for (const double v : values) logs.push_back(std::log(v));
  return logs;
}

// Root mean square of (x - model) / x.
template <class Model>
double Misfit(const std::vector<double>& n, const std::vector<double>& x, Model model) {
  double squares = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double deviation = (x[i] - model(n[i])) / x[i];
    squares += deviation * deviation;
  }
  return std::sqrt(squares / static_cast<double>(x.size()));
}

void FindTimeLaw(const std::vector<double>& x, const std::vector<double>& t, Laws& laws) {
  for (const double time : t) {
    if (!(time > 0.0)) {
      laws.timeNotTested = "a band formed at time 0";
      return;
    }
  }
  // Bands that all formed at one time give the power fit no slope.
  if (std::all_of(t.begin(), t.end(), [&t](double time) { return time == t.front(); })) {
    laws.timeNotTested = "every band formed at the same time";
    return;
  }
  std::vector<double> ratios;
  for (std::size_t i = 0; i < x.size(); ++i) ratios.push_back(x[i] / std::sqrt(t[i]));
  laws.timeTested = true;
  laws.timeConstant = Mean(ratios);
  laws.timeSpread = RelativeSpread(ratios);
  laws.timeExponent = FitLine(Logs(t), Logs(x)).slope;
  laws.timeLawHolds =
      laws.timeSpread <= Laws::kMaxSpread && std::fabs(laws.timeExponent - 0.5) <= Laws::kMaxExponentOffset;
}

void FindSpacingLaw(const std::vector<double>& x, Laws& laws) {
  std::vector<double> n;
  for (std::size_t i = 0; i < x.size(); ++i) n.push_back(static_cast<double>(i + 1));
  const LineFit equal = FitLine(n, x);
  const LineFit geometric = FitLine(n, Logs(x));
  laws.equalMisfit = Misfit(n, x, [&](double k) { return equal.slope * k + equal.intercept; });
  laws.geometricMisfit = Misfit(n, x, [&](double k) { return std::exp(geometric.slope * k + geometric.intercept); });

  std::vector<double> spacings;
  for (std::size_t i = 1; i < x.size(); ++i) spacings.push_back(x[i] - x[i - 1]);
  laws.meanSpacing = Mean(spacings);
  laws.spacingSpread = RelativeSpread(spacings);
  laws.onePlusP = std::exp(geometric.slope);
  laws.firstRatio = x[1] / x[0];
  laws.lastRatio = x[x.size() - 1] / x[x.size() - 2];

  if (laws.equalMisfit <= laws.geometricMisfit && laws.equalMisfit <= Laws::kMaxMisfit) {
    laws.spacing = Spacing::Equal;
  } else if (laws.geometricMisfit < laws.equalMisfit && laws.geometricMisfit <= Laws::kMaxMisfit &&
             laws.onePlusP > 1.0) {
    laws.spacing = Spacing::Geometric;
  }
}

void FindWidthLaw(const BandPattern& pattern, Laws& laws) {
  std::vector<double> x;
  std::vector<double> w;
  for (const Band& band : pattern.bands) {
    if (band.cells < 2) continue;
    x.push_back(band.Centre());
    w.push_back(band.Width());
  }
  laws.wideBands = static_cast<int>(x.size());
  if (laws.wideBands < Laws::kMinBands) return;
  laws.widthTested = true;
  laws.widthExponent = FitLine(Logs(x), Logs(w)).slope;
}

}  // namespace

LineFit FitLine(const std::vector<double>& x, const std::vector<double>& y) {
  const double mx = Mean(x);
  const double my = Mean(y);
  double sxy = 0.0;
  double sxx = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
  }
  const double slope = sxy / sxx;
  return {slope, my - slope * mx};
}

Laws FindLaws(const BandPattern& pattern) {
  Laws laws;
  laws.bands = static_cast<int>(pattern.bands.size());
  FindWidthLaw(pattern, laws);
  if (laws.bands < Laws::kMinBands) return laws;
  laws.tested = true;
  std::vector<double> x;
  std::vector<double> t;
  for (const Band& band : pattern.bands) {
    x.push_back(band.Centre());
    t.push_back(band.onset);
  }
  FindTimeLaw(x, t, laws);
  FindSpacingLaw(x, laws);
  return laws;
}

}  // namespace quorvel::analysis
