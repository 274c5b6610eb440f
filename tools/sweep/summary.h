#pragma once

#include <string>
#include <vector>

#include "model/run.h"
#include "tools/run/record.h"

namespace quorvel::sweep {

// The sweep's summary: its columns, and a run's fields in them, every number
// in the shortest form that reads back as the same double, a figure that does
// not apply empty.
// The constants of the run's model that are not the built-in ones, all but
// its start parameters and refinement, as "key=value;key=value" in the order
// of the model file, exact; empty for the built-in constants.
std::string ConstantsText(const RunParameters& run);

std::vector<std::string> SummaryColumns();
std::vector<std::string> SummaryFields(const run::RunRecord& record, const std::string& folder);

// The same as CSV: a header, then one row per run.
std::string SummaryHeader();
std::string SummaryRow(const run::RunRecord& record, const std::string& folder);

}  // namespace quorvel::sweep
