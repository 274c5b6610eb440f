#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/scratch.h"
#include "tools/batch/program.h"
#include "tools/batch/run.h"

namespace quorvel::batch {
namespace {

namespace fs = std::filesystem;

// The rows of an hour every 10 minutes wait in memory until the commit
// (100 KB an array): under a limit of 50 KB the log and t.npy are written
// whole, a.npy's write fails in the commit, as a quota or a full disk makes
// it. The earlier set stands byte for byte, and the message says that the
// run itself completed and where its log is.
TEST(BatchSnapshotFolderPosix, ACommitThatFailsLeavesTheEarlierSetWholeAndTellsTheRunCompleted) {
  const std::vector<std::string> set = {"a.npy", "b.npy", "c.npy", "p.npy", "run.json", "t.npy"};
  test::ScratchDir dir;
  const fs::path folder = dir.Path() / "snap";
  fs::create_directory(folder);
  for (const std::string& name : set) test::WriteFile((folder / name).string(), "earlier " + name);
  RunOptions options;
  options.model.threshold = Variant::Classic;
  options.model.timelimit = 3600.0;
  options.log = dir.File("ccdata_temp_result.txt");
  options.snapshots = folder.string();
  options.snapshotEvery = 600.0;
  options.quiet = true;
  std::ostringstream out, err;
  int code = -1;
  {
    test::FileSizeLimit limit(50000);
    ASSERT_TRUE(limit.Active());
    code = RunSimulation(options, out, err);
  }
  EXPECT_EQ(code, kLogFailed);
  EXPECT_EQ(err.str(), std::string(kProgram) + ": cannot write \"" + (folder / "a.npy").string() +
                           "\": File too large; none of this run's snapshots were kept, and an earlier set in \"" +
                           folder.string() +
                           "\" stands as it was; the run itself completed, and its log is whole in \"" + options.log +
                           "\"\n");
  for (const std::string& name : set)
    EXPECT_TRUE(test::ReadFile((folder / name).string()) == "earlier " + name) << name;
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename().string());
  EXPECT_EQ(entries.size(), set.size() + 1) << "the set and its lock, nothing beside them";

  // The same run unlimited: the log it left is the whole run's.
  RunOptions unlimited = options;
  unlimited.log = dir.File("unlimited.log");
  unlimited.snapshots = dir.File("unlimited");
  std::ostringstream ignored;
  ASSERT_EQ(RunSimulation(unlimited, ignored, ignored), 0);
  EXPECT_TRUE(test::ReadFile(options.log) == test::ReadFile(unlimited.log));
}

}  // namespace
}  // namespace quorvel::batch
