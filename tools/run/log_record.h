#pragma once

#include <optional>
#include <string>

#include "model/result.h"
#include "model/run.h"

namespace quorvel {

// A band-onset log holds positions and times alone: read on another grid
// than its run's it gives other bands, without a word. A run whose model is
// not the built-in one therefore records it beside its log, in a file of the
// log's name with this added ("run.log" gets "run.log.model.json"); the log
// keeps its name and bytes.
inline constexpr char kLogRecordSuffix[] = ".model.json";

std::string LogRecordPath(const std::string& logPath);

// Writes the record of the run's model beside its log (a run's record:
// "program", "log" and "model", which --model reads back), where the model is
// not the built-in one; where it is, removes a record that an earlier run of
// another model left under the log's name; nothing for a log that is no
// regular file (a device, a pipe). Fails with the path and the reason.
Result<> RecordLogModel(const std::string& logPath, const RunParameters& run, const std::string& program);

// The model that the record beside the log holds, none where there is no
// record; fails with the record's path and the reason where it cannot be read.
Result<std::optional<RunParameters>> ReadLogRecord(const std::string& logPath);

}  // namespace quorvel
