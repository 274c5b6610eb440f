#pragma once

#include <optional>
#include <vector>

#include "tools/analysis/bands.h"

namespace quorvel::analysis {

// y = slope x + intercept by least squares.
struct LineFit {
  double slope = 0.0;
  double intercept = 0.0;
};
LineFit FitLine(const std::vector<double>& x, const std::vector<double>& y);

enum class Spacing {
  Equal,      // x_n = x_1 + (n - 1) d
  Geometric,  // x_(n+1) / x_n = 1 + p: the Jablczynski law
  Irregular,  // neither fits
};

// Which of the two spacing laws describes x_n better, by the root mean
// square of the relative deviation of x_n from each least-squares fit.
struct SpacingLaw {
  Spacing pattern = Spacing::Irregular;
  double equalMisfit = 0.0;
  double geometricMisfit = 0.0;
  double meanSpacing = 0.0;    // m, of x_(n+1) - x_n
  double spacingSpread = 0.0;  // its sample deviation relative to the mean
  double onePlusP = 0.0;       // exp of the slope of ln x_n against n
  double firstRatio = 0.0;     // x_2 / x_1
  double lastRatio = 0.0;      // x_N / x_(N-1)
};

// The time law x_n = A sqrt(t_n): the mean of x_n / sqrt(t_n) as A, the
// sample deviation relative to it, and k of the least-squares fit of
// ln x_n against ln t_n.
struct TimeLaw {
  double constant = 0.0;  // m/√s
  double spread = 0.0;
  double exponent = 0.0;
  bool holds = false;
};

// The width law w_n ∝ x_n^alpha.
struct WidthLaw {
  double exponent = 0.0;
};

// The Liesegang laws tested on the bands beyond the initial zone, each band
// at its centre x_n and its onset time t_n. A law that was not tested is
// absent.
struct Laws {
  static constexpr int kMinBands = 4;                // fewer are not tested
  static constexpr double kMaxSpread = 0.1;          // of x_n / sqrt(t_n) for the time law to hold
  static constexpr double kMaxExponentOffset = 0.1;  // of the power fit's exponent from 1/2
  static constexpr double kMaxMisfit = 0.1;          // of a spacing fit to be taken

  int bands = 0;

  // With at least kMinBands bands.
  std::optional<SpacingLaw> spacing;
  // Likewise, and only for bands that formed after time 0, not all at once.
  std::optional<TimeLaw> time;
  const char* timeNotTested = "";  // why, when it was not

  // Fitted over the bands wider than one cell (a band of one cell is
  // narrower than the grid shows) when there are at least kMinBands of them.
  int wideBands = 0;
  std::optional<WidthLaw> width;

  bool Tested() const { return spacing.has_value(); }
};

Laws FindLaws(const BandPattern& pattern);

// The time law's verdict in words: "holds", "does not hold" or "not tested".
const char* TimeLawVerdict(const Laws& laws);

}  // namespace quorvel::analysis
