#pragma once

// The operating-system edge of FolderLock: byte-range locks on one file, one
// implementation per platform. Byte 0 stands for the whole folder, byte k for
// run k.

#include <cstdint>
#include <string>

namespace quorvel::run::platform {

inline constexpr std::intptr_t kNoFile = -1;

std::intptr_t OpenLockFile(const std::string& path, long& error);
void CloseLockFile(std::intptr_t file);

enum class Taken { Yes, Busy, Failed };

// Without waiting: Busy when another holder has a lock on the byte that
// conflicts, Failed with the error code when the system cannot lock at all.
Taken LockByte(std::intptr_t file, std::uint64_t byte, bool exclusive, long& error);

}  // namespace quorvel::run::platform
