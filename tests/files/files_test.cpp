#include "tools/files/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace quorvel::analysis {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A result file over the one an earlier run left.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFile(path, "earlier\n"); }

  test::ScratchDir dir;
  const std::string path = dir.File("bands.csv");
};

TEST_F(OutputFileTest, AppearsOnlyOnceCommittedThroughATemporaryFileOfItsOwn) {
  OutputFile file(path);
  const Result<> opened = file.Open();
  ASSERT_TRUE(opened) << opened.Error();
  const std::vector<std::string> during = Entries(dir.Path());
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0], "bands.csv");
  EXPECT_EQ(during[1].rfind("bands.csv.", 0), 0u) << during[1];
  EXPECT_NE(during[1], "bands.csv.part") << "a name another program may use";
  EXPECT_EQ(test::ReadFile(path), "earlier\n");
  const Result<> committed = file.Commit("band\n");
  ASSERT_TRUE(committed) << committed.Error();
  EXPECT_EQ(test::ReadFile(path), "band\n");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"bands.csv"});
}

TEST_F(OutputFileTest, WithoutACommitLeavesNothingButTheEarlierFile) {
  {
    OutputFile file(path);
    ASSERT_TRUE(file.Open());
  }
  EXPECT_EQ(test::ReadFile(path), "earlier\n");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"bands.csv"});
}

// A file too long for memory: its header, known only at the end, rewritten in place.
TEST_F(OutputFileTest, StreamedInPiecesWithItsStartRewrittenWhenCommitted) {
  OutputFile file(path);
  ASSERT_TRUE(file.Open());
  for (const char* piece : {"n=0;", "row 1;", "row 2;"}) ASSERT_TRUE(file.Append(piece, std::strlen(piece)));
  EXPECT_EQ(test::ReadFile(path), "earlier\n");
  const Result<> committed = file.CommitRewritingStart("n=2;");
  ASSERT_TRUE(committed) << committed.Error();
  EXPECT_EQ(test::ReadFile(path), "n=2;row 1;row 2;");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"bands.csv"});
  const Result<> again = file.Append("x", 1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.Error(), "cannot write \"" + path + "\": it is not open");
}

// Another file named as a temporary file could be (a log called
// bands.csv.part), and the temporary file of another writer of the same
// target, are never written, replaced or removed.
TEST_F(OutputFileTest, LeavesOtherFilesBesideTheTargetAlone) {
  test::WriteFile(path + ".part", "a log of someone's\n");
  OutputFile first(path);
  ASSERT_TRUE(first.Open());
  {
    OutputFile second(path);
    ASSERT_TRUE(second.Open());
  }  // gone without a commit, as a run that is turned away
  EXPECT_EQ(Entries(dir.Path()).size(), 3u) << "the first writer's temporary file is still there";
  ASSERT_TRUE(first.Commit("first\n"));
  EXPECT_EQ(test::ReadFile(path), "first\n");
  EXPECT_EQ(test::ReadFile(path + ".part"), "a log of someone's\n");
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"bands.csv", "bands.csv.part"}));
}

// The temporary files of a process that no longer runs go; those of this
// one, and names of any other form, stay.
TEST_F(OutputFileTest, RemovesTheTemporaryFilesThatDeadProcessesLeft) {
  // No process has that id: 2^32 - 1 is none on either system.
  const std::vector<std::string> left{"bands.csv.4294967295-0-0123abcd.part", "bands.csv.4294967295-17-fedcba98.part"};
  const std::vector<std::string> kept{"bands.csv.4294967295-x-0123abcd.part", "bands.csv.4294967295-0-0123abc.part",
                                      "bands.csv.4294967295-0-0123abcd.partial", "laws.json.4294967295-0-0123abcd.part",
                                      "bands.csv.part"};
  for (const std::string& name : left) test::WriteFile(dir.File(name), "cut short");
  for (const std::string& name : kept) test::WriteFile(dir.File(name), "someone's");
  OutputFile earlier(path);
  ASSERT_TRUE(earlier.Open());
  OutputFile file(path);
  ASSERT_TRUE(file.Open());
  const std::vector<std::string> entries = Entries(dir.Path());
  const auto has = [&entries](const std::string& name) {
    return std::find(entries.begin(), entries.end(), name) != entries.end();
  };
  for (const std::string& name : left) EXPECT_FALSE(has(name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(has(name)) << name;
  // Beside them the target and the two writers' own temporary files.
  EXPECT_EQ(entries.size(), kept.size() + 3) << "a live writer's temporary file was removed";
}

// A link of the result file's name: the file it leads to is replaced and
// the link stays, on every system that lets the test make one.
TEST(OutputFile, ReplacesTheFileALinkLeadsToAndKeepsTheLink) {
  test::ScratchDir dir;
  fs::create_directory(dir.Path() / "at");
  test::WriteFile(dir.File("at/bands.csv"), "earlier\n");
  std::error_code refused;
  fs::create_symlink(dir.Path() / "at" / "bands.csv", dir.Path() / "bands.csv", refused);
  if (refused) GTEST_SKIP() << "no symbolic link here: " << refused.message();
  ASSERT_TRUE(WriteAtomically(dir.File("bands.csv"), "band,1\n"));
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "bands.csv"));
  EXPECT_EQ(test::ReadFile(dir.File("at/bands.csv")), "band,1\n");
  EXPECT_EQ(Entries(dir.Path() / "at"), std::vector<std::string>{"bands.csv"});
}

