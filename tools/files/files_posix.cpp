#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "model/logfile.h"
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

// A pipe, a FIFO, a socket or a terminal, which can hold a read or a write
// up; a file on the disk or a device such as /dev/zero never does, and not
// every one of them can be polled.
bool MayWait(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || (S_ISCHR(info.st_mode) && ::isatty(fd) == 1);
}

// Waits until a read or write would not block, as a pipe, a FIFO or a
// terminal can, looking every tenth of a second whether the waits were
// interrupted, for no signal handler that restarts calls ends a wait in one.
bool Await(int fd, short events, long& error) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, 100);
    // The end of a pipe, or a fault, is the read's or the write's own to report.
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
    if (WaitsInterrupted()) {
      error = EINTR;
      return false;
    }
  }
}

// Whether a system call that a signal cut short is to be made again.
bool Again(long& error) {
  if (errno != EINTR || WaitsInterrupted()) {
    error = errno;
    return false;
  }
  return true;
}

void Block(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The link text of one of the process's own descriptors: /proc/self/fd/N,
// /proc/PID/fd/N or /dev/fd/N; -1 for any other.
int DescriptorNamed(const std::string& name) {
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string& prefix : {std::string("/proc/self/fd/"), std::string("/dev/fd/"), own}) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits);
  }
  return -1;
}

// The link the path names, or an empty string where it names none.
std::string LinkText(const std::string& path, long& error) {
  // The size lstat tells is no bound: /proc's links all say 64.
  for (std::size_t room = 256; room <= 65536; room *= 4) {
    std::string to(room, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n < 0) {
      error = errno;
      return "";
    }
    if (static_cast<std::size_t>(n) < room) {
      to.resize(static_cast<std::size_t>(n));
      if (to.empty()) error = ENOENT;
      return to;
    }
  }
  error = ENAMETOOLONG;
  return "";
}

// Where a link's text leads, read from the link's own folder.
std::string Beside(const std::string& link, const std::string& to) {
  if (to[0] == '/' || link.find('/') == std::string::npos) return to;
  const std::string folder = FolderOf(link);
  return (folder == "/" ? folder : folder + "/") + to;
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

// A FIFO opened without O_NONBLOCK would wait for its writer inside open;
// opened with it, the first read waits in Await instead, where the wait can
// be ended.
std::intptr_t OpenToRead(const std::string& path, bool wait, long& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return kNoFile;
  }
  if (wait) Block(fd);
  return fd;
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
  const bool mayWait = MayWait(Fd(file));
  for (;;) {
    if (mayWait && !Await(Fd(file), POLLIN, error)) return -1;
    const ssize_t n = ::read(Fd(file), buffer, size);
    if (n >= 0) return n;
    // Another holder of the pipe made it non-blocking: Await waits for it.
    if (errno == EAGAIN && mayWait) continue;
    if (!Again(error)) return -1;
  }
}

std::intptr_t OpenOwnDescriptor(const std::string& path, long& error) {
  std::string name = path;
  for (int hop = 0; hop < 40; ++hop) {
    if (const int fd = DescriptorNamed(name); fd >= 0) {
      const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (own < 0) error = errno;
      return own < 0 ? kNoFile : own;
    }
    struct stat link {};
    if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    long ignored = 0;
    const std::string to = LinkText(name, ignored);
    if (to.empty()) break;
    name = Beside(name, to);
  }
  error = 0;
  return kNoFile;
}

bool FollowLinks(const std::string& path, std::string& target, long& error) {
  target = path;
  // As many links in a row as the system itself follows.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      // The name the links end at must be the file the path names, if it names one.
      struct stat named {};
      if (::stat(path.c_str(), &named) != 0) return true;
      struct stat reached {};
      if (::stat(target.c_str(), &reached) == 0 && reached.st_dev == named.st_dev && reached.st_ino == named.st_ino) {
        return true;
      }
      error = ENOENT;
      return false;
    }
    const std::string to = LinkText(target, error);
    if (to.empty()) return false;
    target = Beside(target, to);
  }
  error = ELOOP;
  return false;
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

bool ProcessRuns(std::uint64_t id) {
  const auto pid = static_cast<pid_t>(id);
  if (pid <= 0 || static_cast<std::uint64_t>(pid) != id) return false;
  // EPERM: it runs, under another user.
  return ::kill(pid, 0) == 0 || errno != ESRCH;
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
  // A pipe or a terminal ready to write takes PIPE_BUF bytes at least without
  // blocking; more could block, past the reach of an interruption.
  const bool mayWait = MayWait(Fd(file));
  const std::size_t most = mayWait ? PIPE_BUF : size;
  while (size > 0) {
    if (mayWait && !Await(Fd(file), POLLOUT, error)) return false;
    const ssize_t n = ::write(Fd(file), data, std::min(size, most));
    if (n < 0 && Again(error)) continue;
    if (n <= 0) {
      if (n == 0) error = 0;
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
