#include "tools/analysis/onsets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/log_format.h"
#include "tools/analysis/column.h"
#include "tools/files/files.h"
#include "tools/text/number_text.h"

namespace quorvel::analysis {
namespace {

// Printed with six decimals (on the built-in spacing) or nine, a cell's
// position is within half a nanometre of the cell's: within this of it.
constexpr double kGridTolerance = 1e-9;  // m
// "%.9f" rounds a time to half a nanosecond: within this of the clock's.
constexpr double kPrintedTime = 1e-9;  // s

// The line as it can be shown in one line of an error message.
std::string Shown(std::string_view line) {
  constexpr std::size_t kMost = 60;
  std::string shown;
  for (const char ch : line.substr(0, kMost)) shown += (ch >= ' ' && ch <= '~') ? ch : '?';
  if (line.size() > kMost) shown += "...";
  return shown;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Splits a line into whitespace-separated fields.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool ToNumber(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto [stop, fault] = ReadDouble(text.data(), end, value);
  return fault == std::errc() && stop == end && std::isfinite(value);
}

}  // namespace

double AsLogged(double value, int decimals) {
  const std::string text = FixedText(value, decimals);
  double logged = value;
  ReadDouble(text.data(), text.data() + text.size(), logged);
  return logged;
}

namespace {

// As the log of the grid writes a position.
std::string Metres(double value, const ColumnGrid& grid) { return FixedText(value, LogDecimals(grid)); }

// A grid's constant as the messages name it: "0.1" (mm) for the built-in cells, "2.5" (s) for their step.
std::string Named(double value) { return GeneralText(value, 9); }

// Whether `time` is the start of a step: on the built-in spacing exactly a
// multiple of 2.5 s, as "%f" prints every one; on any other within what
// "%.9f" and the clock's rounding put between it and the nearest multiple
// of the step (the clock is the step's index times the step, rounded by at
// most half a unit in the last place of the time; on a step of 2.5 / R² s
// it is exact). The time stays as the log has it, which is what the
// run's own onsets hold.
bool IsStepTime(double time, const ColumnGrid& grid) {
  if (!(time >= 0.0)) return false;
  if (HasBuiltInSpacing(grid)) return std::fmod(time, grid.timeStep) == 0.0;
  const double steps = std::round(time / grid.timeStep);
  const double rounding = 0.5 * steps * std::numeric_limits<double>::epsilon() * time;
  const double tolerance = std::min(kPrintedTime + rounding, 0.25 * grid.timeStep);
  return std::fabs(time - steps * grid.timeStep) <= tolerance;
}

}  // namespace

std::size_t MaxLogBytes(const ColumnGrid& grid) {
  return std::max(kMaxLogBytes, static_cast<std::size_t>(std::max(grid.cells, 0)) * kMaxLogLineBytes);
}

Result<std::vector<Onset>> ParseOnsets(std::string_view text, const ColumnGrid& grid) {
  std::vector<Onset> read;
  std::vector<long> lineOfCell(static_cast<std::size_t>(std::max(grid.cells, 0)), 0);
  long number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++number;
    const std::size_t end = text.find('\n', start);
    const std::string prefix = std::to_string(number) + ": ";
    if (end == std::string_view::npos) {
      return Fail(prefix + "the last line has no line end: the log was cut short");
    }
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::vector<std::string_view> fields = Fields(line);
    double position = 0.0;
    double time = 0.0;
    if (fields.size() != 2 || !ToNumber(fields[0], position) || !ToNumber(fields[1], time)) {
      return Fail(prefix + "expected a position in metres and a time in seconds, got '" + Shown(line) + "'");
    }
    const double lowest = grid.PositionOf(FirstLoggedCell(grid));
    const double highest = grid.PositionOf(LastLoggedCell(grid));
    if (!(position >= lowest - kGridTolerance && position <= highest + kGridTolerance)) {
      return Fail(prefix + "position " + std::string(fields[0]) + " m is outside the column (" + Metres(lowest, grid) +
                  " to " + Metres(highest, grid) + " m)");
    }
    const int cell = std::clamp(static_cast<int>(std::lround(position / grid.cellWidth)) + grid.gelStart,
                                FirstLoggedCell(grid), LastLoggedCell(grid));
    if (std::fabs(position - grid.PositionOf(cell)) > kGridTolerance) {
      return Fail(prefix + "position " + std::string(fields[0]) + " m is not on the grid of " +
                  Named(grid.cellWidth * 1e3) + " mm cells");
    }
    if (!IsStepTime(time, grid)) {
      return Fail(prefix + "time " + std::string(fields[1]) + " s is not a simulated time (a multiple of " +
                  Named(grid.timeStep) + " s)");
    }
    if (lineOfCell[cell] != 0) {
      return Fail(prefix + "the cell at " + Metres(grid.PositionOf(cell), grid) +
                  " m had its first precipitate already on line " + std::to_string(lineOfCell[cell]));
    }
    lineOfCell[cell] = number;
    // A time written -0 is the start of the run, 0, not a time that prints as "-0.0".
    read.push_back({cell, time + 0.0, number});
  }
  return read;
}

namespace {

// The most decimals of the fields of a line.
std::size_t Decimals(std::string_view line) {
  std::size_t most = 0;
  for (const std::string_view field : Fields(line)) {
    const std::size_t point = field.find('.');
    if (point == std::string_view::npos) continue;
    std::size_t digits = 0;
    while (point + 1 + digits < field.size() && field[point + 1 + digits] >= '0' && field[point + 1 + digits] <= '9') {
      ++digits;
    }
    most = std::max(most, digits);
  }
  return most;
}

// The first line, from 1, with more decimals than the six a log of the
// built-in spacing prints; 0 where there is none.
long FirstLineOfAnotherSpacing(std::string_view text) {
  long number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++number;
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (Decimals(text.substr(start, end - start)) > 6) return number;
    start = end + 1;
  }
  return 0;
}

// The onsets of what was read of a log, which errors call `name`; a log of
// unknown grid (`unknownGrid` the advice on what to give) only where it is
// plainly of the built-in one.
Result<std::vector<Onset>> OnsetsOf(const Result<FileStart>& read, const std::string& name, const ColumnGrid& grid,
                                    const std::string* unknownGrid = nullptr) {
  if (!read) return read.Failed();
  const FileStart& start = read.Value();
  // Of a file cut at the limit, the lines before the cut are checked first,
  // so that what is not a log is named by its first line that is none.
  std::string_view text = start.bytes;
  if (!start.complete) text = text.substr(0, text.rfind('\n') + 1);
  if (unknownGrid != nullptr) {
    if (const long line = FirstLineOfAnotherSpacing(text); line != 0) {
      return Fail(name + ":" + std::to_string(line) +
                  ": more than six decimals, as a run on another grid than the built-in one (refined, or of cells "
                  "or a step of its own) writes its log, and no record of the run's model: " +
                  *unknownGrid);
    }
  }
  Result<std::vector<Onset>> onsets = ParseOnsets(text, grid);
  if (!onsets) return Fail(name + ":" + onsets.Error());
  if (!start.complete) {
    return Fail(name + ": more than " + std::to_string(MaxLogBytes(grid)) +
                " bytes, more than the log of any run can be: not a band-onset log");
  }
  return onsets;
}

}  // namespace

Result<std::vector<Onset>> ReadOnsetLog(const std::string& path, Readable readable) {
  return ReadOnsetLog(path, kBuiltInGrid, readable);
}

Result<std::vector<Onset>> ReadOnsetLog(const std::string& path, const ColumnGrid& grid, Readable readable) {
  return OnsetsOf(ReadFileStart(path, MaxLogBytes(grid), readable), path, grid);
}

Result<std::vector<Onset>> ReadOnsetLogFromStandardInput(const ColumnGrid& grid) {
  return OnsetsOf(ReadStandardInputStart(MaxLogBytes(grid)), kStandardInputName, grid);
}

Result<std::vector<Onset>> ReadLogOfUnknownGrid(const std::string& path, const std::string& advice, Readable readable) {
  return OnsetsOf(ReadFileStart(path, MaxLogBytes(kBuiltInGrid), readable), path, kBuiltInGrid, &advice);
}

Result<std::vector<Onset>> ReadLogOfUnknownGridFromStandardInput(const std::string& advice) {
  return OnsetsOf(ReadStandardInputStart(MaxLogBytes(kBuiltInGrid)), kStandardInputName, kBuiltInGrid, &advice);
}

}  // namespace quorvel::analysis
