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
  double position = 0.0;        // m
  double time = 0.0;            // s
  std::optional<double> width;  // m
  long line = 0;                // where it stands in the file, from 1
};

// More bands than any experiment shows (a tube has tens; a run's column at
// most 900): the search for a transition in the spacing takes a time that
// grows with the square of their number.
inline constexpr std::size_t kMaxMeasuredBands = 1000;

// Reads a CSV file of measured bands: a header naming the columns, in any
// order, position_m and time_s and optionally width_m, then one row per band
// in any order, each value positive and finite (a width may be left empty).
// Lines that begin with # are comments and a UTF-8 byte order mark is
// skipped; line ends may be LF or CR LF, and the last line may lack its own.
// A malformed line, a position named twice, fewer than two bands or more
// than kMaxMeasuredBands, or an empty file make it fail with "LINE: reason".
// The bands are returned as they stand in the file.
Result<std::vector<MeasuredBand>> ParseMeasuredBands(std::string_view text);

// The same for a file of at most kMaxLogBytes, read as a log is; errors read
// "PATH:LINE: reason", or name the file and the system's reason.
Result<std::vector<MeasuredBand>> ReadMeasuredBands(const std::string& path);

// The bands ordered by position and numbered 1, 2, ... from the gel surface;
// no initial zone.
BandPattern MeasuredPattern(const std::vector<MeasuredBand>& bands);

}  // namespace quorvel::analysis
