#include <gtest/gtest.h>

#include <sstream>

#include "support/file_size_limit.h"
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
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace quorvel::batch
