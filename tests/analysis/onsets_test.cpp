#include "tools/analysis/onsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/run.h"
#include "support/onset_log.h"
#include "support/scratch.h"
#include "tools/analysis/column.h"

namespace quorvel::analysis {
namespace {

// The built-in column refined R times: R·1800 cells of 0.1/R mm and a step of 2.5/R² s.
ColumnGrid Refined(int refine) {
  RunParameters run;
  run.refine = refine;
  return GridOf(run);
}

TEST(OnsetLog, ReadsTheCalculatorsLinesInTheirOrder) {
  const Result<std::vector<Onset>> read =
      ParseOnsets("-0.000100 60.000000\n0.000000 82.500000\n0.002000 21850.000000\n");
  ASSERT_TRUE(read) << read.Error();
  const std::vector<Onset>& onsets = read.Value();
  ASSERT_EQ(onsets.size(), 3u);
  EXPECT_EQ(onsets[0].cell, 179);
  EXPECT_EQ(onsets[0].time, 60.0);
  EXPECT_EQ(onsets[0].line, 1);
  EXPECT_EQ(onsets[1].cell, 180);
  EXPECT_EQ(onsets[2].cell, 200);
  EXPECT_EQ(onsets[2].time, 21850.0);
  EXPECT_EQ(onsets[2].line, 3);
}

TEST(OnsetLog, TakesLineEndsOfEitherKindAndAnyBlanksBetweenTheNumbers) {
  const Result<std::vector<Onset>> read = ParseOnsets("0.0004\t4432.5\r\n 0.001  100 \n");
  ASSERT_TRUE(read) << read.Error();
  const std::vector<Onset>& onsets = read.Value();
  ASSERT_EQ(onsets.size(), 2u);
  EXPECT_EQ(onsets[0].cell, 184);
  EXPECT_EQ(onsets[1].cell, 190);
}

TEST(OnsetLog, AnEmptyLogHasNoOnsets) {
  const Result<std::vector<Onset>> read = ParseOnsets("");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read.Value().empty());
}

struct Malformed {
  const char* log;
  const char* error;
};

class MalformedLog : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedLog, IsRejectedNamingTheLine) {
  const Result<std::vector<Onset>> read = ParseOnsets(GetParam().log);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedLog,
    ::testing::Values(
        Malformed{"0.000400\n", "1: expected a position in metres and a time in seconds, got '0.000400'"},
        Malformed{"0.000400 60.0 7\n", "1: expected a position in metres and a time in seconds, got '0.000400 60.0 7'"},
        Malformed{"0.0001 5\nabc 60\n", "2: expected a position in metres and a time in seconds, got 'abc 60'"},
        Malformed{"0.0001 5\n\n", "2: expected a position in metres and a time in seconds, got ''"},
        Malformed{"0,0004 60\n", "1: expected a position in metres and a time in seconds, got '0,0004 60'"},
        Malformed{"nan 60\n", "1: expected a position in metres and a time in seconds, got 'nan 60'"},
        Malformed{"0.0004 inf\n", "1: expected a position in metres and a time in seconds, got '0.0004 inf'"},
        Malformed{"0.0004 6\x01\n", "1: expected a position in metres and a time in seconds, got '0.0004 6?'"},
        Malformed{"0.00045 60\n", "1: position 0.00045 m is not on the grid of 0.1 mm cells"},
        Malformed{"0.5 60\n", "1: position 0.5 m is outside the column (-0.017900 to 0.161800 m)"},
        Malformed{"-0.018000 60\n", "1: position -0.018000 m is outside the column (-0.017900 to 0.161800 m)"},
        Malformed{"0.000400 61\n", "1: time 61 s is not a simulated time (a multiple of 2.5 s)"},
        Malformed{"0.000400 -2.5\n", "1: time -2.5 s is not a simulated time (a multiple of 2.5 s)"},
        Malformed{"0.000400 60\n0.001 70\n0.0004 62.5\n",
                  "3: the cell at 0.000400 m had its first precipitate already on line 1"},
        Malformed{"0.000400 60\n0.000500 7", "2: the last line has no line end: the log was cut short"}));

