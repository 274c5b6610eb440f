/*
 * Checks how a run's result becomes a record, how that record is written as JSON and parsed back,
 * and how it becomes one row of the sweep's summary table. Most tests start from one fixed run
 * built by a helper, write it with RecordJson, edit the text in place and hand it to ParseRecord,
 * which gives either a record or an error message. The edits stand for records of earlier
 * versions, which must still read with unknowns left absent, and for damaged ones, which must be
 * refused. Expected texts are compared exactly, so a change of key order, indentation or number
 * format shows up here.
 */
#include "tools/run/record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/band_patterns.h"
#include "tools/analysis/laws_json.h"
#include "tools/run/model_file.h"
#include "tools/run/model_keys.h"
#include "tools/sweep/summary.h"

namespace quorvel::run {
namespace {

// The run that most tests start from. Its pattern and numbers are fixed, so literals elsewhere
// depend on them: 5 bands, 13 zone cells, 18 log lines, run number 5. Changing one here breaks the
// text searches that look for "\"run\": 5" or "\"log_lines\": 18".
RunRecord Record() {
  RunParameters run = BuiltInRun(Variant::Classic);
  run.inConc = 0.1 + 0.2;  // a value without a short decimal form
  run.dc = 2e-11;
  run.timelimit = 86400.0;
  const analysis::BandPattern pattern = test::GeometricBands();
  const Provenance made{"quorvel-batch 9.8.7", "9.8.7", "sse2", "2026-12-22T08:15:00Z"};
  // The simulated time equals the time limit, and no violation is given, so the record counts as
  // valid. The last argument is the wall time, with more decimals than the record keeps.
  return MakeRecord(made, 5, run, 86400.0, 18, pattern, analysis::FindLaws(pattern), std::nullopt, 1.23456);
}

// The same run, stopped where it left the model's valid range.
RunRecord Invalid() {
  // Built through MakeRecord again instead of by editing fields, so that the handling of a
  // violation is itself under test. The full laws are still passed in; leaving them out of the
  // record is MakeRecord's work. Only 60 of the 86400 s were simulated.
  RunRecord record = Record();
  const analysis::BandPattern pattern = test::GeometricBands();
  return MakeRecord(record.provenance, record.run, record.parameters, 60.0, 18, pattern, analysis::FindLaws(pattern),
                    Violation{60.0, 159, 'b', -2.8e-14}, 1.23456);
}

TEST(RunRecord, ARunOutsideTheValidRangeKeepsItsCountsButNoLaws) {
  const RunRecord record = Invalid();
  // The field is an optional bool, so it is compared with a value: a plain truth test would ask
  // only whether it is known.
  EXPECT_EQ(record.valid, false);
  ASSERT_TRUE(record.invalid);
  EXPECT_EQ(record.bands, 5);
  EXPECT_EQ(record.zoneCells, 13);
  // Both helpers pass the same pattern and laws, so the violation alone accounts for the empty
  // texts and absent figures, while the counts of 5 and 13 stay.
  EXPECT_EQ(record.laws, "");
  EXPECT_EQ(record.figures.pattern, "");
  EXPECT_EQ(record.figures.timeLaw, "");
  EXPECT_FALSE(record.figures.onePlusP || record.figures.timeConstant || record.figures.timeExponent);
  EXPECT_EQ(Record().valid, true);
  EXPECT_FALSE(Record().invalid);
}

TEST(RunRecord, WhereARunLeftTheValidRangeReadsBack) {
  const std::string json = RecordJson(Invalid());
  // The position is derived from the cell: the gel starts at cell 180 of the built-in grid and a
  // cell is 1e-4 m wide, so cell 159 lies at (159 - 180) * 1e-4 = -0.0021 m, negative because it
  // is before the gel. The trailing 3 is round-off, kept because numbers are written to read back
  // exactly.
  EXPECT_NE(
      json.find("\"valid\": false,\n  \"invalid\": {\n    \"time_s\": 60.0,\n    \"cell\": 159,\n"
                "    \"position_m\": -0.0021000000000000003,\n    \"quantity\": \"b\",\n    \"value\": -2.8e-14\n  },"),
      std::string::npos)
      << json;
  EXPECT_NE(json.find("\"laws\": null"), std::string::npos) << json;
  const Result<RunRecord> parsed = ParseRecord(json);
  ASSERT_TRUE(parsed) << parsed.Error();
  EXPECT_EQ(parsed.Value().valid, false);
  ASSERT_TRUE(parsed.Value().invalid);
  EXPECT_EQ(parsed.Value().invalid->cell, 159);
  EXPECT_EQ(parsed.Value().invalid->quantity, 'b');
  EXPECT_EQ(parsed.Value().invalid->value, -2.8e-14);
  // Writing the parsed record again must give the same text, which also covers the fields not
  // compared one by one above.
  EXPECT_EQ(RecordJson(parsed.Value()), json);

  RunRecord overflowed = Invalid();
  // An infinite value is written as the string "-inf" and must come back as the same infinity, so
  // the reader has to take text as well as a number for this key.
  overflowed.invalid->value = -std::numeric_limits<double>::infinity();
  const std::string text = RecordJson(overflowed);
  EXPECT_NE(text.find("\"value\": \"-inf\""), std::string::npos) << "JSON has no infinity: " << text;
  const Result<RunRecord> again = ParseRecord(text);
  ASSERT_TRUE(again) << again.Error();
  EXPECT_EQ(again.Value().invalid->value, -std::numeric_limits<double>::infinity());

  RunRecord negativeAmount = Invalid();
  // Upper and lower case are different quantities here, so the letter must survive the round trip
  // with its case unchanged.
  negativeAmount.invalid->quantity = 'B';
  const Result<RunRecord> amount = ParseRecord(RecordJson(negativeAmount));
  ASSERT_TRUE(amount) << amount.Error();
  EXPECT_EQ(amount.Value().invalid->quantity, 'B') << "a negative precipitation amount";
}

// Records of before the check have neither field: read, validity unknown.
TEST(RunRecord, ARecordWithoutValidityIsReadAsUnchecked) {
  std::string json = RecordJson(Record());
  // Cuts from the key "valid" up to the key "bands", which removes "valid" and "invalid" together.
  // The search for the bare word afterwards would also find it inside "invalid", so it proves that
  // both are gone.
  const std::size_t from = json.find("  \"valid\"");
  json.erase(from, json.find("  \"bands\"") - from);
  ASSERT_EQ(json.find("valid"), std::string::npos) << json;
  const Result<RunRecord> parsed = ParseRecord(json);
  ASSERT_TRUE(parsed) << parsed.Error();
  // Asks whether the optional is empty, not whether the run was invalid: validity has three
  // states, and an older record must give the unknown one instead of false.
  EXPECT_FALSE(parsed.Value().valid);
  EXPECT_FALSE(parsed.Value().invalid);
}

TEST(RunRecord, ValidityThatContradictsItselfIsRejected) {
  // Each edit changes one of the two fields and leaves the other: first a run called invalid with
  // nothing said about where, then a valid run that names a time at which it became invalid.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"valid\": true", "\"valid\": false"},
                                 {"\"invalid\": null", "\"invalid\": {\"time_s\": 1}"}}) {
    std::string json = RecordJson(Record());
    json.replace(json.find(from), from.size(), to);
    EXPECT_FALSE(ParseRecord(json)) << json;
  }
  std::string json = RecordJson(Invalid());
  json.replace(json.find("\"cell\": 159"), 12, "\"cell\": 1800");
  EXPECT_FALSE(ParseRecord(json)) << "no such cell";
  std::string withoutLaws = RecordJson(Record());
  const std::size_t laws = withoutLaws.find("\"laws\": {");
  // The cut ends just before the newline ahead of "wall_s", so it takes the comma after the laws
  // with it; the replacement brings its own comma to keep the JSON well formed. The refusal is
  // then about the missing laws, not the syntax.
  withoutLaws.replace(laws, withoutLaws.find("\n  \"wall_s\"") - laws, "\"laws\": null,");
  EXPECT_FALSE(ParseRecord(withoutLaws)) << "a valid run without laws: " << withoutLaws;
}

