#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/concdata.h"
#include "model/result.h"
#include "tools/analysis/npy.h"
#include "tools/analysis/snapshot_sink.h"
#include "tools/sweep/record.h"
#include "tools/sweep/simulate.h"

namespace quorvel::sweep {

// A sweep's run keeps its snapshots in RUNFOLDER/snapshots.
inline constexpr char kSnapshotsName[] = "snapshots";
inline constexpr double kDefaultSnapshotEvery = 3600.0;  // s
inline constexpr char kSnapshotRecordName[] = "run.json";

// A run's state over time as files in a folder: t.npy and a, b, c and p.npy
// (see analysis::ReadSnapshots), and run.json. Each appears under its name
// only at Commit, the arrays first and run.json last: a folder with run.json
// holds a complete set of one run. A set that is not committed leaves
// nothing under those names.
//
// The rows are written on a thread of their own, a few queued at most, and
// made durable every megabyte as they come: the run's step loop neither
// waits for the disk nor finds all of a long run's rows to sync at its end,
// and neither does the sync of its log. A write that failed fails the next
// Take, or else Commit. Take is called from one thread at a time.
class SnapshotFiles : public analysis::SnapshotSink {
 public:
  explicit SnapshotFiles(std::string folder);
  ~SnapshotFiles() override;
  SnapshotFiles(const SnapshotFiles&) = delete;
  SnapshotFiles& operator=(const SnapshotFiles&) = delete;

  const std::string& Folder() const { return _folder; }
  std::size_t Rows() const;  // taken so far

  // Makes the folder if need be and creates every file beside its name;
  // fails with the folder or the file named.
  Result<> Open();
  Result<> Take(const ConcData& state) override;
  // The arrays under their names, then `record` (SnapshotRecordJson) as
  // run.json. An earlier set's run.json goes first, so that a set mixed of
  // two runs is never declared complete; on a failure this set's files go too.
  Result<> Commit(const std::string& record);
  // Commit with the record of the run of Simulate that handed these rows:
  // the program, its parameters, the seconds between rows and how it ended.
  Result<> Commit(const Provenance& provenance, const RunParameters& run, double every, const Simulated& simulated);

 private:
  void Write();  // the writer thread
  Result<> WriteRow(const ConcData& state);
  // Waits for the rows queued to be written and ends the writer; the first failure.
  Result<> Drain();

  std::string _folder;
  std::vector<std::unique_ptr<analysis::NpyWriter>> _arrays;  // t, a, b, c, p; the writer's until Drain
  std::size_t _unsettled = 0;                                 // bytes, the writer's

  // The rows on their way from Take to the writer, a ring allocated once:
  // a row costs the step loop one copy and no allocation. Take fills the
  // slot after the queued ones, the writer reads the first, each outside
  // the lock, as neither touches the other's.
  std::vector<ConcData> _slots;
  mutable std::mutex _lock;
  std::condition_variable _changed;
  std::size_t _first = 0;                        // the slot of the oldest row queued, under _lock
  std::size_t _queued = 0;                       // under _lock
  std::size_t _taken = 0;                        // under _lock
  bool _closing = false;                         // under _lock
  bool _abandoned = false;                       // the rows queued are not wanted, under _lock
  std::string _failure;                          // the writer's first, under _lock
  std::thread _writer;
};

}  // namespace quorvel::sweep
