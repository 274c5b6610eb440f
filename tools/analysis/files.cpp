/*
 * Reads files whole, and writes results through a ".part" file beside the target, which takes the
 * target's name only by a rename. Open creates the partial file, Commit fills, closes and renames
 * it, and Discard closes and removes what is left after a failed Commit, before a reopening or on
 * destruction. Failures come back as false with a message that names the path.
 */
#include "tools/analysis/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quorvel::analysis {
namespace {

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "short write (is the disk full?)"; }

std::string PartName(const std::string& path) { return path + ".part"; }

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& content, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read \"" + path + "\": " + Reason(errno);
    return false;
  }
  std::string read;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) read.append(buffer, n);
  const int fault = std::ferror(file) != 0 ? errno : 0;
  std::fclose(file);
  if (fault != 0) {
    error = "cannot read \"" + path + "\": " + Reason(fault);
    return false;
  }
  // Handed over only after a full read, so a failure leaves the caller's string as it was.
  content = std::move(read);
  return true;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(std::string& error) {
  Discard();
  _file = std::fopen(PartName(_path).c_str(), "wb");
  _partial = _file != nullptr;
  if (_partial) return true;
  error = "cannot create \"" + _path + "\": " + Reason(errno);
  return false;
}

bool OutputFile::Commit(const std::string& content, std::string& error) {
  if (_file == nullptr && !Open(error)) return false;
  // Cleared so that a short write that sets no errno gets Reason's fallback text, not a stale
  // code.
  errno = 0;
  const bool written = std::fwrite(content.data(), 1, content.size(), _file) == content.size();
  const int writeError = errno;
  // Closing flushes what stdio still buffers, so a write error may show only here, and it must
  // precede the rename.
  const bool closed = std::fclose(_file) == 0;
  const int closeError = errno;
  _file = nullptr;
  if (!written || !closed) {
    error = "cannot write \"" + _path + "\": " + Reason(!written ? writeError : closeError);
    Discard();
    return false;
  }
  std::error_code fault;
  std::filesystem::rename(PartName(_path), _path, fault);
  if (fault) {
    error = "cannot write \"" + _path + "\": " + fault.message();
    Discard();
    return false;
  }
  _partial = false;
  return true;
}

void OutputFile::Discard() {
  if (_file != nullptr) {
    std::fclose(_file);
    _file = nullptr;
  }
  if (!_partial) return;
  _partial = false;
  std::error_code ignored;
  std::filesystem::remove(PartName(_path), ignored);
}

bool WriteAtomically(const std::string& path, const std::string& content, std::string& error) {
  OutputFile file(path);
  return file.Open(error) && file.Commit(content, error);
}

}  // namespace quorvel::analysis
