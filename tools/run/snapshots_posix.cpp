/*
 * Implements the platform edge with POSIX calls. A call that fails puts its errno into `error`; on
 * success `error` is not written.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tools/run/snapshots_platform.h"

namespace quorvel::run::platform {

bool FreeBytes(const std::string& path, std::uint64_t& bytes, long& error) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) {
    error = errno;
    return false;
  }
  // f_bavail: the blocks left to an unprivileged writer, not those kept for the system.
  bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  return true;
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

bool ProcessRuns(std::uint64_t id) {
  const auto pid = static_cast<pid_t>(id);
  // The round trip through pid_t turns away an id too wide for it. Zero and negative values must
  // go too, because kill takes them as process groups rather than one process.
  if (pid <= 0 || static_cast<std::uint64_t>(pid) != id) return false;
  // EPERM: it runs, under another user.
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

bool Rename(const std::string& from, const std::string& to, long& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = errno;
  return false;
}

bool SyncFolder(const std::string& folder, long& error) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  const bool synced = ::fsync(fd) == 0;
  // Saved before close, which may set errno itself.
  if (!synced) error = errno;
  ::close(fd);
  return synced;
}

}  // namespace quorvel::run::platform
