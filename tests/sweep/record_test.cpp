#include "tools/sweep/record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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
  const Provenance made{"quorvel-batch 9.8.7", "9.8.7", "sse2", "2026-12-22T08:15:00Z"};
  return MakeRecord(made, 5, run, 86400.0, 18, pattern, analysis::FindLaws(pattern), std::nullopt, 1.23456);
}

// The same run, stopped where it left the model's valid range.
RunRecord Invalid() {
  RunRecord record = Record();
  const analysis::BandPattern pattern = Geometric();
  return MakeRecord(record.provenance, record.run, record.parameters, 60.0, 18, pattern, analysis::FindLaws(pattern),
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
  EXPECT_EQ(json.rfind("{\n  \"program\": \"quorvel-batch 9.8.7\",\n  \"version\": \"9.8.7\",\n  \"step_kernel\": "
                       "\"sse2\",\n  \"date\": \"2026-12-22T08:15:00Z\",\n  \"run\": 5,\n  \"threshold\": \"classic\",\n",
                       0),
            0u)
      << json;
  EXPECT_NE(json.find("\"spacing_m\": null"), std::string::npos) << json;
  const Result<RunRecord> parsed = ParseRecord(json);
  ASSERT_TRUE(parsed) << parsed.Error();
  const RunRecord& read = parsed.Value();
  EXPECT_TRUE(SameParameters(read.parameters, record.parameters));
  EXPECT_EQ(read.parameters.inConc, 0.1 + 0.2);
  EXPECT_EQ(read.provenance.program, "quorvel-batch 9.8.7");
  EXPECT_EQ(read.provenance.version, "9.8.7");
  EXPECT_EQ(read.provenance.kernel, "sse2");
  EXPECT_EQ(read.provenance.date, "2026-12-22T08:15:00Z");
  EXPECT_EQ(RecordJson(read), json);
}

// As version 1.0.0 wrote it, before a record said how and when it was made.
constexpr char kEarlierRecord[] = R"({
  "program": "quorvel-batch 1.0.0",
  "run": 3,
  "threshold": "classic",
  "inconc": 0.036000000000000004,
  "outconc": 0.34,
  "dc": 1e-11,
  "timelimit": 300.0,
  "simulated_s": 300.0,
  "log_lines": 12,
  "bands": 0,
  "initial_zone_cells": 12,
  "pattern": "too few bands",
  "one_plus_p": null,
  "spacing_m": null,
  "spacing_spread": null,
  "time_law": "not tested",
  "time_law_constant": null,
  "time_law_spread": null,
  "time_exponent": null,
  "width_exponent": null,
  "wall_s": 0.052
}
)";

TEST(RunRecord, ARecordOfAnEarlierVersionIsReadWithoutHowAndWhenItWasMade) {
  const Result<RunRecord> parsed = ParseRecord(kEarlierRecord);
  ASSERT_TRUE(parsed) << parsed.Error();
  const RunRecord& read = parsed.Value();
  EXPECT_EQ(read.provenance.program, "quorvel-batch 1.0.0");
  EXPECT_EQ(read.provenance.version, "");
  EXPECT_EQ(read.provenance.kernel, "");
  EXPECT_EQ(read.provenance.date, "");
  EXPECT_EQ(read.run, 3u);
  EXPECT_EQ(read.parameters.threshold, Variant::Classic);
  EXPECT_EQ(read.parameters.inConc, 0.036000000000000004);
  EXPECT_EQ(read.zoneCells, 12);
  EXPECT_EQ(read.wall, 0.052);
  const std::string json = RecordJson(read);
  EXPECT_NE(json.find("\"version\": null,\n  \"step_kernel\": null,\n  \"date\": null,\n"), std::string::npos) << json;
  EXPECT_EQ(ParseRecord(json).Value().provenance.kernel, "") << "null reads back as unknown";
}

TEST(RunRecord, HowItWasMadeIsTextOrNull) {
  std::string json = RecordJson(Record());
  json.replace(json.find("\"sse2\""), 6, "4");
  EXPECT_FALSE(ParseRecord(json));
}

