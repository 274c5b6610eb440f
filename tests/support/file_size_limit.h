#pragma once

// POSIX only: a limit on the size of the files this process writes, for the
// life of the object. Writes beyond it fail with EFBIG; SIGXFSZ is ignored
// meanwhile, so they do not end the process.

#include <sys/resource.h>

#include <csignal>

namespace quorvel::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : _handler(std::signal(SIGXFSZ, SIG_IGN)) {
    _active = getrlimit(RLIMIT_FSIZE, &_saved) == 0;
    rlimit limited = _saved;
    limited.rlim_cur = bytes;
    _active = _active && setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    if (_active) setrlimit(RLIMIT_FSIZE, &_saved);
    std::signal(SIGXFSZ, _handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool Active() const { return _active; }

 private:
  rlimit _saved{};
  void (*_handler)(int);
  bool _active = false;
};

}  // namespace quorvel::test
