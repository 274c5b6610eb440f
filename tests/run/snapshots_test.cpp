/*
 * Follows a run's states from the simulation to the files on disk. The first tests use Recorder to
 * check which rows Simulate hands to its sinks, and what a stop or a failing sink does to the run.
 * The next drive SnapshotFiles through Open, the rows and Commit in a folder that already holds an
 * earlier set, so that each test can tell whether the old set or the new one is there afterwards.
 * The last ones cover the space a set needs and how a sweep gives its runs their own snapshot
 * folders. Recorder doubles as the reference: what is read back from disk is compared with the
 * rows it kept.
 */
#include "tools/run/snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch.h"
#include "tools/analysis/npy.h"
#include "tools/run/record.h"
#include "tools/run/simulate.h"
#include "tools/run/snapshots_platform.h"
#include "tools/sweep/sweep.h"

namespace quorvel::run {
namespace {

namespace fs = std::filesystem;

// Keeps every row it is handed; can raise a stop, or fail, at a row of its count (from 0).
class Recorder : public analysis::SnapshotSink {
 public:
  Result<> Take(const analysis::ColumnState& state) override {
    // Before the push, rows.size() is the index of the incoming row, so a failAt of 2 refuses the
    // third row and does not keep it. The default is the largest size_t, an index no run reaches.
    if (rows.size() == failAt) return Fail("cannot write \"x.npy\": disk full");
    rows.push_back(std::make_unique<analysis::ColumnState>(state));
    // Here the count includes the row just kept: a stopAfter of 3 raises the flag at index 2.
    if (stop != nullptr && rows.size() == stopAfter) *stop = true;
    return {};
  }
  std::vector<double> Times() const {
    std::vector<double> times;
    for (const auto& row : rows) times.push_back(row->time);
    return times;
  }

