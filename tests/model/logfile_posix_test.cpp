// What only POSIX lets a test see: the file's content while it is still
// open, and a write that the system refuses.

#include <gtest/gtest.h>

#include <cerrno>

#include "model/logfile.h"
#include "support/emulated_files.h"
#include "support/file_size_limit.h"
#include "support/scratch.h"

namespace quorvel {
namespace {

TEST(BandLogPosix, PlainReaderSeesEachLineWhileTheFileIsOpen) {
  test::ScratchDir dir;
  const std::string path = dir.File("log.txt");
  LogFile log;
  log.Create(path.c_str());
  log.Write("0.002000 7500.000000\n", 21);
  EXPECT_EQ(test::ReadFile(path), "0.002000 7500.000000\n");
}

// A file size limit at the end of the first line: the second write fails
// with EFBIG, is reported, and nothing after it is written.
TEST(BandLogPosix, FailedWriteIsRecordedAndStopsTheLog) {
  if (test::kEmulatedFiles) GTEST_SKIP() << "emscripten's files under node have no size limit";
  test::ScratchDir dir;
  const std::string path = dir.File("log.txt");
  LogFile log;
  {
    test::FileSizeLimit limit(21);
    ASSERT_TRUE(limit.Active());
    log.Create(path.c_str());
    log.Write("0.002000 7500.000000\n", 21);
    log.Write("0.003000 7502.500000\n", 21);
  }
  log.Write("0.004000 7505.000000\n", 21);  // would fit now, but the log has failed
  log.Close();

  const LogStatus status = log.Status();
  EXPECT_EQ(status.fault, LogFault::Write);
  EXPECT_EQ(status.error, EFBIG);
  EXPECT_EQ(status.lines, 1);
  EXPECT_EQ(test::ReadFile(path), "0.002000 7500.000000\n");
}

// Other programs write to a device too: two runs may log into /dev/null at
// once, where a second log of one plain file is turned away.
TEST(BandLogPosix, TwoLogsIntoADeviceAtOnceAreBothCreated) {
  LogFile first;
  first.Create("/dev/null");
  LogFile second;
  second.Create("/dev/null");
  EXPECT_TRUE(first.Created());
  EXPECT_TRUE(second.Created()) << static_cast<int>(second.Status().fault);
  second.Write("0.002000 7500.000000\n", 21);
  EXPECT_EQ(second.Status().lines, 1);
}

}  // namespace
}  // namespace quorvel
