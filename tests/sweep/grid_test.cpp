/*
 * Checks how the text of a sweep becomes a numbered list of runs and back again. ParseAxis turns
 * ranges and lists into exact doubles, and a Grid combines such axes with thresholds, set keys and
 * refinements, so that a run number from 1 up stands for one set of parameters. The grid can be
 * written as arguments or as a JSON record, and both must lead to the same runs under the same
 * numbers, because the folder names carry those numbers. Most of the tests are tables of cases
 * whose values and messages are compared exactly.
 */
#include "tools/sweep/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel::sweep {
namespace {

// The result of the lookup is dereferenced at once, so the flag must be one that FindRule knows.
const ValueRule& Rule(const char* flag) { return *FindRule(flag); }

// An axis text with the values it must give and, in exact, the text the axis must write for
// itself.
struct GoodAxis {
  const char* flag;
  const char* text;
  std::vector<double> values;
  const char* exact;
};

TEST(GridAxis, ReadsRangesListsAndSingleValues) {
  // The count includes both ends, so 0.02:0.05:4 has three steps of 0.01. A range stays a range in
  // its exact text, with its numbers in their shortest form: 0.0360 becomes 0.036 and 1.99e-9
  // becomes 1.99e-09.
  const GoodAxis cases[] = {
      {"--inconc", "0.02:0.05:4", {0.02, 0.03, 0.04, 0.05}, "0.02:0.05:4"},
      {"--inconc", "0.05:0.02:4", {0.05, 0.04, 0.03, 0.02}, "0.05:0.02:4"},
      {"--dc", "1e-12:1e-10:3:log", {1e-12, 1e-11, 1e-10}, "1e-12:1e-10:3:log"},
      {"--outconc", "0.34:0.34:1", {0.34}, "0.34:0.34:1"},
      {"--outconc", "0.3,0.34,0.5", {0.3, 0.34, 0.5}, "0.3,0.34,0.5"},
      {"--dc", "1.99e-9", {1.99e-9}, "1.99e-09"},
      {"--inconc", "0.0360", {0.036}, "0.036"},
      // Steps that do not land on the end: 1e-11 times (1e-10 / 1e-11)^1 is 1.0000000000000002e-10.
      {"--dc", "1e-11:1e-10:2:log", {1e-11, 1e-10}, "1e-11:1e-10:2:log"},
      // Ends whose ratio is beyond a double: the steps between them are not.
      {"--inconc", "1e-300:1e300:3:log", {1e-300, 1.0, 1e300}, "1e-300:1e+300:3:log"},
  };
  for (const GoodAxis& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Axis> read = ParseAxis(Rule(c.flag), c.text);
    ASSERT_TRUE(read) << read.Error();
    const Axis& axis = read.Value();
    // Compares the doubles bit for bit in effect, with no tolerance: a value off by one unit of
    // the last place fails.
    EXPECT_EQ(axis.values, c.values);
    EXPECT_EQ(axis.text, c.exact);
  }
}

// The values of a range as the steps' plain arithmetic in doubles gives them.
std::vector<double> Naive(double start, double stop, std::size_t count, bool logScale) {
  // Divides by count - 1, so it needs a count of at least 2. It is the yardstick for the cases
  // below, not the way ParseAxis is expected to work.
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(count - 1);
    values.push_back(logScale ? start * std::pow(stop / start, f) : start + (stop - start) * f);
  }
  return values;
}

// The numbers repeat what the text says, because Naive takes them as doubles and does not parse.
struct ExactRange {
  const char* text;
  double start, stop;
  std::size_t count;
  bool logScale;
  std::vector<double> values;  // the doubles of the decimals one writes for them
  bool naiveMisses;            // whether plain arithmetic gives another double for some value
};

