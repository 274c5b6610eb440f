#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tools/run/lock_platform.h"

namespace quorvel::run::platform {

// Never through a link: one planted in the folder would have the lock
// create or hold a file elsewhere.
std::intptr_t OpenLockFile(const std::string& path, long& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) error = errno;
  return fd < 0 ? kNoFile : fd;
}

void CloseLockFile(std::intptr_t file) { ::close(static_cast<int>(file)); }

// Locks of the open file, not of the process: two holders in one process
// exclude each other too, and closing another descriptor of the file keeps
// them. Where the system has none, those of the process.
Taken LockByte(std::intptr_t file, std::uint64_t byte, bool exclusive, long& error) {
  struct flock range {};
  range.l_type = exclusive ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(byte);
  range.l_len = 1;
  int result = ::fcntl(static_cast<int>(file), F_OFD_SETLK, &range);
  if (result != 0 && errno == EINVAL) result = ::fcntl(static_cast<int>(file), F_SETLK, &range);
  if (result == 0) return Taken::Yes;
  if (errno == EAGAIN || errno == EACCES) return Taken::Busy;
  error = errno;
  return Taken::Failed;
}

}  // namespace quorvel::run::platform
