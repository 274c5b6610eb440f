#pragma once

#include "tools/analysis/bands.h"

namespace quorvel::test {

// Five single-cell bands at 2, 4, 8, 16 and 32 mm, spaced geometrically with
// 1 + p = 2, each at the onset x = 4e-5 sqrt(t), beyond an initial zone of 13
// cells that begins in the reservoir.
inline analysis::BandPattern GeometricBands() {
  analysis::BandPattern pattern;
  pattern.zone = analysis::Band{178, 190, 13, 60.0};
  for (const int offset : {20, 40, 80, 160, 320}) {
    const double x = 1e-4 * offset;
    pattern.bands.push_back({180 + offset, 180 + offset, 1, (x / 4e-5) * (x / 4e-5)});
  }
  return pattern;
}

}  // namespace quorvel::test