// Every value of a range is the double of the decimal the user would write
// for it, where plain arithmetic misses some by a unit of the last place.
TEST(GridAxis, RangesHoldTheDoublesOfTheirDecimals) {
  // In 0.024:0.048:5 the step is 0.006, and in 1e-11:1e-9:3:log each value is ten times the one
  // before. The InConc rule serves every case, as it asks just for values greater than 0; the Dc
  // rule would refuse 2e-9.
  const ExactRange cases[] = {
      {"0.024:0.048:5", 0.024, 0.048, 5, false, {0.024, 0.03, 0.036, 0.042, 0.048}, true},
      {"0.2:0.45:6", 0.2, 0.45, 6, false, {0.2, 0.25, 0.3, 0.35, 0.4, 0.45}, true},
      {"0.1:0.9:9", 0.1, 0.9, 9, false, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, true},
      {"0.34:0.5:5", 0.34, 0.5, 5, false, {0.34, 0.38, 0.42, 0.46, 0.5}, true},
      {"0.45:0.2:6", 0.45, 0.2, 6, false, {0.45, 0.4, 0.35, 0.3, 0.25, 0.2}, true},
      {"1e-12:2e-9:5", 1e-12, 2e-9, 5, false, {1e-12, 5.0075e-10, 1.0005e-9, 1.50025e-9, 2e-9}, true},
      {"1e-11:1e-9:3:log", 1e-11, 1e-9, 3, true, {1e-11, 1e-10, 1e-9}, true},
      {"1e-12:1e-8:5:log", 1e-12, 1e-8, 5, true, {1e-12, 1e-11, 1e-10, 1e-9, 1e-8}, false},
      {"1:1000:4:log", 1.0, 1000.0, 4, true, {1.0, 10.0, 100.0, 1000.0}, true},
      {"2e-9:2e-12:4:log", 2e-9, 2e-12, 4, true, {2e-9, 2e-10, 2e-11, 2e-12}, true},
      {"0.001:0.1:5:log", 0.001, 0.1, 5, true, {0.001, 0.0031622776601683794, 0.01, 0.031622776601683794, 0.1}, false},
  };
  for (const ExactRange& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Axis> read = ParseAxis(Rule("--inconc"), c.text);
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(read.Value().values, c.values);
    // Tests the table itself: a case marked as missed by plain arithmetic must really be missed,
    // or it would prove nothing about ParseAxis.
    EXPECT_EQ(Naive(c.start, c.stop, c.count, c.logScale) != c.values, c.naiveMisses) << "the case tests what it says";
  }
}

// A value that is no short decimal is the double nearest to it, not one of
// its roundings to fewer digits: 10^(1/3) is 2.1544346900318837217...,
// whose 15 digits 2.15443469003188 are eight units of the last place away.
TEST(GridAxis, OtherValuesAreTheDoublesNearestToThem) {
  // The literals have more digits than a double holds, so the compiler rounds them to the nearest
  // double, which is the value wanted. The nine values from 1e-12 to 2e-9 are a factor of
  // 2000^(1/8), about 2.586, apart. The exact text is left empty, since this test does not look at
  // it.
  const GoodAxis cases[] = {
      {"--inconc", "1:10:4:log", {1.0, 2.1544346900318837217592935665, 4.6415888336127788924100763509, 10.0}, ""},
      {"--inconc",
       "1e-12:2e-9:9:log",
       {1e-12, 2.5860013630631017592832469247e-12, 6.6874030497642202400323307326e-12,
        1.7293633402042617266832067619e-11, 4.4721359549995793928183473375e-11, 1.1564949675432418620769295686e-10,
        2.9906975624424410838237979883e-10, 7.7339479729856485294897751054e-10, 2e-9},
       ""},
      {"--inconc", "0.01:0.02:4", {0.01, 0.013333333333333333333333, 0.016666666666666666666666, 0.02}, ""},
      {"--outconc", "0.34:0.5:4", {0.34, 0.39333333333333333333333, 0.44666666666666666666666, 0.5}, ""},
  };
  for (const GoodAxis& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Axis> read = ParseAxis(Rule(c.flag), c.text);
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(read.Value().values, c.values);
  }
}

// The exact text reads back as the very same values, whatever the rounding.
TEST(GridAxis, ItsExactTextReadsBackAsTheSameValues) {
  // 0.30000000000000004 is the double next to 0.3. Written with fewer digits it would come back as
  // 0.3, so it shows that the text keeps full precision.
  for (const char* text : {"0.02:0.05:7", "1e-12:2e-9:9:log", "0.1,0.2,0.30000000000000004", "0.036"}) {
    SCOPED_TRACE(text);
    const Result<Axis> first = ParseAxis(Rule("--inconc"), text);
    ASSERT_TRUE(first) << first.Error();
    const Result<Axis> again = ParseAxis(Rule("--inconc"), first.Value().text);
    ASSERT_TRUE(again) << again.Error();
    EXPECT_EQ(again.Value().values, first.Value().values);
  }
}

// A refused text with its complete message, so that a change of wording shows up here.
struct BadAxis {
  const char* flag;
  const char* text;
  const char* error;
};