  std::vector<std::unique_ptr<analysis::ColumnState>> rows;
  std::size_t failAt = static_cast<std::size_t>(-1);
  std::atomic<bool>* stop = nullptr;
  std::size_t stopAfter = 0;
};

// Bit for bit: a -0 is not a 0, a NaN is itself.
bool SameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

bool SameState(const analysis::ColumnState& x, const analysis::ColumnState& y) {
  return x.time == y.time && SameBits(x.a, y.a) && SameBits(x.b, y.b) && SameBits(x.c, y.c) && SameBits(x.p, y.p);
}

RunParameters Classic(double timelimit) {
  RunParameters run = BuiltInRun(Variant::Classic);
  run.timelimit = timelimit;
  return run;
}

struct Observed {
  Simulated simulated;
  // Held by pointer, so the address given to Simulate stays good when the Observed is moved out to
  // the caller.
  std::unique_ptr<analysis::ColumnState> last = std::make_unique<analysis::ColumnState>();
};

// The sinks are borrowed and must outlive the call. The flag belongs to the caller, because a
// Recorder among the sinks may raise it during the run.
Observed Observe(const test::ScratchDir& dir, const RunParameters& run, double every, std::vector<Recorder*> sinks,
                 std::atomic<bool>& stop) {
  Observers observers;
  observers.sinks.assign(sinks.begin(), sinks.end());
  observers.every = every;
  Observed observed;
  observed.simulated = Simulate(run, dir.File("log.txt"), stop, observed.last.get(), observers);
  return observed;
}

TEST(SimulateObserved, HandsTheStateAtTheStartEveryIntervalAndOnceAtTheEnd) {
  struct Case {
    double timelimit;
    double every;
    std::vector<double> times;
  };
  // At 25 s the end falls on the interval and gives one row, not two; at 12.5 s it falls between
  // 10 and 15 and adds a row of its own. The third case has a row at every step, and in the fourth
  // the interval is longer than the run, which leaves only the start and the end.
  const Case cases[] = {
      {25.0, 5.0, {0.0, 5.0, 10.0, 15.0, 20.0, 25.0}},
      {12.5, 5.0, {0.0, 5.0, 10.0, 12.5}},
      {7.5, 2.5, {0.0, 2.5, 5.0, 7.5}},
      {5.0, 3600.0, {0.0, 5.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timelimit) + " s, every " + std::to_string(c.every) + " s");
    test::ScratchDir dir;
    Recorder recorder;
    std::atomic<bool> stop{false};
    const Observed observed = Observe(dir, Classic(c.timelimit), c.every, {&recorder}, stop);
    EXPECT_FALSE(observed.simulated.stopped);
    EXPECT_EQ(observed.simulated.sinkFault, "");
    EXPECT_EQ(recorder.Times(), c.times);
    ASSERT_FALSE(recorder.rows.empty());
    EXPECT_TRUE(SameState(*recorder.rows.back(), *observed.last)) << "the end row is the final state";
  }
}

// The row at t is what a run that ends at t leaves: the newest generation,
// not the one before it.
TEST(SimulateObserved, EveryRowIsTheCalculatorsExactStateAtItsTime) {
  test::ScratchDir dir;
  Recorder recorder;
  std::atomic<bool> stop{false};
  Observe(dir, Classic(100.0), 25.0, {&recorder}, stop);
  ASSERT_EQ(recorder.rows.size(), 5u);
  // The row at 0 s is taken before any step, so it still shows the initial profile: outConc of a
  // in the last cell before kGelStart, inConc of b from kGelStart, and no c there.
  const analysis::ColumnState& start = *recorder.rows.front();
  EXPECT_EQ(start.a[kGelStart - 1], BuiltInRun().outConc);
  EXPECT_EQ(start.b[kGelStart], BuiltInRun().inConc);
  EXPECT_EQ(start.c[kGelStart], 0.0);
  // Row 0 is checked above against the initial values. The rows at 25, 50, 75 and 100 s are each
  // compared with the final state of a separate run that has that time as its limit.
  for (std::size_t i = 1; i < recorder.rows.size(); ++i) {
    const double time = recorder.rows[i]->time;
    SCOPED_TRACE(time);
    Recorder none;
    const Observed ended = Observe(dir, Classic(time), 3600.0, {&none}, stop);
    EXPECT_TRUE(SameState(*recorder.rows[i], *ended.last));
  }
}

TEST(SimulateObserved, EverySinkTakesTheSameRows) {
  test::ScratchDir dir;
  Recorder first, second;
  std::atomic<bool> stop{false};
  Observe(dir, Classic(10.0), 5.0, {&first, &second}, stop);
  ASSERT_EQ(first.rows.size(), 3u);
  ASSERT_EQ(second.rows.size(), 3u);
  for (std::size_t i = 0; i < first.rows.size(); ++i) EXPECT_TRUE(SameState(*first.rows[i], *second.rows[i]));
}

TEST(SimulateObserved, AStopEndsTheRunWithItsRowsSoFarAndTheStateItReached) {
  test::ScratchDir dir;
  std::atomic<bool> stop{false};
  Recorder recorder;
  recorder.stop = &stop;
  recorder.stopAfter = 3;  // raised as the row at 10 s is taken
  const Observed observed = Observe(dir, Classic(100.0), 5.0, {&recorder}, stop);
  EXPECT_TRUE(observed.simulated.stopped);
  // The flag goes up while the row at 10 s is taken; the run makes one more step of 2.5 s and
  // hands its end row at 12.5 s, off the interval of 5 s.
  EXPECT_EQ(recorder.Times(), (std::vector<double>{0.0, 5.0, 10.0, 12.5}));
  EXPECT_EQ(observed.simulated.time, 12.5);
  Recorder none;
  // The first flag is still raised and would end the reference run early, so that run gets its
  // own.
  std::atomic<bool> never{false};
  EXPECT_TRUE(SameState(*recorder.rows.back(), *Observe(dir, Classic(12.5), 5.0, {&none}, never).last));
}

TEST(SimulateObserved, ASinkThatFailsEndsTheRunWithItsReason) {
  test::ScratchDir dir;
  std::atomic<bool> stop{false};
  Recorder failing;
  // Index 2 is the row at 10 s. The rows at 0 and 5 s are kept, and the run's time shows where the
  // failure came. A sink's failure is told apart from a stop: stopped stays false and sinkFault
  // holds the reason.
  failing.failAt = 2;
  const Observed observed = Observe(dir, Classic(100.0), 5.0, {&failing}, stop);
  EXPECT_EQ(observed.simulated.sinkFault, "cannot write \"x.npy\": disk full");
  EXPECT_FALSE(observed.simulated.stopped);
  EXPECT_EQ(observed.simulated.time, 10.0);
  EXPECT_EQ(failing.Times(), (std::vector<double>{0.0, 5.0}));
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // The order of a directory_iterator is unspecified; sorting lets the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Kept in sorted order, since it is compared with what Entries returns.
const std::vector<std::string> kSet = {"a.npy", "b.npy", "c.npy", "p.npy", "run.json", "t.npy", "x.npy"};
// The set and the folder's lock, which stays.
const std::vector<std::string> kLockedSet = {".snapshots.lock", "a.npy",    "b.npy", "c.npy",
                                             "p.npy",           "run.json", "t.npy", "x.npy"};

// A folder that holds an earlier run's set.
class SnapshotFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder);
    // Each file's text names the file itself, so a replaced, emptied or swapped file shows up in a
    // plain comparison.
    for (const std::string& name : kSet) test::WriteFile((folder / name).string(), "earlier " + name);
  }
  // Both sinks see the same run, so the recorder holds exactly what the files were given. The
  // defaults make 4 rows: 0, 5, 10 and the end at 12.5 s. Call it after Open and before Commit.
  void TakeRows(SnapshotFiles& files, Recorder& recorder, double timelimit = 12.5, double every = 5.0) {
    std::atomic<bool> stop{false};
    Observers observers;
    observers.sinks = {&files, &recorder};
    observers.every = every;
    Simulate(Classic(timelimit), dir.File("log.txt"), stop, nullptr, observers);
  }
  // Only for rows of kCellCount cells, the grid used when none is named: both the reading and the
  // offsets below rely on it.
  void ExpectReadBackAsTaken(const Recorder& recorder) {
    const Result<analysis::Snapshots> read = analysis::ReadSnapshots(folder.string());
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(read.Value().times, recorder.Times());
    // Pointers to members let one loop walk the four arrays. Their order must match that of the
    // rows array below and of kSnapshotQuantities, which names the quantity in a failure.
    const std::vector<double> analysis::Snapshots::*quantities[] = {&analysis::Snapshots::a, &analysis::Snapshots::b,
                                                                    &analysis::Snapshots::c, &analysis::Snapshots::p};
    for (std::size_t i = 0; i < recorder.rows.size(); ++i) {
      const analysis::ColumnState& taken = *recorder.rows[i];
      const double* const rows[] = {taken.a.data(), taken.b.data(), taken.c.data(), taken.p.data()};
      for (std::size_t q = 0; q < 4; ++q) {
        // The rows of a quantity lie end to end in one vector, so row i begins at i * kCellCount.
        const double* row = &(read.Value().*quantities[q])[i * kCellCount];
        EXPECT_TRUE(std::equal(row, row + kCellCount, rows[q]))
            << "row " << i << " of " << analysis::kSnapshotQuantities[q];
      }
    }
  }