// Two writers of one target: each file is whole, the last one stands.
TEST_F(OutputFileTest, TwoWritersOfOneTargetNeverMixTheirRows) {
  OutputFile first(path);
  OutputFile second(path);
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(second.Open());
  ASSERT_TRUE(first.Commit("first,1\nfirst,2\n"));
  ASSERT_TRUE(second.Commit("second,1\n"));
  EXPECT_EQ(test::ReadFile(path), "second,1\n");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"bands.csv"});
}

TEST(OutputFile, AFolderIsRefusedBeforeAnyWork) {
  test::ScratchDir dir;
  const std::string path = dir.File("adir");
  fs::create_directory(path);
  OutputFile file(path);
  const Result<> opened = file.Open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.Error(), "cannot create \"" + path + "\": it is a folder");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"adir"});
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(OutputFile, AFolderThatCannotTakeItIsReported) {
  test::ScratchDir dir;
  const std::string path = dir.File("missing/bands.csv");
  const Result<> written = WriteAtomically(path, "band\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.Error().rfind("cannot create \"" + path + "\": ", 0), 0u) << written.Error();
  EXPECT_FALSE(fs::exists(dir.File("missing")));
}

TEST(OutputFile, ReplacesAFileAtOnce) {
  test::ScratchDir dir;
  const std::string path = dir.File("summary.csv");
  ASSERT_TRUE(WriteAtomically(path, "first\n"));
  ASSERT_TRUE(WriteAtomically(path, "second\n"));
  const Result<std::string> content = ReadWholeFile(path, 100);
  ASSERT_TRUE(content) << content.Error();
  EXPECT_EQ(content.Value(), "second\n");
}

TEST(ReadWholeFile, StopsAtItsLimit) {
  test::ScratchDir dir;
  const std::string path = dir.File("log.txt");
  test::WriteFile(path, std::string(100, 'x'));
  EXPECT_TRUE(ReadWholeFile(path, 100));
  const Result<std::string> longer = ReadWholeFile(path, 99);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.Error(), "cannot read \"" + path + "\": longer than 99 bytes, more than such a file holds");
  const Result<FileStart> start = ReadFileStart(path, 40);
  ASSERT_TRUE(start);
  EXPECT_EQ(start.Value().bytes, std::string(40, 'x'));
  EXPECT_FALSE(start.Value().complete);
  const Result<FileStart> all = ReadFileStart(path, 100);
  ASSERT_TRUE(all);
  EXPECT_TRUE(all.Value().complete);
}

TEST(ReadWholeFile, NamesTheFileThatCannotBeRead) {
  test::ScratchDir dir;
  const std::string path = dir.File("absent.json");
  const Result<std::string> read = ReadWholeFile(path, 100, Readable::RegularOnly);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error().rfind("cannot read \"" + path + "\": ", 0), 0u) << read.Error();
  const Result<std::string> folder = ReadWholeFile(dir.Path().string(), 100, Readable::RegularOnly);
  EXPECT_FALSE(folder);
}

// Spellings of one file, and of different files.
TEST(SameFile, ComparesTheFilesNotTheirNames) {
  test::ScratchDir dir;
  fs::create_directory(dir.Path() / "sub");
  test::WriteFile(dir.File("log.txt"), "0.000400 60.000000\n");
  test::WriteFile(dir.File("other.txt"), "0.000400 60.000000\n");
  const std::string base = dir.Path().string();
  struct Case {
    std::string x;
    std::string y;
    bool same;
  };
  const Case cases[] = {
      {base + "/log.txt", base + "/log.txt", true},    {base + "/log.txt", base + "/./sub/../log.txt", true},
      {base + "/log.txt", base + "//log.txt", true},   {base + "/absent.csv", base + "/sub/../absent.csv", true},
      {base + "/log.txt", base + "/other.txt", false}, {base + "/absent.csv", base + "/sub/absent.csv", false},
      {base + "/log.txt", base + "/sub", false},       {base + "/log.txt", base + "/hard.txt", true},
  };
  // One file under two names, which only its identity on the disk tells.
  fs::create_hard_link(dir.File("log.txt"), dir.File("hard.txt"));
  for (const Case& c : cases) EXPECT_EQ(SameFile(c.x, c.y), c.same) << c.x << " and " << c.y;
}

}  // namespace
}  // namespace quorvel::analysis