TEST(RunRecord, KeepsOnlyTheFiguresThatApplyToThePattern) {
  const RunRecord record = Record();
  EXPECT_EQ(record.bands, 5);
  EXPECT_EQ(record.zoneCells, 13);
  const LawFigures& f = record.figures;
  EXPECT_EQ(f.bandsUsed, 5);
  // The ASSERT leaves the test when a figure is absent. Without it the dereference on the next
  // line would be undefined behaviour on an empty optional.
  ASSERT_TRUE(f.fitFrom);
  EXPECT_DOUBLE_EQ(*f.fitFrom, 0.002);
  EXPECT_EQ(f.pattern, "geometric");
  ASSERT_TRUE(f.onePlusP && f.onePlusPSe && f.spacingR2);
  // The bands are spaced by an exact factor of 2, so the fitted ratio is 2 with no error beyond
  // round-off; hence tolerances instead of equality.
  EXPECT_NEAR(*f.onePlusP, 2.0, 1e-12);
  EXPECT_NEAR(*f.onePlusPSe, 0.0, 1e-12);
  EXPECT_FALSE(f.spacing) << "equal spacing does not apply";
  EXPECT_FALSE(f.transitionBand);
  EXPECT_EQ(f.timeLaw, "holds");
  ASSERT_TRUE(f.timeConstant && f.timeOffset && f.timeExponentSe);
  // The tolerance is scaled to the value: 1e-17 against 4e-5 is a relative error of 2.5e-13. A
  // tolerance of 1e-12, as used for the ratio, would be looser than needed here.
  EXPECT_NEAR(*f.timeConstant, 4e-5, 1e-17);
  EXPECT_NEAR(*f.timeOffset, 0.0, 1e-15);
  ASSERT_TRUE(f.onePlusPUncertainty && f.timeConstantUncertainty && f.timeOffsetUncertainty &&
              f.timeExponentUncertainty);
  EXPECT_NEAR(*f.onePlusPUncertainty, 0.0, 1e-12) << "an exact law";
  EXPECT_FALSE(f.spacingUncertainty);
  EXPECT_FALSE(f.widthExponent);
  // The wall time is rounded to three decimals when the record is made: 1.23456 becomes 1.235.
  EXPECT_EQ(record.wall, 1.235);
}