// The log prints each cell's position with six decimals, exact to far
// better than a nanometre: a position within a nanometre of a cell's is that
// cell, one further off is no position the calculator writes, at the ends of
// the column as between them.
TEST(OnsetLog, APositionIsOnTheGridWithinANanometre) {
  const struct {
    const char* position;
    int cell;  // 0: refused
    const char* error;
  } cases[] = {
      {"0.0004000000001", 184, ""},
      {"0.0004000009", 184, ""},
      {"0.0003999991", 184, ""},
      {"0.000400002", 0, "position 0.000400002 m is not on the grid of 0.1 mm cells"},
      {"0.000399998", 0, "position 0.000399998 m is not on the grid of 0.1 mm cells"},
      {"0.000401", 0, "position 0.000401 m is not on the grid of 0.1 mm cells"},
      {"-0.0179000009", kFirstLoggedCell, ""},
      {"-0.017900002", 0, "position -0.017900002 m is outside the column (-0.017900 to 0.161800 m)"},
      {"0.1618000009", kLastLoggedCell, ""},
      {"0.161800002", 0, "position 0.161800002 m is outside the column (-0.017900 to 0.161800 m)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    const Result<std::vector<Onset>> read = ParseOnsets(std::string(c.position) + " 60\n");
    if (c.cell == 0) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.Error(), std::string("1: ") + c.error);
    } else {
      ASSERT_TRUE(read) << read.Error();
      EXPECT_EQ(read.Value().at(0).cell, c.cell);
    }
  }
}

// Times are the starts of steps, from 0: an onset at 0 is read (the laws
// then leave the time law untested), as 0 also where it is written -0;
// anything below 0, however near, or between two steps is refused.
TEST(OnsetLog, TimesAreStepsFromZero) {
  const struct {
    const char* time;
    bool read;
  } cases[] = {{"0", true},     {"0.000000", true}, {"-0", true},      {"-0.000000", true}, {"2.5", true},
               {"-2.5", false}, {"-1e-300", false}, {"1e-300", false}, {"2.4999999", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    const Result<std::vector<Onset>> read = ParseOnsets(std::string("0.000400 ") + c.time + "\n");
    ASSERT_EQ(static_cast<bool>(read), c.read) << (read ? "" : read.Error());
    if (!c.read) {
      EXPECT_EQ(read.Error(), std::string("1: time ") + c.time + " s is not a simulated time (a multiple of 2.5 s)");
      continue;
    }
    EXPECT_EQ(read.Value().at(0).time, std::stod(c.time));
    EXPECT_FALSE(std::signbit(read.Value().at(0).time)) << "a time of -0 would print as -0.0";
  }
}

TEST(OnsetLog, FileErrorsNameTheFile) {
  test::ScratchDir dir;
  const Result<std::vector<Onset>> missing = ReadOnsetLog(dir.File("missing.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.Error().rfind("cannot read \"" + dir.File("missing.txt") + "\": ", 0), 0u) << missing.Error();

  const std::string log = dir.File("log.txt");
  test::WriteFile(log, "0.000400 60\nnonsense\n");
  const Result<std::vector<Onset>> malformed = ReadOnsetLog(log);
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.Error(), log + ":2: expected a position in metres and a time in seconds, got 'nonsense'");
}

TEST(OnsetLog, ReadsTheReferenceLogs) {
  const Result<std::vector<Onset>> time = ReadOnsetLog(QUORVEL_TEST_DATA "/reference-time.log");
  ASSERT_TRUE(time) << time.Error();
  EXPECT_EQ(time.Value().size(), 17u);
  const Result<std::vector<Onset>> classic = ReadOnsetLog(QUORVEL_TEST_DATA "/reference-classic.log");
  ASSERT_TRUE(classic) << classic.Error();
  EXPECT_EQ(classic.Value().size(), 54u);
}

