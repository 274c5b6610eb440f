#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/grid.h"
#include "tools/analysis/onsets.h"

namespace quorvel::analysis {

// Cells that precipitated next to each other: the first and the last cell, how
// many of them precipitated, and when the first of them did, on the grid of
// the run.
struct Band {
  // Not an aggregate, so that the cells and the onset alone make a band of the grid.
  Band(int firstCell = 0, int lastCell = 0, int cellCount = 0, double onsetTime = 0.0,  // NOLINT: {first, last, ...}
       const ColumnGrid& onGrid = kBuiltInGrid)
      : first(firstCell), last(lastCell), cells(cellCount), onset(onsetTime), grid(onGrid) {}

  int first;
  int last;
  int cells;  // that precipitated; on a grid finer than the built-in one fewer than the extent where the band has gaps
  double onset;  // s
  ColumnGrid grid;
  // A band measured in an experiment lies on no grid: its centre and, when
  // measured, its width, in metres; first, last and cells are 0 then.
  std::optional<double> measuredCentre;
  std::optional<double> measuredWidth;
  // The precipitate the band holds in the final state, the sum of p h over
  // its cells (m times concentration): unlike its width in whole cells, the
  // same on every grid that resolves the chemistry. None from a log alone.
  std::optional<double> precipitate;
  // Where that precipitate lies, Σ x p / Σ p over the band's cells (m):
  // what an experimenter measures as the band's position, and unlike its
  // middle cell it moves continuously with the constants. None from a log
  // alone or for a band whose precipitate has dissolved.
  std::optional<double> centroid;

  int Extent() const { return last - first + 1; }  // cells of the grid, from the first to the last
  double FirstPosition() const;                    // m from the gel surface
  double LastPosition() const;
  double Centre() const;  // midway between the first and the last cell
  // From the first cell's start to the last one's end, Extent() cells; 0 for a width not measured.
  double Width() const;
};

// Two precipitated cells with an empty stretch narrower than this between
// them belong to one band: half a cell of the built-in grid, so that there,
// and at R = 2, a band is a run of neighbouring cells (one empty cell parts
// two bands), while at R = 4 one empty cell and at R = 8 up to three lie
// within a band. The classic run at R = 8 leaves one such cell in a band
// (at 26.4 mm), and its first band beyond the initial zone lies 0.075 mm
// from it: a gap of 0.1 mm would merge that band into the zone.
inline constexpr double kBandGap = 5e-5;  // m

// The pattern of one log.
//
// A band is a longest run of cells that have precipitated, each closer to
// the next than kBandGap (neighbours on the built-in grid), in whatever order
// their lines stand in the log. Precipitate that begins at or before the gel
// surface (the first gel cell, or any reservoir cell) is not a Liesegang band
// but the initial zone, where the two electrolytes first meet: every such run
// is merged into it. The bands beyond it are numbered 1, 2, ... from the
// surface outwards; only they enter the laws.
struct BandPattern {
  std::optional<Band> zone;
  std::vector<Band> bands;         // band n is bands[n - 1]
  bool measured = false;           // an experiment's bands: no zone, no grid
  ColumnGrid grid = kBuiltInGrid;  // of the run, for a pattern of a log
};

BandPattern GroupBands(const std::vector<Onset>& onsets, const ColumnGrid& grid = kBuiltInGrid);

// Each band's and the zone's precipitate and its centroid from the final p of every cell of
// the pattern's grid (a state of another size leaves them without).
void AddPrecipitate(BandPattern& pattern, const std::vector<double>& finalP);

// Which bands enter the fits of the laws: bands[first] and all beyond it.
//
// By default the front of the pattern is left out where its spacing is at the
// scale of the grid: the leading bands, each at most kLockedWidth cells wide,
// whose centre lies at most kLockedGap cells from the centre of the band
// before it (band 1 is left out when it alternates with the zone, see below,
// or when band 2 is left out). A pattern of period L cells is diffused
// by the scheme's three-point Laplacian at (2 - 2 cos(2π/L)) / (2π/L)² of the
// true rate: 41 % at two cells, 68 % at three, 81 % at four, 88 % at five,
// 91 % at six, 97 % at ten. Up to five cells the grid is off by more than a
// tenth, and the bands sit where it puts them, in whole-cell steps (the
// classic model's single cells two cells apart, then gaps of 3, 3, 3, 4, 4,
// 5 cells), not where the chemistry would. The alternation, single cells
// with one empty cell between them (and between the first of them and the
// zone), the grid's shortest period, is the front of that front and counted
// apart. The error is that of the period in cells of the grid the run
// stepped on, so every count of cells here is of the run's grid (on a grid R
// times finer the front the built-in grid locks is resolved, and what is
// locked lies R times closer); widths are extents, first to last cell.
// `from`, a position in metres, overrides the rule: the bands whose centre
// lies at or beyond it enter the fits.
struct FitBands {
  static constexpr double kLockedGap = 5.0;  // cells, 0.5 mm on the built-in grid
  static constexpr int kLockedWidth = 2;     // cells: a band of three or more is resolved

  std::size_t first = 0;
  std::size_t alternating = 0;  // leading single cells two cells apart
  std::size_t gridLocked = 0;   // leading bands at the scale of the grid, the alternating ones among them
  std::optional<double> from;   // m, as chosen by the user

  std::size_t Count(const BandPattern& pattern) const { return pattern.bands.size() - first; }
  bool Fitted(std::size_t index) const { return index >= first; }
};

FitBands ChooseFitBands(const BandPattern& pattern, std::optional<double> from = std::nullopt);

// One row per band, the initial zone first as band 0, and whether it entered
// the fits:
// band,kind,first_m,last_m,centre_m,width_m,cells,onset_s,fitted,precipitate
// positions as the log of the grid prints them, %.6f on the built-in
// spacing (and the onset %.1f), %.9f on any other (the onset too); the
// precipitate in the shortest form that reads back as the same double,
// empty where the final state was not at hand;
// or, for measured bands, as they were measured (the width empty where none was):
// band,centre_m,width_m,onset_s,fitted
std::string BandsCsv(const BandPattern& pattern, const FitBands& fit);

}  // namespace quorvel::analysis
