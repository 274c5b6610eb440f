#include "tools/sweep/snapshots.h"

#include <filesystem>
#include <system_error>

#include "model/grid.h"
#include "tools/analysis/files.h"

namespace quorvel::sweep {
namespace {

namespace fs = std::filesystem;

std::string PathIn(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

}  // namespace

SnapshotFiles::SnapshotFiles(std::string folder) : _folder(std::move(folder)) {
  _arrays.push_back(
      std::make_unique<analysis::NpyWriter>(PathIn(_folder, std::string(analysis::kSnapshotTimes) + ".npy"), 0));
  for (const char* quantity : analysis::kSnapshotQuantities) {
    _arrays.push_back(
        std::make_unique<analysis::NpyWriter>(PathIn(_folder, std::string(quantity) + ".npy"), kCellCount));
  }
}

Result<> SnapshotFiles::Open() {
  std::error_code fault;
  fs::create_directories(_folder, fault);
  if (fault) return Fail("cannot create the snapshot folder \"" + _folder + "\": " + fault.message());
  for (const auto& array : _arrays) {
    if (Result<> opened = array->Open(); !opened) return opened;
  }
  return {};
}

Result<> SnapshotFiles::Take(const ConcData& state) {
  const double* const rows[] = {&state.time, state.a, state.b, state.c, state.p};
  for (std::size_t i = 0; i < _arrays.size(); ++i) {
    if (Result<> appended = _arrays[i]->Append(rows[i]); !appended) return appended;
  }
  return {};
}

Result<> SnapshotFiles::Commit(const std::string& record) {
  const std::string recordPath = PathIn(_folder, kSnapshotRecordName);
  std::error_code fault;
  fs::remove(recordPath, fault);
  if (fault) return Fail("cannot remove \"" + recordPath + "\": " + fault.message());
  // Those renamed already would stand beside an earlier run's others; the
  // one that failed may have been renamed before its folder failed to sync.
  const auto removeUpTo = [this](std::size_t count) {
    std::error_code ignored;
    for (std::size_t i = 0; i < count; ++i) fs::remove(_arrays[i]->Path(), ignored);
  };
  for (std::size_t i = 0; i < _arrays.size(); ++i) {
    if (Result<> committed = _arrays[i]->Commit(); !committed) {
      removeUpTo(i + 1);
      return committed;
    }
  }
  if (Result<> written = analysis::WriteAtomically(recordPath, record); !written) {
    removeUpTo(_arrays.size());
    return written;
  }
  return {};
}

}  // namespace quorvel::sweep