// A record of an earlier version has no uncertainties: they are absent, the
// rest is read as ever.
TEST(RunRecord, ARecordWithoutUncertaintiesReadsWithoutThem) {
  const std::string json = RecordJson(Record());
  std::string earlier;
  // Copies the text line by line without those that name an uncertainty. The loop relies on the
  // text ending in a newline: otherwise find would return npos, and end + 1 would wrap round to 0
  // and start over. It also needs each dropped line to have another member after it, since JSON
  // allows no comma before a closing brace.
  for (std::size_t start = 0, end; start < json.size(); start = end + 1) {
    end = json.find('\n', start);
    const std::string line = json.substr(start, end - start);
    if (line.find("_uncertainty") == std::string::npos) earlier += line + "\n";
  }
  // A copied line gets its newline back, so equal sizes would mean that nothing was dropped and
  // that the test proved nothing.
  ASSERT_NE(earlier.size(), json.size());
  const Result<RunRecord> read = ParseRecord(earlier);
  ASSERT_TRUE(read) << read.Error() << "\n" << earlier;
  const LawFigures& f = read.Value().figures;
  EXPECT_FALSE(f.onePlusPUncertainty || f.timeConstantUncertainty || f.timeOffsetUncertainty ||
               f.timeExponentUncertainty);
  ASSERT_TRUE(f.onePlusP && f.timeExponent);
  EXPECT_EQ(*f.onePlusP, *Record().figures.onePlusP);
}

// run.json holds the laws as the --laws file has them.
TEST(RunRecord, HoldsTheLawsDocument) {
  const analysis::BandPattern pattern = test::GeometricBands();
  const std::string json = RecordJson(Record());
  const std::string laws = analysis::LawsJson(pattern, analysis::FindLaws(pattern));
  // Within the record the members of the laws stand one level deeper, at four spaces. The
  // comparison with LawsJson is therefore made on the record's own laws text, not on a piece of
  // the JSON.
  EXPECT_NE(json.find("\"laws\": {\n    \"bands\": 5,\n    \"bands_used\": {"), std::string::npos) << json;
  EXPECT_NE(json.find("\"pattern\": \"geometric\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"A_se\": "), std::string::npos) << json;
  EXPECT_EQ(Record().laws, laws);
}

TEST(RunRecord, ReadsBackFromItsFileExactly) {
  const RunRecord record = Record();
  const std::string json = RecordJson(record);
  // rfind with start position 0 can match only at the very beginning, so this checks a prefix:
  // these keys come first and in this order.
  EXPECT_EQ(
      json.rfind("{\n  \"program\": \"quorvel-batch 9.8.7\",\n  \"version\": \"9.8.7\",\n  \"step_kernel\": "
                 "\"sse2\",\n  \"date\": \"2026-12-22T08:15:00Z\",\n  \"run\": 5,\n  \"threshold\": \"classic\",\n",
                 0),
      0u)
      << json;
  EXPECT_NE(json.find("\"spacing_m\": null"), std::string::npos) << json;
  const Result<RunRecord> parsed = ParseRecord(json);
  ASSERT_TRUE(parsed) << parsed.Error();
  const RunRecord& read = parsed.Value();
  EXPECT_TRUE(SameParameters(read.parameters, record.parameters));
  // Exact equality of doubles is meant: 0.1 + 0.2 is 0.30000000000000004, and a writer that
  // rounded it to 0.3 would fail here.
  EXPECT_EQ(read.parameters.inConc, 0.1 + 0.2);
  EXPECT_EQ(read.provenance.program, "quorvel-batch 9.8.7");
  EXPECT_EQ(read.provenance.version, "9.8.7");
  EXPECT_EQ(read.provenance.kernel, "sse2");
  EXPECT_EQ(read.provenance.date, "2026-12-22T08:15:00Z");
  EXPECT_EQ(RecordJson(read), json);
}

