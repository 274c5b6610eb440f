#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "tools/files/files_platform.h"

namespace quorvel::analysis::platform {
namespace {

int Fd(std::intptr_t file) { return static_cast<int>(file); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name that no two writers choose alike: the process, a count within it
// and a random part against other machines sharing the folder.
std::string UniqueSuffix() {
  static std::atomic<unsigned> count{0};
  const auto noise = static_cast<unsigned>(std::random_device{}());
  char text[64];
  std::snprintf(text, sizeof text, ".%ld-%u-%08x.part", static_cast<long>(::getpid()), count++, noise);
  return text;
}

}  // namespace

const bool kNamesFoldCase = false;

Kind KindOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? Kind::Absent : Kind::Other;
  if (S_ISREG(info.st_mode)) return Kind::Regular;
  if (S_ISDIR(info.st_mode)) return Kind::Folder;
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return Kind::Stream;
  return Kind::Other;
}

std::intptr_t OpenToRead(const std::string& path, bool wait, long& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
  if (fd < 0) error = errno;
  return fd < 0 ? kNoFile : fd;
}

std::intptr_t OpenStandardInput(long& error) {
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) error = errno;
  return fd < 0 ? kNoFile : fd;
}

bool IsTerminal(std::intptr_t file) { return ::isatty(Fd(file)) == 1; }

bool IsRegular(std::intptr_t file) {
  struct stat info {};
  return ::fstat(Fd(file), &info) == 0 && S_ISREG(info.st_mode);
}

bool SizeOf(std::intptr_t file, std::uint64_t& size, long& error) {
  struct stat info {};
  if (::fstat(Fd(file), &info) != 0) {
    error = errno;
    return false;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

long long ReadSome(std::intptr_t file, char* buffer, std::size_t size, long& error) {
  for (;;) {
    const ssize_t n = ::read(Fd(file), buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

std::intptr_t CreateBeside(const std::string& target, std::string& name, long& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + UniqueSuffix();
    // O_EXCL also refuses a link of that name, wherever it points.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = errno;
      name.clear();
      return kNoFile;
    }
  }
  error = EEXIST;
  name.clear();
  return kNoFile;
}

std::intptr_t OpenStream(const std::string& path, long& error) {
  // A FIFO without a reader fails at once (ENXIO) instead of hanging the run.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool WriteAll(std::intptr_t file, const char* data, std::size_t size, long& error) {
  while (size > 0) {
    const ssize_t n = ::write(Fd(file), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAt(std::intptr_t file, std::uint64_t offset, const char* data, std::size_t size, long& error) {
  while (size > 0) {
    const ssize_t n = ::pwrite(Fd(file), data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      return false;
    }
    data += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Flush(std::intptr_t file, long& error) {
  if (::fsync(Fd(file)) == 0) return true;
  error = errno;
  return false;
}

bool Settle(std::intptr_t file, std::uint64_t offset, std::uint64_t size, long& error) {
  if (::fdatasync(Fd(file)) != 0) {
    error = errno;
    return false;
  }
  // Clean now, the range's pages can go: a long file never fills the cache.
  if (size > 0) ::posix_fadvise(Fd(file), static_cast<off_t>(offset), static_cast<off_t>(size), POSIX_FADV_DONTNEED);
  return true;
}

bool Close(std::intptr_t file, long& error) {
  if (::close(Fd(file)) == 0) return true;
  error = errno;
  return false;
}

bool Replace(const std::string& from, const std::string& to, long& error) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    error = errno;
    return false;
  }
  // The rename is an entry of the folder: only the folder's own sync keeps it.
  const int folder = ::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    error = errno;
    return false;
  }
  const bool synced = ::fsync(folder) == 0;
  if (!synced) error = errno;
  ::close(folder);
  return synced;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace quorvel::analysis::platform
