#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "support/scratch.h"
#include "tools/batch/run.h"

namespace quorvel::batch {
namespace {

// A file size limit of zero: the first band's line cannot be written.
TEST(BatchRunPosix, FailedWriteIsReportedAtTheEnd) {
  test::ScratchDir dir;
  RunOptions options;
  options.threshold = Variant::Classic;
  options.timelimit = 300.0;
  options.log = dir.File("ccdata_temp_result.txt");

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  std::ostringstream out, err;
  const int code = RunSimulation(options, out, err);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(code, kLogFailed);
  EXPECT_NE(err.str().find("writing the log \"" + options.log + "\" failed after 0 lines: "), std::string::npos)
      << err.str();
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace quorvel::batch
