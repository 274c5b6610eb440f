#pragma once

#include <string>

#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"

namespace quorvel::analysis {

// Every figure of the laws as a JSON document, the figures that do not apply
// null: which bands were used, the spacing (both fits, the last ratios, a
// transition's parts), the time law and the width law, each with its verdict.
std::string LawsJson(const BandPattern& pattern, const Laws& laws);

}  // namespace quorvel::analysis
