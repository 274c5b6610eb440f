#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/scratch.h"
#include "tools/batch/run.h"

namespace quorvel::batch {
namespace {

// The classic run for as long as it can go, with no file growing beyond `bytes`.
struct Limited {
  int code = 0;
  std::string out, err;
};
Limited RunWithFilesUpTo(const RunOptions& options, rlim_t bytes) {
  std::ostringstream out, err;
  Limited run{-1, "", ""};
  {
    test::FileSizeLimit limit(bytes);
    // Without it the run would go on for its whole time limit.
    if (!limit.Active()) {
      ADD_FAILURE() << "no file size limit could be set";
      return run;
    }
    run.code = RunSimulation(options, out, err);
  }
  run.out = out.str();
  run.err = err.str();
  return run;
}

RunOptions Endless(const test::ScratchDir& dir) {
  RunOptions options;
  options.model.threshold = Variant::Classic;
  options.model.timelimit = 1e9;
  options.log = dir.File("ccdata_temp_result.txt");
  return options;
}

// A file size limit of zero: the first band's line cannot be written, and
// the run stops there instead of going on for its whole time limit (31
// years of simulated time, half an hour of steps).
TEST(BatchRunPosix, AFailedWriteStopsTheRun) {
  test::ScratchDir dir;
  const RunOptions options = Endless(dir);
  const Limited run = RunWithFilesUpTo(options, 0);
  EXPECT_EQ(run.code, kLogFailed);
  EXPECT_NE(run.err.find("writing the log \"" + options.log + "\" failed after 0 lines: "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("; the run was stopped at "), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

// Room for the log and for the first row of every array, not the second:
// the run stops within seconds of simulated time, and none of the
// snapshots' files is left, only the folder's lock. An hour, not the
// endless run: its rows every 5 s would not fit the disk, and are refused.
TEST(BatchRunPosix, ASnapshotThatCannotBeWrittenStopsTheRunAndLeavesNoneOfItsFiles) {
  test::ScratchDir dir;
  RunOptions options = Endless(dir);
  options.model.timelimit = 3600.0;
  options.snapshots = dir.File("snapshots");
  options.snapshotEvery = 5.0;
  const Limited run = RunWithFilesUpTo(options, 20000);
  EXPECT_EQ(run.code, kLogFailed);
  // The rows are written behind the run: it stops at the next row it hands on.
  const std::string failed = "quorvel-batch: cannot write \"" + options.snapshots + "/a.npy\": File too large";
  EXPECT_EQ(run.err.rfind(failed + "; the run was stopped at 0 D 0 h ", 0), 0u) << run.err;
  const std::string tail = " s of simulated time\n";
  EXPECT_EQ(run.err.find(tail), run.err.size() - tail.size()) << run.err;
  EXPECT_EQ(run.out, "");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(options.snapshots)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{".snapshots.lock"});
}

}  // namespace
}  // namespace quorvel::batch
