#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/logfile.h"
#include "model/logfile_platform.h"

namespace quorvel::platform {

namespace {

// How long a wait goes before it looks whether it was interrupted, in ms.
constexpr int kWaitCheck = 100;

bool IsRegular(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// A pipe, a FIFO, a socket or a terminal, which can hold a write up; a file
// on the disk or a device such as /dev/null never does, and not every one
// of them can be polled.
bool MayWait(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || (S_ISCHR(info.st_mode) && ::isatty(fd) == 1);
}

bool IsFifo(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISFIFO(info.st_mode);
}

// Opens the log; a FIFO without a reader yet is waited for here, a piece at
// a time, and not in open, which no signal handler that restarts calls ends.
int OpenToWrite(const char* path) {
  for (;;) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO || !IsFifo(path)) return -1;
    if (WaitsInterrupted()) {
      errno = EINTR;
      return -1;
    }
    ::poll(nullptr, 0, kWaitCheck);
  }
}

// Waits until a write would not block: a pipe or a terminal nobody reads
// holds it up, and the wait ends once the waits are interrupted.
bool AwaitWritable(int fd, long& error) {
  if (!MayWait(fd)) return true;
  pollfd entry{fd, POLLOUT, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, kWaitCheck);
    // A fault or a reader gone is the write's own to report.
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
    if (WaitsInterrupted()) {
      error = EINTR;
      return false;
    }
  }
}

}  // namespace

// flock is taken before the truncation, so that a second opener of a file in
// use is turned away without emptying it. A device such as /dev/null, or a
// pipe, is written to as it is: it has nothing to truncate, and other
// programs write to it too, so it is not locked either.
std::intptr_t CreateExclusive(const char* path, long& error) {
  const int fd = OpenToWrite(path);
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

// A line written in part (a full disk, a file size limit) is taken back, so
// that the file ends with the last whole line.
bool WriteOnce(std::intptr_t file, const char* data, std::size_t length, long& error) {
  const int fd = static_cast<int>(file);
  if (!AwaitWritable(fd, error)) return false;
  const ssize_t written = ::write(fd, data, length);
  if (written == static_cast<ssize_t>(length)) return true;
  error = written < 0 ? errno : 0;
  if (written > 0 && IsRegular(fd)) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= written && ::ftruncate(fd, end - written) == 0) ::lseek(fd, end - written, SEEK_SET);
  }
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
