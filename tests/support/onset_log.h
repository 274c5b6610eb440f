#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "model/grid.h"

namespace quorvel::test {

// The calculator's clock after `steps` steps of `step` s: their count times the step.
inline double ClockAfter(long long steps, double step) { return static_cast<double>(steps) * step; }

// One first precipitate: the cell and the step whose end it is.
struct LoggedCell {
  int cell;
  long long steps;
};

// A band-onset log as the calculator writes it on `grid`: "%f %f" on the
// built-in spacing, "%.9f %.9f" on any other, one line per cell in the order given.
inline std::string OnsetLogOf(const ColumnGrid& grid, const std::vector<LoggedCell>& cells) {
  std::string log;
  char line[128];
  for (const LoggedCell& c : cells) {
    const double position = grid.cellWidth * (c.cell - grid.gelStart);
    const double time = ClockAfter(c.steps, grid.timeStep);
    if (HasBuiltInSpacing(grid)) {
      std::snprintf(line, sizeof line, "%f %f\n", position, time);
    } else {
      std::snprintf(line, sizeof line, "%.9f %.9f\n", position, time);
    }
    log += line;
  }
  return log;
}

}  // namespace quorvel::test
