#include "tools/sweep/record.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "model/grid.h"
#include "tools/sweep/grid.h"
#include "tools/analysis/report.h"

namespace quorvel::sweep {
namespace {

// Keys in the order they are set, so that the file reads as a record.
using json = nlohmann::ordered_json;

json Optional(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

json Text(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Empty when absent or null: a record of an earlier version has no such key.
std::string ReadText(const json& j, const char* key) {
  const auto found = j.find(key);
  if (found == j.end() || found->is_null()) return "";
  return found->get<std::string>();
}

std::optional<double> ReadOptional(const json& j, const char* key) {
  const json& value = j.at(key);
  if (value.is_null()) return std::nullopt;
  return value.get<double>();
}

// A whole number from `least` to `most`, or nothing: a record edited by hand
// may hold any number where a count belongs.
std::optional<unsigned long long> Count(const json& value, unsigned long long least, unsigned long long most) {
  if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<long long>() < 0)) return std::nullopt;
  const auto count = value.get<unsigned long long>();
  if (count < least || count > most) return std::nullopt;
  return count;
}

// A field of the summary, quoted where its text would break the row.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

json InvalidJson(const Violation& v) {
  json j = json::object();
  j["time_s"] = v.time;
  j["cell"] = v.cell;
  j["position_m"] = kCellWidth * (v.cell - static_cast<double>(kGelStart));
  j["quantity"] = std::string(1, v.quantity);
  // JSON has no NaN or infinity: those are written as text.
  j["value"] = std::isfinite(v.value) ? json(v.value) : json(std::isnan(v.value) ? "nan" : v.value > 0 ? "inf" : "-inf");
  return j;
}

// "valid" and "invalid" are absent from the records of earlier versions.
Result<> ReadValidity(const json& j, RunRecord& r) {
  const auto valid = j.find("valid");
  if (valid == j.end() || valid->is_null()) return {};
  r.valid = valid->get<bool>();
  const json& invalid = j.at("invalid");
  if (*r.valid != invalid.is_null()) return Fail("\"valid\" and \"invalid\" disagree");
  if (invalid.is_null()) return {};
  Violation v;
  v.time = invalid.at("time_s").get<double>();
  const std::optional<unsigned long long> cell = Count(invalid.at("cell"), 0, kCellCount - 1);
  const std::string quantity = invalid.at("quantity").get<std::string>();
  if (!cell || quantity.size() != 1 || std::string("abcp").find(quantity[0]) == std::string::npos) {
    return Fail("\"invalid\" names no cell and quantity of the column");
  }
  v.cell = static_cast<int>(*cell);
  v.quantity = quantity[0];
  const json& value = invalid.at("value");
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    const double infinity = std::numeric_limits<double>::infinity();
    v.value = text == "inf" ? infinity : text == "-inf" ? -infinity : std::numeric_limits<double>::quiet_NaN();
  } else {
    v.value = value.get<double>();
  }
  r.invalid = v;
  return {};
}

std::string Figure(const std::optional<double>& value) { return value ? ExactText(*value) : ""; }

}  // namespace

RunRecord MakeRecord(const Provenance& provenance, std::size_t run, const RunParameters& parameters, double simulated,
                     long logLines, const analysis::BandPattern& pattern, const analysis::Laws& laws,
                     const std::optional<Violation>& invalid, double wall) {
  RunRecord record;
  record.provenance = provenance;
  record.run = run;
  record.parameters = parameters;
  record.simulated = simulated;
  record.logLines = logLines;
  record.valid = !invalid;
  record.invalid = invalid;
  record.bands = laws.bands;
  record.zoneCells = pattern.zone ? pattern.zone->cells : 0;
  record.wall = std::round(wall * 1e3) / 1e3;  // to the millisecond, as measured
  if (invalid) return record;
  record.pattern = analysis::PatternName(laws);
  if (laws.spacing && laws.spacing->pattern == analysis::Spacing::Geometric) record.onePlusP = laws.spacing->onePlusP;
  if (laws.spacing && laws.spacing->pattern == analysis::Spacing::Equal) {
    record.spacing = laws.spacing->meanSpacing;
    record.spacingSpread = laws.spacing->spacingSpread;
  }
  record.timeLaw = analysis::TimeLawVerdict(laws);
  if (laws.time) {
    record.timeConstant = laws.time->constant;
    record.timeSpread = laws.time->spread;
    record.timeExponent = laws.time->exponent;
  }
  if (laws.width) record.widthExponent = laws.width->exponent;
  return record;
}

