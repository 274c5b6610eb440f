#pragma once

#include <cstddef>
#include <cstdio>

#include "model/grid.h"

namespace quorvel {

// The band-onset log's decimals: "%f" on the built-in spacing, as the
// dialog programs write it; on any other a position or a time may need more
// than six, and nine keep every cell and step apart.
inline constexpr int LogDecimals(const ColumnGrid& grid) { return HasBuiltInSpacing(grid) ? 6 : 9; }

// One line of the log, "POSITION TIME\n", each with `decimals` decimals, into
// `line`; snprintf's length.
inline int FormatLogLine(char* line, std::size_t size, double position, double time, int decimals) {
  return std::snprintf(line, size, "%.*f %.*f\n", decimals, position, decimals, time);
}

}  // namespace quorvel
