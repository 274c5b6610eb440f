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
  ASSERT_TRUE(laws.tested);
  EXPECT_EQ(laws.spacing, Spacing::Geometric);
  EXPECT_NEAR(laws.onePlusP, 2.0, 1e-12);
  EXPECT_NEAR(laws.geometricMisfit, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(laws.firstRatio, 2.0);
  EXPECT_DOUBLE_EQ(laws.lastRatio, 2.0);
  ASSERT_TRUE(laws.timeTested);
  EXPECT_TRUE(laws.timeLawHolds);
  EXPECT_NEAR(laws.timeConstant, 3.5e-5, 1e-17);
  EXPECT_NEAR(laws.timeSpread, 0.0, 1e-12);
  EXPECT_NEAR(laws.timeExponent, 0.5, 1e-12);
}

TEST(Laws, TheInitialZoneIsLeftOut) {
  BandPattern pattern = Pattern({30, 45, 68, 101, 152});  // 1+p = 1.5 to the grid's precision
  pattern.zone = Band{170, 190, 21, 10.0};
  const Laws laws = FindLaws(pattern);
  EXPECT_EQ(laws.bands, 5);
  EXPECT_EQ(laws.spacing, Spacing::Geometric);
  EXPECT_NEAR(laws.onePlusP, 1.5, 0.005);
  EXPECT_TRUE(laws.timeLawHolds);
}

// Equal spacing with x proportional to t, as bands that a falling threshold makes.
TEST(Laws, EquallySpacedBandsGiveTheirSpacingAndFailTheTimeLaw) {
  BandPattern pattern;
  for (int n = 1; n <= 10; ++n) pattern.bands.push_back({180 + 20 * n, 180 + 20 * n, 1, 5000.0 * n});
  const Laws laws = FindLaws(pattern);
  ASSERT_TRUE(laws.tested);
  EXPECT_EQ(laws.spacing, Spacing::Equal);
  EXPECT_NEAR(laws.meanSpacing, 0.002, 1e-15);
  EXPECT_NEAR(laws.spacingSpread, 0.0, 1e-9);
  EXPECT_NEAR(laws.equalMisfit, 0.0, 1e-12);
  EXPECT_FALSE(laws.timeLawHolds);
  EXPECT_NEAR(laws.timeExponent, 1.0, 1e-12);
}

TEST(Laws, BandsOfNeitherSpacingAreIrregular) {
  const Laws laws = FindLaws(Pattern({10, 12, 40, 44, 120, 125}));
  ASSERT_TRUE(laws.tested);
  EXPECT_EQ(laws.spacing, Spacing::Irregular);
  EXPECT_GT(laws.equalMisfit, Laws::kMaxMisfit);
  EXPECT_GT(laws.geometricMisfit, Laws::kMaxMisfit);
}

TEST(Laws, FewerThanFourBandsAreNotTested) {
  const Laws laws = FindLaws(Pattern({10, 20, 40}));
  EXPECT_EQ(laws.bands, 3);
  EXPECT_FALSE(laws.tested);
  EXPECT_FALSE(laws.timeTested);
  EXPECT_FALSE(laws.widthTested);
}

TEST(Laws, ABandAtTimeZeroLeavesTheTimeLawUntested) {
  BandPattern pattern = Pattern({10, 20, 40, 80});
  pattern.bands[0].onset = 0.0;
  const Laws laws = FindLaws(pattern);
  EXPECT_TRUE(laws.tested);
  EXPECT_FALSE(laws.timeTested);
  EXPECT_STREQ(laws.timeNotTested, "a band formed at time 0");
  EXPECT_EQ(laws.spacing, Spacing::Geometric);
}

// Bands that all formed in one step give the power fit no slope to find.
TEST(Laws, BandsAllFormedAtOneTimeLeaveTheTimeLawUntested) {
  BandPattern pattern = Pattern({10, 20, 40, 80});
  for (Band& band : pattern.bands) band.onset = 600.0;
  const Laws laws = FindLaws(pattern);
  EXPECT_TRUE(laws.tested);
  EXPECT_FALSE(laws.timeTested);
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
  ASSERT_TRUE(laws.widthTested);
  EXPECT_NEAR(laws.widthExponent, 1.0, 1e-12);
}

TEST(Laws, WidthLawNeedsFourBandsWiderThanOneCell) {
  BandPattern pattern = Pattern({10, 20, 40, 80, 160});
  pattern.bands[1] = BandAt(20, 3, 4e-5);
  pattern.bands[3] = BandAt(80, 5, 4e-5);
  const Laws laws = FindLaws(pattern);
  EXPECT_EQ(laws.wideBands, 2);
  EXPECT_FALSE(laws.widthTested);
}

}  // namespace
}  // namespace quorvel::analysis
