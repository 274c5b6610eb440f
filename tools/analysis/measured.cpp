/*
 * Turns a comma-separated table of measured bands into records, and such records into a band
 * pattern. The text is taken line by line: the first line that is no comment fixes which column
 * stands where, each later one is read cell by cell against that, and rows at one position are
 * merged once the whole text is read. Failures come back as results: the helpers give the bare
 * reason, the parser puts the line number before it and the file reader the path before that.
 * Cells are views into the text being parsed, so that text must outlive the parse, while the bands
 * and warnings handed back own what they hold.
 */
#include "tools/analysis/measured.h"

#include <algorithm>
#include <cmath>

#include "tools/analysis/onsets.h"
#include "tools/text/number_text.h"

namespace quorvel::analysis {
namespace {

enum class Column { Position, Time, Width, PositionSd };

constexpr char kColumns[] = "position_m and optionally time_s, width_m and position_sd_m";

// The place in this list is what gives a cell its meaning: cell i of each row belongs to
// columns[i].
struct Header {
  std::vector<Column> columns;
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Empty cells are kept, since the count of cells is compared with the header's: "0.01,,5" gives
// three, the second empty, and "0.01," gives two. Even an empty line gives one cell.
std::vector<std::string_view> Cells(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    // After a trailing comma start equals line.size(), which substr accepts and answers with an
    // empty view.
    cells.push_back(Trimmed(line.substr(start, comma == std::string_view::npos ? line.npos : comma - start)));
    if (comma == std::string_view::npos) return cells;
    start = comma + 1;
  }
}

// As an error message can show it in one line.
std::string Shown(std::string_view text) {
  constexpr std::size_t kMost = 60;
  std::string shown;
  // Replaced byte by byte, so a character of several UTF-8 bytes shows as several question marks.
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
      return "width_m";
    // Leaves the switch so that the function ends in a return on every path; a column added
    // without a case of its own would be named position_sd_m too.
    case Column::PositionSd:
      break;
  }
  return "position_sd_m";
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
    } else if (cell == "position_sd_m") {
      column = Column::PositionSd;
    } else {
      return Fail("unknown column '" + Shown(cell) + "' in the header: expected " + kColumns);
    }
    // ReadBand would otherwise let the later of two equal columns overwrite the value of the
    // earlier without a word.
    if (std::find(header.columns.begin(), header.columns.end(), column) != header.columns.end()) {
      return Fail(std::string("the column ") + NameOf(column) + " is named twice in the header");
    }
    header.columns.push_back(column);
  }
  if (std::find(header.columns.begin(), header.columns.end(), Column::Position) == header.columns.end()) {
    return Fail(std::string("the header names no column position_m: expected ") + kColumns);
  }
  return header;
}

// A value of a cell: a positive, finite number.
Result<double> Positive(std::string_view cell, Column column) {
  const char* unit = column == Column::Time ? " s" : " m";
  double value = 0.0;
  const char* end = cell.data() + cell.size();
  const auto [stop, fault] = ReadDouble(cell.data(), end, value);
  // The number has to fill the whole cell: text left over after it, as a unit would be, makes stop
  // differ from end.
  if (cell.empty() || fault != std::errc() || stop != end) {
    return Fail(std::string(NameOf(column)) + " '" + Shown(cell) + "' is not a number");
  }
  // Zero is refused for times as well, so a time of 0 in a parsed band means that the file has no
  // time column.
  if (!std::isfinite(value) || !(value > 0.0)) {
    return Fail(std::string(NameOf(column)) + " " + std::string(cell) + unit + " is not a positive, finite value");
  }
  return value;
}

}  // namespace

