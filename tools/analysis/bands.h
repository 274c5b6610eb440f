#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/analysis/onsets.h"

namespace quorvel::analysis {

// Cells that precipitated next to each other: the first and the last cell, how
// many of them precipitated, and when the first of them did.
struct Band {
  int first = 0;
  int last = 0;
  int cells = 0;
  double onset = 0.0;  // s

  double FirstPosition() const;  // m from the gel surface
  double LastPosition() const;
  double Centre() const;  // midway between the first and the last cell
  double Width() const;   // from the first cell's start to the last one's end
};

// The pattern of one log.
//
// A band is a longest run of neighbouring cells that have precipitated, in
// whatever order their lines stand in the log. Precipitate that begins at or
// before the gel surface (the first gel cell, or any reservoir cell) is not a
// Liesegang band but the initial zone, where the two electrolytes first meet:
// every such run is merged into it. The bands beyond it are numbered 1, 2, ...
// from the surface outwards; only they enter the laws.
struct BandPattern {
  std::optional<Band> zone;
  std::vector<Band> bands;  // band n is bands[n - 1]
};

BandPattern GroupBands(const std::vector<Onset>& onsets);

// Which bands enter the fits of the laws: bands[first] and all beyond it.
//
// By default the front of the pattern is left out where it alternates at the
// scale of the grid: single cells with one empty cell between them (and
// between the first of them and the initial zone). A period of two cells is
// the shortest the grid can hold, so such bands sit where the grid puts them,
// not where the chemistry would; their spacing (0.2 mm each) and ratios say
// nothing about the laws. `from`, a position in metres, overrides this: the
// bands whose centre lies at or beyond it enter the fits.
struct FitBands {
  std::size_t first = 0;
  std::size_t alternating = 0;  // bands at the front that alternate at the scale of the grid
  std::optional<double> from;   // m, as chosen by the user

  std::size_t Count(const BandPattern& pattern) const { return pattern.bands.size() - first; }
  bool Fitted(std::size_t index) const { return index >= first; }
};

FitBands ChooseFitBands(const BandPattern& pattern, std::optional<double> from = std::nullopt);

// One row per band, the initial zone first as band 0, and whether it entered
// the fits:
// band,kind,first_m,last_m,centre_m,width_m,cells,onset_s,fitted
std::string BandsCsv(const BandPattern& pattern, const FitBands& fit);

}  // namespace quorvel::analysis
