#include "tools/sweep/record.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

namespace quorvel::sweep {
namespace {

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
  return MakeRecord("quorvel-batch 9.8.7", 5, run, 86400.0, 18, pattern, analysis::FindLaws(pattern), std::nullopt,
                    1.23456);
}

// The same run, stopped where it left the model's valid range.
RunRecord Invalid() {
  RunRecord record = Record();
  const analysis::BandPattern pattern = Geometric();
  return MakeRecord(record.program, record.run, record.parameters, 60.0, 18, pattern, analysis::FindLaws(pattern),
                    Violation{60.0, 159, 'b', -2.8e-14}, 1.23456);
}

TEST(RunRecord, ARunOutsideTheValidRangeKeepsItsCountsButNoLaws) {
  const RunRecord record = Invalid();
  EXPECT_EQ(record.valid, false);
  ASSERT_TRUE(record.invalid);
  EXPECT_EQ(record.bands, 5);
  EXPECT_EQ(record.zoneCells, 13);
  EXPECT_EQ(record.pattern, "");
  EXPECT_EQ(record.timeLaw, "");
  EXPECT_FALSE(record.onePlusP || record.timeConstant || record.timeExponent || record.timeSpread);
  EXPECT_EQ(Record().valid, true);
  EXPECT_FALSE(Record().invalid);
}

TEST(RunRecord, WhereARunLeftTheValidRangeReadsBack) {
  const std::string json = RecordJson(Invalid());
  EXPECT_NE(json.find("\"valid\": false,\n  \"invalid\": {\n    \"time_s\": 60.0,\n    \"cell\": 159,\n"
                      "    \"position_m\": -0.0021000000000000003,\n    \"quantity\": \"b\",\n    \"value\": -2.8e-14\n  },"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"pattern\": null"), std::string::npos) << json;
  const Result<RunRecord> parsed = ParseRecord(json);
  ASSERT_TRUE(parsed) << parsed.Error();
  EXPECT_EQ(parsed.Value().valid, false);
  ASSERT_TRUE(parsed.Value().invalid);
  EXPECT_EQ(parsed.Value().invalid->cell, 159);
  EXPECT_EQ(parsed.Value().invalid->quantity, 'b');
  EXPECT_EQ(parsed.Value().invalid->value, -2.8e-14);
  EXPECT_EQ(RecordJson(parsed.Value()), json);

  RunRecord overflowed = Invalid();
  overflowed.invalid->value = -std::numeric_limits<double>::infinity();
  const std::string text = RecordJson(overflowed);
  EXPECT_NE(text.find("\"value\": \"-inf\""), std::string::npos) << "JSON has no infinity: " << text;
  const Result<RunRecord> again = ParseRecord(text);
  ASSERT_TRUE(again) << again.Error();
  EXPECT_EQ(again.Value().invalid->value, -std::numeric_limits<double>::infinity());
}

// Records of before the check have neither field: read, validity unknown.
TEST(RunRecord, ARecordWithoutValidityIsReadAsUnchecked) {
  std::string json = RecordJson(Record());
  const std::size_t from = json.find("  \"valid\"");
  json.erase(from, json.find("  \"bands\"") - from);
  ASSERT_EQ(json.find("valid"), std::string::npos) << json;
  const Result<RunRecord> parsed = ParseRecord(json);
  ASSERT_TRUE(parsed) << parsed.Error();
  EXPECT_FALSE(parsed.Value().valid);
  EXPECT_FALSE(parsed.Value().invalid);
}

TEST(RunRecord, ValidityThatContradictsItselfIsRejected) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"valid\": true", "\"valid\": false"},
                                 {"\"invalid\": null", "\"invalid\": {\"time_s\": 1}"}}) {
    std::string json = RecordJson(Record());
    json.replace(json.find(from), from.size(), to);
    EXPECT_FALSE(ParseRecord(json)) << json;
  }
  std::string json = RecordJson(Invalid());
  json.replace(json.find("\"cell\": 159"), 12, "\"cell\": 1800");
  EXPECT_FALSE(ParseRecord(json)) << "no such cell";
}

