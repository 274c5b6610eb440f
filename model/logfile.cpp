/*
 * Keeps a log's state, which is its handle, line count and first fault, and leaves the system
 * calls to the platform functions. Create has to come first, because Write and Close do nothing
 * without an open handle. After a failed write later lines are dropped, and Status hands the fault
 * to LogFaultText, which turns it into a message.
 */
#include "model/logfile.h"

#include <cstdio>
#include <cstring>

#include "model/logfile_platform.h"

namespace quorvel {
namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> waitsInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

// Relaxed order is enough, because the flag publishes no other data.
void InterruptWaits() { waitsInterrupted.store(true, std::memory_order_relaxed); }

bool WaitsInterrupted() { return waitsInterrupted.load(std::memory_order_relaxed); }

LogFile::~LogFile() { Close(); }

void LogFile::Create(const char* path) {
  Close();
  // Closing the previous log may itself record a write fault, so these fields are reset only after
  // Close.
  _writeFailed = false;
  _writeError = 0;
  _lines = 0;
  long error = 0;
  _handle = std::strcmp(path, kStandardStream) == 0 ? platform::OpenStandardOutput(error)
                                                    : platform::CreateExclusive(path, error);
  // A failure without a code of its own still has to read as a failure.
  _createError = _handle == platform::kNoFile ? (error != 0 ? error : -1) : 0;
}

void LogFile::Write(const char* line, std::size_t length) {
  if (!IsOpen() || _writeFailed) return;
  // On failure WriteOnce has already put the code in _writeError, where 0 means a short write.
  if (platform::WriteOnce(_handle, line, length, _writeError)) {
    ++_lines;
  } else {
    _writeFailed = true;
  }
}

void LogFile::Close() {
  if (!IsOpen()) return;
  long error = 0;
  const bool closed = platform::CloseFile(_handle, error);
  _handle = platform::kNoFile;
  // A fault from an earlier write is kept, since it tells why the log stopped; a failed close
  // counts as a write fault only when there was none.
  if (!closed && !_writeFailed) {
    _writeFailed = true;
    _writeError = error;
  }
}

bool LogFile::IsOpen() const { return _handle != platform::kNoFile; }

LogStatus LogFile::Status() const {
  // Before the first Create the error is 0, so an unused log reports no fault.
  if (!Created()) return {LogFault::Create, _createError, 0};
  if (_writeFailed) return {LogFault::Write, _writeError, _lines};
  return {LogFault::None, 0, _lines};
}

void DescribeSystemError(long error, char* buffer, std::size_t size) {
  if (size == 0) return;
  if (error == 0) {
    std::snprintf(buffer, size, "short write (is the disk full?)");
  } else {
    platform::ErrorMessage(error, buffer, size);
  }
}

std::string SystemErrorText(long error) {
  char reason[256];
  DescribeSystemError(error, reason, sizeof reason);
  return reason;
}

std::string LogFaultText(const std::string& path, const LogStatus& status) {
  switch (status.fault) {
    case LogFault::None:
      break;
    case LogFault::Create:
      if (platform::InUse(status.error)) {
        return "cannot create the log \"" + path + "\": in use by another run (" + SystemErrorText(status.error) + ")";
      }
      return "cannot create the log \"" + path + "\": " + SystemErrorText(status.error);
    case LogFault::Write:
      return "writing the log \"" + path + "\" failed after " + std::to_string(status.lines) +
             " lines: " + SystemErrorText(status.error);
  }
  return "";
}

}  // namespace quorvel