// On a refined grid the log prints nine decimals, and every position and
// time it prints is exact: each line reads back as its cell and its step,
// at the ends of the column as between them, as written or as the lines of
// an exact "%f" (when it is one) alike.
TEST(FineGridLog, ReadsEachLineAsItsCellAndStep) {
  const ColumnGrid r2 = Refined(2);
  const ColumnGrid r8 = Refined(8);
  const struct {
    const char* name;
    ColumnGrid grid;
    const char* line;
    int cell;
    double time;
  } cases[] = {
      {"R=2, the first gel cell beyond the surface", r2, "0.000050000 0.625000000", 361, 0.625},
      {"R=2, the first logged cell", r2, "-0.017950000 1.250000000", 1, 1.25},
      {"R=2, the last logged cell", r2, "0.161900000 604800.000000000", 3598, 604800.0},
      {"R=2, an exact %f line", r2, "0.000400 60.000000", 368, 60.0},
      {"R=8, the first gel cell beyond the surface", r8, "0.000012500 0.039062500", 1441, 0.0390625},
      {"R=8, the surface at time 0", r8, "0.000000000 0.000000000", 1440, 0.0},
      {"R=8, the last logged cell", r8, "0.161975000 604799.960937500", 14398, 604799.9609375},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::vector<Onset>> read = ParseOnsets(std::string(c.line) + "\n", c.grid);
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(read.Value().at(0).cell, c.cell);
    EXPECT_EQ(read.Value().at(0).time, c.time);
  }
}

// What the calculator writes on a refined grid reads back exactly: every
// cell of the gel at a time of each size, the clock's sums included.
TEST(FineGridLog, ReadsBackAWholeLogOfTheGrid) {
  for (const int refine : {2, 4, 8}) {
    SCOPED_TRACE(refine);
    const ColumnGrid grid = Refined(refine);
    std::vector<test::LoggedCell> cells;
    for (int cell = FirstLoggedCell(grid); cell <= LastLoggedCell(grid); cell += 97) {
      cells.push_back({cell, 1 + (static_cast<long long>(cell) * 7919) % 20000});
    }
    const Result<std::vector<Onset>> read = ParseOnsets(test::OnsetLogOf(grid, cells), grid);
    ASSERT_TRUE(read) << read.Error();
    ASSERT_EQ(read.Value().size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(read.Value()[i].cell, cells[i].cell);
      EXPECT_EQ(read.Value()[i].time, test::ClockAfter(cells[i].steps, grid.timeStep));
    }
  }
}

// A step that is no binary fraction (0.1 s) makes the clock's sums and
// their nine decimals inexact: the time is still a step's, and is read as
// the log prints it.
TEST(FineGridLog, ATimeOfAStepThatIsNoBinaryFractionIsAStepsTime) {
  const ColumnGrid grid{1800, 180, 1e-4, 0.1};
  const std::vector<test::LoggedCell> cells = {{200, 1}, {201, 10}, {202, 3}, {203, 100000}, {204, 6048000}};
  const std::string log = test::OnsetLogOf(grid, cells);
  const Result<std::vector<Onset>> read = ParseOnsets(log, grid);
  ASSERT_TRUE(read) << read.Error();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(cells[i].steps);
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.9f", test::ClockAfter(cells[i].steps, 0.1));
    EXPECT_EQ(read.Value()[i].time, std::stod(printed));
    // The clock's sums drift from the multiple: by 7e-5 s over the 6048000 steps of 7 days.
    EXPECT_NEAR(read.Value()[i].time, static_cast<double>(cells[i].steps) * 0.1, 1e-4);
  }
  const Result<std::vector<Onset>> between = ParseOnsets("0.002000000 1.050000000\n", grid);
  ASSERT_FALSE(between);
  EXPECT_EQ(between.Error(), "1: time 1.050000000 s is not a simulated time (a multiple of 0.1 s)");
}