  // Must stay declared before folder, whose initializer calls dir.Path(); members are initialized
  // in the order of their declaration.
  test::ScratchDir dir;
  const fs::path folder = dir.Path() / "snapshots";
};

TEST_F(SnapshotFilesTest, CommittedTheyReplaceTheEarlierSetAndReadBackAsTaken) {
  Recorder recorder;
  SnapshotFiles files(folder.string());
  ASSERT_TRUE(files.Open());
  TakeRows(files, recorder);
  EXPECT_EQ(files.Rows(), 4u);
  ASSERT_TRUE(files.Commit("{}\n"));
  EXPECT_EQ(Entries(folder), kLockedSet);
  // Commit writes the given text as run.json unchanged, so any text will do here.
  EXPECT_EQ(test::ReadFile((folder / "run.json").string()), "{}\n");
  ExpectReadBackAsTaken(recorder);
  const Result<analysis::NpyArray> positions = analysis::ReadNpy((folder / "x.npy").string());
  ASSERT_TRUE(positions) << positions.Error();
  EXPECT_EQ(positions.Value().shape, std::vector<std::uint64_t>{kCellCount});
  ASSERT_EQ(positions.Value().values.size(), std::size_t{kCellCount});
  for (int i = 0; i < kCellCount; ++i) ASSERT_EQ(positions.Value().values[i], PositionOf(i)) << "cell " << i;
}

