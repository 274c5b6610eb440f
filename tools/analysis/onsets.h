#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "tools/analysis/files.h"

namespace quorvel::analysis {

// One line of a band-onset log: a cell's first precipitate.
struct Onset {
  int cell;     // index in the column; the gel starts at kGelStart
  double time;  // simulated seconds
  long line;    // where it stands in the log, from 1
};

// Reads a whole log as the calculator writes it: one "%f %f" line per cell,
// its position on the cell grid and a time that is a multiple of the step.
// A line that is not of that form, a cell named twice or a last line without
// its line end (a log cut short) makes it fail with "LINE: reason". An empty
// log is valid and gives no onsets.
Result<std::vector<Onset>> ParseOnsets(std::string_view text);

// A log has a line for each cell at most, a few dozen bytes each: no log
// comes near this size, so that reading stops there.
inline constexpr std::size_t kMaxLogBytes = std::size_t{1} << 20;

// The same for a file; errors read "PATH:LINE: reason" or name the file and
// the system's reason when it cannot be read, or say that it is too long.
// RegularOnly refuses a pipe or a device in the log's place without waiting on it.
Result<std::vector<Onset>> ReadOnsetLog(const std::string& path, Readable readable = Readable::Anything);

// What the errors of a log read from standard input call it.
inline constexpr char kStandardInputName[] = "standard input";

// The same for standard input, read once up to the same limit and checked as
// a file's text; errors read "standard input:LINE: reason".
Result<std::vector<Onset>> ReadOnsetLogFromStandardInput();

}  // namespace quorvel::analysis
