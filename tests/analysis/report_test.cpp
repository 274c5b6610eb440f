/*
 * Checks the chain from band onsets to fitted laws to the printed summary, and pins both the
 * numbers and the wording. The reference tests read a recorded onset log, group it into a
 * BandPattern and pass that to FindLaws and Summary; the Summary tests fill in a BandPattern by
 * hand and enter the chain at FindLaws. Each test builds its own pattern, so they share no state
 * and may run in any order. Cells are 0.1 mm wide and cell 180 lies at position zero, so cell 196
 * is printed as 1.600 mm, while positions passed in code are in metres.
 */
#include "tools/analysis/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel::analysis {
namespace {

BandPattern Reference(const char* name) {
  // The path is joined to "/" by literal concatenation, so QUORVEL_TEST_DATA must expand to a
  // string literal.
  const Result<std::vector<Onset>> onsets = ReadOnsetLog(std::string(QUORVEL_TEST_DATA "/") + name);
  EXPECT_TRUE(onsets) << onsets.Error();
  return GroupBands(onsets.Value());
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The classic model: a compact zone at the surface, single cells two cells
// apart up to 2.8 mm, then gaps of 3, 4 and 5 cells up to 7 mm, all at the
// scale of the grid, then the Jablczynski law.
TEST(ReferenceLaws, ClassicBandsBeyondTheGridScaleFrontAreGeometricAndFollowTheTimeLaw) {
  const BandPattern pattern = Reference("reference-classic.log");
  const Laws laws = FindLaws(pattern);
  // Of 37 bands the first 18 are left out, so the fits begin at band 19.
  EXPECT_EQ(laws.used, 19);
  // Both results are dereferenced below, so a missing one has to end the test here.
  ASSERT_TRUE(laws.spacing && laws.time);
  EXPECT_STREQ(SpacingVerdict(laws), "geometric");
  const SpacingFit& geometric = laws.spacing->geometric;
  // The tolerance is half a unit of the last quoted digit, so the check passes when the value
  // rounds to 1.0735. The figures below follow the same pattern.
  EXPECT_NEAR(geometric.value, 1.0735, 0.00005);
  EXPECT_NEAR(geometric.se, 0.00013, 0.000005);
  EXPECT_NEAR(geometric.correlatedSe, 0.00078, 0.000005);
  EXPECT_NEAR(geometric.uncertainty, 0.00381, 0.000005);
  // From 10.2 and 14.5 mm; --fit-from 10 gives the first. The last takes in
  // the bands a few cells apart from band 8 on, which the rule leaves out.
  ASSERT_EQ(geometric.windows.size(), 3u);
  // Window starts are band numbers counted from 1, as in the summary, not indices into the bands.
  EXPECT_EQ(geometric.windows[0].first, 23);
  EXPECT_EQ(geometric.windows[1].first, 28);
  EXPECT_EQ(geometric.windows[2].first, 8);
  EXPECT_NEAR(geometric.windows[2].value, 1.0772, 0.00005);
  for (const WindowFit& w : geometric.windows) {
    // The third window is a close call: 1.0772 differs from 1.0735 by about 0.0037, just inside
    // the uncertainty of 0.00381.
    EXPECT_LE(std::fabs(w.value - geometric.value), geometric.uncertainty) << w.first;
  }
  // The uncertainty all told covers what the choice of bands beyond the
  // two-cell alternation does to 1+p.
  for (const double from : {5e-3, 10e-3}) {
    // The second argument is a position in metres that replaces the automatic choice of bands.
    // From 5 mm 1+p is 1.0750, off by 0.0015, and from 10 mm it is 1.0732, off by 0.0003.
    const Laws chosen = FindLaws(pattern, from);
    ASSERT_TRUE(chosen.spacing) << from;
    EXPECT_LE(std::fabs(chosen.spacing->geometric.value - geometric.value), geometric.uncertainty) << from;
  }
  const Laws beyond10 = FindLaws(pattern, 10e-3);
  ASSERT_TRUE(beyond10.spacing);
  EXPECT_NEAR(beyond10.spacing->geometric.value, 1.0732, 0.00005);
  EXPECT_NEAR(laws.spacing->lastRatioMean, 1.0737, 0.00005);
  EXPECT_NEAR(laws.spacing->lastRatioSd, 0.0024, 0.00005);
  EXPECT_TRUE(laws.time->holds);
  EXPECT_NEAR(laws.time->constant, 3.954e-5, 0.0005e-5);
  EXPECT_NEAR(laws.time->constantUncertainty, 0.56e-5, 0.005e-5);
  // The offset of 0.429 mm is far smaller than its uncertainty of 6.57 mm, so it cannot be told
  // from zero.
  EXPECT_NEAR(laws.time->offset, 0.429e-3, 0.0005e-3);
  EXPECT_NEAR(laws.time->offsetUncertainty, 6.57e-3, 0.005e-3);
  // With an uncertainty of 0.062 the exponent agrees with the 0.5 of a square root law.
  EXPECT_NEAR(laws.time->exponent, 0.496, 0.0005);
  EXPECT_NEAR(laws.time->exponentUncertainty, 0.062, 0.0005);
  EXPECT_NEAR(laws.time->bend, -1.92, 0.005) << "within Laws::kMaxBendT: ln x against ln t is straight";

  const std::string summary = Summary(pattern, laws);
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the line open. The zone counts both end cells: from -0.2 to 1.4 mm is 16 steps of 0.1 mm,
  // hence 17 cells.
  EXPECT_EQ(summary.rfind("bands: 37 beyond an initial zone of 17 cells (-0.000200 to 0.001400 m, from 60.0 s)\n"
                          "fits: bands 19 to 37 (19, from 7.600 mm); bands 1 to 18 left out, each at most 5 cells "
                          "(0.5 mm) from the one before: spacing at the scale of the grid (bands 1 to 7 single cells "
                          "two cells apart)\n"
                          "spacing: geometric (Jablczynski law), 1+p = 1.0735 ± 0.0038 all told, grid not measured "
                          "(SE 0.0001, correlated SE 0.0008; R² 1.0000)",
                          0),
            0u)
      << summary;
  EXPECT_TRUE(Has(summary, "last 10 ratios x_(n+1)/x_n 1.0737 ± 0.0024\n")) << summary;
  EXPECT_TRUE(Has(summary,
                  "time law: holds, x_n = A sqrt(t_n) + x0 with A = 3.954e-05 ± 5.6e-06 m/s^0.5 all told (SE "
                  "4.7e-07, correlated SE 5e-06), x0 = 0.429 ± 6.572 mm all told (SE 0.195, correlated SE 6.425; R² "
                  "0.9976); power fit x_n ~ t_n^k, k = 0.496 ± 0.062 all told (SE 0.005, correlated SE 0.051), grid "
                  "not measured\n"))
      << summary;
  EXPECT_TRUE(Has(summary, "width law: not resolved, no band in the fits has 6 precipitated cells (of 0.1 mm)"))
      << summary;
  EXPECT_FALSE(Has(summary, "d = ")) << "equal spacing does not apply: " << summary;
}

// The same bands from 5 mm, and all of them, as a user may choose.
TEST(ReferenceLaws, ClassicBandsFromAChosenPosition) {
  const BandPattern pattern = Reference("reference-classic.log");
  const Laws beyond = FindLaws(pattern, 5e-3);
  // The first band at or beyond 5 mm is band 14 at 5.1 mm, which leaves bands 14 to 37, 24 in all.
  EXPECT_EQ(beyond.used, 24);
  ASSERT_TRUE(beyond.spacing && beyond.time);
  EXPECT_NEAR(beyond.spacing->geometric.value, 1.0750, 0.00005);
  EXPECT_NEAR(beyond.spacing->geometric.se, 0.0004, 0.00005);
  // Its front, bands 14 to 18, is at the scale of the grid: the windows move
  // 1+p by 0.0017, and the uncertainty all told takes that in.
  EXPECT_NEAR(beyond.spacing->geometric.uncertainty, 0.0045, 0.00005);
  EXPECT_NEAR(beyond.time->exponent, 0.509, 0.0005);
  EXPECT_NEAR(beyond.time->exponentSe, 0.004, 0.0005);
  EXPECT_TRUE(Has(Summary(pattern, beyond),
                  "\nfits: bands 14 to 37 (24, from 5.100 mm), those from 5.000 mm on "
                  "(--fit-from)\n"));

  // A start of zero is a choice of its own and not the same as leaving the argument out: it keeps
  // all 37 bands, where the default keeps 19.
  const Laws all = FindLaws(pattern, 0.0);
  EXPECT_EQ(all.used, 37);
  ASSERT_TRUE(all.time);
  EXPECT_NEAR(all.time->constant, 4.097e-5, 0.0005e-5);
  EXPECT_NEAR(all.time->constantSe, 0.027e-5, 0.0005e-5);
  EXPECT_NEAR(all.time->offset, -0.23e-3, 0.005e-3);
  EXPECT_NEAR(all.time->offsetSe, 0.08e-3, 0.005e-3);
  EXPECT_NEAR(all.time->r2, 0.9985, 0.00005);
  EXPECT_NEAR(all.time->exponent, 0.538, 0.0005);
}

// The falling threshold: equally spaced bands, which break the time law.
TEST(ReferenceLaws, TimeBandsAreEquallySpaced) {
  const BandPattern pattern = Reference("reference-time.log");
  const Laws laws = FindLaws(pattern);
  EXPECT_EQ(laws.used, 17);
  ASSERT_TRUE(laws.spacing && laws.time);
  EXPECT_STREQ(SpacingVerdict(laws), "equal");
  EXPECT_NEAR(laws.spacing->equal.value, 1.778e-3, 0.0005e-3);
  EXPECT_NEAR(laws.spacing->equal.se, 0.007e-3, 0.0005e-3);
  // A high R² does not make the law hold: the straight line in sqrt(t) still reaches 0.9933 here,
  // but the exponent is 0.853 ± 0.265, whose lower end of 0.588 stays above 0.5.
  EXPECT_FALSE(laws.time->holds);
  EXPECT_NEAR(laws.time->exponent, 0.853, 0.0005);
  EXPECT_GT(std::fabs(laws.time->bend), Laws::kMaxBendT) << "no power law: ln x against ln t bends";

  const std::string summary = Summary(pattern, laws);
  EXPECT_EQ(summary.rfind("bands: 17, no initial zone\nfits: all 17 bands\n"
                          "spacing: equal, d = 1.778 ± 0.082 mm all told, grid not measured (SE 0.007 mm, correlated "
                          "SE 0.073 mm; R² 0.9998) from x_n against n, misfit 7% of the mean spacing; ",
                          0),
            0u)
      << summary;
  EXPECT_TRUE(Has(summary,
                  "time law: does not hold, x_n = A sqrt(t_n) + x0 with A = 4.272e-05 ± 1.1e-05 m/s^0.5 all "
                  "told (SE 9.1e-07, correlated SE 1e-05), x0 = -4.556 ± 18.639 mm all told (SE 0.446, correlated "
                  "SE 18.391; R² 0.9933); power fit x_n ~ t_n^k, k = 0.853 ± 0.265 all told (SE 0.022, correlated "
                  "SE 0.201), grid not measured\n"))
      << summary;
  EXPECT_FALSE(Has(summary, "1+p")) << "geometric spacing does not apply: " << summary;
}

// The fits: line names the bands left out at the front and why: the
// alternation alone, steps of a few cells beyond it, or such steps alone.
TEST(Summary, SaysWhichBandsAtTheFrontAreAtTheScaleOfTheGrid) {
  struct Case {
    std::vector<int> cells;
    std::string line;
  };
  // Gaps count from the zone's last cell, 180. In the second case they are 2, 2, 3, 3, 4 and then
  // 10 cells: the first five are at most 5, so bands 1 to 5 drop out and the fits start at cell
  // 204, 2.4 mm. In the last case the first gap is already 10 and nothing is left out.
  const Case cases[] = {
      {{182, 184, 186, 196, 210, 230, 260},
       "fits: bands 4 to 7 (4, from 1.600 mm); bands 1 to 3 left out, single cells two cells apart: alternation at "
       "the scale of the grid\n"},
      {{182, 184, 187, 190, 194, 204, 218, 238, 268},
       "fits: bands 6 to 9 (4, from 2.400 mm); bands 1 to 5 left out, each at most 5 cells (0.5 mm) from the one "
       "before: spacing at the scale of the grid (bands 1 to 2 single cells two cells apart)\n"},
      {{183, 186, 190, 200, 214, 234, 264},
       "fits: bands 4 to 7 (4, from 2.000 mm); bands 1 to 3 left out, each at most 5 cells (0.5 mm) from the one "
       "before: spacing at the scale of the grid\n"},
      {{190, 200, 214, 234, 264}, "fits: all 5 bands\n"},
  };
  for (const Case& c : cases) {
    BandPattern pattern;
    pattern.zone = Band{178, 180, 3, 60.0};
    // Each band is a single cell, given as first cell, last cell, cell count and time. Times grow
    // with the cell, so the bands form in order at distinct times.
    for (const int cell : c.cells) pattern.bands.push_back({cell, cell, 1, 100.0 * cell});
    const std::string summary = Summary(pattern, FindLaws(pattern));
    // The newline in front and the one ending each expected text make this match the whole line.
    EXPECT_TRUE(Has(summary, "\n" + c.line)) << summary;
  }
}

TEST(Summary, SaysWhyTheLawsAreNotTested) {
  BandPattern pattern;
  pattern.zone = Band{179, 181, 3, 60.0};
  pattern.bands = {{190, 190, 1, 600.0}};
  // Comparing the whole text also proves that no spacing, time or width line follows when there
  // are too few bands.
  EXPECT_EQ(Summary(pattern, FindLaws(pattern)),
            "bands: 1 beyond an initial zone of 3 cells (-0.000100 to 0.000100 m, from 60.0 s)\n"
            "fits: band 1\n"
            "laws: not tested, 1 band in the fits (at least 4 are needed)\n");
}

TEST(Summary, BandsOfOneTimeHaveNoExponentToPrint) {
  BandPattern pattern;
  // Four bands are just enough for the laws to be tested, so the equal times alone stop the time
  // law. With no spread in ln t, a slope against it would be 0/0.
  for (const int cell : {190, 200, 210, 220}) pattern.bands.push_back({cell, cell, 1, 600.0});
  const std::string summary = Summary(pattern, FindLaws(pattern));
  EXPECT_TRUE(Has(summary, "time law: not tested, every band formed at the same time\n")) << summary;
  EXPECT_FALSE(Has(summary, "nan")) << summary;
}

// Each pattern's line names it and gives its own figures.
TEST(Summary, NamesEachPatternWithItsFigures) {
  struct Case {
    std::vector<int> cells;
    std::string line;
  };
  // In cells, the second pattern's gaps shrink from 40 to 11, each about 0.8 of the one before.
  // The third has five gaps of 10 cells, 1 mm, and then positions growing by about 1.3 from cell
  // 375, which is band 7 at 19.5 mm.
  const Case cases[] = {
      {{190, 192, 220, 224, 300, 305}, "spacing: irregular, neither equal (misfit "},
      {{280, 320, 352, 378, 399, 416, 430, 441}, "spacing: revert, x_(n+1) - x_n shrinks by "},
      {{280, 290, 300, 310, 320, 330, 375, 434, 510, 609, 738},
       "spacing: transition at band 7 (19.500 mm), from equal d = 1.000 ± 0.000 mm all told, grid not measured (SE "
       "0.000 mm, correlated SE 0.000 mm; R² 1.0000) over bands 1 to 6 to geometric 1+p = "},
  };
  for (const Case& c : cases) {
    BandPattern pattern;
    for (const int cell : c.cells) pattern.bands.push_back({cell, cell, 1, 100.0 * cell});
    const std::string summary = Summary(pattern, FindLaws(pattern));
    // Only the start of the line is anchored, because the expected texts stop before the figures
    // that are not pinned here.
    EXPECT_TRUE(Has(summary, "\n" + c.line)) << summary;
  }
}

}  // namespace
}  // namespace quorvel::analysis
