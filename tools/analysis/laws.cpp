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

std::optional<TimeLaw> FindTimeLaw(const std::vector<double>& x, const std::vector<double>& t, Laws& laws) {
  for (const double time : t) {
    if (!(time > 0.0)) {
      laws.timeNotTested = "a band formed at time 0";
      return std::nullopt;
    }
  }
  // Bands that all formed at one time give the power fit no slope.
  if (std::all_of(t.begin(), t.end(), [&t](double time) { return time == t.front(); })) {
    laws.timeNotTested = "every band formed at the same time";
    return std::nullopt;
  }
  std::vector<double> ratios;
  for (std::size_t i = 0; i < x.size(); ++i) ratios.push_back(x[i] / std::sqrt(t[i]));
  TimeLaw law;
  law.constant = Mean(ratios);
  law.spread = RelativeSpread(ratios);
  law.exponent = FitLine(Logs(t), Logs(x)).slope;
  law.holds = law.spread <= Laws::kMaxSpread && std::fabs(law.exponent - 0.5) <= Laws::kMaxExponentOffset;
  return law;
}

SpacingLaw FindSpacingLaw(const std::vector<double>& x) {
  std::vector<double> n;
  for (std::size_t i = 0; i < x.size(); ++i) n.push_back(static_cast<double>(i + 1));
  const LineFit equal = FitLine(n, x);
  const LineFit geometric = FitLine(n, Logs(x));
  SpacingLaw law;
  law.equalMisfit = Misfit(n, x, [&](double k) { return equal.slope * k + equal.intercept; });
  law.geometricMisfit = Misfit(n, x, [&](double k) { return std::exp(geometric.slope * k + geometric.intercept); });

  std::vector<double> spacings;
  for (std::size_t i = 1; i < x.size(); ++i) spacings.push_back(x[i] - x[i - 1]);
  law.meanSpacing = Mean(spacings);
  law.spacingSpread = RelativeSpread(spacings);
  law.onePlusP = std::exp(geometric.slope);
  law.firstRatio = x[1] / x[0];
  law.lastRatio = x[x.size() - 1] / x[x.size() - 2];

  if (law.equalMisfit <= law.geometricMisfit && law.equalMisfit <= Laws::kMaxMisfit) {
    law.pattern = Spacing::Equal;
  } else if (law.geometricMisfit < law.equalMisfit && law.geometricMisfit <= Laws::kMaxMisfit && law.onePlusP > 1.0) {
    law.pattern = Spacing::Geometric;
  }
  return law;
}

std::optional<WidthLaw> FindWidthLaw(const BandPattern& pattern, Laws& laws) {
  std::vector<double> x;
  std::vector<double> w;
  for (const Band& band : pattern.bands) {
    if (band.cells < 2) continue;
    x.push_back(band.Centre());
    w.push_back(band.Width());
  }
  laws.wideBands = static_cast<int>(x.size());
  if (laws.wideBands < Laws::kMinBands) return std::nullopt;
  return WidthLaw{FitLine(Logs(x), Logs(w)).slope};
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
  laws.width = FindWidthLaw(pattern, laws);
  if (laws.bands < Laws::kMinBands) return laws;
  std::vector<double> x;
  std::vector<double> t;
  for (const Band& band : pattern.bands) {
    x.push_back(band.Centre());
    t.push_back(band.onset);
  }
  laws.time = FindTimeLaw(x, t, laws);
  laws.spacing = FindSpacingLaw(x);
  return laws;
}

const char* TimeLawVerdict(const Laws& laws) {
  if (!laws.time) return "not tested";
  return laws.time->holds ? "holds" : "does not hold";
}

}  // namespace quorvel::analysis
