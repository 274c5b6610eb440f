#pragma once

#include <string>

#include "model/concdata.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"

namespace quorvel::analysis {

// A self-contained SVG picture: the final profiles as the dialog plots them
// (a blue, b red, c green, p grey bars, θ purple, the gel surface black, on
// the dialog's vertical scale), when there is a snapshot, and the band
// diagram, each band's position against the square root of its onset time,
// with the time law's line x = A sqrt(t) once it has been tested.
std::string FigureSvg(const std::string& title, const ConcData* snapshot, const BandPattern& pattern, const Laws& laws);

}  // namespace quorvel::analysis
