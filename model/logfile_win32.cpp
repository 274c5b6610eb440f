#include <windows.h>

#include <cstdio>

#include "model/logfile_platform.h"

namespace quorvel::platform {

// Share mode 0: while the log is open nobody else can open it, and a file
// that someone else holds open cannot be replaced.
std::intptr_t CreateExclusive(const char* path, long& error) {
  const HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = static_cast<long>(::GetLastError());
    return kNoFile;
  }
  return reinterpret_cast<std::intptr_t>(file);
}

// WriteFile on the handle writes the lines' bytes as they are, without the C
// runtime's text mode: no LF turned into CR LF.
std::intptr_t OpenStandardOutput(long& error) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE own = nullptr;
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    error = ERROR_INVALID_HANDLE;
    return kNoFile;
  }
  if (!::DuplicateHandle(::GetCurrentProcess(), output, ::GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    error = static_cast<long>(::GetLastError());
    return kNoFile;
  }
  return reinterpret_cast<std::intptr_t>(own);
}

// A line written in part (a full disk) is taken back, so that the file ends
// with the last whole line.
bool WriteOnce(std::intptr_t file, const char* data, std::size_t length, long& error) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file);
  DWORD written = 0;
  const BOOL ok = ::WriteFile(handle, data, static_cast<DWORD>(length), &written, nullptr);
  if (ok && written == length) return true;
  error = ok ? 0 : static_cast<long>(::GetLastError());
  if (written > 0 && ::GetFileType(handle) == FILE_TYPE_DISK) {
    LARGE_INTEGER back{};
    back.QuadPart = -static_cast<LONGLONG>(written);
    if (::SetFilePointerEx(handle, back, nullptr, FILE_CURRENT)) ::SetEndOfFile(handle);
  }
  return false;
}

bool InUse(long error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// The log is made durable before it is closed: a record that declares a run
// complete is written only after it.
bool CloseFile(std::intptr_t file, long& error) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file);
  const bool flushed = ::GetFileType(handle) != FILE_TYPE_DISK || ::FlushFileBuffers(handle);
  if (!flushed) error = static_cast<long>(::GetLastError());
  if (!::CloseHandle(handle) && flushed) {
    error = static_cast<long>(::GetLastError());
    return false;
  }
  return flushed;
}

void ErrorMessage(long error, char* buffer, std::size_t size) {
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(error), 0, buffer, static_cast<DWORD>(size), nullptr);
  if (n == 0) {
    std::snprintf(buffer, size, "system error %ld", error);
    return;
  }
  // The system's messages end in a full stop and a line break.
  while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == '.')) --n;
  buffer[n] = '\0';
}

}  // namespace quorvel::platform