namespace {

// One band's row, of as many values as the header names; `positionText` is
// its position as written, for the message of a repeated one.
Result<MeasuredBand> ReadBand(std::string_view line, const Header& header, std::string_view& positionText) {
  const std::vector<std::string_view> cells = Cells(line);
  // A value not measured still needs its comma: under position_m,time_s,width_m the row "0.01,30,"
  // passes with no width, while "0.01,30" fails.
  if (cells.size() != header.columns.size()) {
    return Fail("expected " + std::to_string(header.columns.size()) + " values as the header names, got " +
                std::to_string(cells.size()) + " in '" + Shown(line) + "'");
  }
  MeasuredBand band;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Column column = header.columns[i];
    if (column == Column::Position) positionText = cells[i];
    // Not measured for this band.
    if ((column == Column::Width || column == Column::PositionSd) && cells[i].empty()) continue;
    // An empty position or time gets as far as this and fails as not a number; only the two
    // optional columns were skipped above.
    const Result<double> value = Positive(cells[i], column);
    if (!value) return value.Failed();
    if (column == Column::Position) band.position = value.Value();
    if (column == Column::Time) band.time = value.Value();
    if (column == Column::Width) band.width = value.Value();
    if (column == Column::PositionSd) band.positionSd = value.Value();
  }
  return band;
}

// Two bands at one position (a ruler reads two close bands as one mark):
// each later line joins the first line of its position, as one band that
// formed when the first of them did, as wide as the wider, measured as
// closely as the closer; a warning names both lines. Found in order of
// position: a file of the largest size has some hundred thousand rows.
void MergeRepeated(std::vector<MeasuredBand>& bands, const std::vector<std::string_view>& positionTexts,
                   MeasuredFile& file) {
  std::vector<std::size_t> byPosition(bands.size());
  for (std::size_t i = 0; i < bands.size(); ++i) byPosition[i] = i;
  // Indices are sorted instead of the bands, which keeps the file's order for the result. The tie
  // on x < y puts the earliest row of a position first in its group, and that is the row the
  // others are merged into.
  std::sort(byPosition.begin(), byPosition.end(), [&bands](std::size_t x, std::size_t y) {
    return bands[x].position < bands[y].position || (bands[x].position == bands[y].position && x < y);
  });
  std::vector<bool> merged(bands.size(), false);
  std::vector<std::pair<long, std::string>> warnings;
  // Reading byPosition[0] needs at least one band; the caller has already refused fewer than two.
  for (std::size_t k = 1, first = byPosition[0]; k < byPosition.size(); ++k) {
    const std::size_t later = byPosition[k];
    // Equal positions are neighbours after the sort, so one pass finds every group. The comparison
    // is exact: 0.01 and 0.010 are one position, 0.01 and 0.0101 are two.
    if (bands[later].position != bands[first].position) {
      first = later;
      continue;
    }
    // Updated in place, so a group of any size adds up: times 30, 20 and 25 s leave 20 s, and
    // widths of none, 0.0002 and 0.0001 m leave 0.0002 m. Its line stays that of the first row,
    // which each warning of the group names.
    MeasuredBand& kept = bands[first];
    const MeasuredBand& other = bands[later];
    kept.time = std::min(kept.time, other.time);
    if (other.width) kept.width = kept.width ? std::max(*kept.width, *other.width) : *other.width;
    if (other.positionSd)
      kept.positionSd = kept.positionSd ? std::min(*kept.positionSd, *other.positionSd) : *other.positionSd;
    merged[later] = true;
    warnings.emplace_back(other.line, std::to_string(other.line) + ": position " + std::string(positionTexts[later]) +
                                          " m was measured already on line " + std::to_string(kept.line) +
                                          ": the two are taken as one band");
  }
  std::sort(warnings.begin(), warnings.end());
  for (auto& warning : warnings) file.warnings.push_back(std::move(warning.second));
  for (std::size_t i = 0; i < bands.size(); ++i) {
    if (!merged[i]) file.bands.push_back(bands[i]);
  }
}

}  // namespace