// A record of a version that did not say how and when a run was made, nor
// check the valid range: read, with those unknown.
TEST(RunRecord, ARecordWithoutHowAndWhenItWasMadeIsRead) {
  std::string earlier = RecordJson(Record());
  for (const char* key : {"version", "step_kernel", "date"}) {
    const std::size_t from = earlier.find(std::string("  \"") + key + "\"");
    // The + 1 takes the newline as well, so that each key goes with its whole line and the lines
    // around it stay as they were.
    earlier.erase(from, earlier.find('\n', from) + 1 - from);
  }
  const Result<RunRecord> parsed = ParseRecord(earlier);
  ASSERT_TRUE(parsed) << parsed.Error();
  const RunRecord& read = parsed.Value();
  EXPECT_EQ(read.provenance.program, "quorvel-batch 9.8.7");
  EXPECT_EQ(read.provenance.version, "");
  EXPECT_EQ(read.provenance.kernel, "");
  EXPECT_EQ(read.provenance.date, "");
  EXPECT_EQ(read.run, 5u);
  EXPECT_EQ(read.parameters.inConc, 0.1 + 0.2);
  EXPECT_EQ(read.zoneCells, 13);
  const std::string json = RecordJson(read);
  // An unknown text is empty in memory and null in the file. The two must map onto each other, or
  // a record read from an old file could not be written and read again.
  EXPECT_NE(json.find("\"version\": null,\n  \"step_kernel\": null,\n  \"date\": null,\n"), std::string::npos) << json;
  EXPECT_EQ(ParseRecord(json).Value().provenance.kernel, "") << "null reads back as unknown";
}

// Its laws were figures without uncertainties, of another choice of bands:
// not to be summed up beside the laws of today.
TEST(RunRecord, ARecordWithTheLawsOfBeforeTheirUncertaintiesIsRefused) {
  // Here the figures lie at the top level, with no "laws" object around them and no "valid" key.
  // Other tests accept records without validity or uncertainties, so leniency towards old files
  // has this limit.
  constexpr char kBefore[] = R"({
  "program": "quorvel-batch 1.0.0", "run": 3, "threshold": "classic", "inconc": 0.036, "outconc": 0.34,
  "dc": 1e-11, "timelimit": 300.0, "simulated_s": 300.0, "log_lines": 12, "bands": 0,
  "initial_zone_cells": 12, "pattern": "too few bands", "one_plus_p": null, "spacing_m": null,
  "spacing_spread": null, "time_law": "not tested", "time_law_constant": null, "time_law_spread": null,
  "time_exponent": null, "width_exponent": null, "wall_s": 0.052
})";
  EXPECT_FALSE(ParseRecord(kBefore));
}

TEST(RunRecord, HowItWasMadeIsTextOrNull) {
  std::string json = RecordJson(Record());
  // Replaces the quoted name, six characters with its quotes, by a bare number. The JSON stays
  // well formed, so only the type of the value can be the reason for the refusal.
  json.replace(json.find("\"sse2\""), 6, "4");
  EXPECT_FALSE(ParseRecord(json));
}

TEST(UtcDate, IsIso8601ToTheSecond) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  // The cases sit on edges of the calendar. One second before 1970 must step back into the
  // previous day instead of rounding towards zero. 951782400 is the start of 29 February 2000, and
  // 3661 s more is 01:01:01. The year 2000 is a leap year and 2100 is not, so the second after
  // 2100-02-28T23:59:59 is already 1 March.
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
  // Fractions are cut off, not rounded: 999 ms past 08:15:00 must not become 08:15:01.
  EXPECT_EQ(UtcDate(system_clock::time_point(seconds(1797927300)) + std::chrono::milliseconds(999)),
            "2026-12-22T08:15:00Z")
      << "to the second begun";
}

