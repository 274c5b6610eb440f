#include "tools/text/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(Words, EditDistanceCountsEachEditOnce) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "dc", 2},
      {"sweep", "sweep", 0},
      {"swep", "sweep", 1},            // a letter left out
      {"threshhold", "threshold", 1},  // one too many
      {"analyze", "analyse", 1},       // one for another
      {"jbos", "jobs", 1},             // two neighbours swapped
      {"anlayse", "analyse", 1},
      {"kitten", "sitting", 3},
      {"ca", "abc", 3},  // a swapped pair is not edited again
      {"timelimit", "tl", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(Words, NearestAreTheClosestWithinTwoEditsAndHalfTheWord) {
  const std::vector<std::string> options = {"threshold", "inconc", "outconc", "dc",
                                            "timelimit", "log",    "quiet",   "quit"};
  struct Case {
    const char* typed;
    std::vector<std::string> nearest;
  };
  const Case cases[] = {
      {"threshold", {"threshold"}},
      {"threshhold", {"threshold"}},
      {"timelmt", {"timelimit"}},    // two edits
      {"tmlmt", {}},                 // four
      {"inconk", {"inconc"}},        // the nearest alone, not outconc two edits off
      {"quite", {"quiet", "quit"}},  // as near as each other, in their order
      {"dx", {}},                    // one edit is half of dc
      {"lag", {"log"}},
      {"QUIET", {"quiet"}},
      {"Thresold", {"threshold"}},
      {"speed", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Nearest(c.typed, options), c.nearest) << c.typed;
  EXPECT_EQ(Nearest("swep", {"analyse", "sweep"}), std::vector<std::string>{"sweep"});
}

TEST(Words, ListedWordsTakeTheConjunctionBeforeTheLast) {
  EXPECT_EQ(Listed({}, "or"), "");
  EXPECT_EQ(Listed({"sweep"}, "or", "'"), "'sweep'");
  EXPECT_EQ(Listed({"--dc", "--log"}, "and"), "--dc and --log");
  EXPECT_EQ(Listed({"quiet", "quit", "quote"}, "or", "'"), "'quiet', 'quit' or 'quote'");
}

TEST(Words, CountedNounsAreSingularForOne) {
  EXPECT_EQ(Counted(0, "run"), "0 runs");
  EXPECT_EQ(Counted(1, "run"), "1 run");
  EXPECT_EQ(Counted(2, "line"), "2 lines");
}

}  // namespace
}  // namespace quorvel