// x.npy is of the grid the rows are of.
TEST_F(SnapshotFilesTest, ThePositionsAreThoseOfTheGridTheRunStepsOn) {
  RunParameters run = Classic(0.625);
  // Refined by 2, the grid has twice the cells. Cell 2 * kGelStart is again at position 0, and its
  // neighbour is at 0.00005.
  run.refine = 2;
  const ColumnGrid grid = GridOf(run);
  SnapshotFiles files(folder.string(), grid);
  ASSERT_TRUE(files.Open());
  std::atomic<bool> stop{false};
  Observers observers;
  observers.sinks = {&files};
  observers.every = grid.timeStep;
  Simulate(run, dir.File("log.txt"), stop, nullptr, observers);
  ASSERT_TRUE(files.Commit("{}\n"));
  const Result<analysis::NpyArray> positions = analysis::ReadNpy((folder / "x.npy").string());
  ASSERT_TRUE(positions) << positions.Error();
  ASSERT_EQ(positions.Value().shape, std::vector<std::uint64_t>{2 * kCellCount});
  EXPECT_EQ(positions.Value().values[2 * kGelStart], 0.0);
  EXPECT_EQ(positions.Value().values[2 * kGelStart + 1], 0.00005);
  EXPECT_EQ(positions.Value().values.back(), grid.PositionOf(2 * kCellCount - 1));
}

// Three times the rows its queue holds, 11 MB: the queue wraps around and
// the files are made durable piece by piece as they grow.
TEST_F(SnapshotFilesTest, AFarLongerSetReadsBackAsTakenRowForRow) {
  Recorder recorder;
  SnapshotFiles files(folder.string());
  ASSERT_TRUE(files.Open());
  // 500 s with a row every 2.5 s make 200 rows after the one at the start, 201 in all: more than
  // three fillings of a queue of 64.
  TakeRows(files, recorder, 500.0, 2.5);
  ASSERT_EQ(files.Rows(), 201u);
  ASSERT_TRUE(files.Commit("{}\n"));
  EXPECT_EQ(Entries(folder), kLockedSet);
  ExpectReadBackAsTaken(recorder);
}

// A column of 65536 cells queues 8 rows, 16 MB, not 64: 13 rows wrap the
// queue around, and read back as taken.
TEST_F(SnapshotFilesTest, ALongColumnsRowsQueueInFewerSlotsAndReadBackAsTaken) {
  RunParameters run = Classic(30.0);
  // A row has four arrays of 65536 doubles, 2097152 bytes, so 8 rows take 16777216. The run of 30
  // s makes 12 steps of 2.5 s and so 13 rows, 5 more than the queue has slots.
  run.cells = 65536;
  const ColumnGrid grid = GridOf(run);
  Recorder recorder;
  SnapshotFiles files(folder.string(), grid);
  ASSERT_TRUE(files.Open());
  std::atomic<bool> stop{false};
  Observers observers;
  observers.sinks = {&files, &recorder};
  observers.every = grid.timeStep;
  Simulate(run, dir.File("log.txt"), stop, nullptr, observers);
  ASSERT_EQ(files.Rows(), 13u);
  ASSERT_TRUE(files.Commit("{}\n"));
  // The number of cells has to be passed because this grid is not the default one; for the same
  // reason ExpectReadBackAsTaken cannot be used here.
  const Result<analysis::Snapshots> read = analysis::ReadSnapshots(folder.string(), grid.cells);
  ASSERT_TRUE(read) << read.Error();
  EXPECT_EQ(read.Value().times, recorder.Times());
  const auto cells = static_cast<std::size_t>(grid.cells);
  for (std::size_t i = 0; i < recorder.rows.size(); ++i) {
    const analysis::ColumnState& taken = *recorder.rows[i];
    EXPECT_TRUE(std::equal(taken.p.begin(), taken.p.end(), read.Value().p.begin() + i * cells)) << "row " << i;
    EXPECT_TRUE(std::equal(taken.a.begin(), taken.a.end(), read.Value().a.begin() + i * cells)) << "row " << i;
  }
}

