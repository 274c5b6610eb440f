#pragma once

// Seeded first-order autoregressive residual series, e_i = φ e_(i-1) + u_i,
// on which the laws' correlated errors are calibrated: laws_test checks the
// coverage of their intervals and bench/law_coverage prints it, on the same
// series. The generator's output is fixed by the standard, and the normal
// deviates are drawn by Box-Muller from it, so that every platform draws the
// same series.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tools/analysis/bands.h"

namespace quorvel::analysis {

// Standard normal deviates by Box-Muller.
class SeededNormal {
 public:
  explicit SeededNormal(std::uint32_t seed) : _bits(seed) {}

  double Next() {
    const double u = (static_cast<double>(_bits()) + 0.5) / 4294967296.0;
    const double v = (static_cast<double>(_bits()) + 0.5) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  std::mt19937 _bits;
};

// `points` values of the series with unit innovations, stationary from the
// first (its variance 1 / (1 - φ²) there as everywhere).
inline std::vector<double> ArResiduals(int points, double phi, std::uint32_t seed) {
  SeededNormal normal(seed);
  std::vector<double> e;
  double value = normal.Next() / std::sqrt(1.0 - phi * phi);
  for (int i = 1; i <= points; ++i) {
    if (i > 1) value = phi * value + normal.Next();
    e.push_back(value);
  }
  return e;
}

// The line the intervals are calibrated on: y = 2 + 0.07 x + 0.01 e at the
// regressor's x for n = 1 to `points`, e the series of `seed`.
inline constexpr double kSeriesSlope = 0.07;
inline constexpr double kSeriesIntercept = 2.0;
template <class Regressor>
void SeededLine(int points, double phi, std::uint32_t seed, const Regressor& at, std::vector<double>& x,
                std::vector<double>& y) {
  const std::vector<double> e = ArResiduals(points, phi, seed);
  x.clear();
  y.clear();
  for (int i = 1; i <= points; ++i) {
    x.push_back(at(i));
    y.push_back(kSeriesIntercept + kSeriesSlope * x.back() + 0.01 * e[i - 1]);
  }
}

// Measured bands that truly follow x = A sqrt(t), A = 4e-5 m/√s, 1+p = 1.08
// from 5 mm, their positions off by the series of `seed` as 0.5 % noise in
// ln x.
inline constexpr double kSeriesTimeLaw = 4e-5;  // m/√s
inline BandPattern SquareRootLawBands(int points, double phi, std::uint32_t seed) {
  const std::vector<double> e = ArResiduals(points, phi, seed);
  BandPattern pattern;
  pattern.measured = true;
  for (int n = 1; n <= points; ++n) {
    const double x = 5e-3 * std::pow(1.08, n - 1);
    Band band;
    band.measuredCentre = x * std::exp(0.005 * e[n - 1]);
    band.onset = (x / kSeriesTimeLaw) * (x / kSeriesTimeLaw);
    pattern.bands.push_back(band);
  }
  return pattern;
}

}  // namespace quorvel::analysis
