#include "tools/analysis/bands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/run.h"
#include "support/scratch.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/report.h"
#include "tools/text/number_text.h"

namespace quorvel::analysis {
namespace {

// The built-in column refined R times: R·1800 cells of 0.1/R mm and a step of 2.5/R² s.
ColumnGrid Refined(int refine) {
  RunParameters run;
  run.refine = refine;
  return GridOf(run);
}

// Cells counted from the grid's gel surface, as first precipitates at the given times.
std::vector<Onset> OnsetsAt(const ColumnGrid& grid, const std::vector<std::pair<int, double>>& cells) {
  std::vector<Onset> onsets;
  for (const auto& [offset, time] : cells) {
    onsets.push_back({grid.gelStart + offset, time, static_cast<long>(onsets.size() + 1)});
  }
  return onsets;
}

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

// The precipitate of a band is the sum of p h over its cells, first to last,
// gaps included, and its centroid their mean position weighted by it; a state of another size than the grid gives none.
TEST(BandsCsv, EachBandsFinalPrecipitate) {
  BandPattern pattern;
  pattern.bands.push_back({200, 202, 3, 100.0});
  std::vector<double> p(static_cast<std::size_t>(kBuiltInGrid.cells), 0.0);
  p[200] = 0.5;
  p[201] = 0.25;
  p[202] = 1.0;
  p[203] = 8.0;  // beyond the band
  AddPrecipitate(pattern, p);
  ASSERT_TRUE(pattern.bands[0].precipitate);
  EXPECT_DOUBLE_EQ(*pattern.bands[0].precipitate, 1.75 * kBuiltInGrid.cellWidth);
  // Its centroid leans towards the cell that holds most of it.
  ASSERT_TRUE(pattern.bands[0].centroid);
  EXPECT_NEAR(*pattern.bands[0].centroid, (0.0020 * 0.5 + 0.0021 * 0.25 + 0.0022 * 1.0) / 1.75, 1e-15);
  const std::string csv = BandsCsv(pattern, ChooseFitBands(pattern));
  EXPECT_NE(csv.find(",true," + ShortestGeneralText(*pattern.bands[0].precipitate) + "\n"), std::string::npos) << csv;
  BandPattern other;
  other.bands.push_back({200, 202, 3, 100.0});
  AddPrecipitate(other, std::vector<double>(10, 1.0));
  EXPECT_FALSE(other.bands[0].precipitate);
  EXPECT_FALSE(other.bands[0].centroid);
}

TEST(BandsCsv, HasTheZoneAsBandZeroThenTheBandsFromTheSurfaceAndWhetherEachWasFitted) {
  const BandPattern pattern =
      GroupBands(Parsed("0.000800 300\n-0.000100 50\n0.000000 60\n0.000400 100\n0.000500 90\n0.001200 400\n"));
  FitBands fit;
  fit.first = 1;
  EXPECT_EQ(BandsCsv(pattern, fit),
            "band,kind,first_m,last_m,centre_m,width_m,cells,onset_s,fitted,precipitate\n"
            "0,initial zone,-0.000100,0.000000,-0.000050,0.000200,2,50.0,false,\n"
            "1,band,0.000400,0.000500,0.000450,0.000200,2,90.0,false,\n"
            "2,band,0.000800,0.000800,0.000800,0.000100,1,300.0,true,\n"
            "3,band,0.001200,0.001200,0.001200,0.000100,1,400.0,true,\n");
  EXPECT_EQ(BandsCsv({}, {}), "band,kind,first_m,last_m,centre_m,width_m,cells,onset_s,fitted,precipitate\n");
}

// The front at the scale of the grid: single cells with one empty cell
// between them (and between the first and the initial zone), and the bands
// beyond them, or at the front without them, at most five cells apart.
TEST(FitBands, TheFrontAtTheScaleOfTheGridIsLeftOut) {
  struct Case {
    const char* name;
    const char* log;
    std::size_t alternating;
    std::size_t locked;  // the bands left out
  };
  const Case cases[] = {
      {"after the zone", "0.000000 10\n0.000200 20\n0.000400 30\n0.000600 40\n0.001200 50\n0.001900 60\n", 3, 3},
      {"one cell after the zone", "0.000000 10\n0.000200 20\n0.000900 30\n0.001700 40\n", 1, 1},
      {"no zone", "0.000300 10\n0.000500 20\n0.000700 30\n0.001300 40\n0.002000 50\n", 3, 3},
      {"no zone, a lone first band", "0.000300 10\n0.000900 20\n0.001500 30\n0.002200 40\n", 0, 0},
      {"two empty cells, far from the next", "0.000000 10\n0.000300 20\n0.000900 30\n0.001600 40\n", 0, 0},
      {"nothing beyond the zone", "0.000000 10\n", 0, 0},
      // Whole-cell steps of 3, 3, 4, 4 and 5 cells, then 6: the grid's, as the alternation's.
      {"steps of a few cells after the alternation",
       "0.000000 10\n0.000200 20\n0.000400 30\n0.000700 40\n0.001000 50\n0.001400 60\n0.001800 70\n"
       "0.002300 80\n0.002900 90\n0.003600 100\n",
       2, 7},
      {"steps of a few cells without a zone",
       "0.000300 10\n0.000600 20\n0.000900 30\n0.001300 40\n0.001700 50\n0.002200 60\n0.002800 70\n", 0, 6},
      // Two-cell bands sit half a cell off, in steps of 3.5 and 4.5 cells.
      {"two-cell bands among the steps",
       "0.000000 10\n0.000200 20\n0.000500 30\n0.000600 32.5\n0.001000 40\n0.001500 50\n0.002100 60\n", 1, 4},
      {"a wide band ends them",
       "0.000000 10\n0.000200 20\n0.000400 30\n0.000600 35\n0.000700 37.5\n0.000800 37.5\n0.001000 40\n", 2, 2},
      {"a band more than five cells out ends them",
       "0.000000 10\n0.000200 20\n0.000400 30\n0.000900 40\n0.001500 50\n0.001800 60\n", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BandPattern pattern = GroupBands(Parsed(c.log));
    const FitBands fit = ChooseFitBands(pattern);
    EXPECT_EQ(fit.alternating, c.alternating);
    EXPECT_EQ(fit.gridLocked, c.locked);
    EXPECT_EQ(fit.first, c.locked);
    EXPECT_EQ(fit.Count(pattern), pattern.bands.size() - c.locked);
  }
}

// The classic 7-day run's bands 1 to 7, 1.6 to 2.8 mm, are single cells two
// cells apart, and bands 8 to 18, to 7.3 mm, are 3, 4 and 5 cells apart; the
// falling threshold's bands are all resolved.
TEST(FitBands, OfTheReferenceRuns) {
  const BandPattern classic = GroupBands(Reference("reference-classic.log"));
  const FitBands rule = ChooseFitBands(classic);
  EXPECT_EQ(rule.alternating, 7u);
  EXPECT_EQ(rule.gridLocked, 18u);
  EXPECT_EQ(rule.first, 18u);
  EXPECT_DOUBLE_EQ(classic.bands[6].Centre(), 0.0028);
  EXPECT_DOUBLE_EQ(classic.bands[7].Centre(), 0.0031);
  EXPECT_DOUBLE_EQ(classic.bands[17].Centre(), 0.0070);
  EXPECT_DOUBLE_EQ(classic.bands[18].Centre(), 0.0076);
  const FitBands time = ChooseFitBands(GroupBands(Reference("reference-time.log")));
  EXPECT_EQ(time.alternating, 0u);
  EXPECT_EQ(time.gridLocked, 0u);
  EXPECT_EQ(time.first, 0u);
}

// A position chosen by the user overrides the rule, either way.
TEST(FitBands, AChosenPositionOverridesTheRule) {
  const BandPattern classic = GroupBands(Reference("reference-classic.log"));
  struct Case {
    double from;  // m
    std::size_t first;
  };
  const Case cases[] = {{0.0, 0}, {0.00159, 0}, {0.00161, 1}, {0.005, 13}, {0.0274, 36}, {0.03, 37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const FitBands fit = ChooseFitBands(classic, c.from);
    EXPECT_EQ(fit.first, c.first);
    EXPECT_EQ(fit.alternating, 7u) << "still found, but not left out";
    EXPECT_EQ(fit.gridLocked, 18u);
    ASSERT_TRUE(fit.from);
    EXPECT_EQ(*fit.from, c.from);
  }
}

// The built-in runs' bands, their bands.csv and their laws' summary, by the
// rule and from 5 mm, are those the analysis gave before bands were parted
// by a gap rather than by contiguity.
TEST(BuiltInGrid, TheReferenceRunsGiveTheirBandsAndLawsAsEver) {
  for (const std::string run : {"classic", "time"}) {
    SCOPED_TRACE(run);
    const std::string data = std::string(QUORVEL_TEST_DATA "/reference-") + run;
    const BandPattern pattern = GroupBands(Reference(("reference-" + run + ".log").c_str()), kBuiltInGrid);
    const Laws laws = FindLaws(pattern);
    EXPECT_EQ(BandsCsv(pattern, laws.fit), test::ReadFile(data + ".bands.csv"));
    EXPECT_EQ(Summary(pattern, laws), test::ReadFile(data + ".summary.txt"));
    EXPECT_EQ(Summary(pattern, FindLaws(pattern, 5e-3)), test::ReadFile(data + ".fit-from-5.summary.txt"));
  }
}

// Two precipitated cells belong to one band when the empty stretch between
// them is narrower than 0.05 mm: on the built-in grid and at R = 2
// neighbours only, at R = 4 one empty cell, at R = 8 up to three; a stretch
// as wide as the gap parts them, also where a cell width that is no binary
// fraction of it makes the product a hair narrower.
TEST(BandGap, EmptyCellsNarrowerThanTheGapJoinABand) {
  const struct {
    const char* name;
    ColumnGrid grid;
    int empty;  // cells between the two
    std::size_t bands;
  } cases[] = {
      {"built-in, neighbours", kBuiltInGrid, 0, 1},
      {"built-in, one empty cell", kBuiltInGrid, 1, 2},
      {"R=2, neighbours", Refined(2), 0, 1},
      {"R=2, one empty cell", Refined(2), 1, 2},
      {"R=4, one", Refined(4), 1, 1},
      {"R=4, two", Refined(4), 2, 2},
      {"R=8, three", Refined(8), 3, 1},
      {"R=8, four", Refined(8), 4, 2},
      {"0.03 mm cells, one", ColumnGrid{6000, 600, 3e-5, 0.2}, 1, 1},
      {"0.03 mm cells, two", ColumnGrid{6000, 600, 3e-5, 0.2}, 2, 2},
      {"a third of 0.05 mm, two", ColumnGrid{10800, 1080, 5e-5 / 3.0, 0.1}, 2, 1},
      {"a third of 0.05 mm, three", ColumnGrid{10800, 1080, 5e-5 / 3.0, 0.1}, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BandPattern pattern = GroupBands(OnsetsAt(c.grid, {{40, 100.0}, {41 + c.empty, 90.0}}), c.grid);
    EXPECT_FALSE(pattern.zone);
    ASSERT_EQ(pattern.bands.size(), c.bands);
    if (c.bands == 1) ExpectBand(pattern.bands[0], c.grid.gelStart + 40, c.grid.gelStart + 41 + c.empty, 2, 90.0);
  }
}

// On a grid eight times finer (0.0125 mm cells): the zone takes in the run
// that begins at the surface, gaps of up to three cells included; a band's
// width is the extent of its cells, its centre midway between its ends, its
// `cells` those that precipitated; bands.csv prints nine decimals.
TEST(BandGap, AFineGridsBandsWithTheirGaps) {
  const ColumnGrid grid = Refined(8);
  const BandPattern pattern = GroupBands(OnsetsAt(grid, {{56, 900.0},
                                                         {0, 60.0},
                                                         {40, 500.0},
                                                         {43, 480.0},
                                                         {-1, 62.5},
                                                         {41, 470.0},
                                                         {4, 70.0},
                                                         {46, 520.0},
                                                         {51, 800.0},
                                                         {52, 790.0},
                                                         {70, 1000.0}}),
                                         grid);
  ASSERT_TRUE(pattern.zone);
  ExpectBand(*pattern.zone, 1439, 1444, 3, 60.0);
  ASSERT_EQ(pattern.bands.size(), 3u);
  ExpectBand(pattern.bands[0], 1480, 1486, 4, 470.0);
  ExpectBand(pattern.bands[1], 1491, 1496, 3, 790.0);
  ExpectBand(pattern.bands[2], 1510, 1510, 1, 1000.0);
  EXPECT_DOUBLE_EQ(pattern.bands[0].Centre(), 43 * 1.25e-5);
  EXPECT_DOUBLE_EQ(pattern.bands[0].Width(), 7 * 1.25e-5);
  EXPECT_DOUBLE_EQ(pattern.bands[1].Centre(), 53.5 * 1.25e-5);
  EXPECT_DOUBLE_EQ(pattern.bands[1].Width(), 6 * 1.25e-5);
  EXPECT_EQ(BandsCsv(pattern, ChooseFitBands(pattern)),
            "band,kind,first_m,last_m,centre_m,width_m,cells,onset_s,fitted,precipitate\n"
            "0,initial zone,-0.000012500,0.000050000,0.000018750,0.000075000,3,60.000000000,false,\n"
            "1,band,0.000500000,0.000575000,0.000537500,0.000087500,4,470.000000000,true,\n"
            "2,band,0.000637500,0.000700000,0.000668750,0.000075000,3,790.000000000,true,\n"
            "3,band,0.000875000,0.000875000,0.000875000,0.000012500,1,1000.000000000,true,\n");
}

// The classic run's onsets with each cell refined into its R cells: the
// bands are the same bands, each at the same place, as wide and as early.
// The front rule counts the run's cells: at R = 2 the alternation's bands
// are two cells wide and four apart, at the scale of that grid; from R = 4
// they are four cells wide, resolved.
TEST(BandGap, TheClassicRunRefinedHasTheSameBands) {
  const std::vector<Onset> onsets = Reference("reference-classic.log");
  const BandPattern builtIn = GroupBands(onsets);
  const struct {
    int refine;
    std::size_t alternating;
    std::size_t locked;
  } cases[] = {{1, 7, 18}, {2, 0, 7}, {4, 0, 0}, {8, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refine);
    const ColumnGrid grid = Refined(c.refine);
    std::vector<Onset> refined;
    for (const Onset& onset : onsets) {
      for (int j = 0; j < c.refine; ++j) refined.push_back({onset.cell * c.refine + j, onset.time, onset.line});
    }
    const BandPattern pattern = GroupBands(refined, grid);
    ASSERT_TRUE(pattern.zone);
    EXPECT_EQ(pattern.zone->FirstPosition(), builtIn.zone->FirstPosition());
    EXPECT_EQ(pattern.zone->Width(), builtIn.zone->Width());
    ASSERT_EQ(pattern.bands.size(), builtIn.bands.size());
    for (std::size_t n = 0; n < pattern.bands.size(); ++n) {
      EXPECT_EQ(pattern.bands[n].FirstPosition(), builtIn.bands[n].FirstPosition()) << n;
      EXPECT_EQ(pattern.bands[n].Width(), builtIn.bands[n].Width()) << n;
      EXPECT_EQ(pattern.bands[n].onset, builtIn.bands[n].onset) << n;
      EXPECT_EQ(pattern.bands[n].cells, c.refine) << n;
    }
    const FitBands fit = ChooseFitBands(pattern);
    EXPECT_EQ(fit.alternating, c.alternating);
    EXPECT_EQ(fit.gridLocked, c.locked);
  }
}

}  // namespace
}  // namespace quorvel::analysis

namespace quorvel::analysis {
namespace {

// Bands beyond a zone of cells 0 to 10 from the gel surface, each `cells`
// wide from its first cell, the onsets a second apart.
BandPattern BandsAt(const std::vector<std::pair<int, int>>& bands) {
  std::vector<Onset> onsets;
  std::vector<std::pair<int, double>> cells;
  for (int cell = 0; cell <= 10; ++cell) cells.push_back({cell, 60.0});
  double time = 100.0;
  for (const auto& [first, width] : bands) {
    for (int cell = first; cell < first + width; ++cell) cells.push_back({cell, time});
    time += 1.0;
  }
  return GroupBands(OnsetsAt(kBuiltInGrid, cells), kBuiltInGrid);
}

// Resolved bands, first 20 cells apart and then further: the chemistry's.
std::vector<std::pair<int, int>> Resolved() { return {{30, 4}, {60, 4}, {95, 5}, {135, 5}}; }

// `count` single cells `gap` cells apart from cell `from` on.
std::vector<std::pair<int, int>> Singles(int from, int gap, int count, int width = 1) {
  std::vector<std::pair<int, int>> bands;
  for (int k = 0; k < count; ++k) bands.push_back({from + k * gap, width});
  return bands;
}

std::vector<std::pair<int, int>> Joined(std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Single cells a few cells apart over more than 2 mm are the grid's, wherever
// they stand among the bands used, and so is a front the rule leaves out
// whole; narrower stretches, wider bands or wider gaps are not.
TEST(GridScale, SingleCellsAFewCellsApartOverMillimetresAreTheGrids) {
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> bands;
    int first;  // the stretch's band numbers; 0 for none
    int last;
  } cases[] = {
      {"resolved bands alone", Resolved(), 0, 0},
      {"9 single cells 3 apart, 2.4 mm, after resolved bands", Joined(Resolved(), Singles(200, 3, 9)), 5, 13},
      {"6 single cells 5 apart, 2.5 mm", Joined(Resolved(), Singles(200, 5, 6)), 5, 10},
      {"then resolved bands again", Joined(Joined(Resolved(), Singles(200, 3, 9)), {{260, 4}, {320, 4}}), 5, 13},
      {"single cells 3 apart over 1.5 mm", Joined(Resolved(), Singles(200, 3, 6)), 0, 0},
      {"single cells 6 apart over 5 mm", Joined(Resolved(), Singles(200, 6, 9)), 0, 0},
      {"bands of 3 cells 4 apart over 3 mm", Joined(Resolved(), Singles(200, 4, 8, 3)), 0, 0},
      {"the whole pattern locked, 3 mm", Singles(14, 4, 8), 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BandPattern pattern = BandsAt(c.bands);
    const Laws laws = FindLaws(pattern);
    ASSERT_EQ(laws.gridScale.has_value(), c.first != 0);
    if (c.first == 0) {
      EXPECT_STRNE(SpacingVerdict(laws), "grid-scale");
      EXPECT_EQ(Summary(pattern, laws).find("grid-scale"), std::string::npos);
      continue;
    }
    EXPECT_EQ(laws.gridScale->first, c.first);
    EXPECT_EQ(laws.gridScale->last, c.last);
    EXPECT_STREQ(SpacingVerdict(laws), "grid-scale");
    const std::string summary = Summary(pattern, laws);
    EXPECT_NE(summary.find("\nspacing: grid-scale, bands " + std::to_string(c.first) + " to " + std::to_string(c.last)),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("refine the grid (--refine 2 or more)"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("irregular"), std::string::npos) << summary;
  }
  // The built-in runs' fronts are left out, and what is fitted is resolved.
  for (const char* log : {"reference-classic.log", "reference-time.log"}) {
    const Result<std::vector<Onset>> onsets = ReadOnsetLog(std::string(QUORVEL_TEST_DATA "/") + log);
    ASSERT_TRUE(onsets) << onsets.Error();
    EXPECT_FALSE(FindLaws(GroupBands(onsets.Value())).gridScale) << log;
  }
}

}  // namespace
}  // namespace quorvel::analysis
