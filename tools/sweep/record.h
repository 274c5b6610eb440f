#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tools/analysis/bands.h"
#include "model/validity.h"
#include "tools/analysis/laws.h"
#include "tools/sweep/rules.h"

namespace quorvel::sweep {

// What a run folder's metadata file holds: the run's parameters, the program
// that made it, and its result. Figures that do not apply to the pattern are
// absent (null in the file, empty in the summary).
struct RunRecord {
  std::string program;
  std::size_t run = 0;
  RunParameters parameters;
  double simulated = 0.0;  // s
  long logLines = 0;
  // Whether the run stayed within the model's valid range; unknown for a
  // record of an earlier version, which did not check.
  std::optional<bool> valid;
  std::optional<Violation> invalid;  // where it left that range, which ended it
  int bands = 0;
  int zoneCells = 0;
  std::string pattern;  // PatternName
  std::optional<double> onePlusP;
  std::optional<double> spacing;  // m
  std::optional<double> spacingSpread;
  std::string timeLaw;                 // "holds", "does not hold" or "not tested"
  std::optional<double> timeConstant;  // m/√s
  std::optional<double> timeSpread;
  std::optional<double> timeExponent;
  std::optional<double> widthExponent;
  double wall = 0.0;  // s
};

// An invalid run keeps its counts but gets no laws: its bands are no result
// of the model.
RunRecord MakeRecord(const std::string& program, std::size_t run, const RunParameters& parameters, double simulated,
                     long logLines, const analysis::BandPattern& pattern, const analysis::Laws& laws,
                     const std::optional<Violation>& invalid, double wall);

std::string RecordJson(const RunRecord& record);

// A record is a few hundred bytes: a file far longer is none.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;

// Fails with the reason when the text is not such a record, also when a
// count is beyond what a run can have (a record edited by hand, say).
Result<RunRecord> ParseRecord(const std::string& text);

bool SameParameters(const RunParameters& x, const RunParameters& y);

// The sweep's summary CSV: a header, then one row per run.
std::string SummaryHeader();
std::string SummaryRow(const RunRecord& record, const std::string& folder);

}  // namespace quorvel::sweep
