#include "tools/batch/run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/logfile.h"
#include "support/scratch.h"

namespace quorvel::batch {
namespace {

RunOptions ShortRun(const test::ScratchDir& dir) {
  RunOptions options;
  options.threshold = Variant::Classic;  // its first band forms after a minute
  options.timelimit = 300.0;
  options.log = dir.File("ccdata_temp_result.txt");
  return options;
}

TEST(BatchRun, ShortRunWritesItsLogAndASummary) {
  test::ScratchDir dir;
  const RunOptions options = ShortRun(dir);
  std::ostringstream out, err;
  EXPECT_EQ(RunSimulation(options, out, err), 0);
  EXPECT_EQ(err.str(), "");
  const std::string log = test::ReadFile(options.log);
  EXPECT_EQ(log.rfind("-0.000100 60.000000\n", 0), 0u) << log;
  const std::string summary = out.str();
  EXPECT_NE(summary.find("log lines written: "), std::string::npos) << summary;
  EXPECT_NE(summary.find("simulated time:    0 D 0 h 5 m 0 s (300 s)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("steps per second:"), std::string::npos) << summary;
}

TEST(BatchRun, QuietRunPrintsNothing) {
  test::ScratchDir dir;
  RunOptions options = ShortRun(dir);
  options.quiet = true;
  std::ostringstream out, err;
  EXPECT_EQ(RunSimulation(options, out, err), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
}

TEST(BatchRun, LogHeldByAnotherStopsTheRunAndLeavesThatFileAlone) {
  test::ScratchDir dir;
  const RunOptions options = ShortRun(dir);
  {
    LogFile holder;
    holder.Create(options.log.c_str());
    holder.Write("0.001000 100.000000\n", 20);
    std::ostringstream out, err;
    EXPECT_EQ(RunSimulation(options, out, err), kLogFailed);
    EXPECT_NE(err.str().find("cannot create the log \"" + options.log + "\": "), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_EQ(test::ReadFile(options.log), "0.001000 100.000000\n");
}

TEST(BatchRun, LogInAMissingFolderIsReported) {
  test::ScratchDir dir;
  RunOptions options = ShortRun(dir);
  options.log = dir.File("missing/ccdata_temp_result.txt");
  std::ostringstream out, err;
  EXPECT_EQ(RunSimulation(options, out, err), kLogFailed);
  EXPECT_NE(err.str().find(options.log), std::string::npos) << err.str();
}

}  // namespace
}  // namespace quorvel::batch
