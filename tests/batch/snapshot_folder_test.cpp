#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "tools/analysis/npy.h"
#include "tools/batch/program.h"
#include "tools/batch/run.h"
#include "tools/run/snapshots.h"

namespace quorvel::batch {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSet = {"a.npy", "b.npy", "c.npy", "p.npy", "run.json", "t.npy", "x.npy"};

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A classic run of five minutes with a snapshot every minute into `dir`/snap,
// which holds an earlier run's set.
struct SnapshotRun {
  test::ScratchDir dir;
  fs::path folder = dir.Path() / "snap";
  RunOptions options;
  std::ostringstream out, err;

  SnapshotRun() {
    options.model.threshold = Variant::Classic;
    options.model.timelimit = 300.0;
    options.log = dir.File("ccdata_temp_result.txt");
    options.snapshots = folder.string();
    options.snapshotEvery = 60.0;
    options.quiet = true;
    fs::create_directory(folder);
    for (const std::string& name : kSet) test::WriteFile((folder / name).string(), "earlier " + name);
  }
  int Run() { return RunSimulation(options, out, err); }
  void ExpectTheEarlierSet() const {
    for (const std::string& name : kSet)
      EXPECT_TRUE(test::ReadFile((folder / name).string()) == "earlier " + name) << name;
  }
};

// Every output that names a file of the snapshot folder's set, or the
// folder, is refused before anything is made: none is overwritten by
// another, and the earlier set stands.
TEST(BatchSnapshotFolder, AnOutputNamingAFileOfTheSetOrTheFolderIsRefusedBeforeAnythingIsMade) {
  struct Case {
    std::string RunOptions::*log;
    std::string ResultPaths::*result;
    const char* option;
    std::string name;  // in the folder; empty for the folder itself
  };
  const Case cases[] = {
      {&RunOptions::log, nullptr, "--log", "t.npy"},
      {nullptr, &ResultPaths::bands, "--bands", "p.npy"},
      {nullptr, &ResultPaths::laws, "--laws", "run.json"},
      {nullptr, &ResultPaths::profiles, "--profiles", "a.npy"},
      {nullptr, &ResultPaths::figure, "--figure", ".snapshots.lock"},
      {nullptr, &ResultPaths::bands, "--bands", ""},
      {&RunOptions::log, nullptr, "--log", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.name);
    SnapshotRun run;
    const std::string path = c.name.empty() ? run.options.snapshots : (run.folder / c.name).string();
    if (c.log != nullptr) run.options.*c.log = path;
    if (c.result != nullptr) run.options.results.*c.result = path;
    EXPECT_EQ(run.Run(), kBadInput);
    EXPECT_EQ(run.err.str(),
              std::string(kProgram) + ": " + c.option + ": the same file as --snapshots, '" + path + "'\n");
    EXPECT_EQ(Entries(run.folder), kSet);
    run.ExpectTheEarlierSet();
    EXPECT_EQ(Entries(run.dir.Path()), std::vector<std::string>{"snap"});
  }
}

// Another run writes into the folder: this one is refused at once, before
// its log is made, and the other's files are left alone.
TEST(BatchSnapshotFolder, ASecondRunIntoAFolderInUseIsRefusedAtOnceNamingIt) {
  SnapshotRun run;
  run.options.model.timelimit = 604800.0;
  run::SnapshotFiles other(run.options.snapshots);
  ASSERT_TRUE(other.Open());
  EXPECT_EQ(run.Run(), kLogFailed);
  EXPECT_EQ(run.err.str(), std::string(kProgram) + ": the snapshot folder \"" + run.options.snapshots +
                               "\" is in use by another run; wait until it has ended, or choose another --snapshots\n");
  EXPECT_FALSE(fs::exists(run.options.log));
  run.ExpectTheEarlierSet();
}

// A year with a row every step would be 727 GB; thirty years, 23 TB.
TEST(BatchSnapshotFolder, ASetLargerThanTheFreeSpaceIsRefusedBeforeAnythingIsMade) {
  SnapshotRun run;
  run.options.model.timelimit = 1e9;
  run.options.snapshotEvery = 2.5;
  run.options.snapshots = (run.folder / "deeper").string();
  // Were it not refused, the run would fill the disk: a log that cannot be made ends it at once.
  run.options.log = (run.dir.Path() / "missing" / "ccdata_temp_result.txt").string();
  if (fs::space(run.dir.Path()).available > run::SnapshotSetSizeOf(1e9, 2.5).bytes) GTEST_SKIP() << "room for 23 TB";
  EXPECT_EQ(run.Run(), kBadInput);
  const std::string message = run.err.str();
  EXPECT_EQ(message.rfind(std::string(kProgram) +
                              ": --snapshots: the run's snapshots are 400000001 rows (t = 0, every "
                              "2.5 s of 1000000000 s, and the end), 23.0 TB, and the file system "
                              "of \"" +
                              run.options.snapshots + "\" has ",
                          0),
            0u)
      << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_EQ(Entries(run.folder), kSet);
  EXPECT_EQ(Entries(run.dir.Path()), std::vector<std::string>{"snap"});
}

// What a killed run left unfinished goes with the next run into the folder,
// which says so in one line; no process has the id 2147483601.
TEST(BatchSnapshotFolder, WhatAKilledRunLeftUnfinishedGoesAndTheRunSaysSo) {
  SnapshotRun run;
  test::WriteFile((run.folder / "a.npy.2147483601-0-00c0ffee.part").string(), std::string(100000, 'x'));
  test::WriteFile((run.folder / "t.npy.2147483601-1-00c0ffee.part").string(), std::string(28, 'x'));
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.err.str(), std::string(kProgram) +
                               ": removed 2 unfinished files (100028 bytes, 100.0 kB) that runs no longer running left "
                               "in the snapshot folder \"" +
                               run.options.snapshots + "\"\n");
  std::vector<std::string> locked = kSet;
  locked.insert(locked.begin(), ".snapshots.lock");
  EXPECT_EQ(Entries(run.folder), locked);
  const Result<analysis::Snapshots> read = analysis::ReadSnapshots(run.options.snapshots);
  ASSERT_TRUE(read) << read.Error();
  EXPECT_EQ(read.Value().times, (std::vector<double>{0.0, 60.0, 120.0, 180.0, 240.0, 300.0}));
}

}  // namespace
}  // namespace quorvel::batch