TEST(RunRecord, WhatIsNotARecordIsRejected) {
  // In turn: no text, an object that is not closed, an object that lacks nearly all keys, and an
  // array where an object belongs.
  for (const char* text : {"", "{", "{\"program\": \"x\"}", "[1, 2]"}) {
    SCOPED_TRACE(text);
    const Result<RunRecord> read = ParseRecord(text);
    ASSERT_FALSE(read);
    EXPECT_FALSE(read.Error().empty());
  }
  std::string json = RecordJson(Record());
  // The first "classic" in the text is the threshold among the start parameters, which stand
  // before the model, so the message is about that one.
  json.replace(json.find("\"classic\""), 9, "\"linear\"");
  const Result<RunRecord> read = ParseRecord(json);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error(), "unknown threshold \"linear\"");
}

// The parser descends by recursion: text nested far deeper than any record
// is refused before it is parsed, not by a stack that overflows; brackets
// within strings are text, not nesting.
TEST(RunRecord, TextNestedDeeperThanARecordIsRefusedBeforeParsing) {
  struct Case {
    std::string text;
    bool refusedForDepth;
  };
  // None of these is a record, so all are refused; the flag says whether depth must be the reason.
  // The limit is 32: the object around 33 arrays makes 34 levels, while 32 plain arrays pass the
  // depth check and fail later. The second case is never closed, so opening brackets alone must be
  // enough. In the last one an escaped quote stands between the brackets, and a scan that took it
  // for the end of the string would count the 1000 braces after it.
  const Case cases[] = {
      {std::string(100000, '[') + std::string(100000, ']'), true},
      {std::string(100000, '['), true},
      {"{\"a\": " + std::string(33, '[') + std::string(33, ']') + "}", true},
      {std::string(32, '[') + std::string(32, ']'), false},
      {"{\"program\": \"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}", false},
  };
  for (const Case& c : cases) {
    // The trace is cut to 60 characters, as the longest text has 200000.
    SCOPED_TRACE(c.text.substr(0, 60));
    const Result<RunRecord> read = ParseRecord(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.Error().find("nested more than 32 deep") != std::string::npos, c.refusedForDepth) << read.Error();
  }
  // Where a count belongs, whose fault the message once wrote out by recursion.
  std::string deep = RecordJson(Record());
  // The depth is reached inside an otherwise good record, and the message must be the one about
  // nesting, not one about the run number.
  deep.replace(deep.find("\"run\": 5"), 8, "\"run\": " + std::string(100000, '[') + std::string(100000, ']'));
  const Result<RunRecord> read = ParseRecord(deep);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error(), "arrays or objects nested more than 32 deep");
  std::string record = RecordJson(Record());
  record.replace(record.find("\"program\": \""), 12, "\"program\": \"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[{{{");
  EXPECT_TRUE(ParseRecord(record)) << "brackets within a string are text";
}

// A record edited by hand: a count beyond what a run can have is no count,
// instead of a number that wraps round.
TEST(RunRecord, CountsBeyondWhatARunCanHaveAreRejected) {
  struct Case {
    const char* key;
    const char* value;
    const char* error;
  };
  // The upper limit of 1800 is the number of cells of the built-in grid, so 1801 log lines are one
  // too many. 3000000000 does not fit a 32-bit int, and 18446744073709551615 is 2^64 - 1, which
  // would turn into -1 as a signed number. A fraction is refused instead of cut, so 2.5 bands do
  // not become 2.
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
    // Guards the replace below: if the key were missing, find would return npos and replace would
    // throw instead of giving a readable failure.
    ASSERT_NE(json.find(c.key), std::string::npos) << json;
    json.replace(json.find(c.key), std::string(c.key).size(), c.value);
    const Result<RunRecord> read = ParseRecord(json);
    ASSERT_FALSE(read);
    // Only the start of the message is compared, so the last two cases can leave out the range.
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
  // One field changes per case. The numbers differ from the built-in ones only in the last digits
  // of a double, so a comparison with a tolerance, or of rounded text, would fail here.
  const Case cases[] = {
      {"threshold", [](RunParameters& p) { p.threshold = Variant::Classic; }},
      {"inconc", [](RunParameters& p) { p.inConc = 0.036000000000000004; }},
      {"outconc", [](RunParameters& p) { p.outConc = 0.34000000000000008; }},
      {"dc", [](RunParameters& p) { p.dc = 1.0000000000000002e-11; }},
      {"timelimit", [](RunParameters& p) { p.timelimit = 604800.0000000001; }},
      {"reservoir", [](RunParameters& p) { p.reservoir = Reservoir::Constant; }},
  };
  for (const Case& c : cases) {
    RunParameters other = base;
    c.change(other);
    EXPECT_FALSE(SameParameters(base, other)) << c.field;
  }
  // Every constant of the model, the refinement among them: a resumed sweep
  // never takes a run of other constants for its own.
  for (const ModelKey& key : NumberKeys()) {
    RunParameters other = base;
    // nextafter gives the closest larger double, the smallest change there is. It does not suit a
    // key that holds whole numbers, where so small a step could be lost, so the line below sets
    // such a key again to one more than its built-in value. The refinement goes from 1 to 2, which
    // is also a value it may take.
    key.set(other, key.name == std::string("refine") ? 2.0 : std::nextafter(key.get(base), HUGE_VAL));
    if (key.whole) key.set(other, key.get(base) + 1);
    EXPECT_FALSE(SameParameters(base, other)) << key.name;
  }
}