TEST(GridAxis, RejectsWhatASingleRunWouldAndMalformedRanges) {
  // The message quotes the offending item as it was typed and adds the whole text when the item is
  // just part of it. Duplicates are found by value, not by spelling: 0.020 repeats 0.02. The Dc
  // limit follows from the built-in grid: 1.99e-9 · 2.5 / (1e-4)² = 0.4975.
  const BadAxis cases[] = {
      {"--inconc", "abc", "expected a concentration greater than 0, got 'abc'"},
      {"--inconc", "", "expected a concentration greater than 0, got ''"},
      {"--inconc", "0.02,-0.1", "expected a concentration greater than 0, got '-0.1' (in '0.02,-0.1')"},
      {"--inconc", "0.02,,0.05", "expected a concentration greater than 0, got '' (in '0.02,,0.05')"},
      {"--dc", "1e-11:3e-9:4",
       "expected a diffusion coefficient in m²/s, greater than 0 and at most 1.99e-9 (the step's diffusion number "
       "Dc·dt/h² at most 0.4975, below the 1/2 where the step stops damping the two-cell mode), got '3e-9' (in "
       "'1e-11:3e-9:4')"},
      {"--dc", "1e-11,2e-9",
       "expected a diffusion coefficient in m²/s, greater than 0 and at most 1.99e-9 (the step's diffusion number "
       "Dc·dt/h² at most 0.4975, below the 1/2 where the step stops damping the two-cell mode), got '2e-9' (in "
       "'1e-11,2e-9')"},
      {"--inconc", "0:0.05:4", "expected a concentration greater than 0, got '0' (in '0:0.05:4')"},
      {"--inconc", "0.02:0.05:1", "a range of one value must start and stop at it, got '0.02:0.05:1'"},
      {"--inconc", "0.02:0.02:3",
       "a range of more than one value must start and stop at different values, got '0.02:0.02:3'"},
      {"--inconc", "0.02,0.03,0.020", "the value 0.020 is listed twice in '0.02,0.03,0.020'"},
  };
  for (const BadAxis& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Axis> read = ParseAxis(Rule(c.flag), c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.Error(), c.error);
  }
}

// The ends are valid in each text; what is wrong is a missing, extra or unknown part, or a count
// that is no whole number from 1 to 10000. One message with the syntax answers them all.
TEST(GridAxis, AMalformedRangeIsShownItsSyntax) {
  for (const char* text : {"0.02:0.05", "0.02:0.05:x", "0.02:0.05:0", "0.02:0.05:2.5", "0.02:0.05:20000",
                           "0.02:0.05:3:lin", "0.02:0.05:3:log:x"}) {
    const Result<Axis> read = ParseAxis(Rule("--inconc"), text);
    ASSERT_FALSE(read);
    EXPECT_EQ(
        read.Error(),
        std::string("expected a range START:STOP:COUNT or START:STOP:COUNT:log with COUNT from 1 to 10000, got '") +
            text + "'");
  }
}

// The variants stay in the order typed, which matters because that order numbers the runs.
TEST(GridThresholds, ReadsOneOrBothVariants) {
  const Result<std::vector<Variant>> both = ParseThresholds("classic,time");
  ASSERT_TRUE(both);
  EXPECT_EQ(both.Value(), (std::vector<Variant>{Variant::Classic, Variant::Time}));
  EXPECT_EQ(ParseThresholds("time,linear").Error(), "expected 'time' or 'classic', got 'linear' (in 'time,linear')");
  EXPECT_EQ(ParseThresholds("time,time").Error(), "the value time is listed twice in 'time,time'");
}

// Two thresholds, two InConc and three Dc values make 12 runs; OutConc keeps its single default of
// 0.34. Value() is taken without a check, so these texts must be valid.
Grid SmallGrid() {
  Grid grid;
  grid.thresholds = {Variant::Time, Variant::Classic};
  grid.inConc = ParseAxis(rules::kInConc, "0.03,0.04").Value();
  grid.dc = ParseAxis(rules::kDc, "1e-11:3e-11:3").Value();
  grid.timelimit = 3600.0;
  return grid;
}

