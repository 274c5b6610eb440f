#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/logfile_platform.h"

namespace quorvel::platform {

namespace {

bool IsRegular(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// flock is taken before the truncation, so that a second opener of a file in
// use is turned away without emptying it. A device such as /dev/null, or a
// pipe, is written to as it is: it has nothing to truncate, and other
// programs write to it too, so it is not locked either.
std::intptr_t CreateExclusive(const char* path, long& error) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
  if (IsRegular(fd) && (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0)) {
    error = errno;
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

std::intptr_t OpenStandardOutput(long& error) {
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
  return fd;
}

bool InUse(long error) { return error == EWOULDBLOCK; }  // what a held flock(LOCK_NB) fails with

bool WriteOnce(std::intptr_t file, const char* data, std::size_t length, long& error) {
  const ssize_t written = ::write(static_cast<int>(file), data, length);
  if (written == static_cast<ssize_t>(length)) return true;
  error = written < 0 ? errno : 0;
  return false;
}

// The log is made durable before it is closed: a record that declares a run
// complete is written only after it.
bool CloseFile(std::intptr_t file, long& error) {
  const int fd = static_cast<int>(file);
  const bool synced = !IsRegular(fd) || ::fsync(fd) == 0;
  if (!synced) error = errno;
  if (::close(fd) != 0 && synced) {
    error = errno;
    return false;
  }
  return synced;
}

void ErrorMessage(long error, char* buffer, std::size_t size) {
  std::snprintf(buffer, size, "%s", std::strerror(static_cast<int>(error)));
}

}  // namespace quorvel::platform