TEST_F(SnapshotFilesTest, WithoutACommitTheEarlierSetStaysAndNothingElse) {
  {
    Recorder recorder;
    SnapshotFiles files(folder.string());
    ASSERT_TRUE(files.Open());
    // The block ends right after this, so files is destroyed without a Commit before the folder is
    // looked at.
    TakeRows(files, recorder);
  }
  EXPECT_EQ(Entries(folder), kLockedSet);
  for (const std::string& name : kSet) EXPECT_EQ(test::ReadFile((folder / name).string()), "earlier " + name);
}

TEST_F(SnapshotFilesTest, AFolderThatCannotBeMadeIsNamed) {
  // run.json is a file in this folder, so no folder can be made beneath it.
  SnapshotFiles files((folder / "run.json" / "deeper").string());
  const Result<> opened = files.Open();
  ASSERT_FALSE(opened);
  // rfind with position 0 finds the text only at the very start, which makes this a test of the
  // prefix. The system's own reason follows it and differs between platforms.
  EXPECT_EQ(opened.Error().rfind(
                "cannot create the snapshot folder \"" + (folder / "run.json" / "deeper").string() + "\": ", 0),
            0u)
      << opened.Error();
}

// The names this process gives a file of the set while it commits: the one
// it is written under, "next", and the one an earlier set's file is set
// aside under, "earlier".
fs::path OwnName(const fs::path& folder, const std::string& name, const std::string& role) {
  // For process 1234, b.npy under the role next becomes b.npy.1234-next.part. It has to match the
  // names Commit uses: otherwise the planted folder is in nobody's way, the Commit succeeds and
  // the test that needs a failure fails.
  return folder / (name + "." + std::to_string(platform::ProcessId()) + "-" + role + ".part");
}

// A commit that fails before its renames begin (a folder where the new b.npy
// or run.json is to be made whole) or amid them (where an earlier file is to
// go aside for the new one) leaves the earlier set as it was, byte for byte,
// and nothing of the new one.
TEST_F(SnapshotFilesTest, ACommitThatFailsLeavesTheEarlierSetWholeByteForByte) {
  const std::pair<const char*, const char*> cases[] = {
      {"b.npy", "next"},    {"x.npy", "next"},    {"run.json", "next"}, {"run.json", "earlier"},
      {"t.npy", "earlier"}, {"c.npy", "earlier"}, {"x.npy", "earlier"}};
  // Every case starts from the earlier set that the case before it must have left whole; SetUp
  // runs only once for all of them.
  for (const auto& [name, role] : cases) {
    SCOPED_TRACE(std::string(name) + " " + role);
    const fs::path planted = OwnName(folder, name, role);
    {
      Recorder recorder;
      SnapshotFiles files(folder.string());
      ASSERT_TRUE(files.Open());
      TakeRows(files, recorder);
      // A folder with something in it can be neither overwritten by a file nor removed by a plain
      // delete. It is planted after the rows are taken, so that Commit is the step that meets it.
      fs::create_directories(planted / "in the way");
      const Result<> committed = files.Commit("{}\n");
      ASSERT_FALSE(committed);
      EXPECT_EQ(committed.Error().rfind("cannot ", 0), 0u) << committed.Error();
      // The message names the file by its final name, not by the .part name that was blocked.
      EXPECT_NE(committed.Error().find("\"" + (folder / name).string() + "\": "), std::string::npos)
          << committed.Error();
      // The obstacle goes first, so that whatever else is left over is Commit's. files still lives
      // at this point: the list shows what the failed Commit itself cleared away, without help
      // from the destructor.
      fs::remove_all(planted);
      EXPECT_EQ(Entries(folder), kLockedSet);
    }
    for (const std::string& file : kSet) {
      EXPECT_TRUE(test::ReadFile((folder / file).string()) == "earlier " + file) << file;
    }
  }
}