// Off the grid's cells, off its steps, outside its column, a cell named
// twice, and a "%f" line that cannot be exact on a fine grid (six decimals
// round 0.0125 mm and 0.0390625 s): each refused, naming the grid's spacing
// and step, and the position as its log prints it.
TEST(FineGridLog, RefusesWhatTheGridsLogCannotHold) {
  const ColumnGrid r2 = Refined(2);
  const ColumnGrid r8 = Refined(8);
  const struct {
    const char* name;
    ColumnGrid grid;
    const char* log;
    const char* error;
  } cases[] = {
      {"R=8, between two cells", r8, "0.000012600 0.039062500\n",
       "1: position 0.000012600 m is not on the grid of 0.0125 mm cells"},
      {"R=2, a cell of R=4", r2, "0.000025000 0.625000000\n",
       "1: position 0.000025000 m is not on the grid of 0.05 mm cells"},
      {"R=2, between two steps", r2, "0.000050000 0.600000000\n",
       "1: time 0.600000000 s is not a simulated time (a multiple of 0.625 s)"},
      {"R=8, ten nanoseconds after a step", r8, "0.000012500 0.156250010\n",
       "1: time 0.156250010 s is not a simulated time (a multiple of 0.0390625 s)"},
      {"R=8, a time before the start", r8, "0.000012500 -0.000000001\n",
       "1: time -0.000000001 s is not a simulated time (a multiple of 0.0390625 s)"},
      {"R=8, a %f position", r8, "0.000013 0.039062500\n",
       "1: position 0.000013 m is not on the grid of 0.0125 mm cells"},
      {"R=8, a %f time", r8, "0.000100 0.039062\n",
       "1: time 0.039062 s is not a simulated time (a multiple of 0.0390625 s)"},
      {"R=2, beyond the last logged cell", r2, "0.161950000 60.000000000\n",
       "1: position 0.161950000 m is outside the column (-0.017950000 to 0.161900000 m)"},
      {"R=2, a built-in cell beyond the refined column's end", r2, "0.162000000 60\n",
       "1: position 0.162000000 m is outside the column (-0.017950000 to 0.161900000 m)"},
      {"R=8, a cell named twice", r8, "0.000012500 0.0390625\n0.000025000 1.25\n0.0000125 2.5\n",
       "3: the cell at 0.000012500 m had its first precipitate already on line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::vector<Onset>> read = ParseOnsets(c.log, c.grid);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.Error(), c.error);
  }
}

// The reading stops where no log of the grid can reach: a megabyte, or
// enough for a line of each cell of a larger grid, whose whole log then reads.
TEST(FineGridLog, TheLimitOfALogGrowsWithTheGrid) {
  EXPECT_EQ(MaxLogBytes(kBuiltInGrid), kMaxLogBytes);
  EXPECT_EQ(MaxLogBytes(Refined(8)), kMaxLogBytes);
  const ColumnGrid large{50000, 5000, 1e-6, 2.5e-4};
  EXPECT_EQ(MaxLogBytes(large), 50000 * kMaxLogLineBytes);
  std::vector<test::LoggedCell> cells;
  for (int cell = FirstLoggedCell(large); cell <= LastLoggedCell(large); ++cell) cells.push_back({cell, cell % 1000});
  const std::string log = test::OnsetLogOf(large, cells);
  ASSERT_GT(log.size(), kMaxLogBytes);
  test::ScratchDir dir;
  test::WriteFile(dir.File("large.log"), log);
  const Result<std::vector<Onset>> read = ReadOnsetLog(dir.File("large.log"), large);
  ASSERT_TRUE(read) << read.Error();
  EXPECT_EQ(read.Value().size(), cells.size());
  const Result<std::vector<Onset>> builtIn = ReadOnsetLog(dir.File("large.log"));
  ASSERT_FALSE(builtIn);
}

}  // namespace
}  // namespace quorvel::analysis
