#include "tools/analysis/onsets.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "tools/analysis/column.h"
#include "tools/analysis/files.h"

namespace quorvel::analysis {
namespace {

// Printed with six decimals, a cell's position is exact to far better than this.
constexpr double kGridTolerance = 1e-9;  // m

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
  const auto [stop, fault] = std::from_chars(text.data(), end, value);
  return fault == std::errc() && stop == end && std::isfinite(value);
}

// As the log writes a position: %f.
std::string Metres(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

Result<std::vector<Onset>> ParseOnsets(std::string_view text) {
  std::vector<Onset> read;
  std::vector<long> lineOfCell(kCellCount, 0);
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
    const double lowest = PositionOf(kFirstLoggedCell);
    const double highest = PositionOf(kLastLoggedCell);
    if (!(position >= lowest - kGridTolerance && position <= highest + kGridTolerance)) {
      return Fail(prefix + "position " + std::string(fields[0]) + " m is outside the column (" + Metres(lowest) +
                  " to " + Metres(highest) + " m)");
    }
    const int cell = static_cast<int>(std::lround(position / kCellWidth)) + kGelStart;
    if (std::fabs(position - PositionOf(cell)) > kGridTolerance) {
      return Fail(prefix + "position " + std::string(fields[0]) + " m is not on the grid of 0.1 mm cells");
    }
    if (time < 0.0 || std::fmod(time, kTimeStep) != 0.0) {
      return Fail(prefix + "time " + std::string(fields[1]) + " s is not a simulated time (a multiple of 2.5 s)");
    }
    if (lineOfCell[cell] != 0) {
      return Fail(prefix + "the cell at " + Metres(PositionOf(cell)) + " m had its first precipitate already on line " +
                  std::to_string(lineOfCell[cell]));
    }
    lineOfCell[cell] = number;
    // A time written -0 is the start of the run, 0, not a time that prints as "-0.0".
    read.push_back({cell, time + 0.0, number});
  }
  return read;
}

namespace {

// The onsets of what was read of a log, which errors call `name`.
Result<std::vector<Onset>> OnsetsOf(const Result<FileStart>& read, const std::string& name) {
  if (!read) return read.Failed();
  const FileStart& start = read.Value();
  // Of a file cut at the limit, the lines before the cut are checked first,
  // so that what is not a log is named by its first line that is none.
  std::string_view text = start.bytes;
  if (!start.complete) text = text.substr(0, text.rfind('\n') + 1);
  Result<std::vector<Onset>> onsets = ParseOnsets(text);
  if (!onsets) return Fail(name + ":" + onsets.Error());
  if (!start.complete) {
    return Fail(name + ": more than " + std::to_string(kMaxLogBytes) +
                " bytes, more than the log of any run can be: not a band-onset log");
  }
  return onsets;
}

}  // namespace

Result<std::vector<Onset>> ReadOnsetLog(const std::string& path, Readable readable) {
  return OnsetsOf(ReadFileStart(path, kMaxLogBytes, readable), path);
}

Result<std::vector<Onset>> ReadOnsetLogFromStandardInput() {
  return OnsetsOf(ReadStandardInputStart(kMaxLogBytes), kStandardInputName);
}

}  // namespace quorvel::analysis
