/*
 * Checks how tables of measured band positions become laws. Text goes through the parser, which
 * yields bands or one error with a line number. MeasuredPattern then orders the bands outwards,
 * FindMeasuredLaws fits that pattern, and the reports are made from the pattern and its laws
 * together. Parsing keeps the file's order, so sorting is tested on the pattern and not on the
 * parser. The law tests skip the text and build bands directly, from formulas whose constants the
 * fits are compared with.
 */
#include "tools/analysis/measured.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "tools/analysis/column.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/laws_json.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/report.h"

namespace quorvel::analysis {
namespace {

TEST(MeasuredBands, ReadsColumnsInAnyOrderWithCommentsCrLfAndNoFinalLineEnd) {
  const Result<std::vector<MeasuredBand>> read =
      ParseMeasuredBands("# tube 3\r\ntime_s, width_m ,position_m\r\n3600,0.0002,0.00205\r\n# retaken\r\n900,,0.0013");
  ASSERT_TRUE(read) << read.Error();
  const std::vector<MeasuredBand>& bands = read.Value();
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].position, 0.00205);
  EXPECT_EQ(bands[0].time, 3600.0);
  EXPECT_EQ(bands[0].width, 0.0002);
  EXPECT_EQ(bands[0].line, 3);
  EXPECT_EQ(bands[1].position, 0.0013);
  EXPECT_FALSE(bands[1].width) << "an empty width is one not measured";
  EXPECT_EQ(bands[1].line, 5);
}

TEST(MeasuredBands, ReadsTheByteOrderMarkOfASpreadsheetsText) {
  // A mark left in place would become part of the first column's name. The hex escape in the
  // literal ends before the p because p is no hex digit; a column name starting with a to f would
  // be swallowed into the escape.
  const Result<std::vector<MeasuredBand>> read =
      ParseMeasuredBands("\xEF\xBB\xBFposition_m,time_s\n1e-3,60\n2e-3,240\n");
  ASSERT_TRUE(read) << read.Error();
  EXPECT_EQ(read.Value().at(1).position, 0.002);
}

// Measured positions stay as measured: not on the grid, sorted outwards.
TEST(MeasuredBands, APatternKeepsThePositionsOffTheGridInTheirOrder) {
  const Result<std::vector<MeasuredBand>> read =
      ParseMeasuredBands("position_m,time_s,width_m\n0.00512,9000,0.00031\n0.00205,1500,\n0.00333,4000,0.0002\n");
  ASSERT_TRUE(read) << read.Error();
  const BandPattern pattern = MeasuredPattern(read.Value());
  EXPECT_TRUE(pattern.measured);
  EXPECT_FALSE(pattern.zone);
  ASSERT_EQ(pattern.bands.size(), 3u);
  EXPECT_EQ(pattern.bands[0].Centre(), 0.00205);
  // A band without a width reports 0 here, while the CSV below leaves its width empty, so the two
  // cases remain distinct in the report.
  EXPECT_EQ(pattern.bands[0].Width(), 0.0);
  EXPECT_EQ(pattern.bands[1].Centre(), 0.00333);
  EXPECT_EQ(pattern.bands[1].onset, 4000.0);
  EXPECT_EQ(pattern.bands[2].Centre(), 0.00512);
  EXPECT_EQ(pattern.bands[2].Width(), 0.00031);
  // A band is centred on its measured position, so it begins half a width further in: 0.00031 / 2
  // = 0.000155.
  EXPECT_EQ(pattern.bands[2].FirstPosition(), 0.00512 - 0.000155);
  // The CSV numbers bands from 1 in sorted order, not by their lines in the file. No starting
  // position is given to the fit, so each row is marked as fitted.
  EXPECT_EQ(BandsCsv(pattern, FindMeasuredLaws(pattern).fit),
            "band,centre_m,width_m,onset_s,fitted\n"
            "1,0.00205,,1500,true\n"
            "2,0.00333,0.0002,4000,true\n"
            "3,0.00512,0.00031,9000,true\n");
}

