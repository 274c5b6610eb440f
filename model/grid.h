#pragma once

namespace quorvel {

// The column and its clock: cells 0 .. 179 are the reservoir, cells
// 180 .. 1799 the gel, and every step advances the time by the same amount.
inline constexpr int kCellCount = 1800;
inline constexpr int kGelStart = 180;         // the first gel cell, at the gel surface
inline constexpr double kCellWidth = 0.0001;  // m
inline constexpr double kTimeStep = 2.5;      // s

// Distance from the gel surface, m, computed as the calculator's log does,
// so that a cell's position prints as the same text as in the log.
inline double PositionOf(double cell) { return kCellWidth * (cell - static_cast<double>(kGelStart)); }

}  // namespace quorvel
