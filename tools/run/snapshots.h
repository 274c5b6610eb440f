#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/result.h"
#include "tools/analysis/npy.h"
#include "tools/analysis/snapshot_sink.h"
#include "tools/run/lock.h"
#include "tools/run/record.h"
#include "tools/run/simulate.h"

namespace quorvel::run {

// A sweep's run keeps its snapshots in RUNFOLDER/snapshots.
inline constexpr char kSnapshotsName[] = "snapshots";
inline constexpr double kDefaultSnapshotEvery = 3600.0;  // s
inline constexpr char kSnapshotRecordName[] = "run.json";
// The cells' positions, m from the gel surface, shape (cells,): the x axis of every row.
inline constexpr char kSnapshotPositionsName[] = "x.npy";

// Every name a snapshot folder's set takes, the folder itself first and its
// lock last; none for no folder. For the check that no two of a run's
// outputs name one file.
std::vector<std::string> SnapshotFolderPaths(const std::string& folder);

// What the set of a run of `timelimit` seconds with a row every `every`
// seconds (both multiples of kTimeStep) takes at most: its rows (t = 0,
// every `every`, the end) and its files' bytes, x.npy's and run.json's room included.
struct SnapshotSetSize {
  std::uint64_t rows = 0;
  std::uint64_t bytes = 0;
};
SnapshotSetSize SnapshotSetSizeOf(double timelimit, double every, const ColumnGrid& grid = kBuiltInGrid);

// Refuses `sets` such sets that the free space of the file system of
// `folder` (or of its nearest folder that exists) cannot take, naming the
// size needed and the space free. Where the system does not tell its free
// space, nothing is refused.
Result<> CheckSnapshotSpace(const std::string& folder, double timelimit, double every, std::size_t sets = 1,
                            const ColumnGrid& grid = kBuiltInGrid);

// A run's state over time as files in a folder: t.npy and a, b, c and p.npy
// (see analysis::ReadSnapshots), x.npy and run.json. Each appears under its name
// only at Commit, the arrays first and run.json last: a folder with run.json
// holds a complete set of one run. A set that is not committed leaves
// nothing under those names, and an earlier set stands as it was.
//
// One run at a time writes into a folder: Open takes the folder's lock
// (kSnapshotLockName), held until the object goes, and then removes what
// runs that have ended left unfinished there (see Cleaned).
//
// The rows are written on a thread of their own, a few queued at most, and
// made durable every megabyte as they come: the run's step loop neither
// waits for the disk nor finds all of a long run's rows to sync at its end,
// and neither does the sync of its log. A write that failed fails the next
// Take, or else Commit. Take is called from one thread at a time.
class SnapshotFiles : public analysis::SnapshotSink {
 public:
  // The rows are of the grid's cells.
  explicit SnapshotFiles(std::string folder, const ColumnGrid& grid = kBuiltInGrid);
  ~SnapshotFiles() override;
  SnapshotFiles(const SnapshotFiles&) = delete;
  SnapshotFiles& operator=(const SnapshotFiles&) = delete;

  const std::string& Folder() const { return _folder; }
  std::size_t Rows() const;  // taken so far

  // Makes the folder if need be, takes its lock, removes the unfinished
  // files of runs that have ended, and creates every file beside its name;
  // fails with the folder or the file named.
  Result<> Open();
  // What Open removed, as a line to tell: "removed N unfinished files (B
  // bytes) ..."; empty when it found none.
  const std::string& Cleaned() const { return _cleaned; }
  Result<> Take(const analysis::ColumnState& state) override;
  // The set under its names, `record` (SnapshotRecordJson) as run.json. Every
  // file is first written whole and made durable under a name of its own;
  // only then does the earlier set make room, run.json first, so that a set
  // mixed of two runs is never declared complete, and the new one's renamed
  // into place, run.json last. On a failure this set's files go, and the
  // earlier set is put back as it was.
  Result<> Commit(const std::string& record);
  // Commit with the record of the run of Simulate that handed these rows:
  // the program, its parameters, the seconds between rows and how it ended.
  // A failure also says how the run itself ended and, given `log`, that its
  // log is whole there.
  Result<> Commit(const Provenance& provenance, const RunParameters& run, double every, const Simulated& simulated,
                  const std::string& log = {});

 private:
  void Write();  // the writer thread
  Result<> WriteRow(const analysis::ColumnState& state);
  // Waits for the rows queued to be written and ends the writer; the first failure.
  Result<> Drain();
  void RemoveUnfinished();
  // The new set into the place of the earlier one, from the names it was staged under.
  Result<> Install();
  // A failure of a staged file told by the name it is written for.
  Result<> Named(Result<> result) const;
  void Abandon();  // every file of this set that is not under its name

  std::string _folder;
  ColumnGrid _grid;
  FolderLock _folderLock;            // before the files, let go after them
  std::vector<std::string> _paths;   // t, a, b, c, p, x and run.json, their names
  std::vector<std::string> _staged;  // the same, where they are written until Commit renames them
  std::string _cleaned;
  std::vector<std::unique_ptr<analysis::NpyWriter>> _arrays;  // t, a, b, c, p; the writer's until Drain
  std::size_t _unsettled = 0;                                 // bytes, the writer's

  // The rows on their way from Take to the writer, a ring allocated once:
  // a row costs the step loop one copy and no allocation. Take fills the
  // slot after the queued ones, the writer reads the first, each outside
  // the lock, as neither touches the other's.
  std::vector<analysis::ColumnState> _slots;
  mutable std::mutex _lock;
  std::condition_variable _changed;
  std::size_t _first = 0;   // the slot of the oldest row queued, under _lock
  std::size_t _queued = 0;  // under _lock
  std::size_t _taken = 0;   // under _lock
  bool _closing = false;    // under _lock
  bool _abandoned = false;  // the rows queued are not wanted, under _lock
  std::string _failure;     // the writer's first, under _lock
  std::thread _writer;
};

}  // namespace quorvel::run
