#pragma once

// The operating-system edge of LogFile: one implementation per platform.

#include <cstddef>
#include <cstdint>

namespace quorvel::platform {

inline constexpr std::intptr_t kNoFile = -1;

// Creates or replaces the file for exclusive writing; kNoFile and the system's
// error code on failure, in which case an existing file is unchanged.
std::intptr_t CreateExclusive(const char* path, long& error);

// Standard output as it is, to write the log to: nothing locked, truncated or
// replaced; kNoFile and the system's error code when there is none.
std::intptr_t OpenStandardOutput(long& error);

// Whether a creation error says that another opener holds the file.
bool InUse(long error);

// One write of the whole buffer; false with the error code (0 for a short write).
bool WriteOnce(std::intptr_t file, const char* data, std::size_t length, long& error);

// Makes a file's lines durable and closes it; false with the error code when
// the system reports a deferred write failure.
bool CloseFile(std::intptr_t file, long& error);

// The system's message for a non-zero error code.
void ErrorMessage(long error, char* buffer, std::size_t size);

}  // namespace quorvel::platform