// The whole model beside the start parameters, read back to the same doubles;
// the counts a record may hold are those of its own grid.
TEST(RunRecord, HoldsTheWholeModelAndReadsItBack) {
  RunParameters run = BuiltInRun(Variant::Classic);
  run.nucleation = 0.1 + 0.2;
  run.reservoir = Reservoir::Constant;
  // Twice the refinement means twice the cells, 2 * 1800 = 3600. The 3000 log lines given below
  // would be too many for the built-in grid, so the record can be read only if the limit follows
  // the record's own model.
  run.refine = 2;
  run.timelimit = 3600.0;
  const analysis::BandPattern pattern = test::GeometricBands();
  RunRecord record = MakeRecord({"quorvel-batch 9.8.7", "", "", ""}, 1, run, 3600.0, 3000, pattern,
                                analysis::FindLaws(pattern), std::nullopt, 1.0);
  const std::string json = RecordJson(record);
  EXPECT_NE(json.find("  \"timelimit\": 3600.0,\n  \"model\": {\n    \"threshold\": \"classic\",\n"), std::string::npos)
      << json;
  EXPECT_NE(json.find("    \"nucleation\": 0.30000000000000004,"), std::string::npos) << json;
  const Result<RunRecord> read = ParseRecord(json);
  ASSERT_TRUE(read) << read.Error();
  EXPECT_TRUE(SameParameters(read.Value().parameters, run));
  EXPECT_EQ(read.Value().logLines, 3000) << "more lines than the built-in grid has cells, fewer than 3600";
  EXPECT_EQ(RecordJson(read.Value()), json);

  std::string beyond = json;
  // One more than the 3600 cells of the refined grid, to pin the limit from above.
  beyond.replace(beyond.find("\"log_lines\": 3000"), 17, "\"log_lines\": 3601");
  EXPECT_FALSE(ParseRecord(beyond)) << "more lines than the refined grid has cells";
  std::string disagreeing = json;
  disagreeing.replace(disagreeing.find("\"threshold\": \"classic\""), 23, "\"threshold\": \"time\"   ");
  EXPECT_FALSE(ParseRecord(disagreeing)) << "the start parameters and the model disagree";
  std::string badModel = json;
  badModel.replace(badModel.find("\"refine\": 2"), 11, "\"refine\": 3");
  const Result<RunRecord> refused = ParseRecord(badModel);
  ASSERT_FALSE(refused);
  // The model's own message is passed on with "model: " in front, so that the reader of the error
  // knows which part of the record to look at.
  EXPECT_EQ(refused.Error(), "model: refine: expected 1, 2, 4 or 8, got 3");
}

// A record of an earlier version has no model: its run had the built-in
// constants, whatever its start parameters.
TEST(RunRecord, ARecordWithoutTheModelIsOfTheBuiltInConstants) {
  std::string earlier = RecordJson(Record());
  const std::size_t from = earlier.find("  \"model\": {");
  // The first closing brace at two spaces is the model's own, as anything nested in it is indented
  // further. Adding 5 removes everything up to the comma and leaves the last newline; the empty
  // line that remains means nothing in JSON.
  earlier.erase(from, earlier.find("\n  },\n", from) + 5 - from);
  ASSERT_EQ(earlier.find("model"), std::string::npos) << earlier;
  const Result<RunRecord> read = ParseRecord(earlier);
  ASSERT_TRUE(read) << read.Error() << "\n" << earlier;
  // The altered start parameters lie outside the model and are still read from the file; the
  // second check shows that they do not count as constants.
  EXPECT_TRUE(SameParameters(read.Value().parameters, Record().parameters));
  EXPECT_TRUE(HasBuiltInConstants(read.Value().parameters));
}

