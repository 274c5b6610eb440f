#pragma once

#include <string>

#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"

namespace quorvel::analysis {

// A few lines for the terminal: the bands, then each law that applies to the
// pattern with its figures, and why a law is not tested when it is not.
std::string Summary(const BandPattern& pattern, const Laws& laws);

// The pattern in one word, as the sweep's summary has it: "equal",
// "geometric", "irregular", or "too few bands".
const char* PatternName(const Laws& laws);

}  // namespace quorvel::analysis
