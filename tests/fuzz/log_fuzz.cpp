// Any bytes as a band-onset log: the reader either turns them down with the
// line at fault, keeping nothing, or accepts a log of grid cells and step
// times that names each cell once; an accepted log then goes through
// everything analyse does with it (bands, laws, summary, bands.csv and the
// figure as SVG and PNG), and what comes out must be consistent with it.
//
// Built against libFuzzer where clang provides it, and otherwise with
// corpus_driver.cpp, which runs the committed corpus once.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/analysis/bands.h"
#include "tools/analysis/column.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/laws_json.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/report.h"
#include "tools/figures/figure.h"

namespace {

using namespace quorvel;
using namespace quorvel::analysis;

// Prints the broken rule and aborts, which a fuzzer takes as a finding on the current input.
// Unlike assert, it still checks in builds that define NDEBUG.
void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "log_fuzz: %s\n", what);
  std::abort();
}

// Counts line ends rather than lines: "a\nb" gives 1, since its last line is not ended. Both
// checks of the reader's outcome depend on this.
std::size_t Lines(std::string_view text) {
  std::size_t count = 0;
  for (const char ch : text) count += ch == '\n' ? 1 : 0;
  return count;
}

// substr clamps its length, so a text shorter than the start compares unequal.
bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }
// The size is compared first because the subtraction would wrap around for a text shorter than the
// end, and substr would then throw.
bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A rejected log: an error that starts with the line at fault, within the log.
void CheckRejected(std::string_view text, const std::string& error) {
  std::size_t digits = 0;
  while (digits < error.size() && error[digits] >= '0' && error[digits] <= '9') ++digits;
  // An error such as "12: x" passes: two digits, then the separator, then at least one character
  // of reason.
  Require(digits > 0 && error.compare(digits, 2, ": ") == 0 && error.size() > digits + 2,
          "the error does not start with the line at fault");
  const long line = std::strtol(error.c_str(), nullptr, 10);
  Require(line >= 1 && static_cast<std::size_t>(line) <= Lines(text) + 1, "the error names a line beyond the log");
  Require(error.find('\n') == std::string::npos, "the error is more than one line");
}

// An accepted log: one onset per line, each a loggable cell named once, at a
// step time; written out again as the calculator writes it, it reads the same.
void CheckAccepted(std::string_view text, const std::vector<Onset>& onsets) {
  // One onset for each line end means that no line, not even a blank one, was skipped silently.
  Require(onsets.size() == Lines(text), "an accepted log has not one onset per line");
  Require(text.empty() || text.back() == '\n', "a log cut short was accepted");
  std::vector<bool> named(kCellCount, false);
  std::string again;
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    const Onset& onset = onsets[i];
    Require(onset.line == static_cast<long>(i + 1), "the onsets are not in the log's order");
    // This must come before the lookup in named, which does not check its index.
    Require(onset.cell >= kFirstLoggedCell && onset.cell <= kLastLoggedCell, "a cell outside the logged column");
    Require(!named[onset.cell], "a cell named twice was accepted");
    named[onset.cell] = true;
    // fmod is exact, so only a whole multiple of the step leaves zero: with a step of 2.5, 7500
    // leaves 0 and 7501 leaves 1.
    Require(std::isfinite(onset.time) && onset.time >= 0.0 && std::fmod(onset.time, kTimeStep) == 0.0,
            "a time that is not a step time");
    // %f writes out every digit before the point, up to 309 for the largest double, so an accepted
    // time can be far longer than usual; 512 characters still hold it beside a position.
    char line[512];
    std::snprintf(line, sizeof line, "%f %f\n", PositionOf(onset.cell), onset.time);
    again += line;
  }
  const Result<std::vector<Onset>> parsed = ParseOnsets(again);
  Require(parsed.Ok(), "the log written out again is rejected");
  const std::vector<Onset>& reread = parsed.Value();
  Require(reread.size() == onsets.size(), "the log written out again has other lines");
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    // Compared exactly: the six decimals of %f must be enough to bring back the same cell and the
    // same time.
    Require(reread[i].cell == onsets[i].cell && reread[i].time == onsets[i].time,
            "the log written out again reads as other onsets");
  }
}

