/*
 * Checks that a result file is replaced whole or left alone: the text goes to a ".part" neighbour,
 * which takes the target's name on Commit and is gone if the writer is destroyed first.
 * WriteAtomically is held to the same result in one call, and its failure to an error naming the
 * path.
 */
#include "tools/analysis/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace quorvel::analysis {
namespace {

namespace fs = std::filesystem;

// A result file over the one an earlier run left.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFile(path, "earlier\n"); }

  // Declared before path, whose initialiser calls it; members are built in declaration order.
  test::ScratchDir dir;
  const std::string path = dir.File("bands.csv");
};

TEST_F(OutputFileTest, AppearsOnlyOnceCommitted) {
  OutputFile file(path);
  std::string error;
  ASSERT_TRUE(file.Open(error)) << error;
  EXPECT_TRUE(fs::exists(path + ".part"));
  EXPECT_EQ(test::ReadFile(path), "earlier\n");
  ASSERT_TRUE(file.Commit("band\n", error)) << error;
  EXPECT_EQ(test::ReadFile(path), "band\n");
  EXPECT_FALSE(fs::exists(path + ".part"));
}

TEST_F(OutputFileTest, WithoutACommitLeavesNothingButTheEarlierFile) {
  {
    // The inner block ends the writer's life, so its destructor has run before the checks below.
    OutputFile file(path);
    std::string error;
    ASSERT_TRUE(file.Open(error)) << error;
  }
  EXPECT_EQ(test::ReadFile(path), "earlier\n");
  EXPECT_FALSE(fs::exists(path + ".part"));
}

TEST(OutputFile, AFolderThatCannotTakeItIsReported) {
  test::ScratchDir dir;
  const std::string path = dir.File("missing/bands.csv");
  std::string error;
  EXPECT_FALSE(WriteAtomically(path, "band\n", error));
  // rfind from position 0 can match only at the start, leaving the reason after the colon free to
  // vary.
  EXPECT_EQ(error.rfind("cannot create \"" + path + "\": ", 0), 0u) << error;
  EXPECT_FALSE(fs::exists(dir.File("missing")));
}

TEST(OutputFile, ReplacesAFileAtOnce) {
  test::ScratchDir dir;
  const std::string path = dir.File("summary.csv");
  std::string error;
  ASSERT_TRUE(WriteAtomically(path, "first\n", error)) << error;
  ASSERT_TRUE(WriteAtomically(path, "second\n", error)) << error;
  EXPECT_EQ(test::ReadFile(path), "second\n");
  std::string content;
  ASSERT_TRUE(ReadWholeFile(path, content, error)) << error;
  EXPECT_EQ(content, "second\n");
}

}  // namespace
}  // namespace quorvel::analysis
