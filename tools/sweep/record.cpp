/*
 * Builds a run's record, writes it as JSON, reads it back and lays it out as a row of the summary.
 * ReadFigures draws the summary's figures from the laws' JSON both in MakeRecord and in
 * ParseRecord, so a fresh record and one read from a file get them the same way. It throws on a
 * missing key or a wrong type: ParseRecord turns that into a failed Result, while MakeRecord lets
 * it through to its caller. SummaryHeader and SummaryRow have to keep their columns in the same
 * order.
 */
#include "tools/sweep/record.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <type_traits>

#include "model/grid.h"
#include "tools/sweep/grid.h"
#include "tools/analysis/laws_json.h"

namespace quorvel::sweep {
namespace {

// Keys in the order they are set, so that the file reads as a record.
using json = nlohmann::ordered_json;


// A null is a figure the laws could not give and becomes empty; a value of another type than
// number throws. A missing key has already thrown in the caller's at().
std::optional<double> ReadOptional(const json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<double>();
}

// A whole number from `least` to `most`, or nothing: a record edited by hand
// may hold any number where a count belongs.
std::optional<unsigned long long> Count(const json& value, unsigned long long least, unsigned long long most) {
  // The sign is tested before the conversion, since -1 read as unsigned would become
  // 18446744073709551615. A number with a fraction part, even 3.0, is no integer to the parser and
  // is refused.
  if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<long long>() < 0)) return std::nullopt;
  const auto count = value.get<unsigned long long>();
  if (count < least || count > most) return std::nullopt;
  return count;
}

// A field of the summary, quoted where its text would break the row.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // A quote inside a quoted field is doubled, so a"b is written as "a""b".
  for (const char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

// Six significant digits for reading, 0.0512345678 as 0.0512346; an empty figure gives an empty
// field, so the row keeps its columns. The record itself holds the unrounded value.
std::string Figure(const std::optional<double>& value) {
  if (!value) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", *value);
  return text;
}

// The summary's figures from the laws' document; throws when a key is missing.
LawFigures ReadFigures(const json& laws) {
  LawFigures f;
  const json& used = laws.at("bands_used");
  const std::optional<unsigned long long> count = Count(used.at("count"), 0, kCellCount);
  // Not a JSON exception, which is why ParseRecord has a second catch.
  if (!count) throw std::invalid_argument("bands_used: " + used.at("count").dump() + " is not a count");
  f.bandsUsed = static_cast<int>(*count);
  f.fitFrom = ReadOptional(used.at("from_m"));
  f.chosenFitFrom = ReadOptional(used.at("fit_from_m"));
  const json& spacing = laws.at("spacing");
  f.pattern = spacing.at("pattern").get<std::string>();
  f.onePlusP = ReadOptional(spacing.at("one_plus_p"));
  f.onePlusPSe = ReadOptional(spacing.at("one_plus_p_se"));
  f.spacing = ReadOptional(spacing.at("spacing_m"));
  f.spacingSe = ReadOptional(spacing.at("spacing_se_m"));
  f.spacingR2 = ReadOptional(spacing.at("r2"));
  const json& ratios = spacing.at("last_ratios");
  // A null here means no ratios at all, and the mean and its deviation stay empty; looking up a
  // key in a null would throw.
  if (!ratios.is_null()) {
    f.lastRatioMean = ReadOptional(ratios.at("mean"));
    f.lastRatioSd = ReadOptional(ratios.at("sd"));
  }
  const json& transition = spacing.at("transition");
  if (!transition.is_null()) f.transitionBand = ReadOptional(transition.at("band"));
  const json& time = laws.at("time_law");
  f.timeLaw = time.at("verdict").get<std::string>();
  f.timeConstant = ReadOptional(time.at("A"));
  f.timeConstantSe = ReadOptional(time.at("A_se"));
  f.timeOffset = ReadOptional(time.at("x0_m"));
  f.timeOffsetSe = ReadOptional(time.at("x0_se_m"));
  f.timeR2 = ReadOptional(time.at("r2"));
  f.timeExponent = ReadOptional(time.at("exponent"));
  f.timeExponentSe = ReadOptional(time.at("exponent_se"));
  f.widthExponent = ReadOptional(laws.at("width_law").at("exponent"));
  return f;
}

}  // namespace

RunRecord MakeRecord(const std::string& program, std::size_t run, const RunParameters& parameters, double simulated,
                     long logLines, const analysis::BandPattern& pattern, const analysis::Laws& laws, double wall) {
  RunRecord record;
  record.program = program;
  record.run = run;
  record.parameters = parameters;
  record.simulated = simulated;
  record.logLines = logLines;
  record.bands = laws.bands;
  // A pattern without a zone is recorded as 0 cells.
  record.zoneCells = pattern.zone ? pattern.zone->cells : 0;
  record.laws = analysis::LawsJson(pattern, laws);
  // Read back from the text just stored, so the figures cannot differ from the laws kept beside
  // them.
  record.figures = ReadFigures(json::parse(record.laws));
  // 1.23456 s is kept as 1.235, the same three decimals that SummaryRow prints.
  record.wall = std::round(wall * 1e3) / 1e3;  // to the millisecond, as measured
  return record;
}

