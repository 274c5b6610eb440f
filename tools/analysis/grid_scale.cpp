/*
 * Walks the bands in order, gathers neighbouring single-cell bands into runs, and returns the
 * first run whose centres span more than kGridScaleSpan. A second function words that run in
 * millimetres for the user.
 */
#include "tools/analysis/grid_scale.h"

#include <cstdio>

namespace quorvel::analysis {

std::optional<GridScale> FindGridScale(const BandPattern& pattern, const FitBands& fit) {
  if (pattern.measured) return std::nullopt;
  const std::vector<Band>& bands = pattern.bands;
  // The front the rule leaves out is looked at only where nothing is left beyond it.
  const std::size_t from = fit.first < bands.size() ? fit.first : 0;
  const auto single = [](const Band& band) { return band.Extent() <= FitBands::kLockedWidth; };
  // The gap runs between midpoints in cells: a band over cells 10 to 10 and one over 14 to 15 lie
  // 14.5 - 10 = 4.5 apart.
  const auto close = [](const Band& inner, const Band& outer) {
    return 0.5 * (outer.first + outer.last) - 0.5 * (inner.first + inner.last) <= FitBands::kLockedGap;
  };
  std::size_t start = from;
  while (start < bands.size()) {
    std::size_t end = start;
    // A wider band stays a run of its own with span 0, so it is never reported and the scan moves
    // past it.
    if (single(bands[start])) {
      while (end + 1 < bands.size() && single(bands[end + 1]) && close(bands[end], bands[end + 1])) ++end;
    }
    // Within a tolerance that rounding of the cells' positions cannot cross.
    if (bands[end].Centre() - bands[start].Centre() > kGridScaleSpan * (1.0 + 1e-9)) {
      // Indices from 0 become band numbers from 1: start 3 and end 19 give bands 4 to 20.
      return GridScale{static_cast<int>(start + 1), static_cast<int>(end + 1), bands[start].Centre(),
                       bands[end].Centre()};
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string GridScaleText(const GridScale& scale) {
  char text[300];
  std::snprintf(text, sizeof text,
                "bands %d to %d (%.3f to %.3f mm) are single cells at most %.0f cells apart: spacing at the scale "
                "of the grid, not a law of the bands; refine the grid (--refine 2 or more)",
                scale.first, scale.last, scale.from * 1e3, scale.to * 1e3, FitBands::kLockedGap);
  return text;
}

}  // namespace quorvel::analysis
