#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel {

inline constexpr char kLogFileName[] = "ccdata_temp_result.txt";
// The name of the log that is written to standard output, and of one read
// from standard input.
inline constexpr char kStandardStream[] = "-";

enum class LogFault {
  None,
  Create,  // the file could not be created; nothing was recorded
  Write,   // a line could not be written in full; the lines before it stand
};

struct LogStatus {
  LogFault fault = LogFault::None;
  long error = 0;  // the system's error code of the fault, 0 for a short write
  long lines = 0;  // lines written in full
};

// The band-onset log. Creating it replaces any file of that name, unless
// another opener holds it, in which case that file is left untouched; while it
// is open nobody else can open it for writing. Every line goes to the
// operating system in one write at once, so nothing waits in memory. After the
// first failed write no further lines are written, so the file is always the
// run's result up to a known point.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // kStandardStream writes to standard output as it is.
  void Create(const char* path);
  void Write(const char* line, std::size_t length);
  void Close();

  bool IsOpen() const;

  // Fixed by Create: another thread may read it while the writer runs.
  bool Created() const { return _createError == 0; }
  long CreateError() const { return _createError; }

  // Whether a write has failed, so that the log takes no more lines; another
  // thread may ask while the writer runs.
  bool Failed() const { return _writeFailed.load(std::memory_order_relaxed); }

  // The whole record; read it on the writer's thread or after the writer ended.
  LogStatus Status() const;

 private:
  std::intptr_t _handle = -1;  // the platform's file descriptor or handle, -1 when closed
  long _createError = 0;
  std::atomic<bool> _writeFailed{false};
  long _writeError = 0;
  long _lines = 0;
};

// Ends every wait of a log's or a result file's read or write on a pipe, a
// FIFO, a terminal or standard input, now and from here on: each fails at
// once, or within a tenth of a second on any thread, with the system's
// "interrupted" error. Safe in a signal handler; nothing clears it.
void InterruptWaits();
bool WaitsInterrupted();

// The operating system's own words for an error code of LogStatus.
void DescribeSystemError(long error, char* buffer, std::size_t size);
// The same for the front ends' messages.
std::string SystemErrorText(long error);
// What went wrong with the log at `path`, for a message; empty without a fault.
std::string LogFaultText(const std::string& path, const LogStatus& status);

}  // namespace quorvel
