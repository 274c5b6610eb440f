#include "tools/analysis/laws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tools/analysis/column.h"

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

// Widths of 3, 5, 9 and 17 cells at centres of 30, 50, 90 and 170 cells:
// each a tenth of its distance from the surface.
TEST(Laws, WidthLawOverTheBandsWiderThanOneCell) {
  BandPattern pattern;
  for (const int k : {1, 2, 4, 8}) pattern.bands.push_back(BandAt(10 * (2 * k + 1), 2 * k + 1, 4e-5));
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
  pattern.bands[1] = BandAt(20, 3, 4e-5);
  pattern.bands[3] = BandAt(80, 5, 4e-5);
  const Laws laws = FindLaws(pattern);
  EXPECT_EQ(laws.wideBands, 2);
  EXPECT_FALSE(laws.width);
  EXPECT_STREQ(WidthLawVerdict(laws), "not resolved");
}

}  // namespace
}  // namespace quorvel::analysis