// Run numbers start at 1. With three Dc and two InConc values, k - 1 is the Dc index + 3 · the
// InConc index + 6 · the threshold index: run 7 is 6 = 0 + 0 + 6, the first classic run, and run
// 12 is 11 = 2 + 3 + 6, the last.
TEST(Grid, RunsVaryTheDiffusionCoefficientFastestThenTheConcentrationsThenTheThreshold) {
  const Grid grid = SmallGrid();
  ASSERT_EQ(grid.Size(), 12u);
  struct Expected {
    std::size_t k;
    Variant threshold;
    double inConc, dc;
  };
  for (const Expected& e : {Expected{1, Variant::Time, 0.03, 1e-11}, Expected{2, Variant::Time, 0.03, 2e-11},
                            Expected{4, Variant::Time, 0.04, 1e-11}, Expected{7, Variant::Classic, 0.03, 1e-11},
                            Expected{12, Variant::Classic, 0.04, 3e-11}}) {
    SCOPED_TRACE(e.k);
    const RunParameters run = grid.Run(e.k);
    EXPECT_EQ(run.threshold, e.threshold);
    EXPECT_EQ(run.inConc, e.inConc);
    EXPECT_EQ(run.outConc, 0.34);
    EXPECT_DOUBLE_EQ(run.dc, e.dc);
    EXPECT_EQ(run.timelimit, 3600.0);
  }
}

// Every axis longer than one, each of its own length, so that any two axes
// taken in the other order number the runs differently.
TEST(Grid, RunsCountTheDiffusionCoefficientInnermostWhenEveryAxisHasSeveralValues) {
  Grid grid;
  grid.thresholds = {Variant::Time, Variant::Classic};
  grid.inConc = ParseAxis(rules::kInConc, "0.03,0.04,0.05").Value();
  grid.outConc = ParseAxis(rules::kOutConc, "0.3,0.34,0.4,0.45").Value();
  grid.dc = ParseAxis(rules::kDc, "1e-11,2e-11,5e-11,1e-10,2e-10").Value();
  ASSERT_EQ(grid.Size(), 2u * 3u * 4u * 5u);
  // Raised before each use, so the first run asked for is 1. The nested loops spell out the
  // expected order, with the outermost varying slowest.
  std::size_t k = 0;
  for (const Variant threshold : grid.thresholds) {
    for (const double inConc : grid.inConc.values) {
      for (const double outConc : grid.outConc.values) {
        for (const double dc : grid.dc.values) {
          const RunParameters run = grid.Run(++k);
          SCOPED_TRACE(k);
          EXPECT_EQ(run.threshold, threshold);
          EXPECT_EQ(run.inConc, inConc);
          EXPECT_EQ(run.outConc, outConc);
          EXPECT_EQ(run.dc, dc);
        }
      }
    }
  }
}

// The defaulted OutConc is written out, while set keys and refinements are left out when the grid
// has none. The Dc range comes back as a range and not as its three values.
TEST(Grid, ArgumentsGiveTheSameGridAgain) {
  const Grid grid = SmallGrid();
  EXPECT_EQ(grid.Arguments(),
            (std::vector<std::string>{"--threshold", "time,classic", "--inconc", "0.03,0.04", "--outconc", "0.34",
                                      "--dc", "1e-11:3e-11:3", "--timelimit", "3600"}));
}

TEST(Grid, ItsRecordReadsBackAsTheSameRuns) {
  // Longer ranges on two axes, so that the record must restore computed values too. The count of
  // runs is 2 · 2 · 21 · 7 = 588.
  Grid grid = SmallGrid();
  grid.outConc = ParseAxis(rules::kOutConc, "0.2:0.45:21").Value();
  grid.dc = ParseAxis(rules::kDc, "1e-12:1e-10:7:log").Value();
  const std::string record = GridRecordJson(grid);
  EXPECT_EQ(record,
            "{\n  \"threshold\": \"time,classic\",\n  \"inconc\": \"0.03,0.04\",\n  \"outconc\": \"0.2:0.45:21\",\n"
            "  \"dc\": \"1e-12:1e-10:7:log\",\n  \"timelimit\": \"3600\",\n  \"runs\": 588\n}\n");
  const Result<Grid> read = ParseGridRecord(record);
  ASSERT_TRUE(read) << read.Error();
  EXPECT_TRUE(SameRuns(read.Value(), grid));
  // Equal runs alone would allow another spelling of an axis; equal arguments show that the texts
  // survived as well.
  EXPECT_EQ(read.Value().Arguments(), grid.Arguments());
}

