#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/grid.h"
#include "model/result.h"
#include "tools/files/files.h"

namespace quorvel::analysis {

// One line of a band-onset log: a cell's first precipitate.
struct Onset {
  int cell;     // index in the column of the run's grid; the gel starts at its gelStart
  double time;  // simulated seconds
  long line;    // where it stands in the log, from 1
};

// Reads a whole log as the calculator writes it on `grid`: one line per
// cell, its position h (i - gelStart) on that grid and a time that is a
// multiple of its step, "%f %f" on the built-in spacing and "%.9f %.9f" on
// any other. A line that is not of that form, a cell named twice or a last
// line without its line end (a log cut short) makes it fail with "LINE:
// reason". An empty log is valid and gives no onsets.
// A number as the log writes it with `decimals` decimals (LogDecimals) and
// reads it back: the same double as the log's text. A multiple of the step
// is printed exactly, so a time then stays the clock's own double.
double AsLogged(double value, int decimals);

Result<std::vector<Onset>> ParseOnsets(std::string_view text, const ColumnGrid& grid = kBuiltInGrid);

// A log has a line for each cell at most, a few dozen bytes each: no log of
// the built-in column comes near this size, so that reading stops there.
inline constexpr std::size_t kMaxLogBytes = std::size_t{1} << 20;
// A line of the longest log of `grid`, "%.9f %.9f\n" of a position and a
// time of up to 1e9 s, is shorter than this.
inline constexpr std::size_t kMaxLogLineBytes = 64;
// Where the reading of a log of `grid` stops: kMaxLogBytes, or a line of
// kMaxLogLineBytes for each of its cells where that is more.
std::size_t MaxLogBytes(const ColumnGrid& grid);

// The same for a file; errors read "PATH:LINE: reason" or name the file and
// the system's reason when it cannot be read, or say that it is too long.
// RegularOnly refuses a pipe or a device in the log's place without waiting on it.
Result<std::vector<Onset>> ReadOnsetLog(const std::string& path, Readable readable = Readable::Anything);
Result<std::vector<Onset>> ReadOnsetLog(const std::string& path, const ColumnGrid& grid,
                                        Readable readable = Readable::Anything);

// What the errors of a log read from standard input call it.
inline constexpr char kStandardInputName[] = "standard input";

// The same for standard input, read once up to the same limit and checked as
// a file's text; errors read "standard input:LINE: reason".
Result<std::vector<Onset>> ReadOnsetLogFromStandardInput(const ColumnGrid& grid = kBuiltInGrid);

// A log whose run's model is not known, neither given nor recorded: read on
// the built-in grid where it is plainly of it, its numbers printed with six
// decimals at most, as "%f" prints them; a line with more (a log of a refined
// grid, or of a cell width or step of its own, prints nine) fails with
// "PATH:LINE: more than six decimals, ...: " and `advice`, the way to give
// the model.
Result<std::vector<Onset>> ReadLogOfUnknownGrid(const std::string& path, const std::string& advice,
                                                Readable readable = Readable::Anything);
Result<std::vector<Onset>> ReadLogOfUnknownGridFromStandardInput(const std::string& advice);

}  // namespace quorvel::analysis
