#include "tools/analysis/onsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "tools/analysis/column.h"

namespace quorvel::analysis {
namespace {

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

}  // namespace
}  // namespace quorvel::analysis
