#include <windows.h>

#include "tools/run/snapshots_platform.h"

namespace quorvel::run::platform {

bool FreeBytes(const std::string& path, std::uint64_t& bytes, long& error) {
  ULARGE_INTEGER available{};  // to this user, within any quota
  if (!::GetDiskFreeSpaceExA(path.c_str(), &available, nullptr, nullptr)) {
    error = static_cast<long>(::GetLastError());
    return false;
  }
  bytes = available.QuadPart;
  return true;
}

bool Rename(const std::string& from, const std::string& to, long& error) {
  // Written through: the rename is on the disk once it returns.
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  error = static_cast<long>(::GetLastError());
  return false;
}

bool SyncFolder(const std::string&, long&) { return true; }

}  // namespace quorvel::run::platform
