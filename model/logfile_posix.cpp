#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/logfile_platform.h"

namespace quorvel::platform {

// flock is taken before the truncation, so that a second opener of a file in
// use is turned away without emptying it.
std::intptr_t CreateExclusive(const char* path, long& error) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
    error = errno;
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

bool WriteOnce(std::intptr_t file, const char* data, std::size_t length, long& error) {
  const ssize_t written = ::write(static_cast<int>(file), data, length);
  if (written == static_cast<ssize_t>(length)) return true;
  error = written < 0 ? errno : 0;
  return false;
}

bool CloseFile(std::intptr_t file, long& error) {
  if (::close(static_cast<int>(file)) == 0) return true;
  error = errno;
  return false;
}

void ErrorMessage(long error, char* buffer, std::size_t size) {
  std::snprintf(buffer, size, "%s", std::strerror(static_cast<int>(error)));
}

}  // namespace quorvel::platform
