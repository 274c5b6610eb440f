#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "tools/analysis/bands.h"

namespace quorvel::analysis {

// One band of an experiment, as measured: its centre from the gel surface,
// its onset and, where it was measured, its width; on no grid.
struct MeasuredBand {
  double position = 0.0;             // m
  double time = 0.0;                 // s
  std::optional<double> width;       // m
  std::optional<double> positionSd;  // m, the uncertainty of the position, where the file gives it
  long line = 0;                     // where it stands in the file, from 1
};

// A file's bands, whether it has their onsets (time 0 for each band where
// it has not), and a warning for each line merged into another.
struct MeasuredFile {
  std::vector<MeasuredBand> bands;
  bool timed = true;
  std::vector<std::string> warnings;
};

// More bands than any experiment shows (a tube has tens; a run's column at
// most 900): the search for a transition in the spacing takes a time that
// grows with the square of their number.
inline constexpr std::size_t kMaxMeasuredBands = 1000;

// Reads a CSV file of measured bands: a header naming the columns, in any
// order, position_m and optionally time_s, width_m and position_sd_m, then
// one row per band in any order, each value positive and finite (a width and
// a position's uncertainty may be left empty). Lines that begin with # are
// comments and a UTF-8 byte order mark is skipped; line ends may be LF or
// CR LF, and the last line may lack its own. Two bands at one position are
// merged into the first line's, with a warning "LINE: position X m was
// measured already on line L: the two are taken as one band". A malformed
// line, fewer than two bands or more than kMaxMeasuredBands, or an empty file
// make it fail with "LINE: reason". The bands are returned as they stand in
// the file.
Result<MeasuredFile> ParseMeasuredFile(std::string_view text);
Result<std::vector<MeasuredBand>> ParseMeasuredBands(std::string_view text);

// The same for a file of at most kMaxLogBytes, read as a log is; errors and
// warnings read "PATH:LINE: reason", or name the file and the system's reason.
Result<MeasuredFile> ReadMeasuredFile(const std::string& path);
Result<std::vector<MeasuredBand>> ReadMeasuredBands(const std::string& path);

// The bands ordered by position and numbered 1, 2, ... from the gel surface;
// no initial zone.
BandPattern MeasuredPattern(const std::vector<MeasuredBand>& bands);

}  // namespace quorvel::analysis