// Every onset in the initial zone or in exactly one band; bands of adjacent
// cells, apart from each other, beyond the gel surface, in order outwards.
void CheckPattern(const std::vector<Onset>& onsets, const BandPattern& pattern) {
  // Accepted times are never negative, so -1 marks a clean cell, one without an onset.
  std::vector<double> earliest(kCellCount, -1.0);
  for (const Onset& onset : onsets) earliest[onset.cell] = onset.time;
  int cells = 0;
  // With no zone, the first band is compared with -2 + 1 = -1, which any cell exceeds.
  int previousLast = -2;
  if (pattern.zone) {
    const Band& zone = *pattern.zone;
    // Unlike a band, the zone may have clean cells inside it: cells 178 to 182 with three onsets
    // are a valid zone of 3 cells.
    Require(zone.first <= kGelStart && zone.first <= zone.last && zone.cells >= 1 &&
                zone.cells <= zone.last - zone.first + 1,
            "an initial zone of the wrong shape");
    Require(earliest[zone.first] >= 0.0 && earliest[zone.last] >= 0.0, "the initial zone ends in a clean cell");
    double onset = earliest[zone.first];
    int precipitated = 0;
    for (int cell = zone.first; cell <= zone.last; ++cell) {
      if (earliest[cell] < 0.0) continue;
      ++precipitated;
      onset = std::fmin(onset, earliest[cell]);
    }
    // The onset can be compared exactly because the minimum is one of the logged times, not a
    // computed value.
    Require(precipitated == zone.cells && onset == zone.onset, "the initial zone's cells or onset are wrong");
    cells += zone.cells;
    previousLast = zone.last;
  }
  for (const Band& band : pattern.bands) {
    // At least one clean cell must separate neighbours: after a band ending at 200, the next
    // starts at 202 or later.
    Require(band.first > kGelStart && band.first > previousLast + 1 && band.last >= band.first &&
                band.cells == band.last - band.first + 1,
            "a band of the wrong shape or place");
    // The column's end is tested first, so that a band touching it is not asked for a neighbour
    // outside the logged column.
    Require(band.first == kFirstLoggedCell || earliest[band.first - 1] < 0.0, "a band is not a longest run");
    Require(band.last == kLastLoggedCell || earliest[band.last + 1] < 0.0, "a band is not a longest run");
    double onset = earliest[band.first];
    for (int cell = band.first; cell <= band.last; ++cell) {
      Require(earliest[cell] >= 0.0, "a band holds a clean cell");
      onset = std::fmin(onset, earliest[cell]);
    }
    Require(onset == band.onset, "a band's onset is not its earliest cell's");
    cells += band.cells;
    previousLast = band.last;
  }
  // The ranges are disjoint and the log names each cell once, so equal totals prove that no onset
  // was left out or held twice.
  Require(cells == static_cast<int>(onsets.size()), "the bands and the zone do not hold every onset once");
}

void CheckLaws(const BandPattern& pattern, const Laws& laws) {
  Require(laws.bands == static_cast<int>(pattern.bands.size()), "the laws count other bands");
  // The fits leave out only leading bands, and fit.first is the index of the first one used: with
  // 7 bands and first at 2, used must be 5.
  Require(laws.used <= laws.bands && laws.used == laws.bands - static_cast<int>(laws.fit.first),
          "the fits use other bands than the last ones");
  Require(laws.Tested() == (laws.used >= Laws::kMinBands), "the laws are tested on too few bands, or not on enough");
  // This holds in one direction only: enough bands may still give no time law, whereas the width
  // law below must exist exactly when there are enough wide bands.
  Require(!laws.time || laws.Tested(), "the time law is tested on too few bands");
  Require(laws.wideBands <= laws.used && laws.width.has_value() == (laws.wideBands >= Laws::kMinBands),
          "the width law is tested on the wrong bands");
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool IsLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// As printf prints a NaN or an infinity: not within a longer word.
bool HasWord(std::string_view text, std::string_view word) {
  // Digits, signs and quotes count as word boundaries, so "-nan" is found but the "inf" in
  // "information" is not. The search goes on after a match inside a word, as a real one may
  // follow.
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && IsLetter(text[at - 1]);
    const bool after = at + word.size() < text.size() && IsLetter(text[at + word.size()]);
    if (!before && !after) return true;
  }
  return false;
}

