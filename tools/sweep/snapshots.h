#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/concdata.h"
#include "model/result.h"
#include "tools/analysis/npy.h"
#include "tools/analysis/snapshot_sink.h"

namespace quorvel::sweep {

// A sweep's run keeps its snapshots in RUNFOLDER/snapshots.
inline constexpr char kSnapshotsName[] = "snapshots";
inline constexpr double kDefaultSnapshotEvery = 3600.0;  // s
inline constexpr char kSnapshotRecordName[] = "run.json";

// A run's state over time as files in a folder: t.npy and a, b, c and p.npy
// (see analysis::ReadSnapshots), streamed as the rows come, and run.json.
// Each appears under its name only at Commit, the arrays first and run.json
// last: a folder with run.json holds a complete set of one run. A set that
// is not committed leaves nothing under those names.
class SnapshotFiles : public analysis::SnapshotSink {
 public:
  explicit SnapshotFiles(std::string folder);

  const std::string& Folder() const { return _folder; }
  std::size_t Rows() const { return static_cast<std::size_t>(_arrays.front()->Rows()); }

  // Makes the folder if need be and creates every file beside its name;
  // fails with the folder or the file named.
  Result<> Open();
  Result<> Take(const ConcData& state) override;
  // The arrays under their names, then `record` (SnapshotRecordJson) as
  // run.json. An earlier set's run.json goes first, so that a set mixed of
  // two runs is never declared complete; on a failure this set's files go too.
  Result<> Commit(const std::string& record);

 private:
  std::string _folder;
  std::vector<std::unique_ptr<analysis::NpyWriter>> _arrays;  // t, a, b, c, p
};

}  // namespace quorvel::sweep