// A whole table and the complete message it must produce, including the line number in front of
// the first colon.
struct Refused {
  const char* text;
  const char* error;
};

class RefusedMeasurements : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedMeasurements, NameTheLineAndTheReason) {
  // The text is a plain C string, so a case with a zero byte in it would be cut off there.
  const Result<std::vector<MeasuredBand>> read = ParseMeasuredBands(GetParam().text);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error(), GetParam().error);
}

// Values are checked row by row before bands are counted: a single row with an empty time is
// refused for that time, not for being one band. An empty time is an error where an empty width is
// not. The spellings nan and inf pass as numbers and fail the range check instead, while +60 is no
// number at all. Too few bands are reported on the last line read, and two rows at one position
// count as one band. Unprintable bytes appear as a question mark in the message.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedMeasurements,
    ::testing::Values(
        Refused{"", "1: the file is empty: expected a header naming position_m[,time_s,width_m,position_sd_m]"},
        Refused{"# only a comment\n", "1: no header: expected a line naming position_m[,time_s,width_m,position_sd_m]"},
        Refused{"time_s,width_m\n",
                "1: the header names no column position_m: expected position_m and optionally time_s, "
                "width_m and position_sd_m"},
        Refused{"position_m,time_s,colour\n",
                "1: unknown column 'colour' in the header: expected position_m and optionally time_s, width_m and "
                "position_sd_m"},
        Refused{"position_m,time_s,time_s\n", "1: the column time_s is named twice in the header"},
        Refused{"0.001,60\n0.002,70\n",
                "1: unknown column '0.001' in the header: expected position_m and optionally time_s, width_m and "
                "position_sd_m"},
        Refused{"position_m,time_s\n0.001,60\n", "2: 1 band: at least 2 are needed for any law"},
        Refused{"position_m,time_s\n", "1: 0 bands: at least 2 are needed for any law"},
        Refused{"position_m,time_s\n0.001,60\n\n0.002,70\n", "3: an empty line: expected a band's values"},
        Refused{"position_m,time_s\n0.001,60,7\n", "2: expected 2 values as the header names, got 3 in '0.001,60,7'"},
        Refused{"position_m,time_s\n0.001\n", "2: expected 2 values as the header names, got 1 in '0.001'"},
        Refused{"position_m,time_s\n1 mm,60\n", "2: position_m '1 mm' is not a number"},
        Refused{"position_m,time_s\n0.001,\n", "2: time_s '' is not a number"},
        Refused{"position_m,time_s\n0.001,+60\n", "2: time_s '+60' is not a number"},
        Refused{"position_m,time_s\n0.001,nan\n", "2: time_s nan s is not a positive, finite value"},
        Refused{"position_m,time_s\ninf,60\n", "2: position_m inf m is not a positive, finite value"},
        Refused{"position_m,time_s\n0.002,60\n-0.001,60\n", "3: position_m -0.001 m is not a positive, finite value"},
        Refused{"position_m,time_s\n0,60\n", "2: position_m 0 m is not a positive, finite value"},
        Refused{"position_m,time_s\n0.001,0\n", "2: time_s 0 s is not a positive, finite value"},
        Refused{"position_m,time_s,width_m\n0.001,60,-1e-4\n", "2: width_m -1e-4 m is not a positive, finite value"},
        Refused{"position_m,time_s\n0.002,60\n0.002,70\n",
                "3: 1 band at one position: at least 2 are needed for any law"},
        Refused{"position_m,position_sd_m\n0.001,0\n0.002,\n", "2: position_sd_m 0 m is not a positive, finite value"},
        Refused{"position_m,time_s\n0.001,6\x01\n", "2: time_s '6?' is not a number"}));

