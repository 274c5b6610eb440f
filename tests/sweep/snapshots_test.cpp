/*
 * Tests how the states of a simulated run reach its observers, first in memory, then on disk, then
 * through a whole sweep. Simulate hands rows to the sinks it is given; a Recorder keeps copies of
 * them, and these are compared with the final states of other runs or with what ReadSnapshots gets
 * back from the files. For SnapshotFiles the order is Open, the rows, then Commit, and only a
 * commit replaces the set already in the folder. The stop flag is shared by reference between a
 * test, its Recorder and the simulation, so a sink can end the run that feeds it.
 */
#include "tools/sweep/snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "tools/analysis/npy.h"
#include "tools/sweep/record.h"
#include "tools/sweep/simulate.h"
#include "tools/sweep/sweep.h"

namespace quorvel::sweep {
namespace {

namespace fs = std::filesystem;

// Keeps every row it is handed; can raise a stop, or fail, at a row of its count (from 0).
class Recorder : public analysis::SnapshotSink {
 public:
  Result<> Take(const ConcData& state) override {
    // Checked before the row is kept, so a failing Recorder holds exactly failAt rows: with 2, the
    // third call fails.
    if (rows.size() == failAt) return Fail("cannot write \"x.npy\": disk full");
    // A copy on the heap: the row must stay as it was handed over, whatever the simulation does
    // with its state afterwards.
    rows.push_back(std::make_unique<ConcData>(state));
    // The count includes the row just kept, so stopAfter 3 raises the flag during the third call.
    if (stop != nullptr && rows.size() == stopAfter) *stop = true;
    return {};
  }
  std::vector<double> Times() const {
    std::vector<double> times;
    for (const auto& row : rows) times.push_back(row->time);
    return times;
  }

