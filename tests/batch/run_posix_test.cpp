#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/file_size_limit.h"
#include "support/scratch.h"
#include "tools/batch/run.h"

namespace quorvel::batch {
namespace {

// A file size limit of zero: the first band's line cannot be written, and
// the run stops there instead of going on for its whole time limit (31
// years of simulated time, half an hour of steps).
TEST(BatchRunPosix, AFailedWriteStopsTheRun) {
  test::ScratchDir dir;
  RunOptions options;
  options.threshold = Variant::Classic;
  options.timelimit = 1e9;
  options.log = dir.File("ccdata_temp_result.txt");

  std::ostringstream out, err;
  int code = 0;
  {
    test::FileSizeLimit limit(0);
    ASSERT_TRUE(limit.Active());
    code = RunSimulation(options, out, err);
  }

  EXPECT_EQ(code, kLogFailed);
  EXPECT_NE(err.str().find("writing the log \"" + options.log + "\" failed after 0 lines: "), std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("; the run was stopped at "), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "");
}

// Room for the log and for the first row of every array, not the second:
// the run stops within seconds of simulated time, and none of the
// snapshots' files is left.
TEST(BatchRunPosix, ASnapshotThatCannotBeWrittenStopsTheRunAndLeavesNoneOfItsFiles) {
  test::ScratchDir dir;
  RunOptions options;
  options.threshold = Variant::Classic;
  options.timelimit = 1e9;
  options.log = dir.File("ccdata_temp_result.txt");
  options.snapshots = dir.File("snapshots");
  options.snapshotEvery = 5.0;

  std::ostringstream out, err;
  int code = 0;
  {
    test::FileSizeLimit limit(20000);
    ASSERT_TRUE(limit.Active());
    code = RunSimulation(options, out, err);
  }

  EXPECT_EQ(code, kLogFailed);
  // The rows are written behind the run: it stops at the next row it hands on.
  const std::string failed = "quorvel-batch: cannot write \"" + options.snapshots + "/a.npy\": File too large";
  EXPECT_EQ(err.str().rfind(failed + "; the run was stopped at 0 D 0 h ", 0), 0u) << err.str();
  const std::string tail = " s of simulated time\n";
  EXPECT_EQ(err.str().find(tail), err.str().size() - tail.size()) << err.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(std::filesystem::is_empty(options.snapshots));
}

}  // namespace
}  // namespace quorvel::batch
