#pragma once

#include <string>

#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"

namespace quorvel::analysis {

// A few lines for the terminal: the bands, which of them entered the fits,
// then each law that applies to the pattern with its figures, their
// standard errors and their uncertainties all told, and why a law is not
// tested when it is not.
std::string Summary(const BandPattern& pattern, const Laws& laws);

// Which bands entered the fits and why, in words: "bands 8 to 37 (30, from
// 3.100 mm); bands 1 to 7 left out, ...".
std::string BandsUsed(const BandPattern& pattern, const Laws& laws);

}  // namespace quorvel::analysis