// Any change that numbers other runs, or makes other runs of the same
// numbers, is another grid; another way of writing the same values is not.
TEST(Grid, SameRunsAreTheSameValuesInTheSameOrder) {
  // One change to a fresh SmallGrid, and whether the runs still count as the same.
  struct Case {
    const char* change;
    void (*apply)(Grid&);
    bool same;
  };
  // The two cases at the end change just the spelling. They are equal because a range holds the
  // doubles of its decimals: the middle of 1e-11:3e-11:3 is the same double as the literal 2e-11.
  // With plain step arithmetic such a pair could differ.
  const Case cases[] = {
      {"the thresholds swapped",
       [](Grid& g) {
         g.thresholds = {Variant::Classic, Variant::Time};
       },
       false},
      {"one threshold", [](Grid& g) { g.thresholds = {Variant::Time}; }, false},
      {"one more InConc", [](Grid& g) { g.inConc = ParseAxis(rules::kInConc, "0.03,0.04,0.05").Value(); }, false},
      {"OutConc of a range one longer", [](Grid& g) { g.outConc = ParseAxis(rules::kOutConc, "0.2:0.45:21").Value(); },
       false},
      {"Dc in another order", [](Grid& g) { g.dc = ParseAxis(rules::kDc, "3e-11,2e-11,1e-11").Value(); }, false},
      {"another time limit", [](Grid& g) { g.timelimit = 7200.0; }, false},
      {"Dc as a list", [](Grid& g) { g.dc = ParseAxis(rules::kDc, "1e-11,2e-11,3e-11").Value(); }, true},
      {"InConc as a range", [](Grid& g) { g.inConc = ParseAxis(rules::kInConc, "0.03:0.04:2").Value(); }, true},
  };
  const Grid grid = SmallGrid();
  EXPECT_TRUE(SameRuns(grid, grid));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Grid changed = SmallGrid();
    c.apply(changed);
    EXPECT_EQ(SameRuns(grid, changed), c.same);
  }
}

