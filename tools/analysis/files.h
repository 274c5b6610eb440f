#pragma once

#include <cstdio>
#include <string>

namespace quorvel::analysis {

// The whole file; false with "cannot read "PATH": reason".
bool ReadWholeFile(const std::string& path, std::string& content, std::string& error);

// A result file that appears under its name only once it is complete: it is
// written as PATH.part and renamed over PATH by Commit. Until then an earlier
// file of that name is left as it was, and a partial one is removed when the
// object goes without a Commit.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : _path(std::move(path)) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& Path() const { return _path; }

  // Creates the partial file, so that a folder that cannot be written is
  // known before any long work; false with "cannot create "PATH": reason".
  bool Open(std::string& error);

  // Writes the content and renames the file into place; false with the reason.
  bool Commit(const std::string& content, std::string& error);

 private:
  void Discard();

  std::string _path;
  std::FILE* _file = nullptr;
  bool _partial = false;  // PATH.part exists and is ours
};

// Open and Commit in one.
bool WriteAtomically(const std::string& path, const std::string& content, std::string& error);

}  // namespace quorvel::analysis
