#include <windows.h>

#include <atomic>
#include <cstdio>
#include <random>

#include "model/logfile.h"
#include "tools/files/files_platform.h"

namespace quorvel::analysis::platform {
namespace {

HANDLE Handle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

std::intptr_t Opened(HANDLE handle, long& error) {
  if (handle != INVALID_HANDLE_VALUE) return reinterpret_cast<std::intptr_t>(handle);
  error = static_cast<long>(::GetLastError());
  return kNoFile;
}

std::string UniqueSuffix() {
  static std::atomic<unsigned> count{0};
  const auto noise = static_cast<unsigned>(std::random_device{}());
  char text[64];
  std::snprintf(text, sizeof text, ".%lu-%u-%08x.part", static_cast<unsigned long>(::GetCurrentProcessId()), count++,
                noise);
  return text;
}

}  // namespace

const bool kNamesFoldCase = true;

Kind KindOf(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Kind::Folder;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Kind::Absent;
  }
  // Devices such as NUL or CON have no attributes of a file: ask the handle.
  // No access asked for, so that a file someone holds open still tells its type.
  const HANDLE file = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return attributes == INVALID_FILE_ATTRIBUTES ? Kind::Other : Kind::Regular;
  const DWORD type = ::GetFileType(file);
  ::CloseHandle(file);
  if (type == FILE_TYPE_DISK) return Kind::Regular;
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) return Kind::Stream;
  return Kind::Other;
}

std::intptr_t OpenToRead(const std::string& path, bool /*wait*/, long& error) {
  return Opened(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                error);
}

// ReadFile on the handle reads its bytes as they are, without the C runtime's
// text mode: no CR LF turned into LF, no Ctrl-Z taken for the end.
std::intptr_t OpenStandardInput(long& error) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE own = nullptr;
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    error = ERROR_INVALID_HANDLE;
    return kNoFile;
  }
  if (!::DuplicateHandle(::GetCurrentProcess(), input, ::GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    error = static_cast<long>(::GetLastError());
    return kNoFile;
  }
  return reinterpret_cast<std::intptr_t>(own);
}

bool IsRegular(std::intptr_t file) { return ::GetFileType(Handle(file)) == FILE_TYPE_DISK; }

bool IsTerminal(std::intptr_t file) {
  DWORD mode = 0;
  return ::GetConsoleMode(Handle(file), &mode) != 0;
}

bool SizeOf(std::intptr_t file, std::uint64_t& size, long& error) {
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(Handle(file), &length)) {
    error = static_cast<long>(::GetLastError());
    return false;
  }
  size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

long long ReadSome(std::intptr_t file, char* buffer, std::size_t size, long& error) {
  // A pipe is read once it holds something, so that an interrupt can end the wait for it.
  while (::GetFileType(Handle(file)) == FILE_TYPE_PIPE) {
    DWORD held = 0;
    if (!::PeekNamedPipe(Handle(file), nullptr, 0, nullptr, &held, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
      break;  // not a pipe that can be peeked: the read waits as it would
    }
    if (held > 0) break;
    if (WaitsInterrupted()) {
      error = ERROR_OPERATION_ABORTED;
      return -1;
    }
    ::Sleep(100);
  }
  DWORD read = 0;
  const DWORD most = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (::ReadFile(Handle(file), buffer, most, &read, nullptr)) return read;
  const DWORD fault = ::GetLastError();
  if (fault == ERROR_BROKEN_PIPE) return 0;  // the writer has closed its end
  error = static_cast<long>(fault);
  return -1;
}

// Only a reparse point (a symbolic link, a junction) is followed: any other
// name stays as it was given, in the spelling the messages use.
bool FollowLinks(const std::string& path, std::string& target, long& error) {
  target = path;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  const HANDLE file = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = static_cast<long>(::GetLastError());
    return false;
  }
  char name[32768];
  const DWORD n = ::GetFinalPathNameByHandleA(file, name, sizeof name, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  const DWORD fault = ::GetLastError();
  ::CloseHandle(file);
  if (n == 0 || n >= sizeof name) {
    error = n == 0 ? static_cast<long>(fault) : ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  target.assign(name, n);
  // "\\?\C:\..." and "\\?\UNC\server\..." in the forms every call takes.
  if (target.rfind("\\\\?\\UNC\\", 0) == 0) {
    target = "\\\\" + target.substr(8);
  } else if (target.rfind("\\\\?\\", 0) == 0) {
    target = target.substr(4);
  }
  return true;
}

// Windows has no links that name a descriptor.
std::intptr_t OpenOwnDescriptor(const std::string& /*path*/, long& error) {
  error = 0;
  return kNoFile;
}

std::uint64_t ProcessId() { return ::GetCurrentProcessId(); }

bool ProcessRuns(std::uint64_t id) {
  if (id > 0xFFFFFFFFu) return false;
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool runs = !::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  ::CloseHandle(process);
  return runs;
}

std::intptr_t CreateBeside(const std::string& target, std::string& name, long& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + UniqueSuffix();
    // CREATE_NEW fails on any existing entry of that name, a link included.
    const HANDLE file =
        ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return reinterpret_cast<std::intptr_t>(file);
    const DWORD fault = ::GetLastError();
    if (fault != ERROR_FILE_EXISTS && fault != ERROR_ALREADY_EXISTS) {
      error = static_cast<long>(fault);
      name.clear();
      return kNoFile;
    }
  }
  error = ERROR_FILE_EXISTS;
  name.clear();
  return kNoFile;
}

std::intptr_t OpenStream(const std::string& path, long& error) {
  return Opened(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                error);
}

bool WriteAll(std::intptr_t file, const char* data, std::size_t size, long& error) {
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(Handle(file), data, chunk, &written, nullptr)) {
      error = static_cast<long>(::GetLastError());
      return false;
    }
    if (written == 0) {
      error = 0;  // a short write
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool WriteAt(std::intptr_t file, std::uint64_t offset, const char* data, std::size_t size, long& error) {
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    // On a handle opened without FILE_FLAG_OVERLAPPED the offset is where this write goes.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!::WriteFile(Handle(file), data, chunk, &written, &at)) {
      error = static_cast<long>(::GetLastError());
      return false;
    }
    if (written == 0) {
      error = 0;
      return false;
    }
    data += written;
    offset += written;
    size -= written;
  }
  return true;
}

bool Flush(std::intptr_t file, long& error) {
  if (::FlushFileBuffers(Handle(file))) return true;
  error = static_cast<long>(::GetLastError());
  return false;
}

// Windows drops a file's clean pages on its own.
bool Settle(std::intptr_t file, std::uint64_t /*offset*/, std::uint64_t /*size*/, long& error) {
  return Flush(file, error);
}

bool Close(std::intptr_t file, long& error) {
  if (::CloseHandle(Handle(file))) return true;
  error = static_cast<long>(::GetLastError());
  return false;
}

bool Replace(const std::string& from, const std::string& to, long& error) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  error = static_cast<long>(::GetLastError());
  return false;
}

void Remove(const std::string& path) { ::DeleteFileA(path.c_str()); }

}  // namespace quorvel::analysis::platform