TEST(Grid, ARecordThatIsNoGridIsRefusedWithTheReason) {
  // A valid record that some of the cases damage in one place. They work on copies, with the
  // positions taken from this text.
  const std::string good = GridRecordJson(SmallGrid());
  struct Case {
    std::string text;
    const char* reason;
  };
  // The limit 3601 is refused because it is 1440.4 steps of 2.5 s, while 3600 is exactly 1440. The
  // record cut in half fails in the JSON library, whose own message is passed on.
  const Case cases[] = {
      {"[]", "not a JSON object"},
      {"{\"threshold\": \"time\"}", "no text \"inconc\""},
      {std::string(good).replace(good.find("0.03,0.04"), 9, "0.03,x"), "inconc: "},
      {std::string(good).replace(good.find("3600"), 4, "3601"), "timelimit: expected a multiple of 2.5"},
      {"{\"threshold\": [[[[\"time\"]]]]}", "a value nested in the record"},
      {good.substr(0, good.size() / 2), "[json.exception.parse_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Grid> read = ParseGridRecord(c.text);
    ASSERT_FALSE(read);
    // Compares just the beginning, as the rest of a message can hold details such as the position
    // of a parse error.
    EXPECT_EQ(read.Error().rfind(c.reason, 0), 0u) << read.Error();
  }
}

// A study of two constants at two refinements: the set keys vary after the
// threshold in the order given, the refinement slowest, so that the coarse
// runs come first; every run has the model's other constants.
Grid StudyGrid() {
  // The 12 runs of SmallGrid are the innermost block of this study.
  Grid grid = SmallGrid();
  grid.model.db = 1.5e-9;
  grid.model.reservoir = Reservoir::Constant;
  // EXPECT and not ASSERT, because GoogleTest's ASSERT macros can be used just in functions that
  // return void.
  EXPECT_TRUE(AddSet(grid, "nucleation=0.01,0.02"));
  EXPECT_TRUE(AddSet(grid, "cells=1800:3600:3"));
  // A single value makes no axis: it goes into the model, so theta is missing from the swept keys
  // and from the folder names.
  EXPECT_TRUE(AddSet(grid, "theta=0.0175"));
  grid.refinements = {1, 2};
  return grid;
}

TEST(GridSets, SetKeysVaryAfterTheThresholdAndTheRefinementSlowest) {
  const Grid grid = StudyGrid();
  // The factors are the 12 runs of SmallGrid, two nucleation values, three cell counts and two
  // refinements, 144 in all.
  ASSERT_EQ(grid.Size(), 12u * 2u * 3u * 2u);
  EXPECT_EQ(grid.SweptKeys(), (std::vector<std::string>{"nucleation", "cells", "refine"}));
  struct Expected {
    std::size_t k;
    double nucleation;
    int cells;
    int refine;
  };
  // Nucleation changes every 12 runs, cells every 24 and the refinement after 72. Run 72 is 71 =
  // 11 + 12 + 48, the last one on the coarse grid, and run 73 starts over with R = 2.
  for (const Expected& e : {Expected{1, 0.01, 1800, 1}, Expected{12, 0.01, 1800, 1}, Expected{13, 0.02, 1800, 1},
                            Expected{25, 0.01, 2700, 1}, Expected{72, 0.02, 3600, 1}, Expected{73, 0.01, 1800, 2},
                            Expected{144, 0.02, 3600, 2}}) {
    SCOPED_TRACE(e.k);
    const RunParameters run = grid.Run(e.k);
    EXPECT_EQ(run.nucleation, e.nucleation);
    EXPECT_EQ(run.cells, e.cells);
    EXPECT_EQ(run.refine, e.refine);
    EXPECT_EQ(run.theta, 0.0175) << "a key of one value is the model's";
    EXPECT_EQ(run.db, 1.5e-9);
    EXPECT_EQ(run.reservoir, Reservoir::Constant);
  }
  // Within a block of 12 the order is that of the grid without set keys, so run 7 is still the
  // first classic one.
  const RunParameters first = grid.Run(1);
  EXPECT_EQ(first.threshold, Variant::Time);
  EXPECT_EQ(first.inConc, 0.03);
  EXPECT_EQ(grid.Run(7).threshold, Variant::Classic);
}

TEST(GridSets, FoldersNameEverySweptKeyAndKeepTheirNamesWithoutThem) {
  const Grid grid = StudyGrid();
  // Swept keys follow the start parameters in the order they vary, the refinement last and
  // shortened to r.
  EXPECT_EQ(FolderName(grid, 1), "001-time-in0.03-out0.34-dc1e-11-nucleation0.01-cells1800-r1");
  EXPECT_EQ(FolderName(grid, 144), "144-classic-in0.04-out0.34-dc3e-11-nucleation0.02-cells3600-r2");
  const Grid plain = SmallGrid();
  // Without set keys the name built from the grid must equal the one built from the number, the
  // total and the run, for every run.
  for (std::size_t k = 1; k <= plain.Size(); ++k) {
    EXPECT_EQ(FolderName(plain, k), FolderName(k, plain.Size(), plain.Run(k))) << "the names of earlier versions";
  }
  Grid refinedOnly = SmallGrid();
  refinedOnly.refinements = {2};
  EXPECT_EQ(FolderName(refinedOnly, 1), "001-time-in0.03-out0.34-dc1e-11") << "one refinement is swept over nothing";
  // The refinement still reaches the run, though the folder name does not show it.
  EXPECT_EQ(refinedOnly.Run(1).refine, 2);
}

TEST(GridSets, ArgumentsAndTheRecordGiveTheSameRunsAgain) {
  const Grid grid = StudyGrid();
  // Constants that differ from the built-in model come first, each as a --set of one value; the
  // swept keys follow in the order given. That order must survive, because it numbers the runs.
  EXPECT_EQ(grid.Arguments(), (std::vector<std::string>{"--threshold", "time,classic",
                                                        "--inconc",    "0.03,0.04",
                                                        "--outconc",   "0.34",
                                                        "--dc",        "1e-11:3e-11:3",
                                                        "--timelimit", "3600",
                                                        "--set",       "db=1.5e-09",
                                                        "--set",       "theta=0.0175",
                                                        "--set",       "reservoir=constant",
                                                        "--set",       "nucleation=0.01,0.02",
                                                        "--set",       "cells=1800:3600:3",
                                                        "--refine",    "1,2"}));
  const std::string record = GridRecordJson(grid);
  EXPECT_NE(record.find("  \"set\": [\n    \"nucleation=0.01,0.02\",\n    \"cells=1800:3600:3\"\n  ],\n"
                        "  \"refine\": \"1,2\",\n  \"model\": {\n"),
            std::string::npos)
      << record;
  const Result<Grid> read = ParseGridRecord(record);
  ASSERT_TRUE(read) << read.Error();
  EXPECT_TRUE(SameRuns(read.Value(), grid));
  EXPECT_EQ(read.Value().Arguments(), grid.Arguments());
  // Writing the grid that was read gives the same text again, so a record can be rewritten any
  // number of times without drifting.
  EXPECT_EQ(GridRecordJson(read.Value()), record);
  for (std::size_t k = 1; k <= grid.Size(); ++k) ASSERT_EQ(FolderName(read.Value(), k), FolderName(grid, k));
  EXPECT_EQ(record.find("timelimit_s"), std::string::npos) << "one time limit, the runs' own";
  // A record of an earlier version also holds the model's own time limit: the runs' is "timelimit".
  std::string earlier = record;
  // The old key holds 604800 s while the runs' own limit is 3600 s, so the checks below would
  // notice if the wrong one were taken.
  earlier.insert(earlier.find("\"model\": {\n") + 12, "    \"timelimit_s\": 604800,\n");
  const Result<Grid> readEarlier = ParseGridRecord(earlier);
  ASSERT_TRUE(readEarlier) << readEarlier.Error() << "\n" << earlier;
  EXPECT_EQ(readEarlier.Value().Run(1).timelimit, 3600.0);
  EXPECT_TRUE(SameRuns(readEarlier.Value(), grid));

  // Each change of a constant or a new axis is another grid.
  const struct {
    // One change to a copy of the study. Swapping refinements or set keys leaves the same
    // combinations but gives them other numbers, which is enough to make another grid.
    const char* change;
    void (*apply)(Grid&);
  } changes[] = {
      {"another constant", [](Grid& g) { g.model.da = 5e-10; }},
      {"the other reservoir", [](Grid& g) { g.model.reservoir = Reservoir::Finite; }},
      {"the refinements swapped",
       [](Grid& g) {
         g.refinements = {2, 1};
       }},
      {"the set keys in the other order", [](Grid& g) { std::swap(g.sets[0], g.sets[1]); }},
      {"a third refinement",
       [](Grid& g) {
         g.refinements = {1, 2, 4};
       }},
  };
  for (const auto& c : changes) {
    Grid changed = grid;
    c.apply(changed);
    EXPECT_FALSE(SameRuns(grid, changed)) << c.change;
  }
}

TEST(GridSets, SetTakesTheNumberKeysWithoutOptionsOfTheirOwn) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Keys with an option of their own are refused with the name of that option, and unknown keys
  // with a list of those allowed and, for a near miss, a suggestion. Values of a range are checked
  // one by one: the ends of 1800:1801:3 are whole, but its middle, 1800.5, is not. A log scale
  // needs positive ends because it steps by ratios.
  const Case cases[] = {
      {"nucleation", "expected KEY=GRID, a model key and its values, got 'nucleation'"},
      {"inconc=0.03", "inconc: swept by --inconc, not by --set"},
      {"outconc=0.3", "outconc: swept by --outconc, not by --set"},
      {"dc=1e-11", "dc: swept by --dc, not by --set"},
      {"timelimit_s=3600", "timelimit_s: swept by --timelimit, not by --set"},
      {"refine=2", "refine: swept by --refine, not by --set"},
      {"threshold=time", "threshold: swept by --threshold, not by --set"},
      {"dt=2.5", "unknown model key 'dt'; --set takes cells, reservoir_cells, cell_width_m, time_step_s, da, db,"},
      {"growht=1", "unknown model key 'growht'; did you mean 'growth'? --set takes cells, reservoir_cells,"},
      {"reservoir=held", "reservoir: expected 'finite' or 'constant', got 'held'"},
      {"nucleation=-0.01,0.01", "nucleation: expected a rate coefficient, 0 or greater, got -0.01 (in '-0.01,0.01')"},
      {"nucleation=x", "nucleation: expected a rate coefficient, 0 or greater, got 'x'"},
      {"cells=1800,1800.5", "cells: expected a whole number of cells, from 4 to 131072, got 1800.5"},
      {"cells=1800:1801:3", "the range '1800:1801:3' has the value 1800.5: cells: expected a whole number"},
      {"theta_time.tau_s=0:1e6:3", "theta_time.tau_s: expected a time in seconds, greater than 0, got 0"},
      {"theta_time.start=-0.1:0.1:3:log", "a range on a log scale needs ends greater than 0, got '-0.1:0.1:3:log'"},
      {"da=1e-9,1e-9", "the value 1e-9 is listed twice in '1e-9,1e-9'"},
  };
  for (const Case& c : cases) {
    // A fresh grid for each case, so that no key is refused for having been set before.
    Grid grid;
    const Result<> added = AddSet(grid, c.text);
    ASSERT_FALSE(added) << c.text;
    EXPECT_EQ(added.Error().rfind(c.error, 0), 0u) << c.text << "\n" << added.Error();
  }
  Grid grid;
  ASSERT_TRUE(AddSet(grid, "theta_time.start=-0.1:0.1:3"));
  // The middle of a range across zero must be exactly 0, not a tiny remainder of the arithmetic. A
  // negative start is allowed here on a linear scale; the same ends are refused above with log.
  EXPECT_EQ(grid.sets[0].axis.values, (std::vector<double>{-0.1, 0.0, 0.1}));
  // The second axis has other values and is still refused: axes of one key are neither merged nor
  // replaced.
  const Result<> twice = AddSet(grid, "theta_time.start=0.05,0.06");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.Error(), "theta_time.start: set twice; give it once");
}