// Two bands at one ruler position are one band, formed when the first of
// them did, as wide as the wider and as closely measured as the closer; the
// warnings name each merged line and the line it joins, in the file's order.
TEST(MeasuredBands, BandsAtOnePositionAreMergedWithAWarningNamingTheLines) {
  const Result<MeasuredFile> read = ParseMeasuredFile(
      "time_s,position_m,width_m,position_sd_m\n90,0.003,,\n60,0.001,1e-4,\n80,3e-3,2e-4,5e-5\n70,0.001,,2e-4\n"
      "50,0.003,1e-4,1e-4\n");
  ASSERT_TRUE(read) << read.Error();
  const MeasuredFile& file = read.Value();
  ASSERT_EQ(file.bands.size(), 2u);
  // A merged band keeps the line and the place of its first row, so 0.003 m still precedes 0.001
  // m.
  EXPECT_EQ(file.bands[0].line, 2);
  EXPECT_EQ(file.bands[0].time, 50.0);
  EXPECT_EQ(file.bands[0].width, 2e-4);
  EXPECT_EQ(file.bands[0].positionSd, 5e-5);
  EXPECT_EQ(file.bands[1].line, 3);
  EXPECT_EQ(file.bands[1].time, 60.0);
  EXPECT_EQ(file.bands[1].width, 1e-4);
  EXPECT_EQ(file.bands[1].positionSd, 2e-4);
  EXPECT_EQ(file.warnings, (std::vector<std::string>{
                               "4: position 3e-3 m was measured already on line 2: the two are taken as one band",
                               "5: position 0.001 m was measured already on line 3: the two are taken as one band",
                               "6: position 0.003 m was measured already on line 2: the two are taken as one band"}));
}

// Most published tables give final positions only.
TEST(MeasuredBands, PositionsAloneHaveNoTimes) {
  const Result<MeasuredFile> read = ParseMeasuredFile("position_m\n0.001\n0.0025\n0.0046\n");
  ASSERT_TRUE(read) << read.Error();
  EXPECT_FALSE(read.Value().timed);
  EXPECT_EQ(read.Value().bands.size(), 3u);
  EXPECT_TRUE(ParseMeasuredFile("position_m,time_s\n0.001,5\n0.002,9\n").Value().timed);
}

TEST(MeasuredBands, AThousandBandsAreTheMost) {
  std::string rows = "position_m,time_s\n";
  // Each row has its own position, because rows at one position would merge and the count would
  // fall short of the bound.
  for (std::size_t n = 1; n <= kMaxMeasuredBands; ++n) rows += std::to_string(n) + "e-5,60\n";
  const Result<std::vector<MeasuredBand>> most = ParseMeasuredBands(rows);
  ASSERT_TRUE(most) << most.Error();
  EXPECT_EQ(most.Value().size(), kMaxMeasuredBands);
  const Result<std::vector<MeasuredBand>> more = ParseMeasuredBands(rows + "0.5,60\n");
  ASSERT_FALSE(more);
  EXPECT_EQ(more.Error(), "1002: more than 1000 bands, more than any experiment shows: not a table of bands");
}

TEST(MeasuredBands, FileErrorsNameTheFileAndTheBound) {
  test::ScratchDir dir;
  const Result<std::vector<MeasuredBand>> missing = ReadMeasuredBands(dir.File("missing.csv"));
  ASSERT_FALSE(missing);
  // Searching backwards from index 0 can match only at the start, so this tests a prefix. The
  // reason after it comes from the system and is left open.
  EXPECT_EQ(missing.Error().rfind("cannot read \"" + dir.File("missing.csv") + "\": ", 0), 0u) << missing.Error();

  const std::string bad = dir.File("bad.csv");
  test::WriteFile(bad, "position_m,time_s\n0.001,60\nnonsense\n");
  const Result<std::vector<MeasuredBand>> malformed = ReadMeasuredBands(bad);
  ASSERT_FALSE(malformed);
  // A file's error is the parser's own message with the path and a colon in front.
  EXPECT_EQ(malformed.Error(), bad + ":3: expected 2 values as the header names, got 1 in 'nonsense'");

  // More than the bound is refused without being read as bands, even where it begins as a table.
  const std::string large = dir.File("large.csv");
  std::string rows = "position_m,time_s\n";
  // The loop stops with the first row that takes the text past the bound. That makes tens of
  // thousands of well-formed rows, so reading them as bands would give the error about more than
  // 1000 bands; the message expected below shows that the size is checked first.
  for (int n = 1; rows.size() <= kMaxLogBytes; ++n) rows += std::to_string(n) + "e-6,60\n";
  test::WriteFile(large, rows);
  const Result<std::vector<MeasuredBand>> tooLong = ReadMeasuredBands(large);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.Error(), large +
                                 ": more than 1048576 bytes, more than a table of measured bands needs: not such "
                                 "a table");
}