TEST_F(SnapshotFilesTest, ASecondWriterIntoTheFolderIsRefusedAtOnceAndTheFirstGoesOn) {
  Recorder recorder;
  SnapshotFiles first(folder.string());
  ASSERT_TRUE(first.Open());
  {
    // The second writer is in the same process, so the lock must hold between two objects and not
    // only between processes. It is destroyed before the first takes its rows, and must leave the
    // first one's lock and unfinished files alone.
    SnapshotFiles second(folder.string());
    const Result<> opened = second.Open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.Error(),
              "the snapshot folder \"" + folder.string() +
                  "\" is in use by another run; wait until it has ended, or choose another --snapshots");
  }
  TakeRows(first, recorder);
  ASSERT_TRUE(first.Commit("{}\n"));
  ExpectReadBackAsTaken(recorder);
}

// What runs killed while they wrote left (their own names end in
// ".PID-....part"), of processes that have ended, goes at the next Open,
// and only that: no process has the id 2147483601 (beyond Linux's pid_max,
// and odd, where Windows' are multiples of 4).
TEST_F(SnapshotFilesTest, OpenRemovesWhatEndedRunsLeftUnfinishedAndTellsHowMuch) {
  const std::string ended = "2147483601";
  const std::string own = std::to_string(platform::ProcessId());
  // One name for each form that an ended run can leave: a file being written, one on its way to
  // its next name, and an earlier file set aside. The sizes add up to 1000 + 234 + 10 = 1244
  // bytes, the figure in the message.
  const std::pair<std::string, std::size_t> unfinished[] = {
      {"t.npy." + ended + "-0-0123abcd.part", 1000},
      {"p.npy." + ended + "-next.part." + ended + "-3-00000000.part", 234},
      {"run.json." + ended + "-earlier.part", 10}};
  for (const auto& [name, size] : unfinished) test::WriteFile((folder / name).string(), std::string(size, 'x'));
  std::vector<std::string> kept = kLockedSet;
  // Each name misses the pattern in one way: the process still runs, there is no process id, the
  // id is not a number, the file is not one of the set (y.npy, notes), the ending is .partial, or
  // nothing follows the id.
  for (const std::string& name : std::vector<std::string>{
           "a.npy." + own + "-0-0123abcd.part", "t.npy.part", "t.npy.12x-0-0.part", "y.npy." + ended + "-0-0.part",
           "notes." + ended + "-0-0.part", "t.npy." + ended + "-0-0.partial", "t.npy." + ended + ".part"}) {
    test::WriteFile((folder / name).string(), "kept");
    kept.push_back(name);
  }
  // The name fits the pattern, but it is a folder, and Open removes only files.
  fs::create_directory(folder / ("c.npy." + ended + "-0-0.part"));
  kept.push_back("c.npy." + ended + "-0-0.part");
  std::sort(kept.begin(), kept.end());
  {
    SnapshotFiles files(folder.string());
    ASSERT_TRUE(files.Open());
    EXPECT_EQ(files.Cleaned(),
              "removed 3 unfinished files (1244 bytes, 1.2 kB) that runs no longer running left in "
              "the snapshot folder \"" +
                  folder.string() + "\"");
  }
  EXPECT_EQ(Entries(folder), kept);
  // The first writer's block has ended and its lock with it, so this Open succeeds. Nothing is
  // left to remove, and the folder named like an unfinished file is not counted, so Cleaned is
  // empty.
  SnapshotFiles again(folder.string());
  ASSERT_TRUE(again.Open());
  EXPECT_EQ(again.Cleaned(), "");
}

