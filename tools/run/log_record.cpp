/*
 * Keeps a JSON record of a run's model beside its log and reads it back. Writer and reader both
 * take the path from LogRecordPath, so they agree on the file. Writing also clears an old record
 * when the new run has the built-in constants, so that the log is not read with another run's
 * model.
 */
#include "tools/run/log_record.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "tools/files/files.h"
#include "tools/run/model_file.h"
#include "tools/run/model_keys.h"

namespace quorvel {

namespace fs = std::filesystem;

std::string LogRecordPath(const std::string& logPath) { return logPath + kLogRecordSuffix; }

Result<> RecordLogModel(const std::string& logPath, const RunParameters& run, const std::string& program) {
  // A device or a pipe keeps no log that analyse could read again later.
  std::error_code regular;
  if (!fs::is_regular_file(logPath, regular)) return {};
  const std::string path = LogRecordPath(logPath);
  // Start parameters do not count here: a run that changes only inconc gets no record.
  if (HasBuiltInConstants(run)) {
    std::error_code fault;
    // Removing a record that is not there sets no error, so a log that never had one succeeds.
    fs::remove(path, fault);
    if (fault) return Fail(path + ": the record of an earlier run's model cannot be removed: " + fault.message());
    return {};
  }
  nlohmann::json object;
  object["program"] = program;
  object["log"] = fs::path(logPath).filename().string();
  // A file name need not be UTF-8: JSON text must be.
  return analysis::WriteAtomically(
      path, WithModel(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), run));
}

Result<std::optional<RunParameters>> ReadLogRecord(const std::string& logPath) {
  const std::string path = LogRecordPath(logPath);
  std::error_code fault;
  if (!fs::exists(path, fault)) return std::optional<RunParameters>();
  const Result<RunParameters> model = ReadRecordModel(path);
  if (!model) return model.Failed();
  return std::optional<RunParameters>(model.Value());
}

}  // namespace quorvel
