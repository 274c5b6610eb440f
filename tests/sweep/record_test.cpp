/*
 * Checks that a finished run can be turned into a record, written as JSON, read back exactly and
 * printed as a CSV row. Geometric() builds an ideal pattern whose laws are known in advance,
 * Record() joins it to a set of run parameters, and the tests compare figures, JSON text and
 * summary rows with those known values. The rejection tests mostly take the JSON of a good record
 * and spoil a single value, so that the error can be traced to it. The fixtures are built anew on
 * each call, so a test may change its record freely.
 */
#include "tools/sweep/record.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/analysis/laws_json.h"

namespace quorvel::sweep {
namespace {

// Five bands, each twice as far from cell 180 as the one before, at times that follow x = 4e-5 *
// sqrt(t). Offset 20 is x = 0.002, and (0.002 / 4e-5)^2 = 50^2 gives 2500; offset 40 gives 100^2 =
// 10000. The figures expected below come from here: spacing ratio 2, time constant 4e-5, exponent
// 0.5, offset 0.
analysis::BandPattern Geometric() {
  analysis::BandPattern pattern;
  pattern.zone = analysis::Band{178, 190, 13, 60.0};
  for (const int offset : {20, 40, 80, 160, 320}) {
    const double x = 1e-4 * offset;
    pattern.bands.push_back({180 + offset, 180 + offset, 1, (x / 4e-5) * (x / 4e-5)});
  }
  return pattern;
}

RunRecord Record() {
  RunParameters run = BuiltInRun(Variant::Classic);
  run.inConc = 0.1 + 0.2;  // a value without a short decimal form
  run.dc = 2e-11;
  run.timelimit = 86400.0;
  const analysis::BandPattern pattern = Geometric();
  return MakeRecord("quorvel-batch 9.8.7", 5, run, 86400.0, 18, pattern, analysis::FindLaws(pattern), 1.23456);
}

TEST(RunRecord, KeepsOnlyTheFiguresThatApplyToThePattern) {
  const RunRecord record = Record();
  EXPECT_EQ(record.bands, 5);
  EXPECT_EQ(record.zoneCells, 13);
  const LawFigures& f = record.figures;
  EXPECT_EQ(f.bandsUsed, 5);
  // ASSERT ends the test before an empty optional could be dereferenced, which would be undefined.
  // The 0.002 is the first band's distance, 20 cells of 1e-4.
  ASSERT_TRUE(f.fitFrom);
  EXPECT_DOUBLE_EQ(*f.fitFrom, 0.002);
  EXPECT_EQ(f.pattern, "geometric");
  ASSERT_TRUE(f.onePlusP && f.onePlusPSe && f.spacingR2);
  EXPECT_NEAR(*f.onePlusP, 2.0, 1e-12);
  EXPECT_NEAR(*f.onePlusPSe, 0.0, 1e-12);
  EXPECT_FALSE(f.spacing) << "equal spacing does not apply";
  EXPECT_FALSE(f.transitionBand);
  EXPECT_EQ(f.timeLaw, "holds");
  ASSERT_TRUE(f.timeConstant && f.timeOffset && f.timeExponentSe);
  EXPECT_NEAR(*f.timeConstant, 4e-5, 1e-17);
  EXPECT_NEAR(*f.timeOffset, 0.0, 1e-15);
  EXPECT_FALSE(f.widthExponent);
  // The wall time went in as 1.23456 and is kept to three decimals, so the comparison can be
  // exact.
  EXPECT_EQ(record.wall, 1.235);
}

// run.json holds the laws as the --laws file has them.
TEST(RunRecord, HoldsTheLawsDocument) {
  const analysis::BandPattern pattern = Geometric();
  const std::string json = RecordJson(Record());
  const std::string laws = analysis::LawsJson(pattern, analysis::FindLaws(pattern));
  EXPECT_NE(json.find("\"laws\": {\n    \"bands\": 5,\n    \"bands_used\": {"), std::string::npos) << json;
  EXPECT_NE(json.find("\"pattern\": \"geometric\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"A_se\": "), std::string::npos) << json;
  // The field keeps the text just as LawsJson gives it; only inside the record's JSON is it
  // indented to its depth there, as the four spaces before "bands" show.
  EXPECT_EQ(Record().laws, laws);
}

TEST(RunRecord, ReadsBackFromItsFileExactly) {
  const RunRecord record = Record();
  const std::string json = RecordJson(record);
  EXPECT_EQ(json.rfind("{\n  \"program\": \"quorvel-batch 9.8.7\",\n  \"run\": 5,\n  \"threshold\": \"classic\",\n", 0),
            0u)
      << json;
  EXPECT_NE(json.find("\"spacing_m\": null"), std::string::npos) << json;
  const Result<RunRecord> parsed = ParseRecord(json);
  ASSERT_TRUE(parsed) << parsed.Error();
  const RunRecord& read = parsed.Value();
  EXPECT_TRUE(SameParameters(read.parameters, record.parameters));
  EXPECT_EQ(read.parameters.inConc, 0.1 + 0.2);
  // Writing the parsed record again and comparing the text also covers the fields that the two
  // checks above do not look at.
  EXPECT_EQ(RecordJson(read), json);
}

TEST(RunRecord, WhatIsNotARecordIsRejected) {
  for (const char* text : {"", "{", "{\"program\": \"x\"}", "[1, 2]"}) {
    SCOPED_TRACE(text);
    const Result<RunRecord> read = ParseRecord(text);
    ASSERT_FALSE(read);
    EXPECT_FALSE(read.Error().empty());
  }
  std::string json = RecordJson(Record());
  // The 9 is the length of "classic" with its two quotes; the rest of the JSON stays valid, so
  // only the unknown name can be refused.
  json.replace(json.find("\"classic\""), 9, "\"linear\"");
  const Result<RunRecord> read = ParseRecord(json);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error(), "unknown threshold \"linear\"");
}

// A record edited by hand: a count beyond what a run can have is no count,
// instead of a number that wraps round.
TEST(RunRecord, CountsBeyondWhatARunCanHaveAreRejected) {
  struct Case {
    const char* key;
    const char* value;
    const char* error;
  };
  // The values sit where a conversion would go wrong unnoticed: 3000000000 is above the 32-bit
  // signed maximum, 18446744073709551615 is 2^64 - 1, 2.5 would be cut to 2, and 1801 is one past
  // the limit.
  const Case cases[] = {
      {"\"bands\": 5", "\"bands\": 3000000000", "bands: 3000000000 is not a count from 0 to 1800"},
      {"\"bands\": 5", "\"bands\": -1", "bands: -1 is not a count from 0 to 1800"},
      {"\"bands\": 5", "\"bands\": 2.5", "bands: 2.5 is not a count from 0 to 1800"},
      {"\"run\": 5", "\"run\": 0", "run: 0 is not a count from 1 to 100000"},
      {"\"run\": 5", "\"run\": 18446744073709551615", "run: 18446744073709551615 is not a count from 1 to 100000"},
      {"\"log_lines\": 18", "\"log_lines\": 1801", "log_lines: 1801 is not a count from 0 to 1800"},
      {"\"initial_zone_cells\": 13", "\"initial_zone_cells\": -13", "initial_zone_cells: -13 is not a count"},
      {"\"count\": 5", "\"count\": 2000", "bands_used: 2000 is not a count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string json = RecordJson(Record());
    ASSERT_NE(json.find(c.key), std::string::npos) << json;
    json.replace(json.find(c.key), std::string(c.key).size(), c.value);
    const Result<RunRecord> read = ParseRecord(json);
    ASSERT_FALSE(read);
    // Only the start of the message is compared, so the last two cases need not spell out a range.
    EXPECT_EQ(read.Error().rfind(c.error, 0), 0u) << read.Error();
  }
}

TEST(RunRecord, SameParametersComparesEveryOne) {
  const RunParameters base = BuiltInRun();
  EXPECT_TRUE(SameParameters(base, base));
  struct Case {
    const char* field;
    void (*change)(RunParameters&);
  };
  // The numeric cases differ from a short decimal only in its last digits, as 0.036000000000000004
  // does from 0.036, so a comparison with a tolerance would wrongly call them equal.
  const Case cases[] = {
      {"threshold", [](RunParameters& p) { p.threshold = Variant::Classic; }},
      {"inconc", [](RunParameters& p) { p.inConc = 0.036000000000000004; }},
      {"outconc", [](RunParameters& p) { p.outConc = 0.34000000000000008; }},
      {"dc", [](RunParameters& p) { p.dc = 1.0000000000000002e-11; }},
      {"timelimit", [](RunParameters& p) { p.timelimit = 604800.0000000001; }},
  };
  for (const Case& c : cases) {
    RunParameters other = base;
    c.change(other);
    EXPECT_FALSE(SameParameters(base, other)) << c.field;
  }
}

TEST(Summary, OneRowPerRunWithEmptyCellsForWhatDoesNotApply) {
  EXPECT_EQ(SummaryHeader(),
            "run,folder,threshold,inconc,outconc,dc,timelimit,bands,initial_zone_cells,bands_used,fit_from_m,pattern,"
            "one_plus_p,one_plus_p_se,spacing_m,spacing_se_m,spacing_r2,last_ratio_mean,last_ratio_sd,"
            "transition_band,time_law,time_law_constant,time_law_constant_se,time_law_offset_m,time_law_offset_se_m,"
            "time_law_r2,time_exponent,time_exponent_se,width_exponent,wall_s\n");
  RunRecord record = Record();
  // Exact figures, so that the row does not depend on round-off.
  record.figures.onePlusPSe = 0.0;
  record.figures.lastRatioSd = 0.0;
  record.figures.timeConstantSe = 1e-7;
  record.figures.timeOffset = -1e-4;
  record.figures.timeOffsetSe = 5e-5;
  record.figures.timeExponentSe = 0.0;
  // The row must have as many fields as the header, 30, with nothing between the commas where a
  // figure is absent: spacing_m and spacing_se_m, transition_band and width_exponent here.
  EXPECT_EQ(SummaryRow(record, "005-x"),
            "5,005-x,classic,0.30000000000000004,0.34,2e-11,86400,5,13,5,0.002,geometric,2,0,,,1,2,0,,holds,4e-05,"
            "1e-07,-0.0001,5e-05,1,0.5,0,,1.235\n");
  record.figures.pattern = "transition";
  record.figures.transitionBand = 4;
  EXPECT_NE(SummaryRow(record, "005-x").find(",transition,2,0,,,1,2,0,4,holds,"), std::string::npos);
}

// Text read back from a record edited by hand stays within its field.
TEST(Summary, QuotesTextThatWouldBreakTheRow) {
  RunRecord record = Record();
  record.figures.pattern = "geometric, mostly";
  record.figures.timeLaw = "said \"holds\"\nthen not";
  const std::string row = SummaryRow(record, "005-x");
  EXPECT_NE(row.find(",\"geometric, mostly\","), std::string::npos) << row;
  // A quote inside a quoted field is doubled and the newline stays in the field, so a reader must
  // parse the quotes and not split the file at line ends.
  EXPECT_NE(row.find(",\"said \"\"holds\"\"\nthen not\","), std::string::npos) << row;
  EXPECT_EQ(row.back(), '\n');
}

}  // namespace
}  // namespace quorvel::sweep
