/*
 * Implements the platform edge with Win32 calls, GetLastError filling `error` on failure.
 * Durability lies in Rename here, so SyncFolder has nothing left to do and reports success.
 */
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

std::uint64_t ProcessId() { return ::GetCurrentProcessId(); }

bool ProcessRuns(std::uint64_t id) {
  if (id > 0xFFFFFFFFu) return false;
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  // Access denied means the process exists but may not be opened; other failures count as not
  // running.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so the exit code
  // decides.
  const bool runs = !::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  ::CloseHandle(process);
  return runs;
}

bool Rename(const std::string& from, const std::string& to, long& error) {
  // Written through: the rename is on the disk once it returns.
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  error = static_cast<long>(::GetLastError());
  return false;
}

bool SyncFolder(const std::string&, long&) { return true; }

}  // namespace quorvel::run::platform