// A snapshots folder's record names the grid its arrays are on, refinement applied.
TEST(SnapshotRecord, NamesTheGridTheRunSteppedOnAndItsModel) {
  SnapshotRecord record;
  record.provenance = {"quorvel-batch 9.8.7", "", "", ""};
  // Refinement 4 divides the cell width, 1e-4 / 4 = 2.5e-5 m, and multiplies the counts: 4 * 1800
  // = 7200 cells, with the gel starting at cell 4 * 180 = 720.
  record.parameters.refine = 4;
  record.every = 3600.0;
  const std::string json = SnapshotRecordJson(record);
  EXPECT_NE(json.find("\"time_step_s\": 0.15625,\n  \"cell_width_m\": 2.5e-05,\n  \"cell_count\": 7200,\n"
                      "  \"gel_start_cell\": 720,"),
            std::string::npos)
      << json;
  // The snapshot's text goes to ParseModel as it is, so the model can be recovered from the
  // snapshots folder without the run's own record.
  const Result<RunParameters> model = ParseModel(json, BuiltInRun());
  ASSERT_TRUE(model) << model.Error();
  EXPECT_TRUE(SameParameters(model.Value(), record.parameters)) << "a run repeats from its snapshots' record";
}

TEST(Summary, OneRowPerRunWithEmptyCellsForWhatDoesNotApply) {
  // Column order is part of the contract: rows are matched to this header by position alone, and a
  // later test picks its fields by index.
  EXPECT_EQ(sweep::SummaryHeader(),
            "run,folder,threshold,inconc,outconc,dc,timelimit,valid,invalid_at_s,bands,initial_zone_cells,bands_used,"
            "fit_from_m,pattern,one_plus_p,one_plus_p_se,one_plus_p_uncertainty,spacing_m,spacing_se_m,"
            "spacing_uncertainty_m,spacing_r2,last_ratio_mean,last_ratio_sd,transition_band,time_law,"
            "time_law_constant,time_law_constant_se,time_law_constant_uncertainty,time_law_offset_m,"
            "time_law_offset_se_m,time_law_offset_uncertainty_m,time_law_r2,time_exponent,time_exponent_se,"
            "time_exponent_uncertainty,width_exponent,refine,constants,grid,wall_s\n");
  RunRecord record = Record();
  // Exact figures, so that the row does not depend on round-off.
  record.figures.onePlusP = 2.0;
  record.figures.timeConstant = 4e-5;
  record.figures.onePlusPSe = 0.0;
  record.figures.lastRatioSd = 0.0;
  record.figures.timeConstantSe = 1e-7;
  record.figures.timeOffset = -1e-4;
  record.figures.timeOffsetSe = 5e-5;
  record.figures.timeExponentSe = 0.0;
  record.figures.onePlusPUncertainty = 0.0;
  record.figures.timeConstantUncertainty = 2e-7;
  record.figures.timeOffsetUncertainty = 1e-4;
  record.figures.timeExponentUncertainty = 0.0;
  // Empty cells keep the later columns in place. The three after the ratio's figures are the
  // spacing, its error and its uncertainty, which do not apply to a geometric pattern.
  EXPECT_EQ(sweep::SummaryRow(record, "005-x"),
            "5,005-x,classic,0.30000000000000004,0.34,2e-11,86400,true,,5,13,5,0.002,geometric,2,0,0,,,,1,2,0,,holds,"
            "4e-05,1e-07,2e-07,-1e-04,5e-05,1e-04,1,0.5,0,0,,1,,,1.235\n");
  record.figures.pattern = "transition";
  record.figures.transitionBand = 4;
  EXPECT_NE(sweep::SummaryRow(record, "005-x").find(",transition,2,0,0,,,,1,2,0,4,holds,"), std::string::npos);
  record.figures.pattern = "grid-scale";
  // The summary adds advice to this pattern's name; the record itself holds only "grid-scale".
  EXPECT_NE(sweep::SummaryRow(record, "005-x").find(",grid-scale (refine the grid: --refine 2 or more),"),
            std::string::npos)
      << "the advice to refine";
  // The 25 commas are the 25 empty columns from bands_used to width_exponent. The counts before
  // them and the refinement and wall time after them are still filled in.
  EXPECT_EQ(
      sweep::SummaryRow(Invalid(), "005-x"),
      "5,005-x,classic,0.30000000000000004,0.34,2e-11,86400,false,60,5,13," + std::string(25, ',') + "1,,,1.235\n")
      << "no laws for a run outside the valid range";
  RunRecord unchecked = Record();
  unchecked.valid.reset();
  // Two empty cells follow the time limit, for validity and for the time it was lost, so an
  // unchecked run is told apart from both true and false.
  EXPECT_NE(sweep::SummaryRow(unchecked, "005-x").find(",86400,,,5,13,5,"), std::string::npos) << "not known";
}

