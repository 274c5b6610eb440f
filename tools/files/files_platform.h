#pragma once

// The operating-system edge of the result files and the readers: one
// implementation per platform. Error codes are the system's own, for
// SystemErrorText.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::analysis::platform {

inline constexpr std::intptr_t kNoFile = -1;

// Whether file names differ only in case name the same file.
extern const bool kNamesFoldCase;

enum class Kind {
  Absent,
  Regular,
  Folder,
  Stream,  // a character device or a pipe: written in place, never replaced
  Other,
};

// What the path names now, following links.
Kind KindOf(const std::string& path);

// Opens an existing file to read it. Without `wait`, a pipe without a writer
// is opened at once instead of waiting for one.
std::intptr_t OpenToRead(const std::string& path, bool wait, long& error);
// Standard input, as a file of its own to read and close.
std::intptr_t OpenStandardInput(long& error);
bool IsRegular(std::intptr_t file);
// A terminal or console, where someone would have to type what is read.
bool IsTerminal(std::intptr_t file);
// The length of an open file in bytes.
bool SizeOf(std::intptr_t file, std::uint64_t& size, long& error);
// Bytes read into the buffer, 0 at the end, -1 with the error code.
long long ReadSome(std::intptr_t file, char* buffer, std::size_t size, long& error);

// Where a file written under `path` goes: `path` itself, or where the link
// of that name leads, link after link, so that the file is replaced there and
// the link stays. False with the error code where a link leads to no name on
// the disk (a loop, or one of /proc's to a file deleted since).
bool FollowLinks(const std::string& path, std::string& target, long& error);

// A descriptor of this process's own that `path` names through a link, as
// /dev/stdout and /proc/self/fd/1 do, opened anew to write to as it is: a
// file the shell opened for `>` or `>>` is written at its place, not replaced
// under its name. kNoFile, with the error 0, where the path names none.
std::intptr_t OpenOwnDescriptor(const std::string& path, long& error);

std::uint64_t ProcessId();
// Whether a process of this id runs now (one that cannot be asked counts as running).
bool ProcessRuns(std::uint64_t id);

// A new file beside `target`, of a name no other file has (returned in
// `name`), created exclusively, so that it is never a file someone else made
// or a link someone planted.
std::intptr_t CreateBeside(const std::string& target, std::string& name, long& error);
// An existing device or pipe, to write to.
std::intptr_t OpenStream(const std::string& path, long& error);

bool WriteAll(std::intptr_t file, const char* data, std::size_t size, long& error);
// Overwrites bytes of a file on the disk from `offset`, wherever it was written up to.
bool WriteAt(std::intptr_t file, std::uint64_t offset, const char* data, std::size_t size, long& error);
// Makes what was written durable on the disk.
bool Flush(std::intptr_t file, long& error);
// Makes what was written durable, as Flush does, then lets the `size` bytes
// from `offset` leave the cache where the system allows it.
bool Settle(std::intptr_t file, std::uint64_t offset, std::uint64_t size, long& error);
bool Close(std::intptr_t file, long& error);

// Renames `from` over `to` in the same folder, durably: once it returns,
// the new name survives a power cut.
bool Replace(const std::string& from, const std::string& to, long& error);
void Remove(const std::string& path);

}  // namespace quorvel::analysis::platform
