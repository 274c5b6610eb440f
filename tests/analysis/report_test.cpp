#include "tools/analysis/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::analysis {
namespace {

BandPattern Reference(const char* name) {
  const Result<std::vector<Onset>> onsets = ReadOnsetLog(std::string(QUORVEL_TEST_DATA "/") + name);
  EXPECT_TRUE(onsets) << onsets.Error();
  return GroupBands(onsets.Value());
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The classic model: a compact zone at the surface, then the Jablczynski law.
TEST(ReferenceLaws, ClassicBandsAreGeometricAndFollowTheTimeLaw) {
  const BandPattern pattern = Reference("reference-classic.log");
  const Laws laws = FindLaws(pattern);
  ASSERT_TRUE(laws.spacing && laws.time);
  EXPECT_EQ(laws.spacing->pattern, Spacing::Geometric);
  EXPECT_NEAR(laws.spacing->onePlusP, 1.080, 0.001);
  EXPECT_TRUE(laws.time->holds);
  EXPECT_NEAR(laws.time->exponent, 0.538, 0.001);
  EXPECT_NEAR(laws.time->constant, 3.88e-5, 0.01e-5);
  EXPECT_EQ(std::string(PatternName(laws)), "geometric");

  const std::string summary = Summary(pattern, laws);
  EXPECT_TRUE(Has(summary, "bands: 37 beyond an initial zone of 17 cells (-0.000200 to 0.001400 m, from 60.0 s)\n"))
      << summary;
  EXPECT_TRUE(Has(summary, "spacing: geometric (Jablczynski law), 1+p = 1.0803")) << summary;
  EXPECT_TRUE(Has(summary, "time law: holds, x_n/sqrt(t_n) = 3.884e-05 m/s^0.5")) << summary;
  EXPECT_TRUE(Has(summary, "width law: not resolved, every band is one cell (0.1 mm) wide")) << summary;
  EXPECT_FALSE(Has(summary, "apart")) << "equal spacing does not apply: " << summary;
}

// The falling threshold: equally spaced bands, which break the time law.
TEST(ReferenceLaws, TimeBandsAreEquallySpaced) {
  const BandPattern pattern = Reference("reference-time.log");
  const Laws laws = FindLaws(pattern);
  ASSERT_TRUE(laws.spacing && laws.time);
  EXPECT_EQ(laws.spacing->pattern, Spacing::Equal);
  EXPECT_NEAR(laws.spacing->meanSpacing, 0.00175, 1e-12);
  EXPECT_NEAR(laws.spacing->spacingSpread, 0.055, 0.001);
  EXPECT_FALSE(laws.time->holds);
  EXPECT_EQ(std::string(PatternName(laws)), "equal");

  const std::string summary = Summary(pattern, laws);
  EXPECT_TRUE(Has(summary, "bands: 17, no initial zone\n")) << summary;
  EXPECT_TRUE(Has(summary, "spacing: equal, 1.750 mm apart (spread 5.5%)\n")) << summary;
  EXPECT_TRUE(Has(summary, "time law: does not hold, power fit x_n ~ t_n^0.853")) << summary;
  EXPECT_FALSE(Has(summary, "1+p")) << "geometric spacing does not apply: " << summary;
}

TEST(Summary, SaysWhyTheLawsAreNotTested) {
  BandPattern pattern;
  pattern.zone = Band{179, 181, 3, 60.0};
  pattern.bands = {{190, 190, 1, 600.0}};
  EXPECT_EQ(Summary(pattern, FindLaws(pattern)),
            "bands: 1 beyond an initial zone of 3 cells (-0.000100 to 0.000100 m, from 60.0 s)\n"
            "laws: not tested, 1 band beyond the initial zone (at least 4 are needed)\n");
  EXPECT_EQ(std::string(PatternName(FindLaws(pattern))), "too few bands");
}

TEST(Summary, BandsOfOneTimeHaveNoExponentToPrint) {
  BandPattern pattern;
  for (const int cell : {190, 200, 210, 220}) pattern.bands.push_back({cell, cell, 1, 600.0});
  const std::string summary = Summary(pattern, FindLaws(pattern));
  EXPECT_TRUE(Has(summary, "time law: not tested, every band formed at the same time\n")) << summary;
  EXPECT_FALSE(Has(summary, "nan")) << summary;
}

TEST(Summary, NamesAnIrregularPatternWithItsMisfits) {
  BandPattern pattern;
  for (const int cell : {190, 192, 220, 224, 300, 305}) pattern.bands.push_back({cell, cell, 1, 100.0 * cell});
  const std::string summary = Summary(pattern, FindLaws(pattern));
  EXPECT_TRUE(Has(summary, "spacing: irregular, neither equal (misfit ")) << summary;
}

}  // namespace
}  // namespace quorvel::analysis
