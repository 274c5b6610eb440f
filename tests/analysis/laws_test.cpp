#include "tools/analysis/laws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/run.h"
#include "tools/analysis/column.h"
#include "tools/analysis/laws_json.h"
#include "tools/analysis/report.h"
#include "tools/analysis/synthetic_series.h"

namespace quorvel::analysis {
namespace {

constexpr double kCell = 1e-4;  // m

// A band of `cells` cells centred `offset` cells beyond the surface, formed
// when the time law x = A sqrt(t) + x0 puts it there.
Band BandAt(int offset, int cells, double constant, double x0 = 0.0) {
  const int first = kGelStart + offset - (cells - 1) / 2;
  const double x = PositionOf(kGelStart + offset);
  return {first, first + cells - 1, cells, ((x - x0) / constant) * ((x - x0) / constant)};
}

BandPattern Pattern(const std::vector<int>& offsets, double constant = 4e-5, double x0 = 0.0) {
  BandPattern pattern;
  for (const int offset : offsets) pattern.bands.push_back(BandAt(offset, 1, constant, x0));
  return pattern;
}

// Noise of a known size on the grid: -1, 0, 0 or +1 cells, each as likely,
// from a generator whose output the standard fixes, so that every platform
// draws the same: a variance of 1/2 cell².
class CellJitter {
 public:
  static constexpr double kSigma = 0.70710678118654752 * kCell;  // m

  int Next() {
    switch (_bits() & 3u) {
      case 0:
        return -1;
      case 3:
        return 1;
      default:
        return 0;
    }
  }