  std::vector<std::unique_ptr<ConcData>> rows;
  // The cast gives the largest size_t, a count no test reaches, so by default no row fails.
  std::size_t failAt = static_cast<std::size_t>(-1);
  // Not owned: the flag has to outlive the run that this sink observes.
  std::atomic<bool>* stop = nullptr;
  std::size_t stopAfter = 0;
};

// Bitwise on the four quantities, with no tolerance: even 0.0 and -0.0 would differ. The sizes
// cover whole quantities only as long as these members are arrays and not pointers.
bool SameState(const ConcData& x, const ConcData& y) {
  return x.time == y.time && std::memcmp(x.a, y.a, sizeof x.a) == 0 && std::memcmp(x.b, y.b, sizeof x.b) == 0 &&
         std::memcmp(x.c, y.c, sizeof x.c) == 0 && std::memcmp(x.p, y.p, sizeof x.p) == 0;
}

// Everything but the time limit is built in, so two of these runs differ only in where they end
// and their states can be compared.
RunParameters Classic(double timelimit) {
  RunParameters run = BuiltInRun(Variant::Classic);
  run.timelimit = timelimit;
  return run;
}

struct Observed {
  Simulated simulated;
  // Simulate writes the final state through this pointer; being on the heap, the state keeps its
  // address when an Observed is moved.
  std::unique_ptr<ConcData> last = std::make_unique<ConcData>();
};

// The flag is not lowered here: one that an earlier run left raised would also stop this run.
Observed Observe(const test::ScratchDir& dir, const RunParameters& run, double every, std::vector<Recorder*> sinks,
                 std::atomic<bool>& stop) {
  Observers observers;
  // Copied pointer by pointer, because a vector of Recorder pointers does not convert to a vector
  // of another pointer type.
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
  // An end that falls on an interval gives one row, not two (25 s by 5 s: six rows). An end
  // between intervals adds a shorter last step (10 to 12.5), and an interval longer than the run
  // leaves only start and end. The times are multiples of 2.5, exact in binary, so they can be
  // compared with ==.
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
    // Must end the test here, since back() on an empty vector is undefined.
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
  const ConcData& start = *recorder.rows.front();
  // The start has outConc in the last cell before kGelStart and inConc from that cell on, with no
  // c there yet. Row 0 is checked against these inputs, so the loop below begins at 1.
  EXPECT_EQ(start.a[kGelStart - 1], BuiltInRun().outConc);
  EXPECT_EQ(start.b[kGelStart], BuiltInRun().inConc);
  EXPECT_EQ(start.c[kGelStart], 0.0);
  for (std::size_t i = 1; i < recorder.rows.size(); ++i) {
    const double time = recorder.rows[i]->time;
    SCOPED_TRACE(time);
    Recorder none;
    // The interval of 3600 s is longer than any of these runs, so no row is taken between start
    // and end; what counts is the final state in ended.last.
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
  // The flag goes up at 10 s, yet the run still advances to 12.5 s before it ends, and the state
  // reached there is handed over as the end row.
  EXPECT_EQ(recorder.Times(), (std::vector<double>{0.0, 5.0, 10.0, 12.5}));
  EXPECT_EQ(observed.simulated.time, 12.5);
  Recorder none;
  // A flag of its own, because stop is still raised and would cut the comparison run short.
  std::atomic<bool> never{false};
  EXPECT_TRUE(SameState(*recorder.rows.back(), *Observe(dir, Classic(12.5), 5.0, {&none}, never).last));
}

TEST(SimulateObserved, ASinkThatFailsEndsTheRunWithItsReason) {
  test::ScratchDir dir;
  std::atomic<bool> stop{false};
  Recorder failing;
  failing.failAt = 2;
  const Observed observed = Observe(dir, Classic(100.0), 5.0, {&failing}, stop);
  EXPECT_EQ(observed.simulated.sinkFault, "cannot write \"x.npy\": disk full");
  // A sink's failure is told through sinkFault alone and does not count as a stop. The time stays
  // at 10 s, where the third row was refused.
  EXPECT_FALSE(observed.simulated.stopped);
  EXPECT_EQ(observed.simulated.time, 10.0);
  EXPECT_EQ(failing.Times(), (std::vector<double>{0.0, 5.0}));
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no specified order; sorted, they can be compared
  // with a list.
  std::sort(names.begin(), names.end());
  return names;
}

// In sorted order, to equal what Entries returns; comparing whole lists also shows up a leftover
// file.
const std::vector<std::string> kSet = {"a.npy", "b.npy", "c.npy", "p.npy", "run.json", "t.npy"};

// A folder that holds an earlier run's set.
class SnapshotFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder);
    // The text is no valid array file, so a set that reads back later must be a new one, and each
    // untouched file can be recognised by its name in the text.
    for (const std::string& name : kSet) test::WriteFile((folder / name).string(), "earlier " + name);
  }
  void TakeRows(SnapshotFiles& files, Recorder& recorder, double timelimit = 12.5, double every = 5.0) {
    std::atomic<bool> stop{false};
    Observers observers;
    // Both sinks observe the same run, which makes the Recorder the reference for what the files
    // should hold. The defaults give four rows: 0, 5, 10 and 12.5 s.
    observers.sinks = {&files, &recorder};
    observers.every = every;
    Simulate(Classic(timelimit), dir.File("log.txt"), stop, nullptr, observers);
  }
  void ExpectReadBackAsTaken(const Recorder& recorder) {
    const Result<analysis::Snapshots> read = analysis::ReadSnapshots(folder.string());
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(read.Value().times, recorder.Times());
    // The order a, b, c, p must match that of rows below, since both are indexed by q.
    const std::vector<double> analysis::Snapshots::*quantities[] = {&analysis::Snapshots::a, &analysis::Snapshots::b,
                                                                    &analysis::Snapshots::c, &analysis::Snapshots::p};
    for (std::size_t i = 0; i < recorder.rows.size(); ++i) {
      const ConcData& taken = *recorder.rows[i];
      const double* const rows[] = {taken.a, taken.b, taken.c, taken.p};
      for (std::size_t q = 0; q < 4; ++q) {
        // Each quantity is one flat vector, row after row: row 2 begins at 2 * kCellCount.
        const double* row = &(read.Value().*quantities[q])[i * kCellCount];
        EXPECT_TRUE(std::equal(row, row + kCellCount, rows[q]))
            << "row " << i << " of " << analysis::kSnapshotQuantities[q];
      }
    }
  }

  test::ScratchDir dir;
  // Declared after dir, because members are initialised in that order and this one needs dir's
  // path.
  const fs::path folder = dir.Path() / "snapshots";
};

TEST_F(SnapshotFilesTest, CommittedTheyReplaceTheEarlierSetAndReadBackAsTaken) {
  Recorder recorder;
  SnapshotFiles files(folder.string());
  ASSERT_TRUE(files.Open());
  TakeRows(files, recorder);
  EXPECT_EQ(files.Rows(), 4u);
  ASSERT_TRUE(files.Commit("{}\n"));
  EXPECT_EQ(Entries(folder), kSet);
  EXPECT_EQ(test::ReadFile((folder / "run.json").string()), "{}\n");
  ExpectReadBackAsTaken(recorder);
}

