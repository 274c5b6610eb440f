/*
 * Turns run records into the rows of the sweep's summary table. SummaryFields gives a run's values
 * as plain text in the order of SummaryColumns, and SummaryRow and SummaryHeader join them into
 * CSV lines, where the quoting is done. ConstantsText fills the one column that lists how the
 * run's model differs from the built-in one.
 */
#include "tools/sweep/summary.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/run/model_keys.h"
#include "tools/text/number_text.h"

namespace quorvel::sweep {
namespace {

std::string Figure(const std::optional<double>& value) { return value ? ShortestText(*value) : ""; }

// A field of the summary, quoted where its text would break the row.
std::string CsvField(const std::string& text) {
  // Quoting wraps the field and doubles its quotes: a"b becomes "a""b", while a field without
  // commas, quotes or line breaks passes unchanged.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

// A row of the summary, its fields quoted where need be.
std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i == 0 ? "" : ",") + CsvField(fields[i]);
  return line + "\n";
}

}  // namespace

// The names pair with SummaryFields by position alone, so a column added, removed or moved here
// needs the same change there.
std::vector<std::string> SummaryColumns() {
  return {"run",
          "folder",
          "threshold",
          "inconc",
          "outconc",
          "dc",
          "timelimit",
          "valid",
          "invalid_at_s",
          "bands",
          "initial_zone_cells",
          "bands_used",
          "fit_from_m",
          "pattern",
          "one_plus_p",
          "one_plus_p_se",
          "one_plus_p_uncertainty",
          "spacing_m",
          "spacing_se_m",
          "spacing_uncertainty_m",
          "spacing_r2",
          "last_ratio_mean",
          "last_ratio_sd",
          "transition_band",
          "time_law",
          "time_law_constant",
          "time_law_constant_se",
          "time_law_constant_uncertainty",
          "time_law_offset_m",
          "time_law_offset_se_m",
          "time_law_offset_uncertainty_m",
          "time_law_r2",
          "time_exponent",
          "time_exponent_se",
          "time_exponent_uncertainty",
          "width_exponent",
          "refine",
          "constants",
          "grid",
          "wall_s"};
}

std::string ConstantsText(const RunParameters& run) {
  // The comparison is with the built-in run of the same threshold variant, so choosing a variant
  // does not by itself list constants as changed.
  const RunParameters builtIn = BuiltInRun(run.threshold);
  std::vector<const ModelKey*> changed;
  for (const ModelKey& key : NumberKeys()) {
    // These have columns of their own in the summary.
    if (IsStartParameter(key.name) || std::string_view(key.name) == "refine") continue;
    if (key.get(run) != key.get(builtIn)) changed.push_back(&key);
  }
  std::string text = KeysText(run, changed);
  // The reservoir is no number key, so the loop above cannot find it. It follows the changed keys
  // after a semicolon, or stands alone as "reservoir=constant" when there are none.
  if (run.reservoir == Reservoir::Constant) text += std::string(text.empty() ? "" : ";") + "reservoir=constant";
  return text;
}

namespace {

// A pattern that the grid placed asks for a finer grid, in the table too.
std::string PatternText(const std::string& pattern) {
  return pattern == "grid-scale" ? pattern + " (refine the grid: --refine 2 or more)" : pattern;
}

}  // namespace

std::vector<std::string> SummaryFields(const run::RunRecord& r, const std::string& folder) {
  const RunParameters& p = r.parameters;
  const run::LawFigures& f = r.figures;
  // The validity has three states: true, false, and empty where the record does not say. The band
  // count is written even when it is 0, whereas bands_used is empty without laws, so that "no fit"
  // does not read as a fit over zero bands.
  std::vector<std::string> fields = {
      std::to_string(r.run), folder, VariantName(p.threshold), ShortestText(p.inConc), ShortestText(p.outConc),
      ShortestText(p.dc), ShortestText(p.timelimit), r.valid ? (*r.valid ? "true" : "false") : "",
      r.invalid ? Figure(r.invalid->time) : "", std::to_string(r.bands), std::to_string(r.zoneCells),
      // A run outside the valid range has no laws: its law columns stay empty.
      r.laws.empty() ? "" : std::to_string(f.bandsUsed), Figure(f.fitFrom), PatternText(f.pattern)};
  // These ten follow the columns from one_plus_p to transition_band; an absent figure still adds
  // an empty field, or every later value would slip one column to the left.
  for (const std::optional<double>* figure :
       {&f.onePlusP, &f.onePlusPSe, &f.onePlusPUncertainty, &f.spacing, &f.spacingSe, &f.spacingUncertainty,
        &f.spacingR2, &f.lastRatioMean, &f.lastRatioSd, &f.transitionBand}) {
    fields.push_back(Figure(*figure));
  }
  // The law's name is text, not an optional number, and so splits the figures into two loops; the
  // second fills time_law_constant to width_exponent.
  fields.push_back(f.timeLaw);
  for (const std::optional<double>* figure :
       {&f.timeConstant, &f.timeConstantSe, &f.timeConstantUncertainty, &f.timeOffset, &f.timeOffsetSe,
        &f.timeOffsetUncertainty, &f.timeR2, &f.timeExponent, &f.timeExponentSe, &f.timeExponentUncertainty,
        &f.widthExponent}) {
    fields.push_back(Figure(*figure));
  }
  fields.push_back(std::to_string(p.refine));
  fields.push_back(ConstantsText(p));
  fields.push_back(r.grid);
  fields.push_back(ShortestText(r.wall));
  return fields;
}

std::string SummaryHeader() { return CsvLine(SummaryColumns()); }

// The fields are quoted only here, so a folder name with a comma still fills one column; the line
// ends in a newline, and rows can be appended straight after the header.
std::string SummaryRow(const run::RunRecord& record, const std::string& folder) {
  return CsvLine(SummaryFields(record, folder));
}

}  // namespace quorvel::sweep
