#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/result.h"

namespace quorvel::run {

// Who works in a sweep's folder: one whole sweep alone, which runs what is
// missing and writes the summary, or the tasks of a scheduler's array side by
// side, each owning only its own run. Kept in a lock file in the folder and
// held by this object until it goes; the system lets a lock go with its
// holder, so one that has ended never blocks the folder.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // The whole folder; fails while any other sweep or task works in it.
  Result<> TakeWhole(const std::string& folder);
  // Run k (from 1) of the folder; fails while a whole sweep works in it or
  // another task works on the same run.
  Result<> TakeRun(const std::string& folder, std::size_t k);
  // A run's snapshot folder, in a lock file of its own; fails while another run writes its snapshots there.
  Result<> TakeSnapshots(const std::string& folder);

 private:
  Result<> Open(const std::string& folder, const char* name);
  // The whole folder for this one, the lock file `name` in it; `what` the
  // folder is, `user` who else holds it, `option` the one that names it.
  Result<> TakeAlone(const std::string& folder, const char* name, const char* what, const char* user,
                     const char* option);

  std::intptr_t _file = -1;
};

inline constexpr char kLockName[] = ".sweep.lock";
inline constexpr char kSnapshotLockName[] = ".snapshots.lock";

}  // namespace quorvel::run
