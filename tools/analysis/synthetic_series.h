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

}  // namespace quorvel::analysis
