#include "tools/analysis/laws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/analysis/column.h"

namespace quorvel::analysis {
namespace {

// A band of `cells` cells centred `offset` cells beyond the surface, formed
// when the time law x = A sqrt(t) with the given A puts it there.
Band BandAt(int offset, int cells, double constant) {
  const int first = kGelStart + offset - (cells - 1) / 2;
  const double x = PositionOf(kGelStart + offset);
  return {first, first + cells - 1, cells, (x / constant) * (x / constant)};
}

BandPattern Pattern(const std::vector<int>& offsets, double constant = 4e-5) {
  BandPattern pattern;
  for (const int offset : offsets) pattern.bands.push_back(BandAt(offset, 1, constant));
  return pattern;
}

TEST(LineFit, FindsSlopeAndIntercept) {
  const LineFit fit = FitLine({1.0, 2.0, 3.0, 4.0}, {1.5, 3.5, 5.5, 7.5});
  EXPECT_DOUBLE_EQ(fit.slope, 2.0);
  EXPECT_DOUBLE_EQ(fit.intercept, -0.5);
}

// x_(n+1) = 2 x_n exactly on the grid, each band where x = A sqrt(t) puts it.
TEST(Laws, GeometricBandsGiveTheirRatioAndTheTimeLawsConstant) {
  const Laws laws = FindLaws(Pattern({10, 20, 40, 80, 160, 320, 640, 1280}, 3.5e-5));
  ASSERT_TRUE(laws.Tested());
  const SpacingLaw& spacing = *laws.spacing;
  EXPECT_EQ(spacing.pattern, Spacing::Geometric);
  EXPECT_NEAR(spacing.onePlusP, 2.0, 1e-12);
  EXPECT_NEAR(spacing.geometricMisfit, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(spacing.firstRatio, 2.0);
  EXPECT_DOUBLE_EQ(spacing.lastRatio, 2.0);
  ASSERT_TRUE(laws.time);
  EXPECT_TRUE(laws.time->holds);
  EXPECT_NEAR(laws.time->constant, 3.5e-5, 1e-17);
  EXPECT_NEAR(laws.time->spread, 0.0, 1e-12);
  EXPECT_NEAR(laws.time->exponent, 0.5, 1e-12);
  EXPECT_STREQ(TimeLawVerdict(laws), "holds");
}

TEST(Laws, TheInitialZoneIsLeftOut) {
  BandPattern pattern = Pattern({30, 45, 68, 101, 152});  // 1+p = 1.5 to the grid's precision
  pattern.zone = Band{170, 190, 21, 10.0};
  const Laws laws = FindLaws(pattern);
  EXPECT_EQ(laws.bands, 5);
  ASSERT_TRUE(laws.spacing && laws.time);
  EXPECT_EQ(laws.spacing->pattern, Spacing::Geometric);
  EXPECT_NEAR(laws.spacing->onePlusP, 1.5, 0.005);
  EXPECT_TRUE(laws.time->holds);
}

// Equal spacing with x proportional to t, as bands that a falling threshold makes.
TEST(Laws, EquallySpacedBandsGiveTheirSpacingAndFailTheTimeLaw) {
  BandPattern pattern;
  for (int n = 1; n <= 10; ++n) pattern.bands.push_back({180 + 20 * n, 180 + 20 * n, 1, 5000.0 * n});
  const Laws laws = FindLaws(pattern);
  ASSERT_TRUE(laws.spacing && laws.time);
  EXPECT_EQ(laws.spacing->pattern, Spacing::Equal);
  EXPECT_NEAR(laws.spacing->meanSpacing, 0.002, 1e-15);
  EXPECT_NEAR(laws.spacing->spacingSpread, 0.0, 1e-9);
  EXPECT_NEAR(laws.spacing->equalMisfit, 0.0, 1e-12);
  EXPECT_FALSE(laws.time->holds);
  EXPECT_STREQ(TimeLawVerdict(laws), "does not hold");
  EXPECT_NEAR(laws.time->exponent, 1.0, 1e-12);
}

// Which spacing law is taken: the better fit, if it is good enough, and a
// geometric one only if it grows.
TEST(Laws, TheSpacingLawIsTheBetterFitWithinTheLimit) {
  struct Case {
    const char* name;
    std::vector<int> offsets;
    Spacing expected;
    bool bothWithinTheLimit;
  };
  const Case cases[] = {
      // 100 cells times 1.05^n: both fits are close, the geometric one closer.
      {"slowly growing ratios", {105, 110, 116, 122, 128, 134, 141, 148}, Spacing::Geometric, true},
      // Equal steps of 20 cells from 200: both close, the equal one exact.
      {"long equal steps", {220, 240, 260, 280, 300, 320, 340, 360}, Spacing::Equal, true},
      {"neither", {10, 12, 40, 44, 120, 125}, Spacing::Irregular, false},
      // A geometric series that shrinks, as bands listed outside in would be.
      {"shrinking ratios", {1280, 640, 320, 160, 80, 40, 20, 10}, Spacing::Irregular, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Laws laws = FindLaws(Pattern(c.offsets));
    ASSERT_TRUE(laws.spacing);
    EXPECT_EQ(laws.spacing->pattern, c.expected);
    const bool within = laws.spacing->equalMisfit <= Laws::kMaxMisfit && laws.spacing->geometricMisfit <= Laws::kMaxMisfit;
    EXPECT_EQ(within, c.bothWithinTheLimit) << laws.spacing->equalMisfit << " " << laws.spacing->geometricMisfit;
  }
}

TEST(Laws, FewerThanFourBandsAreNotTested) {
  const Laws laws = FindLaws(Pattern({10, 20, 40}));
  EXPECT_EQ(laws.bands, 3);
  EXPECT_FALSE(laws.Tested());
  EXPECT_FALSE(laws.time);
  EXPECT_FALSE(laws.width);
  EXPECT_STREQ(TimeLawVerdict(laws), "not tested");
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

// Bands that all formed in one step give the power fit no slope to find.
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
}

TEST(Laws, WidthLawNeedsFourBandsWiderThanOneCell) {
  BandPattern pattern = Pattern({10, 20, 40, 80, 160});
  pattern.bands[1] = BandAt(20, 3, 4e-5);
  pattern.bands[3] = BandAt(80, 5, 4e-5);
  const Laws laws = FindLaws(pattern);
  EXPECT_EQ(laws.wideBands, 2);
  EXPECT_FALSE(laws.width);
}

}  // namespace
}  // namespace quorvel::analysis