TEST(RunRecord, KeepsOnlyTheFiguresThatApplyToThePattern) {
  const RunRecord record = Record();
  EXPECT_EQ(record.bands, 5);
  EXPECT_EQ(record.zoneCells, 13);
  EXPECT_EQ(record.pattern, "geometric");
  ASSERT_TRUE(record.onePlusP);
  EXPECT_NEAR(*record.onePlusP, 2.0, 1e-12);
  EXPECT_FALSE(record.spacing) << "equal spacing does not apply";
  EXPECT_EQ(record.timeLaw, "holds");
  ASSERT_TRUE(record.timeConstant);
  EXPECT_NEAR(*record.timeConstant, 4e-5, 1e-17);
  EXPECT_FALSE(record.widthExponent);
  EXPECT_EQ(record.wall, 1.235);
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
  const Case cases[] = {
      {"\"bands\": 5", "\"bands\": 3000000000", "bands: 3000000000 is not a count from 0 to 1800"},
      {"\"bands\": 5", "\"bands\": -1", "bands: -1 is not a count from 0 to 1800"},
      {"\"bands\": 5", "\"bands\": 2.5", "bands: 2.5 is not a count from 0 to 1800"},
      {"\"run\": 5", "\"run\": 0", "run: 0 is not a count from 1 to 100000"},
      {"\"run\": 5", "\"run\": 18446744073709551615", "run: 18446744073709551615 is not a count from 1 to 100000"},
      {"\"log_lines\": 18", "\"log_lines\": 1801", "log_lines: 1801 is not a count from 0 to 1800"},
      {"\"initial_zone_cells\": 13", "\"initial_zone_cells\": -13", "initial_zone_cells: -13 is not a count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string json = RecordJson(Record());
    ASSERT_NE(json.find(c.key), std::string::npos) << json;
    json.replace(json.find(c.key), std::string(c.key).size(), c.value);
    const Result<RunRecord> read = ParseRecord(json);
    ASSERT_FALSE(read);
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
            "run,folder,threshold,inconc,outconc,dc,timelimit,valid,invalid_at_s,bands,initial_zone_cells,pattern,"
            "one_plus_p,spacing_m,spacing_spread,time_law,time_law_constant,time_law_spread,time_exponent,"
            "width_exponent,wall_s\n");
  EXPECT_EQ(SummaryRow(Record(), "005-x"),
            "5,005-x,classic,0.30000000000000004,0.34,2e-11,86400,true,,5,13,geometric,2,,,holds,4e-05,0,0.5,,1.235\n");
  EXPECT_EQ(SummaryRow(Invalid(), "005-x"), "5,005-x,classic,0.30000000000000004,0.34,2e-11,86400,false,60,5,13,,,,,,,,,,1.235\n")
      << "no laws for a run outside the valid range";
  RunRecord unchecked = Record();
  unchecked.valid.reset();
  EXPECT_NE(SummaryRow(unchecked, "005-x").find(",86400,,,5,13,geometric,"), std::string::npos) << "not known";
}

// Text read back from a record edited by hand stays within its field.
TEST(Summary, QuotesTextThatWouldBreakTheRow) {
  RunRecord record = Record();
  record.pattern = "geometric, mostly";
  record.timeLaw = "said \"holds\"\nthen not";
  const std::string row = SummaryRow(record, "005-x");
  EXPECT_NE(row.find(",\"geometric, mostly\","), std::string::npos) << row;
  EXPECT_NE(row.find(",\"said \"\"holds\"\"\nthen not\","), std::string::npos) << row;
  EXPECT_EQ(row.back(), '\n');
}

}  // namespace
}  // namespace quorvel::sweep
