#include "tools/analysis/onsets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch.h"
#include "tools/analysis/column.h"

namespace quorvel::analysis {
namespace {

TEST(OnsetLog, ReadsTheCalculatorsLinesInTheirOrder) {
  std::vector<Onset> onsets;
  std::string error;
  ASSERT_TRUE(ParseOnsets("-0.000100 60.000000\n0.000000 82.500000\n0.002000 21850.000000\n", onsets, error)) << error;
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
  std::vector<Onset> onsets;
  std::string error;
  ASSERT_TRUE(ParseOnsets("0.0004\t4432.5\r\n 0.001  100 \n", onsets, error)) << error;
  ASSERT_EQ(onsets.size(), 2u);
  EXPECT_EQ(onsets[0].cell, 184);
  EXPECT_EQ(onsets[1].cell, 190);
}

TEST(OnsetLog, AnEmptyLogHasNoOnsets) {
  std::vector<Onset> onsets{{1, 0.0, 1}};
  std::string error;
  EXPECT_TRUE(ParseOnsets("", onsets, error));
  EXPECT_TRUE(onsets.empty());
}

struct Malformed {
  const char* log;
  const char* error;
};

class MalformedLog : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedLog, IsRejectedNamingTheLineAndKeepsNothing) {
  std::vector<Onset> onsets{{1, 0.0, 1}};
  std::string error;
  EXPECT_FALSE(ParseOnsets(GetParam().log, onsets, error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(onsets.size(), 1u) << "the onsets were replaced";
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

TEST(OnsetLog, FileErrorsNameTheFile) {
  test::ScratchDir dir;
  std::vector<Onset> onsets;
  std::string error;
  EXPECT_FALSE(ReadOnsetLog(dir.File("missing.txt"), onsets, error));
  EXPECT_EQ(error.rfind("cannot read \"" + dir.File("missing.txt") + "\": ", 0), 0u) << error;

  const std::string log = dir.File("log.txt");
  test::WriteFile(log, "0.000400 60\nnonsense\n");
  EXPECT_FALSE(ReadOnsetLog(log, onsets, error));
  EXPECT_EQ(error, log + ":2: expected a position in metres and a time in seconds, got 'nonsense'");
}

TEST(OnsetLog, ReadsTheReferenceLogs) {
  std::vector<Onset> onsets;
  std::string error;
  ASSERT_TRUE(ReadOnsetLog(QUORVEL_TEST_DATA "/reference-time.log", onsets, error)) << error;
  EXPECT_EQ(onsets.size(), 17u);
  ASSERT_TRUE(ReadOnsetLog(QUORVEL_TEST_DATA "/reference-classic.log", onsets, error)) << error;
  EXPECT_EQ(onsets.size(), 54u);
}

}  // namespace
}  // namespace quorvel::analysis
