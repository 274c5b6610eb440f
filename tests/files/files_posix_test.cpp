// Result files and readers against what only POSIX lets a test make: devices,
// FIFOs and links.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/scratch.h"
#include "tools/analysis/onsets.h"
#include "tools/files/files.h"

namespace quorvel::analysis {
namespace {

namespace fs = std::filesystem;

TEST(OutputFilePosix, WritesThroughToADeviceAndLeavesItADevice) {
  const Result<> written = WriteAtomically("/dev/null", "band\n");
  ASSERT_TRUE(written) << written.Error();
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A device is written in place: what went out cannot be rewritten.
TEST(OutputFilePosix, ADeviceCannotHaveItsStartRewritten) {
  OutputFile file("/dev/null");
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Append("n=0;", 4));
  const Result<> committed = file.CommitRewritingStart("n=1;");
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.Error(), "cannot write \"/dev/null\": a device or pipe cannot be rewritten from its start");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(OutputFilePosix, WritesThroughToAFifoWithAReader) {
  test::ScratchDir dir;
  const std::string fifo = dir.File("bands.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    received = content.str();
  });
  // The reader's open waits for a writer, the writer's refuses to wait for a
  // reader: try until the reader is there.
  Result<> written = Fail("not tried");
  for (int attempt = 0; attempt < 500 && !written; ++attempt) {
    written = WriteAtomically(fifo, "band,1\n");
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  ASSERT_TRUE(written) << written.Error();
  EXPECT_EQ(received, "band,1\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(OutputFilePosix, AFifoWithoutAReaderIsRefusedAtOnce) {
  test::ScratchDir dir;
  const std::string fifo = dir.File("bands.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  OutputFile file(fifo);
  const Result<> opened = file.Open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.Error().rfind("cannot create \"" + fifo + "\": ", 0), 0u) << opened.Error();
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(ReadWholeFilePosix, RefusesAFifoInPlaceOfAPlainFileWithoutWaiting) {
  test::ScratchDir dir;
  const std::string fifo = dir.File("run.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Result<std::string> read = ReadWholeFile(fifo, 1000, Readable::RegularOnly);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error(), "cannot read \"" + fifo + "\": not a regular file");
}

// A sweep's page reads each run's log so: a FIFO in a log's place, without a
// writer, cannot hold it up.
TEST(ReadOnsetLogPosix, AsAPlainFileOnlyItRefusesAFifoWithoutWaiting) {
  test::ScratchDir dir;
  const std::string fifo = dir.File("ccdata_temp_result.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Result<std::vector<Onset>> read = ReadOnsetLog(fifo, Readable::RegularOnly);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error(), "cannot read \"" + fifo + "\": not a regular file");
}

// /dev/zero has no line end and no end: the reader stops at the size no log
// can reach and says so, with no more memory than that.
TEST(ReadOnsetLogPosix, AFileWithoutEndIsNoLog) {
  const Result<std::vector<Onset>> read = ReadOnsetLog("/dev/zero");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error(),
            "/dev/zero: more than 1048576 bytes, more than the log of any run can be: not a band-onset log");
}

TEST(ReadOnsetLogPosix, ALongFileIsNamedByItsFirstLineThatIsNoLogLine) {
  test::ScratchDir dir;
  const std::string path = dir.File("big.txt");
  test::WriteFile(path, "0.000400 60.000000\nnot a line of a log\n" + std::string(kMaxLogBytes, '\n'));
  const Result<std::vector<Onset>> read = ReadOnsetLog(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error().rfind(path + ":2: expected a position in metres", 0), 0u) << read.Error();
}

// A link to a link to a file in another folder: the file is replaced, or
// made where it is not yet, and both links stay; a link that leads nowhere
// is refused before anything is written.
TEST(OutputFilePosix, ReplacesTheFileALinkLeadsToAndKeepsTheLink) {
  test::ScratchDir dir;
  fs::create_directory(dir.Path() / "at");
  fs::create_symlink("at/bands.csv", dir.Path() / "near");
  fs::create_symlink("near", dir.Path() / "bands.csv");
  for (const std::string content : {"first\n", "second\n"}) {
    ASSERT_TRUE(WriteAtomically(dir.File("bands.csv"), content));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "bands.csv"));
    EXPECT_EQ(fs::read_symlink(dir.Path() / "near"), "at/bands.csv");
    EXPECT_EQ(test::ReadFile(dir.File("at/bands.csv")), content);
  }
  fs::create_symlink("loop.b", dir.Path() / "loop.a");
  fs::create_symlink("loop.a", dir.Path() / "loop.b");
  OutputFile loop(dir.File("loop.a"));
  const Result<> opened = loop.Open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.Error().rfind("cannot create \"" + dir.File("loop.a") + "\": ", 0), 0u) << opened.Error();
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "loop.a"));
}

TEST(SameFilePosix, LinksAndLinkedFoldersNameTheSameFile) {
  test::ScratchDir dir;
  fs::create_directory(dir.Path() / "real");
  fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "linked");
  test::WriteFile(dir.File("real/log.txt"), "0.000400 60.000000\n");
  fs::create_symlink(dir.Path() / "real/log.txt", dir.Path() / "soft.txt");
  fs::create_hard_link(dir.Path() / "real/log.txt", dir.Path() / "hard.txt");
  EXPECT_TRUE(SameFile(dir.File("real/log.txt"), dir.File("soft.txt")));
  EXPECT_TRUE(SameFile(dir.File("real/log.txt"), dir.File("hard.txt")));
  EXPECT_TRUE(SameFile(dir.File("real/log.txt"), dir.File("linked/log.txt")));
  EXPECT_TRUE(SameFile(dir.File("real/absent.csv"), dir.File("linked/absent.csv")));
  EXPECT_FALSE(SameFile(dir.File("real/log.txt"), dir.File("linked/absent.csv")));
}

}  // namespace
}  // namespace quorvel::analysis