// Every number of a row is the shortest text of its double, so that it reads
// back as the very same double, whatever its digits.
TEST(Summary, NumbersReadBackAsTheSameDoubles) {
  RunRecord record = Record();
  record.parameters.outConc = 0.34000000000000008;
  record.parameters.dc = 1.0000000000000002e-11;
  record.parameters.timelimit = 604800.0000000001;
  record.figures.onePlusP = 1.0803123456789012;
  record.figures.onePlusPSe = 1.0 / 3.0;
  record.figures.timeConstant = 3.8841234567890123e-05;
  record.figures.timeExponent = 0.53812345678901234;
  record.figures.onePlusPUncertainty = 2.0 / 3.0;
  record.figures.timeExponentUncertainty = 0.1 + 0.7;
  // Set directly on the record and so not rounded to three decimals as MakeRecord would do; the
  // row must write whatever double it finds.
  record.wall = 0.1 + 0.2;
  const std::string row = sweep::SummaryRow(record, "005-x");
  std::vector<std::string> fields;
  std::size_t start = 0;
  // A plain split at commas is enough because no field of this row needs quotes. The newline
  // counts as a separator too, so that it closes the last field; a row without it would yield 39
  // fields instead of 40.
  for (std::size_t comma; (comma = row.find_first_of(",\n", start)) != std::string::npos; start = comma + 1) {
    fields.push_back(row.substr(start, comma - start));
  }
  ASSERT_EQ(fields.size(), 40u) << row;
  const auto number = [&fields](std::size_t column) { return std::strtod(fields[column].c_str(), nullptr); };
  EXPECT_EQ(number(3), record.parameters.inConc) << row;
  EXPECT_EQ(number(4), record.parameters.outConc) << row;
  EXPECT_EQ(number(5), record.parameters.dc) << row;
  EXPECT_EQ(number(6), record.parameters.timelimit) << row;
  EXPECT_EQ(number(14), *record.figures.onePlusP) << row;
  EXPECT_EQ(number(15), *record.figures.onePlusPSe) << row;
  EXPECT_EQ(number(16), *record.figures.onePlusPUncertainty) << row;
  EXPECT_EQ(number(25), *record.figures.timeConstant) << row;
  EXPECT_EQ(number(32), *record.figures.timeExponent) << row;
  EXPECT_EQ(number(34), *record.figures.timeExponentUncertainty) << row;
  EXPECT_EQ(number(39), record.wall) << row;
  // Reading back exactly would also hold for a text with surplus digits, so the shortest form is
  // checked separately.
  EXPECT_EQ(fields[14], "1.0803123456789012") << "the shortest text, no longer";
  EXPECT_EQ(fields[39], "0.30000000000000004");
}

// A run of other constants says which, so that the rows of a sweep over them
// can be told apart without their folders' names.
TEST(Summary, NamesTheRefinementAndEveryConstantThatIsNotTheBuiltInOne) {
  RunRecord record = Record();
  record.parameters.refine = 2;
  record.parameters.nucleation = 0.02;
  record.parameters.thetaTime.tauS = 4e5;
  record.parameters.reservoir = Reservoir::Constant;
  const std::string row = sweep::SummaryRow(record, "005-x");
  // The refinement has a column of its own and is not repeated among the constants. These are
  // joined by semicolons, so the list stays one field without quotes.
  EXPECT_NE(row.find(",2,nucleation=0.02;theta_time.tau_s=4e+05;reservoir=constant,,1.235\n"), std::string::npos)
      << row;
  // The threshold is a start parameter with its own column, so choosing another one does not make
  // a run one of other constants.
  EXPECT_EQ(sweep::ConstantsText(BuiltInRun(Variant::Classic)), "");
}

// Text read back from a record edited by hand stays within its field.
TEST(Summary, QuotesTextThatWouldBreakTheRow) {
  RunRecord record = Record();
  record.figures.pattern = "geometric, mostly";
  record.figures.timeLaw = "said \"holds\"\nthen not";
  const std::string row = sweep::SummaryRow(record, "005-x");
  EXPECT_NE(row.find(",\"geometric, mostly\","), std::string::npos) << row;
  // A quote inside a quoted field is doubled, as is usual in CSV. The newline stays as it is
  // within the quotes, so one row can span two lines of the file.
  EXPECT_NE(row.find(",\"said \"\"holds\"\"\nthen not\","), std::string::npos) << row;
  EXPECT_EQ(row.back(), '\n');
}

}  // namespace
}  // namespace quorvel::run
