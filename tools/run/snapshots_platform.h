#pragma once

// The operating-system edge of a snapshot folder: its file system's free
// space, the processes that left files in it, and renames within it. One
// implementation per platform.

#include <cstdint>
#include <string>

namespace quorvel::run::platform {

// The bytes this process may still write on the file system that holds `path`, an existing folder.
bool FreeBytes(const std::string& path, std::uint64_t& bytes, long& error);

std::uint64_t ProcessId();
// Whether a process of this id runs now (one that cannot be asked counts as running).
bool ProcessRuns(std::uint64_t id);

// Renames `from` over `to` in the same folder; on its own not durable, see SyncFolder.
bool Rename(const std::string& from, const std::string& to, long& error);
// Makes the renames in the folder durable: once it returns, they survive a power cut.
bool SyncFolder(const std::string& folder, long& error);

}  // namespace quorvel::run::platform
