// Week-long runs of the whole step loop: the tests labelled `long`.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "batch/stepped.h"
#include "support/scratch.h"
#include "tools/analysis/onsets.h"
#include "tools/batch/run.h"
#include "tools/run/simulate.h"

namespace quorvel::batch {
namespace {

// The onsets a run keeps as it logs them are the lines of its log as
// ReadOnsetLog reads them back: the same cells, the same doubles of time, in
// the same order, for both built-in runs, so that its bands and laws are
// those of its log.
TEST(WeekRuns, TheOnsetsOfTheBuiltInRunsAreThoseOfTheirLogsReadBack) {
  for (const Variant variant : {Variant::Time, Variant::Classic}) {
    SCOPED_TRACE(VariantName(variant));
    test::ScratchDir dir;
    const std::string log = dir.File("ccdata_temp_result.txt");
    const std::atomic<bool> stop{false};
    const run::Simulated simulated = run::Simulate(BuiltInRun(variant), log, stop);
    const std::string reference =
        std::string(QUORVEL_TEST_DATA) + (variant == Variant::Time ? "/reference-time.log" : "/reference-classic.log");
    ASSERT_EQ(test::ReadFile(log), test::ReadFile(reference));
    const Result<std::vector<analysis::Onset>> read = analysis::ReadOnsetLog(log);
    ASSERT_TRUE(read) << read.Error();
    ASSERT_EQ(simulated.onsets.size(), read.Value().size());
    for (std::size_t i = 0; i < read.Value().size(); ++i) {
      EXPECT_EQ(simulated.onsets[i].cell, read.Value()[i].cell) << i;
      EXPECT_EQ(simulated.onsets[i].time, read.Value()[i].time) << i;
      EXPECT_EQ(simulated.onsets[i].line, read.Value()[i].line) << i;
    }
  }
}

}  // namespace
}  // namespace quorvel::batch