void CheckResults(const BandPattern& pattern, const Laws& laws) {
  const std::string summary = Summary(pattern, laws);
  Require(StartsWith(summary, "bands: ") && EndsWith(summary, "\n"), "the summary is cut short");
  Require(Count(summary, "\n") == (laws.Tested() ? 5u : 3u), "the summary has not one line per law");

  const std::string csv = BandsCsv(pattern, laws.fit);
  const std::size_t rows = pattern.bands.size() + (pattern.zone ? 1 : 0);
  Require(StartsWith(csv, "band,kind,first_m,last_m,centre_m,width_m,cells,onset_s,fitted,precipitate\n") &&
              EndsWith(csv, "\n"),
          "bands.csv is cut short");
  Require(Count(csv, "\n") == rows + 1, "bands.csv has not one row per band");
  // Ten fields take nine commas, the header included: a zone and two bands give four lines and 36
  // commas. No field may therefore contain a comma itself.
  Require(Count(csv, ",") == 9 * (rows + 1), "bands.csv has a row of other than ten fields");

  const std::string json = LawsJson(pattern, laws);
  Require(StartsWith(json, "{\n") && EndsWith(json, "}\n"), "the laws' file is cut short");
  // JSON has no notation for NaN or infinity, so either would make the file unreadable to a
  // parser.
  Require(!HasWord(json, "nan") && !HasWord(json, "inf"), "the laws' file has a number that is not finite");

  const std::string svg = Figure(FigureFormat::Svg, "fuzzed log", nullptr, pattern, laws);
  Require(StartsWith(svg, "<?xml ") && EndsWith(svg, "</svg>\n"), "the SVG figure is not a whole document");
  Require(!HasWord(svg, "nan") && !HasWord(svg, "inf"), "the SVG figure has a number that is not finite");
  const std::string small = SmallBandDiagram(FigureFormat::SvgElement, pattern, laws);
  // The element may nest others, so its opening and closing tags are counted against each other.
  Require(StartsWith(small, "<svg width=") && EndsWith(small, "</svg>\n") &&
              Count(small, "<svg ") == Count(small, "</svg>"),
          "the small band diagram is not a whole element");
  Require(!HasWord(small, "nan") && !HasWord(small, "inf"), "the small band diagram has a number that is not finite");
  // The initial zone gets no dot, so only the bands are counted.
  Require(Count(small, "<circle ") == pattern.bands.size(), "the small band diagram has not a dot per band");
  const std::string png = Figure(FigureFormat::Png, "fuzzed log", nullptr, pattern, laws);
  // A PNG ends with its IEND chunk, whose type is followed by a four-byte checksum; the explicit
  // length of 8 covers both.
  Require(StartsWith(png, "\x89PNG\r\n\x1a\n") && EndsWith(png, std::string_view("IEND\xae\x42\x60\x82", 8)),
          "the PNG figure is not a whole file");
}

}  // namespace

// Turning the input down and accepting it are both valid outcomes and return 0; only a broken rule
// stops the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<std::vector<Onset>> parsed = ParseOnsets(text);
  if (!parsed.Ok()) {
    CheckRejected(text, parsed.Error());
    return 0;
  }
  const std::vector<Onset>& onsets = parsed.Value();
  // Runs before the grouping is checked, since CheckPattern indexes by cell and counts on each
  // cell being in range and named once.
  CheckAccepted(text, onsets);
  const BandPattern pattern = GroupBands(onsets);
  CheckPattern(onsets, pattern);
  const Laws laws = FindLaws(pattern);
  CheckLaws(pattern, laws);
  CheckResults(pattern, laws);
  return 0;
}
