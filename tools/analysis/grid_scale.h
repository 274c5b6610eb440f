#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tools/analysis/bands.h"

namespace quorvel::analysis {

// A stretch of bands that the grid, not the chemistry, has placed: single
// cells (at most FitBands::kLockedWidth wide) each at most FitBands::kLockedGap
// cells from the one before, over more than kGridScaleSpan. Where nucleation
// sweeps across millimetres within minutes the grid nucleates cell after
// cell a few cells apart, and a finer step or grid logs half as many bands
// there (a time-threshold run of db 3e-10: bands 4 to 20 over 7 to 13 mm).
// Such bands obey no spacing law, and calling them irregular would blame
// the chemistry: they ask for a finer grid.
inline constexpr double kGridScaleSpan = 2e-3;  // m

struct GridScale {
  int first = 0;  // band numbers, from 1
  int last = 0;
  double from = 0.0;  // m, the centres of the first and the last
  double to = 0.0;
};

// The first such stretch among the bands the fits use, or, where the rule
// leaves every band out as locked to the grid, among those; none for
// measured bands.
std::optional<GridScale> FindGridScale(const BandPattern& pattern, const FitBands& fit);

// "bands 4 to 20 (7.000 to 13.000 mm) are single cells at most 5 cells apart:
// spacing at the scale of the grid, not a law of the bands; refine the grid
// (--refine 2 or more)"
std::string GridScaleText(const GridScale& scale);

}  // namespace quorvel::analysis
