#pragma once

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

// One row per band, the initial zone first as band 0:
// band,kind,first_m,last_m,centre_m,width_m,cells,onset_s
std::string BandsCsv(const BandPattern& pattern);

}  // namespace quorvel::analysis