TEST(SnapshotSpace, ASetIsItsRowsOfTimesAndFourArraysThePositionsWithTheirHeadersAndTheRecord) {
  struct Case {
    double timelimit, every;
    std::uint64_t rows;
  };
  // 12.5 s every 5 s gives rows at 0, 5 and 10 and one at the end, 4; 25 s gives 6, as the end is
  // on the interval. A year of 31536000 s has 12614400 steps of 2.5 s, plus the start.
  const Case cases[] = {{12.5, 5.0, 4}, {25.0, 5.0, 6}, {2.5, 3600.0, 2}, {31536000.0, 2.5, 12614401}};
  for (const Case& c : cases) {
    const SnapshotSetSize size = SnapshotSetSizeOf(c.timelimit, c.every);
    EXPECT_EQ(size.rows, c.rows) << c.timelimit << " every " << c.every;
    // Six .npy files have a header of 128 bytes each. A row is one time and four arrays of
    // kCellCount doubles, the positions are stored once, and 4096 bytes are allowed for run.json.
    EXPECT_EQ(size.bytes, 6 * 128 + c.rows * 8 * (1 + 4 * kCellCount) + 8 * kCellCount + 4096)
        << c.timelimit << " every " << c.every;
  }
  // 727 GB for a year every step.
  EXPECT_EQ(SnapshotSetSizeOf(31536000.0, 2.5).bytes / 1000000000, 726u);
}

TEST(SnapshotSpace, MoreThanTheFileSystemHasFreeIsRefusedWithTheSizeNeededAndTheSpaceFree) {
  test::ScratchDir dir;
  // Neither part of this path exists, so the space has to be asked of a folder above it. The last
  // check of the test makes sure that asking creates nothing.
  const std::string folder = dir.File("not made/yet");
  EXPECT_TRUE(CheckSnapshotSpace(folder, 12.5, 5.0));
  // The limit is that of the larger request below, three sets, so that both checks are certain to
  // be refused when the test goes on.
  if (fs::space(dir.Path()).available > 3 * SnapshotSetSizeOf(1e9, 2.5).bytes) GTEST_SKIP() << "room for 69 TB";
  // 23 TB: 1e9 s every step.
  const Result<> one = CheckSnapshotSpace(folder, 1e9, 2.5);
  ASSERT_FALSE(one);
  EXPECT_EQ(
      one.Error().rfind("--snapshots: the run's snapshots are 400000001 rows (t = 0, every 2.5 s of 1000000000 s, "
                        "and the end), 23.0 TB, and the file system of \"" +
                            folder + "\" has ",
                        0),
      0u)
      << one.Error();
  EXPECT_NE(one.Error().find(" free; choose a longer --snapshot-every, a shorter --timelimit or another folder"),
            std::string::npos)
      << one.Error();
  // The total is rounded after multiplying: 69.1 TB, where three times the rounded 23.0 would give
  // 69.0.
  const Result<> many = CheckSnapshotSpace(folder, 1e9, 2.5, 3);
  ASSERT_FALSE(many);
  EXPECT_NE(many.Error().find("the snapshots of the 3 runs to go are 400000001 rows (t = 0, every 2.5 s of "
                              "1000000000 s, and the end) each, 23.0 TB each and 69.1 TB in all"),
            std::string::npos)
      << many.Error();
  EXPECT_FALSE(fs::exists(dir.Path() / "not made"));
}