std::string RecordJson(const RunRecord& r) {
  // The keys appear in the file in the order of the assignments below; ParseRecord looks them up
  // by name and does not depend on it.
  json j = json::object();
  j["program"] = r.program;
  j["run"] = r.run;
  j["threshold"] = VariantName(r.parameters.threshold);
  j["inconc"] = r.parameters.inConc;
  j["outconc"] = r.parameters.outConc;
  j["dc"] = r.parameters.dc;
  j["timelimit"] = r.parameters.timelimit;
  j["simulated_s"] = r.simulated;
  j["log_lines"] = r.logLines;
  j["bands"] = r.bands;
  j["initial_zone_cells"] = r.zoneCells;
  // Parsed again so that the laws stand in the record as a nested object, not as one long quoted
  // string.
  j["laws"] = json::parse(r.laws);
  j["wall_s"] = r.wall;
  return j.dump(2) + "\n";
}

Result<RunRecord> ParseRecord(const std::string& text) {
  try {
    const json j = json::parse(text);
    RunRecord r;
    r.program = j.at("program").get<std::string>();
    std::string fault;
    // Reads one whole number into a field of whatever integer type it has. On a number out of
    // range it leaves the field alone and puts the message in `fault`; a missing key throws
    // instead and ends in the catch below.
    const auto count = [&j, &fault](const char* key, unsigned long long least, unsigned long long most, auto& field) {
      const std::optional<unsigned long long> value = Count(j.at(key), least, most);
      if (!value) {
        fault = std::string(key) + ": " + j.at(key).dump() + " is not a count from " + std::to_string(least) +
                " to " + std::to_string(most);
        return false;
      }
      field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
      return true;
    };
    if (!count("run", 1, kMaxRuns, r.run)) return Fail(fault);
    const Result<Variant> threshold = ParseVariant(j.at("threshold").get<std::string>());
    if (!threshold) return Fail("unknown threshold " + j.at("threshold").dump());
    r.parameters.threshold = threshold.Value();
    r.parameters.inConc = j.at("inconc").get<double>();
    r.parameters.outConc = j.at("outconc").get<double>();
    r.parameters.dc = j.at("dc").get<double>();
    r.parameters.timelimit = j.at("timelimit").get<double>();
    r.simulated = j.at("simulated_s").get<double>();
    // The || stops at the first count that fails, so `fault` names that one.
    if (!count("log_lines", 0, kCellCount, r.logLines) || !count("bands", 0, kCellCount, r.bands) ||
        !count("initial_zone_cells", 0, kCellCount, r.zoneCells)) {
      return Fail(fault);
    }
    const json& laws = j.at("laws");
    r.figures = ReadFigures(laws);
    // The text comes out without indentation, unlike the file's; RecordJson parses it again, so a
    // record written anew has the usual layout.
    r.laws = laws.dump();
    r.wall = j.at("wall_s").get<double>();
    return r;
  } catch (const json::exception& e) {
    return Fail(e.what());
  } catch (const std::invalid_argument& e) {
    return Fail(e.what());
  }
}

// The numbers are compared exactly, with no tolerance: 0.34 and 0.3400001 are different runs. What
// came out of the run, such as its bands or wall time, plays no part.
bool SameParameters(const RunParameters& x, const RunParameters& y) {
  return x.threshold == y.threshold && x.inConc == y.inConc && x.outConc == y.outConc && x.dc == y.dc &&
         x.timelimit == y.timelimit;
}

// A column added here needs its field at the same place in SummaryRow, which writes by position.
std::string SummaryHeader() {
  return "run,folder,threshold,inconc,outconc,dc,timelimit,bands,initial_zone_cells,bands_used,fit_from_m,pattern,"
         "one_plus_p,one_plus_p_se,spacing_m,spacing_se_m,spacing_r2,last_ratio_mean,last_ratio_sd,transition_band,"
         "time_law,time_law_constant,time_law_constant_se,time_law_offset_m,time_law_offset_se_m,time_law_r2,"
         "time_exponent,time_exponent_se,width_exponent,wall_s\n";
}

std::string SummaryRow(const RunRecord& r, const std::string& folder) {
  char wall[32];
  std::snprintf(wall, sizeof wall, "%.3f", r.wall);
  const RunParameters& p = r.parameters;
  const LawFigures& f = r.figures;
  // Parameters are written in their exact text, so that a run can be matched or repeated from its
  // row, while the measured figures are rounded by Figure.
  std::string row = std::to_string(r.run) + "," + CsvField(folder) + "," + VariantName(p.threshold) + "," +
                    ExactText(p.inConc) + "," + ExactText(p.outConc) + "," + ExactText(p.dc) + "," +
                    ExactText(p.timelimit) + "," + std::to_string(r.bands) + "," + std::to_string(r.zoneCells) + "," +
                    std::to_string(f.bandsUsed) + "," + Figure(f.fitFrom) + "," + CsvField(f.pattern);
  // Pointers avoid copying the optionals; their order is that of the header from one_plus_p to
  // transition_band.
  for (const std::optional<double>* figure : {&f.onePlusP, &f.onePlusPSe, &f.spacing, &f.spacingSe, &f.spacingR2,
                                              &f.lastRatioMean, &f.lastRatioSd, &f.transitionBand}) {
    row += "," + Figure(*figure);
  }
  row += "," + CsvField(f.timeLaw);
  // Likewise from time_law_constant to width_exponent, after the verdict, which is text and goes
  // through CsvField.
  for (const std::optional<double>* figure : {&f.timeConstant, &f.timeConstantSe, &f.timeOffset, &f.timeOffsetSe,
                                              &f.timeR2, &f.timeExponent, &f.timeExponentSe, &f.widthExponent}) {
    row += "," + Figure(*figure);
  }
  return row + "," + wall + "\n";
}

}  // namespace quorvel::sweep