 private:
  std::mt19937 _bits{20261222u};
};

double SumOfSquares(const std::vector<double>& x) {
  double mean = 0.0;
  for (const double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  double squares = 0.0;
  for (const double v : x) squares += (v - mean) * (v - mean);
  return squares;
}

TEST(LineFit, AnExactLineHasNoErrorAndAnR2OfOne) {
  const LineFit fit = FitLine({1.0, 2.0, 3.0, 4.0}, {1.5, 3.5, 5.5, 7.5});
  EXPECT_DOUBLE_EQ(fit.slope, 2.0);
  EXPECT_DOUBLE_EQ(fit.intercept, -0.5);
  EXPECT_NEAR(fit.slopeSe, 0.0, 1e-12);
  EXPECT_NEAR(fit.interceptSe, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(fit.r2, 1.0);
}

// Worked by hand: residuals -0.1, 0.2, 0, -0.2, 0.1 about y = 2x + 1.
TEST(LineFit, StandardErrorsAndR2FromTheResiduals) {
  const LineFit fit = FitLine({1.0, 2.0, 3.0, 4.0, 5.0}, {2.9, 5.2, 7.0, 8.8, 11.1});
  EXPECT_NEAR(fit.slope, 2.0, 1e-12);
  EXPECT_NEAR(fit.intercept, 1.0, 1e-12);
  // s² = 0.1 / 3 over Sxx = 10; the intercept's adds 1/5 + 3²/10.
  EXPECT_NEAR(fit.slopeSe, std::sqrt(0.1 / 3.0 / 10.0), 1e-12);
  EXPECT_NEAR(fit.interceptSe, std::sqrt(0.1 / 3.0 * (0.2 + 0.9)), 1e-12);
  EXPECT_NEAR(fit.r2, 1.0 - 0.1 / 40.1, 1e-12);
}

// A known line with first-order autoregressive residuals, e_i = φ e_(i-1) +
// u_i, over 150 points and 600 seeded series for each φ and regressor: n, as
// for d and 1+p, and sqrt(t_n) and ln t_n of bands whose times grow as
// n^2.2, as for A, x0 and k. The nominal 95 % interval, ± 1.96 correlated
// standard errors, must cover the true slope and intercept in 90 to 98 % of
// the series (it covers 94.8 to 97.5 %). The plain standard errors cover 73 to
// 75 % at φ = 0.5 and 32 to 41 % at φ = 0.9 on the same series.
TEST(LineFit, CorrelatedStandardErrorsCoverTheTruthUnderAutocorrelatedResiduals) {
  struct Case {
    const char* name;
    double (*regressor)(int n);
  };
  const Case regressors[] = {
      {"n", [](int n) { return static_cast<double>(n); }},
      {"sqrt(t_n)", [](int n) { return std::sqrt(1000.0 * std::pow(n, 2.2)); }},
      {"ln t_n", [](int n) { return std::log(1000.0 * std::pow(n, 2.2)); }},
  };
  constexpr int kPoints = 150;
  constexpr int kSeries = 600;
  for (const double phi : {0.5, 0.9}) {
    for (const Case& c : regressors) {
      SCOPED_TRACE(std::string(c.name) + ", phi " + std::to_string(phi));
      int slopes = 0;
      int intercepts = 0;
      for (int series = 0; series < kSeries; ++series) {
        std::vector<double> x;
        std::vector<double> y;
        SeededLine(kPoints, phi, static_cast<std::uint32_t>(20261224 + series), c.regressor, x, y);
        const LineFit fit = FitLine(x, y);
        slopes += std::fabs(fit.slope - kSeriesSlope) <= 1.96 * fit.slopeCorrelatedSe;
        intercepts += std::fabs(fit.intercept - kSeriesIntercept) <= 1.96 * fit.interceptCorrelatedSe;
      }
      EXPECT_GE(slopes, 0.90 * kSeries);
      EXPECT_LE(slopes, 0.98 * kSeries);
      EXPECT_GE(intercepts, 0.90 * kSeries);
      EXPECT_LE(intercepts, 0.98 * kSeries);
    }
  }
}

// The band counts the runs have, 10 to 40, over 500 seeded series a case: the
// 95 % interval ± 1.96 correlated standard errors of the slope covers the
// truth in 90 to 98 % of them, but at φ = 0.9 and 10 points, which the
// residuals of so few points cannot tell from a weaker correlation: there it
// covers 86 %, against 77 % before the small-sample correction.
TEST(LineFit, CorrelatedStandardErrorsCoverTheTruthOverTheBandCountsOfRuns) {
  constexpr int kSeries = 500;
  for (const int points : {10, 15, 20, 40}) {
    for (const double phi : {0.0, 0.5, 0.9}) {
      SCOPED_TRACE(std::to_string(points) + " points, phi " + std::to_string(phi));
      int covered = 0;
      for (int series = 0; series < kSeries; ++series) {
        std::vector<double> x;
        std::vector<double> y;
        SeededLine(
            points, phi, static_cast<std::uint32_t>(20270103 + series), [](int n) { return static_cast<double>(n); }, x,
            y);
        const LineFit fit = FitLine(x, y);
        covered += std::fabs(fit.slope - kSeriesSlope) <= 1.96 * fit.slopeCorrelatedSe;
      }
      const double lowest = points == 10 && phi == 0.9 ? 0.84 : 0.90;
      EXPECT_GE(covered, lowest * kSeries);
      EXPECT_LE(covered, 0.98 * kSeries);
    }
  }
}

// Every interval the laws report, over the band counts of runs: the slope
// and the intercept of the lines against n (d, 1+p and x_0), sqrt(t_n) (A,
// x0) and ln t_n (k), 1000 seeded series a case (bench/law_coverage prints
// the table). ± 1.96 correlated standard errors covers the truth in 90 to
// 98 % of them, but at φ = 0.9 and 10 points, where it covers 84.8-91.5 %:
// residuals of so few points cannot tell a strong correlation from none, and
// widening the errors enough for those would cover nearly every series at
// φ = 0. With the slope's small-sample factor for the intercepts too, those
// of 15 points covered 88-89 % at φ = 0.9 and those of 10 points 83 %.
TEST(LineFit, EveryIntervalOfTheLawsCoversTheTruthOverTheBandCountsOfRuns) {
  struct Regressor {
    const char* name;
    double (*at)(int n);
  };
  const Regressor regressors[] = {
      {"n", [](int n) { return static_cast<double>(n); }},
      {"sqrt(t_n)", [](int n) { return std::sqrt(1000.0 * std::pow(n, 2.2)); }},
      {"ln t_n", [](int n) { return std::log(1000.0 * std::pow(n, 2.2)); }},
  };
  constexpr int kSeries = 1000;
  for (int which = 0; which < 3; ++which) {
    for (const int points : {10, 15, 20, 40}) {
      for (const double phi : {0.0, 0.5, 0.9}) {
        SCOPED_TRACE(std::string(regressors[which].name) + ", " + std::to_string(points) + " points, phi " +
                     std::to_string(phi));
        int slopes = 0;
        int intercepts = 0;
        for (int series = 0; series < kSeries; ++series) {
          std::vector<double> x;
          std::vector<double> y;
          SeededLine(points, phi, static_cast<std::uint32_t>(20270103 + series + 100000 * which), regressors[which].at,
                     x, y);
          const LineFit fit = FitLine(x, y);
          slopes += std::fabs(fit.slope - kSeriesSlope) <= 1.96 * fit.slopeCorrelatedSe;
          intercepts += std::fabs(fit.intercept - kSeriesIntercept) <= 1.96 * fit.interceptCorrelatedSe;
        }
        const double lowest = phi == 0.9 && points == 10 ? 0.84 : 0.90;
        EXPECT_GE(slopes, lowest * kSeries);
        EXPECT_LE(slopes, 0.98 * kSeries);
        EXPECT_GE(intercepts, lowest * kSeries);
        EXPECT_LE(intercepts, 0.98 * kSeries);
      }
    }
  }
}

// Bands that truly follow x = A sqrt(t), 1+p = 1.08 from 5 mm, their
// positions off by AR(1) noise of 0.5 % (in ln x): over 500 seeded series of
// 10 to 40 bands, at φ = 0, 0.5 and 0.9, at most 10 % are called "does not
// hold" (a window's k was tested against the full fit's error, and 23 to
// 35 % of series of 10 bands failed).
TEST(Laws, ATrueSquareRootLawHoldsInNineOfTenSeries) {
  constexpr int kSeries = 500;
  for (const int points : {10, 15, 20, 40}) {
    for (const double phi : {0.0, 0.5, 0.9}) {
      SCOPED_TRACE(std::to_string(points) + " bands, phi " + std::to_string(phi));
      int rejected = 0;
      for (int series = 0; series < kSeries; ++series) {
        const BandPattern pattern = SquareRootLawBands(points, phi, static_cast<std::uint32_t>(20270104 + series));
        const Laws laws = FindMeasuredLaws(pattern);
        ASSERT_TRUE(laws.time);
        rejected += !laws.time->holds;
      }
      EXPECT_LE(rejected, 0.10 * kSeries);
    }
  }
}

// Residuals that are no series at all: an exact line has no error, and
// uncorrelated ones keep about the plain standard error.
TEST(LineFit, CorrelatedStandardErrorsOfAnExactLineAndOfIndependentResiduals) {
  const LineFit exact = FitLine({1.0, 2.0, 3.0, 4.0}, {1.5, 3.5, 5.5, 7.5});
  EXPECT_EQ(exact.slopeCorrelatedSe, 0.0);
  EXPECT_EQ(exact.interceptCorrelatedSe, 0.0);
  // Residuals of alternating sign, -0.1, +0.1, ...: φ is negative, taken as 0
  // and then raised by 0.3 of its standard error, sqrt(1/n).
  std::vector<double> x;
  std::vector<double> y;
  for (int n = 1; n <= 40; ++n) {
    x.push_back(n);
    y.push_back(2.0 * n + (n % 2 == 0 ? 0.1 : -0.1));
  }
  const LineFit alternating = FitLine(x, y);
  EXPECT_LT(alternating.residualCorrelation, -0.9);
  EXPECT_NEAR(alternating.correlation, 0.3 * std::sqrt(1.0 / 40.0), 1e-12);
  EXPECT_GT(alternating.slopeCorrelatedSe, alternating.slopeSe);
  EXPECT_LT(alternating.slopeCorrelatedSe, 1.5 * alternating.slopeSe);
}

// x_(n+1) = 2 x_n exactly on the grid, each band where x = A sqrt(t) puts it.
TEST(Laws, ExactGeometricBandsGiveTheirRatioWithoutError) {
  const Laws laws = FindLaws(Pattern({10, 20, 40, 80, 160, 320, 640, 1280}, 3.5e-5));
  ASSERT_TRUE(laws.Tested());
  const SpacingLaw& spacing = *laws.spacing;
  EXPECT_EQ(spacing.pattern, Spacing::Geometric);
  EXPECT_NEAR(spacing.geometric.value, 2.0, 1e-12);
  EXPECT_NEAR(spacing.geometric.se, 0.0, 1e-12);
  EXPECT_NEAR(spacing.geometric.r2, 1.0, 1e-12);
  EXPECT_NEAR(spacing.geometric.misfit, 0.0, 1e-15);
  EXPECT_EQ(spacing.lastRatios, 7);
  EXPECT_NEAR(spacing.lastRatioMean, 2.0, 1e-12);
  EXPECT_NEAR(spacing.lastRatioSd, 0.0, 1e-12);
  ASSERT_TRUE(laws.time);
  EXPECT_TRUE(laws.time->holds);
  EXPECT_NEAR(laws.time->constant, 3.5e-5, 1e-17);
  EXPECT_NEAR(laws.time->offset, 0.0, 1e-12);
  EXPECT_NEAR(laws.time->exponent, 0.5, 1e-12);
  EXPECT_NEAR(laws.time->exponentSe, 0.0, 1e-12);
  EXPECT_STREQ(TimeLawVerdict(laws), "holds");
}

// Equal steps of 20 cells with x proportional to t, as bands that a falling
// threshold makes.
TEST(Laws, ExactEqualBandsGiveTheirSpacingWithoutErrorAndFailTheTimeLaw) {
  BandPattern pattern;
  for (int n = 1; n <= 10; ++n) pattern.bands.push_back({180 + 20 * n, 180 + 20 * n, 1, 5000.0 * n});
  const Laws laws = FindLaws(pattern);
  ASSERT_TRUE(laws.spacing && laws.time);
  EXPECT_EQ(laws.spacing->pattern, Spacing::Equal);
  EXPECT_NEAR(laws.spacing->equal.value, 0.002, 1e-15);
  EXPECT_NEAR(laws.spacing->equal.se, 0.0, 1e-15);
  EXPECT_NEAR(laws.spacing->equal.misfit, 0.0, 1e-15);
  EXPECT_NEAR(laws.spacing->equal.r2, 1.0, 1e-12);
  EXPECT_FALSE(laws.time->holds);
  EXPECT_STREQ(TimeLawVerdict(laws), "does not hold");
  EXPECT_NEAR(laws.time->exponent, 1.0, 1e-12);
}

// x = A sqrt(t) + x0 exactly, with an offset of -0.3 mm: the line finds both,
// and the power fit's k lies above 1/2, by the offset, yet within the limit.
TEST(Laws, AnExactTimeLawWithAnOffsetGivesBothWithoutError) {
  const Laws laws = FindLaws(Pattern({40, 55, 72, 91, 113, 139, 168, 201, 240}, 4.2e-5, -3e-4));
  ASSERT_TRUE(laws.time);
  EXPECT_NEAR(laws.time->constant, 4.2e-5, 1e-16);
  EXPECT_NEAR(laws.time->constantSe, 0.0, 1e-16);
  EXPECT_NEAR(laws.time->offset, -3e-4, 1e-15);
  EXPECT_NEAR(laws.time->offsetSe, 0.0, 1e-15);
  EXPECT_NEAR(laws.time->r2, 1.0, 1e-12);
  EXPECT_GT(laws.time->exponent, 0.51);
  EXPECT_TRUE(laws.time->holds);
}

// The standard errors against noise of a known size, σ² = 1/2 cell². An
// estimated standard error is σ̂/σ times the true one, and with N - 2 degrees
// of freedom σ̂/σ scatters by about 1/sqrt(2(N - 2)): 5 % for the 200 equal
// bands and 7 % for the 110 geometric ones. 25 % is over three and a half
// times that, so a correct fit passes with any seed while an error that is
// off by a factor (the wrong degrees of freedom over few points, a missing
// square root, the wrong sum of squares) fails; the estimate itself must lie
// within four of its standard errors of the truth.
TEST(Laws, StandardErrorsMatchNoiseOfAKnownSize) {
  CellJitter jitter;
  {
    SCOPED_TRACE("equal spacing of 7 cells and the time law");
    BandPattern pattern;
    std::vector<double> n;
    std::vector<double> roots;
    for (int k = 1; k <= 200; ++k) {
      const double x = PositionOf(kGelStart + 7 * k);
      const double t = ((x + 2e-4) / 4e-5) * ((x + 2e-4) / 4e-5);  // x = A sqrt(t) + x0, x0 = -0.2 mm
      const int cell = kGelStart + 7 * k + jitter.Next();
      pattern.bands.push_back({cell, cell, 1, t});
      n.push_back(k);
      roots.push_back(std::sqrt(t));
    }
    const Laws laws = FindLaws(pattern);
    ASSERT_TRUE(laws.spacing && laws.time);
    EXPECT_EQ(laws.spacing->pattern, Spacing::Equal);
    const double spacingSe = CellJitter::kSigma / std::sqrt(SumOfSquares(n));
    EXPECT_NEAR(laws.spacing->equal.se / spacingSe, 1.0, 0.25);
    EXPECT_NEAR(laws.spacing->equal.value, 7 * kCell, 4.0 * spacingSe);
    EXPECT_NEAR(laws.spacing->equal.misfit / CellJitter::kSigma, 1.0, 0.25);

    const double constantSe = CellJitter::kSigma / std::sqrt(SumOfSquares(roots));
    double meanRoot = 0.0;
    for (const double r : roots) meanRoot += r / static_cast<double>(roots.size());
    const double offsetSe = constantSe * std::sqrt(SumOfSquares(roots) / 200.0 + meanRoot * meanRoot);
    EXPECT_NEAR(laws.time->constantSe / constantSe, 1.0, 0.25);
    EXPECT_NEAR(laws.time->constant, 4e-5, 4.0 * constantSe);
    EXPECT_NEAR(laws.time->offsetSe / offsetSe, 1.0, 0.25);
    EXPECT_NEAR(laws.time->offset, -2e-4, 4.0 * offsetSe);
  }
  {
    // Rounded to whole cells, the bands carry the rounding too: uniform over
    // a cell, 1/12 cell² more.
    SCOPED_TRACE("geometric spacing, 1+p = 1.01 from 500 cells");
    BandPattern pattern;
    std::vector<double> n;
    double inverseSquares = 0.0;
    for (int k = 1; k <= 110; ++k) {
      const double cells = 500.0 * std::pow(1.01, k);
      const int cell = kGelStart + static_cast<int>(std::lround(cells)) + jitter.Next();
      pattern.bands.push_back({cell, cell, 1, 1000.0 * k * k});
      n.push_back(k);
      inverseSquares += 1.0 / (cells * cells * kCell * kCell);
    }
    const Laws laws = FindLaws(pattern);
    ASSERT_TRUE(laws.spacing);
    EXPECT_EQ(laws.spacing->pattern, Spacing::Geometric);
    // ln x_n carries σ / x_n; the fit pools it into its mean square.
    const double sigma2 = CellJitter::kSigma * CellJitter::kSigma + kCell * kCell / 12.0;
    const double slopeSe = std::sqrt(sigma2 * inverseSquares / 110.0 / SumOfSquares(n));
    EXPECT_NEAR(laws.spacing->geometric.se / (1.01 * slopeSe), 1.0, 0.25);
    EXPECT_NEAR(laws.spacing->geometric.value, 1.01, 4.0 * 1.01 * slopeSe);
  }
}

// Which spacing pattern a series of bands has, the misfits measured in
// metres against the mean spacing.
TEST(Laws, ThePatternTable) {
  struct Case {
    const char* name;
    std::vector<int> offsets;  // cells from the surface
    const char* pattern;
    int transitionBand;  // for a transition
    Spacing before;
  };
  const Case cases[] = {
      {"geometric, 1+p = 1.25 on the grid",
       {40, 50, 62, 78, 98, 122, 153, 191, 238, 298},
       "geometric",
       0,
       Spacing::Equal},
      // x_1 far below the line relative to itself, not in metres: equal.
      {"equal steps of 20 cells but the first", {3, 20, 40, 60, 80, 100, 120, 140, 160}, "equal", 0, Spacing::Equal},
      {"equal steps of 20 cells", {220, 240, 260, 280, 300, 320, 340, 360}, "equal", 0, Spacing::Equal},
      // A line fits within half a spacing, but the spacing falls from 40 cells to 11.
      {"shrinking spacing", {100, 140, 172, 198, 219, 236, 250, 261}, "revert", 0, Spacing::Equal},
      {"equal, then geometric from band 7",
       {100, 110, 120, 130, 140, 150, 195, 254, 330, 429, 558},
       "transition",
       7,
       Spacing::Equal},
      {"geometric, then equal from band 5",
       {40, 52, 68, 88, 114, 148, 182, 216, 250, 284, 318, 352},
       "transition",
       5,
       Spacing::Geometric},
      // Too few for two parts of four bands each.
      {"neither", {10, 12, 40, 44, 120, 125}, "irregular", 0, Spacing::Equal},
      {"three bands", {10, 20, 40}, "too few bands", 0, Spacing::Equal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Laws laws = FindLaws(Pattern(c.offsets));
    EXPECT_STREQ(SpacingVerdict(laws), c.pattern);
    if (!laws.spacing) continue;
    if (c.transitionBand == 0) {
      EXPECT_FALSE(laws.spacing->after);
      continue;
    }
    ASSERT_TRUE(laws.spacing->before && laws.spacing->after);
    EXPECT_EQ(laws.spacing->after->first, c.transitionBand);
    EXPECT_EQ(laws.spacing->before->last, c.transitionBand - 1);
    EXPECT_EQ(laws.spacing->before->law, c.before);
    EXPECT_NE(laws.spacing->after->law, c.before);
    EXPECT_DOUBLE_EQ(laws.spacing->transitionPosition, PositionOf(kGelStart + c.offsets[c.transitionBand - 1]));
  }
}

TEST(Laws, TheInitialZoneAndTheAlternationAtTheFrontAreLeftOut) {
  // Single cells two cells apart beyond a zone that ends at cell 190, then 1+p = 1.5.
  BandPattern pattern = Pattern({12, 14, 16, 30, 45, 68, 101, 152});
  pattern.zone = Band{170, 190, 21, 10.0};
  const Laws laws = FindLaws(pattern);
  EXPECT_EQ(laws.bands, 8);
  EXPECT_EQ(laws.used, 5);
  EXPECT_EQ(laws.fit.first, 3u);
  ASSERT_TRUE(laws.spacing && laws.time);
  EXPECT_EQ(laws.spacing->pattern, Spacing::Geometric);
  EXPECT_NEAR(laws.spacing->geometric.value, 1.5, 0.005);
  EXPECT_EQ(laws.spacing->geometric.first, 4) << "bands keep their numbers";
  EXPECT_TRUE(laws.time->holds);

  const Laws all = FindLaws(pattern, 0.0);
  EXPECT_EQ(all.used, 8);
  ASSERT_TRUE(all.spacing);
  EXPECT_EQ(all.spacing->geometric.first, 1);
  EXPECT_GT(std::fabs(all.spacing->geometric.value - 1.5), 0.02) << "the alternation spoils the ratio";
}

TEST(CombinedUncertainty, AddsTheLargestShiftOfAWindowToTheStandardError) {
  struct Case {
    double se;
    double value;
    std::vector<double> windows;
    double expected;
  };
  const Case cases[] = {
      {0.3, 1.0, {}, 0.3},         {0.3, 1.0, {1.0, 1.0}, 0.3}, {0.3, 1.0, {1.4, 0.9}, 0.5},
      {0.3, 1.0, {0.9, 0.6}, 0.5}, {0.0, 2.0, {2.5, 1.8}, 0.5},
  };
  for (const Case& c : cases) EXPECT_NEAR(CombinedUncertainty(c.se, c.value, c.windows), c.expected, 1e-15);
}

// Each window is the law refitted over its bands, as --fit-from would choose
// them, and the uncertainty all told takes in how far each moves the figure.
TEST(Laws, WindowsRefitTheLawFromLaterBands) {
  // 1+p falls from about 1.12 to 1.06, as a pattern on its way to its law.
  BandPattern pattern;
  double x = 40.0;
  for (int n = 0; n < 24; ++n) {
    pattern.bands.push_back(BandAt(static_cast<int>(std::lround(x)), 1, 4e-5));
    x *= 1.12 - 0.0015 * n;
  }
  const Laws laws = FindLaws(pattern, 0.0);
  ASSERT_TRUE(laws.spacing && laws.time);
  ASSERT_EQ(laws.spacing->pattern, Spacing::Geometric);
  const SpacingFit& fit = laws.spacing->geometric;
  // From a quarter (band 7), the half (band 13) and 10 mm on.
  ASSERT_EQ(fit.windows.size(), 3u);
  EXPECT_EQ(fit.windows[0].first, 7);
  EXPECT_EQ(fit.windows[1].first, 13);
  EXPECT_GE(fit.windows[2].from, Laws::kWindowFrom);
  EXPECT_LT(pattern.bands[fit.windows[2].first - 2].Centre(), Laws::kWindowFrom);
  double shift = 0.0;
  for (const WindowFit& w : fit.windows) {
    SCOPED_TRACE(w.first);
    const Laws refitted = FindLaws(pattern, w.from);
    ASSERT_TRUE(refitted.spacing);
    EXPECT_EQ(w.bands, refitted.used);
    EXPECT_DOUBLE_EQ(w.value, refitted.spacing->geometric.value);
    EXPECT_DOUBLE_EQ(w.se, refitted.spacing->geometric.correlatedSe);
    ASSERT_TRUE(refitted.time);
    EXPECT_DOUBLE_EQ(laws.time->windows[&w - fit.windows.data()].exponent, refitted.time->exponent);
    EXPECT_LT(w.value, fit.value) << "the later the bands, the smaller the ratio";
    shift = std::max(shift, fit.value - w.value);
  }
  EXPECT_GT(fit.correlatedSe, fit.se);
  EXPECT_GT(shift, 4.0 * fit.se) << "the standard error alone would not cover the windows";
  EXPECT_DOUBLE_EQ(fit.uncertainty, std::sqrt(fit.correlatedSe * fit.correlatedSe + shift * shift));
  EXPECT_EQ(laws.spacing->Applying(), &fit);

  // An exact law moves with no window.
  const Laws exact = FindLaws(Pattern({10, 20, 40, 80, 160, 320, 640, 1280}, 3.5e-5));
  ASSERT_TRUE(exact.spacing && exact.time);
  EXPECT_EQ(exact.spacing->geometric.windows.size(), 2u) << "from band 3 and band 5; none from 10 mm beyond them";
  EXPECT_NEAR(exact.spacing->geometric.uncertainty, 0.0, 1e-12);
  EXPECT_NEAR(exact.time->constantUncertainty, 0.0, 1e-17);
  EXPECT_NEAR(exact.time->exponentUncertainty, 0.0, 1e-12);
}

// k is 1/2 within twice its uncertainty all told, with no allowance beyond
// it: bands exactly on x ~ t^0.59 fit x = A sqrt(t) + x0 with R² above 0.99
// and a k known to 1e-12, 0.09 from 1/2, which an allowance of 0.1 let pass.
TEST(Laws, TheTimeLawHoldsOnlyWhereKIsHalfWithinItsUncertainty) {
  BandPattern pattern;
  for (const int offset : {30, 36, 43, 52, 62, 75, 90, 108, 130, 156}) {
    const double x = PositionOf(kGelStart + offset);
    pattern.bands.push_back({kGelStart + offset, kGelStart + offset, 1, std::pow(x / 2e-4, 1.0 / 0.59)});
  }
  const Laws laws = FindLaws(pattern);
  ASSERT_TRUE(laws.time);
  EXPECT_GE(laws.time->r2, Laws::kMinTimeR2);
  EXPECT_NEAR(laws.time->exponent, 0.59, 1e-12);
  EXPECT_LT(laws.time->exponentUncertainty, 1e-9);
  EXPECT_FALSE(laws.time->holds);
}

// Either side of twice the uncertainty: bands on x ~ t^k with their onsets
// alternately 5 % early and late fit k a little below the k they were made
// with, 1.5 to 2 and 2 to 3 of its uncertainty from 1/2 (R² 0.997 both).
TEST(Laws, TheTimeLawHoldsUpToTwiceTheUncertaintyOfK) {
  const struct {
    double k;
    double lowest;  // |k - 1/2| over the uncertainty the fit gives
    double highest;
    bool holds;
  } cases[] = {{0.525, 1.5, 2.0, true}, {0.535, 2.0, 3.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    BandPattern pattern;
    int n = 0;
    for (const int offset : {30, 36, 43, 52, 62, 75, 90, 108, 130, 156}) {
      const double x = PositionOf(kGelStart + offset);
      const double wobble = (n++ % 2 == 0) ? 0.95 : 1.05;
      pattern.bands.push_back({kGelStart + offset, kGelStart + offset, 1, std::pow(x / 2e-4, 1.0 / c.k) * wobble});
    }
    const Laws laws = FindLaws(pattern);
    ASSERT_TRUE(laws.time);
    EXPECT_GE(laws.time->r2, Laws::kMinTimeR2);
    const double distance = std::fabs(laws.time->exponent - 0.5) / laws.time->exponentUncertainty;
    EXPECT_GT(distance, c.lowest);
    EXPECT_LT(distance, c.highest);
    EXPECT_EQ(laws.time->holds, c.holds);
  }
}

// The equal part of a transition must not drift, as equal spacing over all
// bands must not: a classic run at InConc 0.024 whose gaps grow from 3 to 6
// cells over bands 1 to 9 was a transition from that "equal" part to
// geometric bands at band 10.
TEST(Laws, TheEqualPartOfATransitionDoesNotDrift) {
  BandPattern pattern;
  const int cells[] = {195, 198, 203, 207, 211, 217, 222, 228, 235, 243, 251,
                       260, 270, 281, 293, 306, 320, 335, 352, 371, 393, 420};
  for (const int cell : cells) pattern.bands.push_back({cell, cell, 1, 1e4 * (cell - 180)});
  const Laws laws = FindLaws(pattern, 0.0);
  ASSERT_TRUE(laws.spacing);
  const SpacingLaw& spacing = *laws.spacing;
  EXPECT_STRNE(SpacingVerdict(laws), "equal");
  if (!spacing.before) return;
  EXPECT_NE(spacing.after->first, 10);
  // Whichever part is equal: the line of its gaps against n changes them by
  // at most a quarter of its mean spacing, or by no more than twice its
  // standard error.
  const SpacingFit& equal = spacing.before->law == Spacing::Equal ? *spacing.before : *spacing.after;
  std::vector<double> n;
  std::vector<double> gaps;
  for (int band = equal.first + 1; band <= equal.last; ++band) {
    n.push_back(band);
    gaps.push_back(pattern.bands[band - 1].Centre() - pattern.bands[band - 2].Centre());
  }
  const LineFit trend = FitLine(n, gaps);
  const double mean = (pattern.bands[equal.last - 1].Centre() - pattern.bands[equal.first - 1].Centre()) /
                      static_cast<double>(equal.last - equal.first);
  EXPECT_TRUE(std::fabs(trend.slope) <= 2.0 * trend.slopeSe ||
              std::fabs(trend.slope) * static_cast<double>(equal.last - equal.first - 1) <= Laws::kMaxDrift * mean)
      << "bands " << equal.first << " to " << equal.last;
}

TEST(Laws, FewerThanFourBandsInTheFitsAreNotTested) {
  const Laws laws = FindLaws(Pattern({10, 20, 40, 80, 160}), 3e-3);
  EXPECT_EQ(laws.bands, 5);
  EXPECT_EQ(laws.used, 3);
  EXPECT_FALSE(laws.Tested());
  EXPECT_FALSE(laws.time);
  EXPECT_FALSE(laws.width);
  EXPECT_STREQ(TimeLawVerdict(laws), "not tested");
  EXPECT_STREQ(SpacingVerdict(laws), "too few bands");
}

TEST(Laws, ABandAtTimeZeroLeavesTheTimeLawUntested) {
  BandPattern pattern = Pattern({10, 20, 40, 80});
  pattern.bands[0].onset = 0.0;
  const Laws laws = FindLaws(pattern);
  ASSERT_TRUE(laws.Tested());
  EXPECT_FALSE(laws.time);
  EXPECT_STREQ(laws.timeNotTested, "a band formed at time 0");
  EXPECT_EQ(laws.spacing->pattern, Spacing::Geometric);
}

// The boundary: a band of the first step's end, the earliest time after 0,
// and one at -0, as a log edited by hand may hold it.
TEST(Laws, OnlyABandAtTimeZeroLeavesTheTimeLawUntested) {
  const struct {
    double onset;  // of band 1
    bool tested;
  } cases[] = {{2.5, true}, {std::numeric_limits<double>::denorm_min(), true}, {0.0, false}, {-0.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.onset);
    BandPattern pattern = Pattern({10, 20, 40, 80});
    pattern.bands[0].onset = c.onset;
    const Laws laws = FindLaws(pattern);
    EXPECT_EQ(static_cast<bool>(laws.time), c.tested);
    EXPECT_EQ(std::string(laws.timeNotTested) == "a band formed at time 0", !c.tested);
  }
}

// Bands that all formed in one step give the fits no slope to find.
TEST(Laws, BandsAllFormedAtOneTimeLeaveTheTimeLawUntested) {
  BandPattern pattern = Pattern({10, 20, 40, 80});
  for (Band& band : pattern.bands) band.onset = 600.0;
  const Laws laws = FindLaws(pattern);
  EXPECT_TRUE(laws.Tested());
  EXPECT_FALSE(laws.time);
  EXPECT_STREQ(laws.timeNotTested, "every band formed at the same time");
}

// Widths of 7, 9, 17 and 33 cells at centres of 70, 90, 170 and 330 cells:
// each a tenth of its distance from the surface.
TEST(Laws, WidthLawOverTheBandsWiderThanOneCell) {
  BandPattern pattern;
  for (const int k : {3, 4, 8, 16}) pattern.bands.push_back(BandAt(10 * (2 * k + 1), 2 * k + 1, 4e-5));
  pattern.bands.push_back(BandAt(400, 1, 4e-5));
  const Laws laws = FindLaws(pattern);
  EXPECT_EQ(laws.wideBands, 4);
  ASSERT_TRUE(laws.width);
  EXPECT_NEAR(laws.width->exponent, 1.0, 1e-12);
  EXPECT_NEAR(laws.width->exponentSe, 0.0, 1e-12);
  EXPECT_STREQ(WidthLawVerdict(laws), "fitted");
}

TEST(Laws, WidthLawNeedsFourBandsWiderThanOneCell) {
  BandPattern pattern = Pattern({10, 20, 40, 80, 160});
  pattern.bands[1] = BandAt(20, 7, 4e-5);
  pattern.bands[3] = BandAt(80, 9, 4e-5);
  const Laws laws = FindLaws(pattern);
  EXPECT_EQ(laws.wideBands, 2);
  EXPECT_FALSE(laws.width);
  EXPECT_STREQ(WidthLawVerdict(laws), "not resolved");
}

// A band of the fine grid that is two single cells at its edges, its fronts,
// spans many cells but is not resolved: the width law takes only bands of
// Laws::kResolvedCells precipitated cells.
TEST(Laws, BandsOfTwoCellsAtTheirEdgesAreNotResolved) {
  BandPattern pattern;
  for (const int k : {3, 4, 8, 16}) {
    Band band = BandAt(10 * (2 * k + 1), 2 * k + 1, 4e-5);
    band.cells = 2;
    pattern.bands.push_back(band);
  }
  const Laws laws = FindLaws(pattern);
  EXPECT_EQ(laws.wideBands, 0);
  EXPECT_FALSE(laws.width);
  EXPECT_EQ(WidthLawNotFitted(laws), "no band in the fits has 6 precipitated cells (of 0.1 mm)");
}

// Each band's final precipitate m_n = m0 x_n^0.7 (a band of one cell, as on
// the built-in grid, where no width is resolved): the law finds 0.7 exactly,
// names it in the summary and the laws' document; without the final state
// there is neither.
TEST(Laws, ThePrecipitateLawFromEachBandsFinalAmount) {
  BandPattern pattern = Pattern({20, 30, 45, 68, 101, 152});
  for (Band& band : pattern.bands) band.precipitate = 3e-7 * std::pow(band.Centre(), 0.7);
  const Laws laws = FindLaws(pattern, 0.0);
  EXPECT_EQ(laws.precipitateBands, 6);
  ASSERT_TRUE(laws.precipitate);
  EXPECT_NEAR(laws.precipitate->exponent, 0.7, 1e-12);
  EXPECT_NEAR(laws.precipitate->exponentUncertainty, 0.0, 1e-9);
  EXPECT_FALSE(laws.width) << "one-cell bands";
  EXPECT_NE(Summary(pattern, laws).find("\nprecipitate law: m_n ~ x_n^b, b = 0.700 ± 0.000 all told"),
            std::string::npos)
      << Summary(pattern, laws);
  EXPECT_EQ(nlohmann::json::parse(LawsJson(pattern, laws)).at("precipitate_law").at("exponent").get<double>(),
            laws.precipitate->exponent);

  for (Band& band : pattern.bands) band.precipitate.reset();
  const Laws fromLog = FindLaws(pattern, 0.0);
  EXPECT_FALSE(fromLog.precipitate);
  EXPECT_EQ(Summary(pattern, fromLog).find("precipitate law"), std::string::npos);
  EXPECT_TRUE(nlohmann::json::parse(LawsJson(pattern, fromLog)).at("precipitate_law").is_null());
}

// The built-in column refined R times: R·1800 cells of 0.1/R mm.
ColumnGrid Refined(int refine) {
  RunParameters run;
  run.refine = refine;
  return GridOf(run);
}

// Bands of known width law on a grid: centres x_n = 2 mm · 1.08^n and widths
// w_n = w0 x_n^alpha, w0 such that band 0 is `cells0` cells wide, each
// rounded to whole cells and placed as near its centre as they allow,
// formed when the time law x = 4e-5 sqrt(t) puts them there.
BandPattern WidthLawBands(const ColumnGrid& grid, int count, double alpha, double cells0) {
  BandPattern pattern;
  pattern.grid = grid;
  const double h = grid.cellWidth;
  const double w0 = cells0 * h / std::pow(2e-3, alpha);
  for (int n = 0; n < count; ++n) {
    const double x = 2e-3 * std::pow(1.08, n);
    const int cells = std::max(1, static_cast<int>(std::lround(w0 * std::pow(x, alpha) / h)));
    const int first = grid.gelStart + static_cast<int>(std::lround(x / h - 0.5 * (cells - 1)));
    pattern.bands.push_back({first, first + cells - 1, cells, (x / 4e-5) * (x / 4e-5), grid});
  }
  return pattern;
}

// On a grid eight times finer, 41 bands from 4 to 35 cells wide of alpha
// 0.7: the fit finds it within its uncertainty, which takes in the half
// cell that each width is rounded to, and stays a fraction of alpha.
TEST(WidthLaw, FindsAKnownExponentOnAFineGridWithinItsUncertainty) {
  const BandPattern pattern = WidthLawBands(Refined(8), 41, 0.7, 6.0);
  const Laws laws = FindLaws(pattern);
  EXPECT_EQ(laws.used, 41);
  EXPECT_EQ(laws.wideBands, 41);
  ASSERT_TRUE(laws.width);
  const WidthLaw& law = *laws.width;
  EXPECT_STREQ(WidthLawVerdict(laws), "fitted");
  EXPECT_EQ(WidthLawNotFitted(laws), "");
  EXPECT_NEAR(law.exponent, 0.7, law.exponentUncertainty);
  EXPECT_NEAR(law.exponent, 0.7, 0.02);
  EXPECT_GT(law.resolution, 0.0);
  EXPECT_GE(law.exponentUncertainty, law.exponentCorrelatedSe);
  EXPECT_GE(law.exponentUncertainty, law.resolution);
  EXPECT_LT(law.exponentUncertainty, 0.1);
  EXPECT_GT(law.r2, 0.99);
  // The first quarter, the half and those from 10 mm on.
  ASSERT_EQ(law.windows.size(), 3u);
  EXPECT_EQ(law.windows[0].first, 11);
  EXPECT_EQ(law.windows[1].first, 21);
  for (const WindowFit& w : law.windows) EXPECT_NEAR(w.value, 0.7, law.exponentUncertainty) << w.first;

  const std::string summary = Summary(pattern, laws);
  EXPECT_NE(summary.find("width law: w_n ~ x_n^a, a = 0.70"), std::string::npos) << summary;
  EXPECT_NE(summary.find("over the 41 bands of 6 precipitated cells or more (of 0.0125 mm)\n"), std::string::npos)
      << summary;
  const nlohmann::json width = nlohmann::json::parse(LawsJson(pattern, laws)).at("width_law");
  EXPECT_EQ(width.at("verdict"), "fitted");
  EXPECT_TRUE(width.at("not_fitted").is_null());
  EXPECT_EQ(width.at("widths"), "extent of the onsets");
  EXPECT_EQ(width.at("wide_bands"), 41);
  EXPECT_EQ(width.at("exponent").get<double>(), law.exponent);
  EXPECT_EQ(width.at("exponent_uncertainty").get<double>(), law.exponentUncertainty);
  EXPECT_EQ(width.at("exponent_resolution").get<double>(), law.resolution);
  EXPECT_EQ(width.at("windows").size(), 3u);
}

// The same law over a tenth of the range, from 6 to 11 cells wide: what
// whole cells leave of it is a wide uncertainty, not a sharp wrong figure.
TEST(WidthLaw, ANarrowRangeOfWholeCellsGivesAWideUncertainty) {
  const Laws laws = FindLaws(WidthLawBands(Refined(8), 12, 0.7, 6.0));
  ASSERT_TRUE(laws.width);
  EXPECT_NEAR(laws.width->exponent, 0.7, laws.width->exponentUncertainty);
  EXPECT_GT(laws.width->exponentUncertainty, 0.1);
}

// Bands all six cells wide fit alpha = 0 with no scatter at all: the half
// cell of each width keeps that from passing for an exact figure.
TEST(WidthLaw, BandsOfOneWidthInWholeCellsAreNoExactFigure) {
  const ColumnGrid grid = Refined(4);
  BandPattern pattern;
  pattern.grid = grid;
  for (const int offset : {100, 140, 190, 250, 330}) {
    pattern.bands.push_back({grid.gelStart + offset, grid.gelStart + offset + 5, 6, 100.0 * offset, grid});
  }
  const Laws laws = FindLaws(pattern);
  ASSERT_TRUE(laws.width);
  EXPECT_EQ(laws.width->exponent, 0.0);
  EXPECT_NEAR(laws.width->exponentSe, 0.0, 1e-12);
  EXPECT_GT(laws.width->resolution, 0.1);
  EXPECT_GE(laws.width->exponentUncertainty, laws.width->resolution);
}

// Bands one cell wide, on the built-in grid as on a fine one, have no width
// the grid shows: the law is not resolved, and the reason names the cell.
TEST(WidthLaw, BandsOfOneCellAreNotResolved) {
  const struct {
    const char* name;
    int refine;
    const char* reason;
  } cases[] = {{"built-in", 1, "no band in the fits has 6 precipitated cells (of 0.1 mm)"},
               {"R=8", 8, "no band in the fits has 6 precipitated cells (of 0.0125 mm)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BandPattern pattern = WidthLawBands(Refined(c.refine), 20, 0.0, 1.0);
    const Laws laws = FindLaws(pattern, 0.0);
    ASSERT_TRUE(laws.Tested());
    EXPECT_EQ(laws.wideBands, 0);
    EXPECT_FALSE(laws.width);
    EXPECT_STREQ(WidthLawVerdict(laws), "not resolved");
    EXPECT_EQ(WidthLawNotFitted(laws), c.reason);
    EXPECT_NE(Summary(pattern, laws).find(std::string("width law: not resolved, ") + c.reason + "\n"),
              std::string::npos);
    const nlohmann::json width = nlohmann::json::parse(LawsJson(pattern, laws)).at("width_law");
    EXPECT_EQ(width.at("not_fitted"), c.reason);
    for (const char* key : {"exponent", "exponent_se", "exponent_uncertainty", "windows"}) {
      EXPECT_TRUE(width.at(key).is_null()) << key;
    }
  }
}

}  // namespace
}  // namespace quorvel::analysis
