#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/result.h"

namespace quorvel::analysis {

// What a file may be to be read.
enum class Readable {
  Anything,     // a file, a pipe or a device: read until its end
  RegularOnly,  // a plain file; anything else is refused without waiting on it
};

// At most `limit` bytes from the start of the file; `complete` tells whether
// they are all of it. Fails with "cannot read "PATH": reason".
struct FileStart {
  std::string bytes;
  bool complete = true;
};
Result<FileStart> ReadFileStart(const std::string& path, std::size_t limit, Readable readable = Readable::Anything);
// The same of standard input, a file, pipe or device but no terminal, read
// once up to the limit; fails with "cannot read standard input: reason".
Result<FileStart> ReadStandardInputStart(std::size_t limit);

// The whole file, at most `limit` bytes; more is refused, so that a device
// without end cannot exhaust memory. Fails with "cannot read "PATH": reason".
Result<std::string> ReadWholeFile(const std::string& path, std::size_t limit, Readable readable = Readable::Anything);

// A plain file read from its start a piece at a time, for one too long to
// hold in memory. Every failure is "cannot read "PATH": reason".
class InputFile {
 public:
  explicit InputFile(std::string path) : _path(std::move(path)) {}
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return _path; }
  // Refuses anything but a plain file.
  Result<> Open();
  std::uint64_t Size() const { return _size; }  // bytes, as Open found it
  // The next `size` bytes; fails where the file ends before them.
  Result<> Read(char* buffer, std::size_t size);

 private:
  std::string _path;
  std::intptr_t _file = -1;
  std::uint64_t _size = 0;
};

// Whether two paths name the same file: the same file on the disk where both
// exist, else the same place once the folders and links on the way are resolved.
bool SameFile(const std::string& x, const std::string& y);

// This process's id, as the names of its temporary files carry it, and
// whether the process of an id runs now (one that cannot be asked counts as
// running): the temporary files of a process that has died are nobody's.
std::uint64_t ThisProcess();
bool ProcessRuns(std::uint64_t id);

// A result file that appears under its name only once it is complete. Open
// creates a temporary file of a name of its own beside the target, exclusively
// (never through a link planted under that name); Commit writes it, makes it
// durable and renames it over the target, and makes the rename durable too.
// Until then an earlier file of that name is left as it was, and the
// temporary file, and only it, is removed when the object goes without a
// Commit; Open removes those that dead processes left beside the target. A
// name that is a link is followed to where it leads, and the file there is
// replaced, the link kept; a link that leads to no name of a file is refused
// at Open. A target that is a device or a pipe (/dev/stdout, a FIFO) is
// written through instead, and never replaced, and so is a descriptor of the
// process's own that a link names (/dev/stdout, /proc/self/fd/1 of a file
// the shell opened with `>` or `>>`), at its place; a folder is refused at
// Open.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : _path(std::move(path)) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& Path() const { return _path; }

  // Before any long work, so that a place that cannot take the file is known
  // at once; fails with "cannot create "PATH": reason".
  Result<> Open();

  // Fails with "cannot write "PATH": reason", leaving the target as it was.
  Result<> Commit(const std::string& content);

  // A file too long to hold in memory, streamed: Append adds to the end of
  // what was written since Open, and CommitRewritingStart overwrites its first
  // bytes with `start` (a header only known at the end, of the same length as
  // the one written first) before it makes the file durable and renames it. A
  // device or pipe cannot be rewritten: its CommitRewritingStart fails. Every
  // failure discards the file and fails with "cannot write "PATH": reason".
  Result<> Append(const char* data, std::size_t size);
  Result<> CommitRewritingStart(const std::string& start);
  // Makes what was appended so far durable, waiting for it, and lets it
  // leave the cache. For a writer on a thread of its own: Commit's sync, and
  // any other sync of the same disk, then waits for the rest only, not for
  // all of a long file. Fails as Append does.
  Result<> Settle();

 private:
  Result<> Finish();
  Result<> Failed(long error);
  void Discard();

  std::string _path;
  std::string _target;  // where _path leads once its links are followed, the file Commit replaces
  std::intptr_t _file = -1;
  std::uint64_t _appended = 0;  // bytes since Open
  std::uint64_t _settled = 0;   // of those, made durable by Settle
  std::string _temporary;       // the name of the file Open created, empty when there is none
};

// Where a result file named `path` is written: `path`, or where its links
// lead, link after link (see OutputFile); `path` where they lead to no name.
std::string WrittenTo(const std::string& path);

// Open and Commit in one.
Result<> WriteAtomically(const std::string& path, const std::string& content);

}  // namespace quorvel::analysis
