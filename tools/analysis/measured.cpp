#include "tools/analysis/measured.h"

#include <algorithm>
#include <cmath>

#include "tools/analysis/onsets.h"
#include "tools/text/number_text.h"

namespace quorvel::analysis {
namespace {

enum class Column { Position, Time, Width };

struct Header {
  std::vector<Column> columns;
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> Cells(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    cells.push_back(Trimmed(line.substr(start, comma == std::string_view::npos ? line.npos : comma - start)));
    if (comma == std::string_view::npos) return cells;
    start = comma + 1;
  }
}

// As an error message can show it in one line.
std::string Shown(std::string_view text) {
  constexpr std::size_t kMost = 60;
  std::string shown;
  for (const char ch : text.substr(0, kMost)) shown += (ch >= ' ' && ch <= '~') ? ch : '?';
  if (text.size() > kMost) shown += "...";
  return shown;
}

const char* NameOf(Column column) {
  switch (column) {
    case Column::Position:
      return "position_m";
    case Column::Time:
      return "time_s";
    case Column::Width:
      break;
  }
  return "width_m";
}

Result<Header> ReadHeader(std::string_view line) {
  Header header;
  for (const std::string_view cell : Cells(line)) {
    Column column = Column::Position;
    if (cell == "position_m") {
      column = Column::Position;
    } else if (cell == "time_s") {
      column = Column::Time;
    } else if (cell == "width_m") {
      column = Column::Width;
    } else {
      return Fail("unknown column '" + Shown(cell) +
                  "' in the header: expected position_m, time_s and optionally width_m");
    }
    if (std::find(header.columns.begin(), header.columns.end(), column) != header.columns.end()) {
      return Fail(std::string("the column ") + NameOf(column) + " is named twice in the header");
    }
    header.columns.push_back(column);
  }
  for (const Column needed : {Column::Position, Column::Time}) {
    if (std::find(header.columns.begin(), header.columns.end(), needed) == header.columns.end()) {
      return Fail(std::string("the header names no column ") + NameOf(needed) +
                  ": expected position_m, time_s and optionally width_m");
    }
  }
  return header;
}

// A value of a cell: a positive, finite number.
Result<double> Positive(std::string_view cell, Column column) {
  const char* unit = column == Column::Time ? " s" : " m";
  double value = 0.0;
  const char* end = cell.data() + cell.size();
  const auto [stop, fault] = ReadDouble(cell.data(), end, value);
  if (cell.empty() || fault != std::errc() || stop != end) {
    return Fail(std::string(NameOf(column)) + " '" + Shown(cell) + "' is not a number");
  }
  if (!std::isfinite(value) || !(value > 0.0)) {
    return Fail(std::string(NameOf(column)) + " " + std::string(cell) + unit + " is not a positive, finite value");
  }
  return value;
}

}  // namespace

Result<std::vector<MeasuredBand>> ParseMeasuredBands(std::string_view text) {
  if (text.empty()) return Fail("1: the file is empty: expected a header naming position_m,time_s[,width_m]");
  // A spreadsheet may begin its UTF-8 text with a byte order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  std::optional<Header> header;
  std::vector<MeasuredBand> bands;
  std::vector<std::string_view> positionTexts;  // as written, for the message of a repeated one
  long number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++number;
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string prefix = std::to_string(number) + ": ";
    if (!line.empty() && line.front() == '#') continue;
    if (Trimmed(line).empty()) return Fail(prefix + "an empty line: expected a band's values");
    if (!header) {
      Result<Header> read = ReadHeader(line);
      if (!read) return Fail(prefix + read.Error());
      header = read.Value();
      continue;
    }
    const std::vector<std::string_view> cells = Cells(line);
    if (cells.size() != header->columns.size()) {
      return Fail(prefix + "expected " + std::to_string(header->columns.size()) + " values as the header names, got " +
                  std::to_string(cells.size()) + " in '" + Shown(line) + "'");
    }
    MeasuredBand band;
    band.line = number;
    std::string_view positionText;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const Column column = header->columns[i];
      if (column == Column::Position) positionText = cells[i];
      if (column == Column::Width && cells[i].empty()) continue;  // not measured for this band
      const Result<double> value = Positive(cells[i], column);
      if (!value) return Fail(prefix + value.Error());
      if (column == Column::Position) band.position = value.Value();
      if (column == Column::Time) band.time = value.Value();
      if (column == Column::Width) band.width = value.Value();
    }
    if (bands.size() == kMaxMeasuredBands) {
      return Fail(prefix + "more than " + std::to_string(kMaxMeasuredBands) +
                  " bands, more than any experiment shows: not a table of bands");
    }
    bands.push_back(band);
    positionTexts.push_back(positionText);
  }
  if (!header) return Fail(std::to_string(number) + ": no header: expected a line naming position_m,time_s[,width_m]");
  if (bands.size() < 2) {
    return Fail(std::to_string(number) + ": " + std::to_string(bands.size()) + " band" +
                (bands.size() == 1 ? "" : "s") + ": at least 2 are needed for any law");
  }
  // Two bands at one position, found in order of position (a file of the
  // largest size has some hundred thousand rows); the first line in the file
  // that repeats a position is named.
  std::vector<std::size_t> byPosition(bands.size());
  for (std::size_t i = 0; i < bands.size(); ++i) byPosition[i] = i;
  std::sort(byPosition.begin(), byPosition.end(), [&bands](std::size_t x, std::size_t y) {
    return bands[x].position < bands[y].position || (bands[x].position == bands[y].position && x < y);
  });
  std::optional<std::size_t> repeat;
  std::size_t original = 0;
  for (std::size_t k = 1; k < byPosition.size(); ++k) {
    const std::size_t earlier = byPosition[k - 1];
    const std::size_t later = byPosition[k];
    if (bands[earlier].position != bands[later].position || (repeat && *repeat < later)) continue;
    repeat = later;
    original = earlier;
  }
  if (repeat) {
    return Fail(std::to_string(bands[*repeat].line) + ": position " + std::string(positionTexts[*repeat]) +
                " m was measured already on line " + std::to_string(bands[original].line) +
                ": two bands cannot have one centre");
  }
  return bands;
}

Result<std::vector<MeasuredBand>> ReadMeasuredBands(const std::string& path) {
  const Result<FileStart> read = ReadFileStart(path, kMaxLogBytes);
  if (!read) return read.Failed();
  if (!read.Value().complete) {
    return Fail(path + ": more than " + std::to_string(kMaxLogBytes) +
                " bytes, more than a table of measured bands needs: not such a table");
  }
  Result<std::vector<MeasuredBand>> bands = ParseMeasuredBands(read.Value().bytes);
  if (!bands) return Fail(path + ":" + bands.Error());
  return bands;
}

BandPattern MeasuredPattern(const std::vector<MeasuredBand>& measured) {
  std::vector<MeasuredBand> byPosition = measured;
  std::sort(byPosition.begin(), byPosition.end(),
            [](const MeasuredBand& x, const MeasuredBand& y) { return x.position < y.position; });
  BandPattern pattern;
  pattern.measured = true;
  for (const MeasuredBand& band : byPosition) {
    Band entry;
    entry.onset = band.time;
    entry.measuredCentre = band.position;
    entry.measuredWidth = band.width;
    pattern.bands.push_back(entry);
  }
  return pattern;
}

}  // namespace quorvel::analysis