Result<MeasuredFile> ParseMeasuredFile(std::string_view text) {
  if (text.empty())
    return Fail("1: the file is empty: expected a header naming position_m[,time_s,width_m,position_sd_m]");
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
    // Comment lines are counted in number before they are skipped, so messages match the line an
    // editor shows. The # must be the very first character.
    if (!line.empty() && line.front() == '#') continue;
    if (Trimmed(line).empty()) return Fail(prefix + "an empty line: expected a band's values");
    if (!header) {
      Result<Header> read = ReadHeader(line);
      if (!read) return Fail(prefix + read.Error());
      header = read.Value();
      continue;
    }
    std::string_view positionText;
    Result<MeasuredBand> band = ReadBand(line, *header, positionText);
    if (!band) return Fail(prefix + band.Error());
    band.Value().line = number;
    // Rows are counted before merging, so repeated positions use up the limit too.
    if (bands.size() == kMaxMeasuredBands) {
      return Fail(prefix + "more than " + std::to_string(kMaxMeasuredBands) +
                  " bands, more than any experiment shows: not a table of bands");
    }
    bands.push_back(band.Value());
    positionTexts.push_back(positionText);
  }
  if (!header) {
    return Fail(std::to_string(number) +
                ": no header: expected a line naming position_m[,time_s,width_m,position_sd_m]");
  }
  if (bands.size() < 2) {
    return Fail(std::to_string(number) + ": " + std::to_string(bands.size()) + " band" +
                (bands.size() == 1 ? "" : "s") + ": at least 2 are needed for any law");
  }
  MeasuredFile file;
  file.timed = std::find(header->columns.begin(), header->columns.end(), Column::Time) != header->columns.end();
  MergeRepeated(bands, positionTexts, file);
  // Counted again because merging can shrink the list: two rows both at 0.01 m pass the check
  // above and leave one band. Merging never leaves none, hence the fixed 1 in the message.
  if (file.bands.size() < 2) {
    return Fail(std::to_string(number) + ": 1 band at one position: at least 2 are needed for any law");
  }
  return file;
}

// Drops the warnings and the timed flag, so a caller that must tell missing onsets from measured
// ones needs ParseMeasuredFile.
Result<std::vector<MeasuredBand>> ParseMeasuredBands(std::string_view text) {
  Result<MeasuredFile> file = ParseMeasuredFile(text);
  if (!file) return file.Failed();
  return file.Value().bands;
}

Result<MeasuredFile> ReadMeasuredFile(const std::string& path) {
  const Result<FileStart> read = ReadFileStart(path, kMaxLogBytes);
  if (!read) return read.Failed();
  // Checked before parsing, as a cut may fall inside a number: 0.0125 cut to 0.01 would still read
  // as a valid position.
  if (!read.Value().complete) {
    return Fail(path + ": more than " + std::to_string(kMaxLogBytes) +
                " bytes, more than a table of measured bands needs: not such a table");
  }
  Result<MeasuredFile> file = ParseMeasuredFile(read.Value().bytes);
  // No space after the colon: the parser's message starts with its line number, which gives
  // "PATH:3: reason".
  if (!file) return Fail(path + ":" + file.Error());
  for (std::string& warning : file.Value().warnings) warning = path + ":" + warning;
  return file;
}

Result<std::vector<MeasuredBand>> ReadMeasuredBands(const std::string& path) {
  Result<MeasuredFile> file = ReadMeasuredFile(path);
  if (!file) return file.Failed();
  return file.Value().bands;
}

BandPattern MeasuredPattern(const std::vector<MeasuredBand>& measured) {
  std::vector<MeasuredBand> byPosition = measured;
  // Positions are distinct after parsing, so the order is unambiguous although std::sort is not
  // stable.
  std::sort(byPosition.begin(), byPosition.end(),
            [](const MeasuredBand& x, const MeasuredBand& y) { return x.position < y.position; });
  BandPattern pattern;
  pattern.measured = true;
  for (const MeasuredBand& band : byPosition) {
    Band entry;
    // For a file without times this is 0 for every band; the pattern itself does not carry the
    // timed flag, nor the position's uncertainty.
    entry.onset = band.time;
    entry.measuredCentre = band.position;
    entry.measuredWidth = band.width;
    pattern.bands.push_back(entry);
  }
  return pattern;
}

}  // namespace quorvel::analysis
