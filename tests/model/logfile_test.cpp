/*
 * Drives the log through real calculator runs and checks what is on disk, what the status says and
 * whether a run survives a refusal. A cell is pushed over the threshold in the old generation, the
 * step logs one line for it, and the swap readies the next push. Text is read only after the
 * calculator is destroyed; while it lives, just the file's size is looked at.
 */
#include "model/logfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "model/calculator.h"
#include "support/calculator_probe.h"
#include "support/emulated_files.h"
#include "support/scratch.h"

namespace quorvel {
namespace {

using Calc = Calculator<ClassicThreshold>;
using Probe = CalculatorProbe<ClassicThreshold>;

std::unique_ptr<Calc> MakeCalc(const std::string& log) {
  return std::make_unique<Calc>(BuiltInRun(Variant::Classic), log.c_str());
}

// One step in which cell `cell` nucleates.
void StepWithEventAt(Calc& calc, int cell) {
  // The step reads the old generation, so the value is planted there before Do.
  Probe::Old(calc).c[cell] = 0.06;
  calc.Do();
  calc.Swap();
}

TEST(BandLog, EachLineReachesTheFileWhenItIsWritten) {
  test::ScratchDir dir;
  const std::string log = dir.File("ccdata_temp_result.txt");
  auto calc = MakeCalc(log);
  StepWithEventAt(*calc, 200);
  // One line is 18 bytes; sizeof also counts the closing null, hence the minus one.
  EXPECT_EQ(std::filesystem::file_size(log), sizeof "0.002000 0.000000\n" - 1);
  StepWithEventAt(*calc, 250);
  EXPECT_EQ(std::filesystem::file_size(log), 2 * (sizeof "0.002000 0.000000\n" - 1));
  EXPECT_TRUE(calc->Log().IsOpen());
  calc.reset();
  EXPECT_EQ(test::ReadFile(log), "0.002000 0.000000\n0.007000 2.500000\n");
}

TEST(BandLog, SecondOpenerIsRefusedAndLeavesTheFirstOnesFileAlone) {
  if (test::kEmulatedFiles) GTEST_SKIP() << "emscripten's files under node have no locks";
  test::ScratchDir dir;
  const std::string log = dir.File("ccdata_temp_result.txt");
  auto first = MakeCalc(log);
  StepWithEventAt(*first, 200);

  auto second = MakeCalc(log);
  EXPECT_FALSE(second->Log().Created());
  EXPECT_NE(second->Log().CreateError(), 0);
  EXPECT_EQ(second->Log().Status().fault, LogFault::Create);
  StepWithEventAt(*second, 300);  // the refused run goes on without its log
  second.reset();

  // The first run has made one step so far, so this line carries 2.5 s. A truncation or a stray
  // line from the second run would show in the final text.
  StepWithEventAt(*first, 250);
  EXPECT_EQ(first->Log().Status().fault, LogFault::None);
  EXPECT_EQ(first->Log().Status().lines, 2);
  first.reset();
  EXPECT_EQ(test::ReadFile(log), "0.002000 0.000000\n0.007000 2.500000\n");
}

TEST(BandLog, UncreatableLogIsReportedAndTheRunGoesOn) {
  test::ScratchDir dir;
  const std::string log = dir.File("no-such-folder/ccdata_temp_result.txt");
  auto calc = MakeCalc(log);
  EXPECT_FALSE(calc->Log().Created());
  const LogStatus status = calc->Log().Status();
  EXPECT_EQ(status.fault, LogFault::Create);
  char reason[200] = "";
  DescribeSystemError(status.error, reason, sizeof reason);
  EXPECT_STRNE(reason, "");

  StepWithEventAt(*calc, 200);
  EXPECT_FALSE(calc->Finished());
  EXPECT_EQ(calc->Log().Status().lines, 0);
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST(BandLog, ClosedLogCanBeCreatedAgainAtOnce) {
  test::ScratchDir dir;
  const std::string log = dir.File("ccdata_temp_result.txt");
  RunParameters twoSteps = BuiltInRun(Variant::Classic);
  // Two steps of 2.5 s: the second Do below ends the run.
  twoSteps.timelimit = 5.0;
  auto calc = std::make_unique<Calc>(twoSteps, log.c_str());
  StepWithEventAt(*calc, 200);
  calc->Do();
  ASSERT_TRUE(calc->Finished());

  LogFile again;  // while the finished calculator still exists
  again.Create(log.c_str());
  // Finishing must have released the file, or this log would be refused like a second opener.
  EXPECT_TRUE(again.Created());
}

}  // namespace
}  // namespace quorvel