TEST(UtcDate, IsIso8601ToTheSecond) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  const std::pair<long long, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400 + 3661, "2000-02-29T01:01:01Z"},
      {951868800, "2000-03-01T00:00:00Z"},
      {1797927300, "2026-12-22T08:15:00Z"},
      {4107542399, "2100-02-28T23:59:59Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
  };
  for (const auto& [since, text] : cases) {
    EXPECT_EQ(UtcDate(system_clock::time_point(seconds(since))), text) << since;
  }
  EXPECT_EQ(UtcDate(system_clock::time_point(seconds(1797927300)) + std::chrono::milliseconds(999)),
            "2026-12-22T08:15:00Z")
      << "to the second begun";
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
  // The fitted figures as the classic model's 7-day run gives them, rounded
  // here so that the row is the same whatever the platform's log function.
  RunRecord record = Record();
  record.onePlusP = 1.0803;
  record.timeConstant = 3.884e-05;
  record.timeSpread = 0.066;
  record.timeExponent = 0.538;
  EXPECT_EQ(SummaryRow(record, "005-x"),
            "5,005-x,classic,0.30000000000000004,0.34,2e-11,86400,true,,5,13,geometric,1.0803,,,holds,3.884e-05,0.066,"
            "0.538,,1.235\n");
  EXPECT_EQ(SummaryRow(Invalid(), "005-x"),
            "5,005-x,classic,0.30000000000000004,0.34,2e-11,86400,false,60,5,13,,,,,,,,,,1.235\n")
      << "no laws for a run outside the valid range";
  RunRecord unchecked = Record();
  unchecked.valid.reset();
  EXPECT_NE(SummaryRow(unchecked, "005-x").find(",86400,,,5,13,geometric,"), std::string::npos) << "not known";
}

// Every number of a row is the shortest text of its double, so that it reads
// back as the very same double, whatever its digits.
TEST(Summary, NumbersReadBackAsTheSameDoubles) {
  RunRecord record = Record();
  record.parameters.outConc = 0.34000000000000008;
  record.parameters.dc = 1.0000000000000002e-11;
  record.parameters.timelimit = 604800.0000000001;
  record.onePlusP = 1.0803123456789012;
  record.spacing = 1.7500000000000002e-3;
  record.spacingSpread = 0.055123456789012345;
  record.timeConstant = 3.8841234567890123e-05;
  record.timeSpread = 1.0 / 3.0;
  record.timeExponent = 0.53812345678901234;
  record.widthExponent = 2.0 / 3.0;
  record.wall = 0.1 + 0.2;
  const std::string row = SummaryRow(record, "005-x");
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma; (comma = row.find_first_of(",\n", start)) != std::string::npos; start = comma + 1) {
    fields.push_back(row.substr(start, comma - start));
  }
  ASSERT_EQ(fields.size(), 21u) << row;
  const auto number = [&fields](std::size_t column) { return std::strtod(fields[column].c_str(), nullptr); };
  EXPECT_EQ(number(3), record.parameters.inConc) << row;
  EXPECT_EQ(number(4), record.parameters.outConc) << row;
  EXPECT_EQ(number(5), record.parameters.dc) << row;
  EXPECT_EQ(number(6), record.parameters.timelimit) << row;
  EXPECT_EQ(number(12), *record.onePlusP) << row;
  EXPECT_EQ(number(13), *record.spacing) << row;
  EXPECT_EQ(number(14), *record.spacingSpread) << row;
  EXPECT_EQ(number(16), *record.timeConstant) << row;
  EXPECT_EQ(number(17), *record.timeSpread) << row;
  EXPECT_EQ(number(18), *record.timeExponent) << row;
  EXPECT_EQ(number(19), *record.widthExponent) << row;
  EXPECT_EQ(number(20), record.wall) << row;
  EXPECT_EQ(fields[12], "1.0803123456789012") << "the shortest text, no longer";
  EXPECT_EQ(fields[20], "0.30000000000000004");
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
