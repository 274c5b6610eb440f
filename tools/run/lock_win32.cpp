#include <windows.h>

#include "tools/run/lock_platform.h"

namespace quorvel::run::platform {

// A link in its place is opened itself, never followed to a file elsewhere.
std::intptr_t OpenLockFile(const std::string& path, long& error) {
  const HANDLE file =
      ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = static_cast<long>(::GetLastError());
    return kNoFile;
  }
  return reinterpret_cast<std::intptr_t>(file);
}

void CloseLockFile(std::intptr_t file) { ::CloseHandle(reinterpret_cast<HANDLE>(file)); }

// Locks of the handle: every holder has a handle of its own.
Taken LockByte(std::intptr_t file, std::uint64_t byte, bool exclusive, long& error) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(byte & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(byte >> 32);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (::LockFileEx(reinterpret_cast<HANDLE>(file), flags, 0, 1, 0, &at)) return Taken::Yes;
  const DWORD fault = ::GetLastError();
  if (fault == ERROR_LOCK_VIOLATION || fault == ERROR_IO_PENDING) return Taken::Busy;
  error = static_cast<long>(fault);
  return Taken::Failed;
}

}  // namespace quorvel::run::platform
