#pragma once

namespace quorvel {

// The column and its clock: cells 0 .. gelStart - 1 are the reservoir, the
// rest up to cells - 1 the gel, and every step advances the time by the same
// amount. The first and the last cell mirror their neighbours.
struct ColumnGrid {
  int cells;
  int gelStart;      // the first gel cell, at the gel surface
  double cellWidth;  // m
  double timeStep;   // s

  // Distance from the gel surface, m, computed as the calculator's log does,
  // so that a cell's position prints as the same text as in the log.
  double PositionOf(double cell) const { return cellWidth * (cell - static_cast<double>(gelStart)); }
};

// The built-in column: 1800 cells of 0.1 mm, 180 of them the reservoir, and
// a step of 2.5 s; the dialog programs' only one.
inline constexpr int kCellCount = 1800;
inline constexpr int kGelStart = 180;
inline constexpr double kCellWidth = 0.0001;  // m
inline constexpr double kTimeStep = 2.5;      // s
inline constexpr ColumnGrid kBuiltInGrid{kCellCount, kGelStart, kCellWidth, kTimeStep};

// Whether the cells and the step are the built-in ones, whose log prints
// "%f": on any other a position or a time may need more than six decimals.
inline constexpr bool HasBuiltInSpacing(const ColumnGrid& grid) {
  return grid.cellWidth == kCellWidth && grid.timeStep == kTimeStep;
}

inline double PositionOf(double cell) { return kBuiltInGrid.PositionOf(cell); }

}  // namespace quorvel
