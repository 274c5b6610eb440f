#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "model/result.h"
#include "model/run.h"

namespace quorvel {

// A model file is a JSON object of model keys (NumberKeys, "threshold",
// "reservoir" and "geometry" as words, the theta_time keys in an object of their own), each
// optional: a key left out keeps the value of the model it is read onto.
// A run's record (run.json of a sweep's run or of a snapshots folder, the
// --laws file) holds its whole model under "model": such a record is read
// as that object, so that a run can be repeated from its record.

// How deep the arrays and objects of JSON text nest, counting no brackets
// within strings; stops counting once beyond `most`. The JSON library parses
// and writes nested values by recursion: text nested thousands deep would
// overflow the stack, and is refused before it is parsed.
std::size_t JsonNestingDepth(const std::string& text, std::size_t most);

// What the JSON library would take without a word: a NUL byte, where its
// parse ends and the rest is never read, and a key given twice in one object,
// of which the last is kept. Fails naming the line: "the key \"theta_time\" is
// given twice, on line 2 and on line 5; give it once".
Result<> CheckJsonText(const std::string& text);

// A model file or a record is at most this long.
inline constexpr std::size_t kMaxModelFileBytes = std::size_t{16} << 20;

// The model of the text read onto `base`; each key in its range and the keys
// together (CheckModel). Fails naming the key: "theta_time.tau_s: expected a
// time in seconds, greater than 0, got -1", "unknown model key 'dt'".
Result<RunParameters> ParseModel(const std::string& text, const RunParameters& base);

// The same of a file; fails with "PATH: " and the reason.
Result<RunParameters> ReadModelFile(const std::string& path, const RunParameters& base);

// The model a front end was given: a model file or a run's record at
// `path` (as --model reads it), or the JSON text of a model file; the
// built-in model without either. Fails in the words above.
Result<RunParameters> GivenModel(const std::optional<std::string>& path,
                                 const std::optional<std::string>& text = std::nullopt);

// The model of a run's record file (run.json): its "model", the start
// parameters with the built-in constants for a record of an earlier version,
// which had no other; fails with "PATH: " and the reason.
Result<RunParameters> ReadRecordModel(const std::string& path);

// The whole model as a JSON object, every key in the order of the file's
// description, each number the shortest text that reads back as the same
// double; `indent` as nlohmann's dump takes it (-1 for one line).
std::string ModelJson(const RunParameters& run, int indent = 2);

// A JSON object's text with the run's model added under "model", written as
// the object was (indented by 2, a line break at the end).
std::string WithModel(const std::string& object, const RunParameters& run);

}  // namespace quorvel