TEST(GridSets, RefinementsAreListedOnceEach) {
  EXPECT_EQ(ParseRefinements("1,2,4").Value(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(ParseRefinements("8").Value(), (std::vector<int>{8}));
  EXPECT_EQ(ParseRefinements("1,3").Error(), "expected 1, 2, 4 or 8, got '3' (in '1,3')");
  EXPECT_EQ(ParseRefinements("2,2").Error(), "the value 2 is listed twice in '2,2'");
  // Refinements are read as whole numbers in their plain form, so 1.0 does not pass for 1.
  EXPECT_FALSE(ParseRefinements("1.0"));
  EXPECT_FALSE(ParseRefinements(""));
}

// Each run obeys the checks on the keys together, with its own grid's limits.
TEST(GridSets, EveryRunIsCheckedOnItsOwnGrid) {
  Grid grid;
  // With da = 1e-9 and a step of 2.5 s the diffusion number is 0.25 on cells of 1e-4 m but 1 on
  // cells of 5e-5 m. The first run passes and the second fails, and the message names it by number
  // and folder.
  ASSERT_TRUE(AddSet(grid, "cell_width_m=1e-4,5e-5"));
  const Result<> checked = CheckRuns(grid);
  ASSERT_FALSE(checked);
  EXPECT_EQ(
      checked.Error().rfind("run 2 (002-time-in0.036-out0.34-dc1e-11-cell_width_m5e-05): da: the diffusion number", 0),
      0u)
      << checked.Error();
  Grid refined;
  // Refining by R divides the cell width by R and the time step by R², so D·dt/h² does not change,
  // even at R = 8.
  refined.refinements = {1, 2, 4, 8};
  EXPECT_TRUE(CheckRuns(refined)) << "the diffusion numbers stay those of the unrefined grid";
  Grid steps;
  // 3600 s is 1440 steps of 2.5 s but no whole number of steps of 0.7 s, so again just the second
  // run fails.
  ASSERT_TRUE(AddSet(steps, "time_step_s=2.5,0.7"));
  steps.timelimit = 3600.0;
  EXPECT_EQ(CheckRuns(steps).Error().rfind("run 2 (002-time-in0.036-out0.34-dc1e-11-time_step_s0.7): timelimit_s: ", 0),
            0u)
      << CheckRuns(steps).Error();
  // When the time step is swept there is no one limit for the whole axis, so the rule leaves Dc
  // unbounded and CheckRuns decides for each run.
  EXPECT_EQ(DcRule(steps).max, HUGE_VAL) << "each run's own limit applies";
  // A step of 0 asks for no common multiple, for the same reason.
  EXPECT_EQ(TimeRule(steps, StartParameter::Timelimit).step, 0.0);
  Grid ownSteps;
  ASSERT_TRUE(AddSet(ownSteps, "time_step_s=2,1"));
  // 3602 s is a whole number of steps of 2 s and of 1 s, but 1440.8 steps of the built-in 2.5 s.
  // Reading the record must therefore not apply the built-in step.
  ownSteps.timelimit = 3602.0;
  ASSERT_TRUE(CheckRuns(ownSteps));
  const Result<Grid> read = ParseGridRecord(GridRecordJson(ownSteps));
  ASSERT_TRUE(read) << read.Error();
  EXPECT_TRUE(SameRuns(read.Value(), ownSteps)) << "a limit of the runs' own steps, not of the built-in one";
  EXPECT_EQ(DcRule(Grid{}).max, kMaxDc);
  Grid finer;
  // A quarter of the built-in step lets Dc be four times as large at the same diffusion number.
  finer.model.timeStep = 0.625;
  EXPECT_EQ(DcRule(finer).max, kMaxDc * 4);
}

TEST(Grid, FolderNamesSortInRunOrderAndNameTheParameters) {
  RunParameters run;
  run.threshold = Variant::Classic;
  run.inConc = 0.0375;
  run.dc = 2.5e-11;
  // The number has at least three digits, even in a sweep of 12 runs, and as many as the total
  // when that is longer: run 42 of 12345 becomes 00042. The leading zeros make sorting by name
  // follow the run order.
  EXPECT_EQ(FolderName(7, 12, run), "007-classic-in0.0375-out0.34-dc2.5e-11");
  EXPECT_EQ(FolderName(42, 12345, BuiltInRun()), "00042-time-in0.036-out0.34-dc1e-11");
}

}  // namespace
}  // namespace quorvel::sweep