// Deterministic scatter in [-1, 1), the same on every platform.
class Scatter {
 public:
  // Advances a linear congruential generator; unsigned arithmetic wraps modulo 2^64 by definition,
  // which makes the sequence the same everywhere.
  double Next() {
    _state = _state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift leaves 53 bits, which a double holds exactly. Dividing by 2^52 gives [0, 2): a
    // zero becomes -1, and the largest value, 2^53 - 1, becomes 1 - 2^-52.
    return static_cast<double>(_state >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  // The fixed start makes each new object repeat the same sequence.
  std::uint64_t _state = 12345;
};

// An experiment's bands drawn from known laws, with a scatter of measurement:
// geometric spacing 1+p, x = A sqrt(t) + x0, w ∝ x^α. Every position lies off
// the 0.1 mm grid, and each law must come back within its uncertainty.
TEST(MeasuredLaws, RecoverTheLawsTheBandsWereDrawnFrom) {
  constexpr double kOnePlusP = 1.085;
  constexpr double kA = 3.2e-5;   // m/√s
  constexpr double kX0 = 0.3e-3;  // m
  constexpr double kAlpha = 0.9;
  Scatter scatter;
  std::vector<MeasuredBand> measured;
  for (int n = 1; n <= 24; ++n) {
    MeasuredBand band;
    // The scatter of 0.4 % is far below the 8.5 % step between bands, so positions keep rising
    // with n. Each band draws three times, for position, time and width; an added or reordered
    // draw changes the data that the bounds below are tested on.
    band.position = 2.0537e-3 * std::pow(kOnePlusP, n - 1) * (1.0 + 0.004 * scatter.Next());
    // Solves x = A sqrt(t) + x0 for sqrt(t). Without scatter the first band gives (2.0537e-3 -
    // 0.3e-3) / 3.2e-5, about 54.8, hence a time near 3003 s.
    const double root = (band.position - kX0) / kA * (1.0 + 0.003 * scatter.Next());
    band.time = root * root;
    band.width = 0.04 * std::pow(band.position, kAlpha) * (1.0 + 0.03 * scatter.Next());
    const double cells = band.position / kCellWidth;
    ASSERT_GT(std::fabs(cells - std::round(cells)), 1e-3) << "band " << n << " lies on the grid";
    measured.push_back(band);
  }
  // In the file's order, outermost first: the pattern orders them.
  std::vector<MeasuredBand> reversed(measured.rbegin(), measured.rend());
  const BandPattern pattern = MeasuredPattern(reversed);
  const Laws laws = FindMeasuredLaws(pattern);
  EXPECT_EQ(laws.used, 24);
  ASSERT_TRUE(laws.spacing);
  ASSERT_EQ(laws.spacing->pattern, Spacing::Geometric);
  const SpacingFit& spacing = laws.spacing->geometric;
  // The tolerance is the fit's own uncertainty, so a vague fit would pass by itself. The upper
  // bound on the uncertainty that follows is what gives this check its force; the time and width
  // laws are tested in the same pairs.
  EXPECT_NEAR(spacing.value, kOnePlusP, spacing.uncertainty);
  EXPECT_LT(spacing.uncertainty, 0.002);
  ASSERT_TRUE(laws.time);
  EXPECT_NEAR(laws.time->constant, kA, laws.time->constantUncertainty);
  EXPECT_LT(laws.time->constantUncertainty, 0.02 * kA);
  EXPECT_NEAR(laws.time->offset, kX0, laws.time->offsetUncertainty);
  EXPECT_LT(laws.time->offsetUncertainty, 0.25e-3);
  ASSERT_TRUE(laws.width);
  EXPECT_EQ(laws.wideBands, 24);
  EXPECT_NEAR(laws.width->exponent, kAlpha, 2.0 * laws.width->exponentSe);
  EXPECT_LT(laws.width->exponentSe, 0.05);
  EXPECT_STREQ(WidthLawVerdict(laws), "fitted");

  // The same bands through a grid log could not even be read.
  EXPECT_FALSE(ParseOnsets("0.0020537 60\n"));
}

TEST(MeasuredLaws, FitFromLeavesOutTheInnerBandsAndTheReportsSaySo) {
  std::vector<MeasuredBand> measured;
  for (int n = 1; n <= 8; ++n) {
    const double x = 1.37e-3 * std::pow(1.1, n - 1);
    // The values are position, time, width and line in the order of the struct's fields; n + 1 is
    // the line the band would have below a header. The times follow x = 3e-5 sqrt(t) exactly, with
    // no offset.
    measured.push_back({x, (x / 3e-5) * (x / 3e-5), std::nullopt, n + 1});
  }
  const BandPattern pattern = MeasuredPattern(measured);
  const Laws all = FindMeasuredLaws(pattern);
  EXPECT_EQ(all.used, 8);
  EXPECT_EQ(all.fit.first, 0u);
  EXPECT_STREQ(WidthLawVerdict(all), "not measured");
  const std::string summary = Summary(pattern, all);
  EXPECT_NE(summary.find("bands: 8 measured, on no grid: no initial zone, no grid rule\nfits: all 8 bands\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("width law: not measured, no band in the fits has a width_m\n"), std::string::npos) << summary;
  EXPECT_NE(LawsJson(pattern, all).find("\"chosen_by\": \"measured\""), std::string::npos);

  const Laws from = FindMeasuredLaws(pattern, 2.0e-3);
  // The index counts from 0, whereas the spacing fit's first band below counts from 1, so 4 and 5
  // name the same band. It lies at 1.37 * 1.1^4 = 2.006 mm, just past the limit.
  EXPECT_EQ(from.fit.first, 4u) << "the bands at 1.37, 1.51, 1.66 and 1.82 mm lie before 2 mm";
  EXPECT_EQ(from.used, 4);
  ASSERT_TRUE(from.spacing);
  EXPECT_EQ(from.spacing->geometric.first, 5);
  EXPECT_NE(LawsJson(pattern, from).find("\"chosen_by\": \"--fit-from\""), std::string::npos);
}

TEST(MeasuredLaws, FewerThanFourWidthsAreNotMeasuredEnough) {
  std::vector<MeasuredBand> measured;
  for (int n = 1; n <= 6; ++n) {
    const double x = 1.5e-3 * std::pow(1.1, n - 1);
    std::optional<double> width;
    // Only the three innermost bands get a width, one fewer than the width law needs.
    if (n <= 3) width = 1e-4 * n;
    measured.push_back({x, (x / 3e-5) * (x / 3e-5), width, n + 1});
  }
  const BandPattern pattern = MeasuredPattern(measured);
  const Laws laws = FindMeasuredLaws(pattern);
  // The count of bands with a width is kept even though no width law results, and the summary uses
  // it to say what is lacking.
  EXPECT_EQ(laws.wideBands, 3);
  EXPECT_FALSE(laws.width);
  EXPECT_NE(
      Summary(pattern, laws)
          .find("width law: not measured, only 3 of 6 bands in the fits have a width_m (at least 4 are needed)\n"),
      std::string::npos);
}

}  // namespace
}  // namespace quorvel::analysis