// Three times the rows its queue holds, 11 MB: the queue wraps around and
// the files are made durable piece by piece as they grow.
TEST_F(SnapshotFilesTest, AFarLongerSetReadsBackAsTakenRowForRow) {
  Recorder recorder;
  SnapshotFiles files(folder.string());
  ASSERT_TRUE(files.Open());
  TakeRows(files, recorder, 500.0, 2.5);
  // 500 / 2.5 = 200 intervals and the start; the end coincides with the last interval and adds no
  // row.
  ASSERT_EQ(files.Rows(), 201u);
  ASSERT_TRUE(files.Commit("{}\n"));
  EXPECT_EQ(Entries(folder), kSet);
  ExpectReadBackAsTaken(recorder);
}

TEST_F(SnapshotFilesTest, WithoutACommitTheEarlierSetStaysAndNothingElse) {
  {
    // The inner block destroys files without a commit before the folder is looked at, so its
    // clean-up is tested too.
    Recorder recorder;
    SnapshotFiles files(folder.string());
    ASSERT_TRUE(files.Open());
    TakeRows(files, recorder);
  }
  EXPECT_EQ(Entries(folder), kSet);
  for (const std::string& name : kSet) EXPECT_EQ(test::ReadFile((folder / name).string()), "earlier " + name);
}

TEST_F(SnapshotFilesTest, AFolderThatCannotBeMadeIsNamed) {
  // run.json is a regular file here, so no folder can be made beneath it, whatever the
  // permissions.
  SnapshotFiles files((folder / "run.json" / "deeper").string());
  const Result<> opened = files.Open();
  ASSERT_FALSE(opened);
  // rfind from position 0 tests for a prefix; the reason after it is left open.
  EXPECT_EQ(opened.Error().rfind("cannot create the snapshot folder \"" + (folder / "run.json" / "deeper").string() +
                                     "\": ",
                                 0),
            0u)
      << opened.Error();
}

// A sweep's runs each keep their state over time in their own folder, and
// the scheduler's commands and a resume ask for the same.
TEST(SweepSnapshots, EveryRunKeepsItsOwnAndAResumeMustAskTheSame) {
  test::ScratchDir dir;
  SweepOptions options;
  options.grid.thresholds = {Variant::Time, Variant::Classic};
  options.grid.timelimit = 300.0;
  options.out = dir.File("sweep");
  options.jobs = 2;
  options.snapshots = true;
  options.snapshotEvery = 100.0;
  ASSERT_EQ(RunSweep(options, "quorvel-batch 9.8.7", "9.8.7", {}).end, SweepEnd::Done);
  for (std::size_t k = 1; k <= 2; ++k) {
    const fs::path folder = fs::path(options.out) / FolderName(k, 2, options.grid.Run(k));
    const Result<analysis::Snapshots> read = analysis::ReadSnapshots((folder / kSnapshotsName).string());
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(read.Value().times, (std::vector<double>{0.0, 100.0, 200.0, 300.0}));
    const std::string snapshotRecord = test::ReadFile((folder / kSnapshotsName / kSnapshotRecordName).string());
    EXPECT_NE(snapshotRecord.find("\"threshold\": \"" + std::string(VariantName(options.grid.Run(k).threshold)) +
                                  "\""),
              std::string::npos)
        << snapshotRecord;
    EXPECT_NE(snapshotRecord.find("\"ended\": \"complete\""), std::string::npos) << snapshotRecord;
    const Result<RunRecord> record = ParseRecord(test::ReadFile((folder / kMetadataName).string()));
    ASSERT_TRUE(record) << record.Error();
    EXPECT_EQ(record.Value().snapshotEvery, 100.0);
  }
  EXPECT_NE(EmitCommands("q", options).find(" --timelimit 300 --snapshots --snapshot-every 100 --out "),
            std::string::npos);

  // Only the interval changes, so the refusal can come from nothing else: grid and folder are
  // those of the finished sweep.
  options.snapshotEvery = 50.0;
  const SweepReport report = RunSweep(options, "quorvel-batch 9.8.7", "9.8.7", {});
  EXPECT_EQ(report.end, SweepEnd::Foreign);
  EXPECT_NE(report.message.find("other snapshots (--snapshots, --snapshot-every)"), std::string::npos)
      << report.message;
}

}  // namespace
}  // namespace quorvel::sweep
