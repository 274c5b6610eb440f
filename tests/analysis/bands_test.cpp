#include "tools/analysis/bands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::analysis {
namespace {

std::vector<Onset> Parsed(const std::string& log) {
  const Result<std::vector<Onset>> onsets = ParseOnsets(log);
  EXPECT_TRUE(onsets) << onsets.Error();
  return onsets.Value();
}

std::vector<Onset> Reference(const char* name) {
  const Result<std::vector<Onset>> onsets = ReadOnsetLog(std::string(QUORVEL_TEST_DATA "/") + name);
  EXPECT_TRUE(onsets) << onsets.Error();
  return onsets.Value();
}

// first, last, cells, onset
void ExpectBand(const Band& band, int first, int last, int cells, double onset) {
  EXPECT_EQ(band.first, first);
  EXPECT_EQ(band.last, last);
  EXPECT_EQ(band.cells, cells);
  EXPECT_EQ(band.onset, onset);
}

TEST(BandGrouping, NeighbouringCellsFormOneBandWhateverTheOrderOfTheirLines) {
  const BandPattern pattern = GroupBands(Parsed("0.000300 10\n0.000900 15\n0.000100 20\n0.000200 5\n"));
  EXPECT_FALSE(pattern.zone);
  ASSERT_EQ(pattern.bands.size(), 2u);
  ExpectBand(pattern.bands[0], 181, 183, 3, 5.0);
  ExpectBand(pattern.bands[1], 189, 189, 1, 15.0);
  EXPECT_DOUBLE_EQ(pattern.bands[0].Centre(), 0.0002);
  EXPECT_DOUBLE_EQ(pattern.bands[0].Width(), 0.0003);
}

TEST(BandGrouping, PrecipitateAtOrBeforeTheSurfaceIsTheInitialZone) {
  struct Case {
    const char* name;
    const char* log;
    int first, last, cells;
    double onset;
    std::size_t bands;
  };
  const Case cases[] = {
      {"reservoir and surface", "-0.000200 100\n-0.000100 50\n0.000000 75\n0.000500 200\n", 178, 180, 3, 50.0, 1},
      {"the first gel cell alone", "0.000000 75\n0.000200 80\n", 180, 180, 1, 75.0, 1},
      {"reaching into the gel", "0.000100 30\n-0.000100 40\n0.000000 35\n", 179, 181, 3, 30.0, 0},
      {"a reservoir run apart from it", "-0.000300 10\n-0.000100 20\n0.000000 30\n0.000100 25\n", 177, 181, 4, 10.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BandPattern pattern = GroupBands(Parsed(c.log));
    ASSERT_TRUE(pattern.zone);
    ExpectBand(*pattern.zone, c.first, c.last, c.cells, c.onset);
    EXPECT_EQ(pattern.bands.size(), c.bands);
  }
}

TEST(BandGrouping, ABandThatStartsInTheGelIsNotTheZone) {
  const BandPattern pattern = GroupBands(Parsed("0.000100 30\n0.000200 35\n0.000500 80\n"));
  EXPECT_FALSE(pattern.zone);
  ASSERT_EQ(pattern.bands.size(), 2u);
  ExpectBand(pattern.bands[0], 181, 182, 2, 30.0);
}

TEST(BandGrouping, EquallySpacedBands) {
  const BandPattern pattern = GroupBands(Parsed("0.001000 100\n0.002000 400\n0.003000 900\n0.004000 1600\n"));
  EXPECT_FALSE(pattern.zone);
  ASSERT_EQ(pattern.bands.size(), 4u);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    ExpectBand(pattern.bands[n - 1], 180 + 10 * n, 180 + 10 * n, 1, 100.0 * n * n);
  }
}

TEST(BandGrouping, NoOnsetsNoBands) {
  const BandPattern pattern = GroupBands({});
  EXPECT_FALSE(pattern.zone);
  EXPECT_TRUE(pattern.bands.empty());
}

TEST(BandGrouping, TheClassicReferenceStartsWithACompactZone) {
  const BandPattern pattern = GroupBands(Reference("reference-classic.log"));
  ASSERT_TRUE(pattern.zone);
  ExpectBand(*pattern.zone, 178, 194, 17, 60.0);
  ASSERT_EQ(pattern.bands.size(), 37u);
  ExpectBand(pattern.bands.front(), 196, 196, 1, 2405.0);
  ExpectBand(pattern.bands.back(), 455, 455, 1, 497502.5);
}

TEST(BandGrouping, TheTimeReferenceHasSingleCellBandsOnly) {
  const BandPattern pattern = GroupBands(Reference("reference-time.log"));
  EXPECT_FALSE(pattern.zone);
  ASSERT_EQ(pattern.bands.size(), 17u);
  for (const Band& band : pattern.bands) EXPECT_EQ(band.cells, 1);
  ExpectBand(pattern.bands.front(), 184, 184, 1, 4432.5);
}

TEST(BandsCsv, HasTheZoneAsBandZeroThenTheBandsFromTheSurface) {
  const BandPattern pattern =
      GroupBands(Parsed("0.000800 300\n-0.000100 50\n0.000000 60\n0.000400 100\n0.000500 90\n"));
  EXPECT_EQ(BandsCsv(pattern),
            "band,kind,first_m,last_m,centre_m,width_m,cells,onset_s\n"
            "0,initial zone,-0.000100,0.000000,-0.000050,0.000200,2,50.0\n"
            "1,band,0.000400,0.000500,0.000450,0.000200,2,90.0\n"
            "2,band,0.000800,0.000800,0.000800,0.000100,1,300.0\n");
  EXPECT_EQ(BandsCsv({}), "band,kind,first_m,last_m,centre_m,width_m,cells,onset_s\n");
}

}  // namespace
}  // namespace quorvel::analysis