std::string RecordJson(const RunRecord& r) {
  json j = json::object();
  j["program"] = r.provenance.program;
  j["version"] = Text(r.provenance.version);
  j["step_kernel"] = Text(r.provenance.kernel);
  j["date"] = Text(r.provenance.date);
  j["run"] = r.run;
  j["threshold"] = VariantName(r.parameters.threshold);
  j["inconc"] = r.parameters.inConc;
  j["outconc"] = r.parameters.outConc;
  j["dc"] = r.parameters.dc;
  j["timelimit"] = r.parameters.timelimit;
  j["simulated_s"] = r.simulated;
  j["log_lines"] = r.logLines;
  j["valid"] = r.valid ? json(*r.valid) : json(nullptr);
  j["invalid"] = r.invalid ? InvalidJson(*r.invalid) : json(nullptr);
  j["bands"] = r.bands;
  j["initial_zone_cells"] = r.zoneCells;
  j["pattern"] = Text(r.pattern);
  j["one_plus_p"] = Optional(r.onePlusP);
  j["spacing_m"] = Optional(r.spacing);
  j["spacing_spread"] = Optional(r.spacingSpread);
  j["time_law"] = Text(r.timeLaw);
  j["time_law_constant"] = Optional(r.timeConstant);
  j["time_law_spread"] = Optional(r.timeSpread);
  j["time_exponent"] = Optional(r.timeExponent);
  j["width_exponent"] = Optional(r.widthExponent);
  j["wall_s"] = r.wall;
  return j.dump(2) + "\n";
}

Result<RunRecord> ParseRecord(const std::string& text) {
  try {
    const json j = json::parse(text);
    RunRecord r;
    r.provenance.program = j.at("program").get<std::string>();
    r.provenance.version = ReadText(j, "version");
    r.provenance.kernel = ReadText(j, "step_kernel");
    r.provenance.date = ReadText(j, "date");
    std::string fault;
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
    if (!count("log_lines", 0, kCellCount, r.logLines) || !count("bands", 0, kCellCount, r.bands) ||
        !count("initial_zone_cells", 0, kCellCount, r.zoneCells)) {
      return Fail(fault);
    }
    if (Result<> read = ReadValidity(j, r); !read) return read.Failed();
    r.pattern = ReadText(j, "pattern");
    r.onePlusP = ReadOptional(j, "one_plus_p");
    r.spacing = ReadOptional(j, "spacing_m");
    r.spacingSpread = ReadOptional(j, "spacing_spread");
    r.timeLaw = ReadText(j, "time_law");
    r.timeConstant = ReadOptional(j, "time_law_constant");
    r.timeSpread = ReadOptional(j, "time_law_spread");
    r.timeExponent = ReadOptional(j, "time_exponent");
    r.widthExponent = ReadOptional(j, "width_exponent");
    r.wall = j.at("wall_s").get<double>();
    return r;
  } catch (const json::exception& e) {
    return Fail(e.what());
  }
}

std::string UtcDate(std::chrono::system_clock::time_point when) {
  const long long seconds = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
  const long long time = (seconds % 86400 + 86400) % 86400;
  // The civil date of a day count from 1970-01-01, in eras of 400 years from 0000-03-01.
  const long long days = (seconds - time) / 86400 + 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const long long month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", year, month, day, time / 3600,
                time / 60 % 60, time % 60);
  return text;
}

bool SameParameters(const RunParameters& x, const RunParameters& y) {
  return x.threshold == y.threshold && x.inConc == y.inConc && x.outConc == y.outConc && x.dc == y.dc &&
         x.timelimit == y.timelimit;
}

std::string SummaryHeader() {
  return "run,folder,threshold,inconc,outconc,dc,timelimit,valid,invalid_at_s,bands,initial_zone_cells,pattern,one_plus_p,spacing_m,"
         "spacing_spread,time_law,time_law_constant,time_law_spread,time_exponent,width_exponent,wall_s\n";
}

std::string SummaryRow(const RunRecord& r, const std::string& folder) {
  const RunParameters& p = r.parameters;
  return std::to_string(r.run) + "," + CsvField(folder) + "," + VariantName(p.threshold) + "," + ExactText(p.inConc) +
         "," + ExactText(p.outConc) + "," + ExactText(p.dc) + "," + ExactText(p.timelimit) + "," +
         (r.valid ? (*r.valid ? "true" : "false") : "") + "," + (r.invalid ? Figure(r.invalid->time) : "") + "," +
         std::to_string(r.bands) + "," + std::to_string(r.zoneCells) + "," + CsvField(r.pattern) + "," +
         Figure(r.onePlusP) + "," + Figure(r.spacing) + "," + Figure(r.spacingSpread) + "," + CsvField(r.timeLaw) +
         "," + Figure(r.timeConstant) + "," + Figure(r.timeSpread) +
         "," + Figure(r.timeExponent) + "," + Figure(r.widthExponent) + "," + ExactText(r.wall) + "\n";
}

}  // namespace quorvel::sweep