// A sweep's runs each keep their state over time in their own folder, and
// the scheduler's commands and a resume ask for the same.
TEST(SweepSnapshots, EveryRunKeepsItsOwnAndAResumeMustAskTheSame) {
  test::ScratchDir dir;
  sweep::SweepOptions options;
  // Two thresholds make two runs, which are numbered from 1; the 2 passed to FolderName below is
  // their total.
  options.grid.thresholds = {Variant::Time, Variant::Classic};
  options.grid.timelimit = 300.0;
  options.out = dir.File("sweep");
  options.jobs = 2;
  options.snapshots = true;
  options.snapshotEvery = 100.0;
  ASSERT_EQ(sweep::RunSweep(options, "quorvel-batch 9.8.7", "9.8.7", {}).end, sweep::SweepEnd::Done);
  for (std::size_t k = 1; k <= 2; ++k) {
    const fs::path folder = fs::path(options.out) / sweep::FolderName(k, 2, options.grid.Run(k));
    const Result<analysis::Snapshots> read = analysis::ReadSnapshots((folder / kSnapshotsName).string());
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(read.Value().times, (std::vector<double>{0.0, 100.0, 200.0, 300.0}));
    const std::string snapshotRecord = test::ReadFile((folder / kSnapshotsName / kSnapshotRecordName).string());
    EXPECT_NE(snapshotRecord.find("\"threshold\": \"" + std::string(VariantName(options.grid.Run(k).threshold)) + "\""),
              std::string::npos)
        << snapshotRecord;
    EXPECT_NE(snapshotRecord.find("\"ended\": \"complete\""), std::string::npos) << snapshotRecord;
    const Result<RunRecord> record = ParseRecord(test::ReadFile((folder / sweep::kMetadataName).string()));
    ASSERT_TRUE(record) << record.Error();
    // The run's own record keeps the interval as well as the snapshot folder does.
    EXPECT_EQ(record.Value().snapshotEvery, 100.0);
  }
  EXPECT_NE(sweep::EmitCommands("q", options).find(" --timelimit 300 --snapshots --snapshot-every 100 --out "),
            std::string::npos);

  // The same output folder and grid, but another interval: the sweep must refuse to go on with
  // runs whose rows are at other times.
  options.snapshotEvery = 50.0;
  const sweep::SweepReport report = sweep::RunSweep(options, "quorvel-batch 9.8.7", "9.8.7", {});
  EXPECT_EQ(report.end, sweep::SweepEnd::Foreign);
  EXPECT_NE(report.message.find("other snapshots (--snapshots, --snapshot-every)"), std::string::npos)
      << report.message;
}

// No file of a run folder is one of its snapshot folder's, whatever the folder is called.
TEST(SweepSnapshots, ARunFoldersFilesAndItsSnapshotsNeverNameOneFile) {
  test::ScratchDir dir;
  // Two of the names are also names of things inside a run folder, which would expose a path built
  // from the folder's name in the wrong place.
  for (const char* name : {"001-time-in0.036-out0.34-dc1e-11", "run.json", "snapshots"}) {
    const fs::path folder = dir.Path() / name;
    std::vector<std::string> paths = SnapshotFolderPaths((folder / kSnapshotsName).string());
    for (const char* file : {kLogFileName, sweep::kBandsName, sweep::kMetadataName})
      paths.push_back((folder / file).string());
    // Each pair is compared once, by the files the paths lead to and not by their text.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      for (std::size_t j = i + 1; j < paths.size(); ++j)
        EXPECT_FALSE(analysis::SameFile(paths[i], paths[j])) << paths[j];
    }
  }
}

// The runs to go need more room for their snapshots than the disk has: the
// sweep is refused before any of them runs.
TEST(SweepSnapshots, RunsWhoseSnapshotsTheDiskCannotHoldAreRefusedBeforeAnyRuns) {
  test::ScratchDir dir;
  sweep::SweepOptions options;
  options.grid.timelimit = 1e9;
  options.out = dir.File("sweep");
  options.snapshots = true;
  options.snapshotEvery = 2.5;
  if (fs::space(dir.Path()).available > SnapshotSetSizeOf(1e9, 2.5).bytes) GTEST_SKIP() << "room for 23 TB";
  // Were it not refused, the run would fill the disk: it is stopped as soon as it starts.
  sweep::SweepHooks hooks;
  hooks.interrupted = [] { return true; };
  const sweep::SweepReport report = sweep::RunSweep(options, "quorvel-batch 9.8.7", "9.8.7", hooks);
  EXPECT_EQ(report.end, sweep::SweepEnd::Foreign);
  EXPECT_EQ(report.message.rfind("--snapshots: the run's snapshots are 400000001 rows", 0), 0u) << report.message;
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(options.out)) entries.push_back(entry.path().filename().string());
  // The sweep had made its folder and taken the lock before it was refused, but no run folder is
  // there.
  EXPECT_EQ(entries, std::vector<std::string>{kLockName});
}

}  // namespace
}  // namespace quorvel::run
