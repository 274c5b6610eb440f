/*
 * Turns a finished run into a record, writes that record as JSON text and reads such text back.
 * MakeRecord renders the laws to JSON text and takes the summary figures from that text through
 * ReadFigures; ParseRecord uses the same function, so a fresh record and a reloaded one get their
 * figures by one path. The reading helpers report a missing key or a wrong type by throwing, and
 * ParseRecord turns those exceptions into a failed Result, while MakeRecord lets them through. The
 * writers and ParseRecord must agree on the key names and on which keys may be null.
 */
#include "tools/run/record.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "model/grid.h"
#include "model/step.h"
#include "tools/analysis/laws_json.h"
#include "tools/run/model_file.h"
#include "tools/run/model_keys.h"
#include "tools/text/number_text.h"

namespace quorvel::run {
namespace {

// Keys in the order they are set, so that the file reads as a record.
using json = nlohmann::ordered_json;

// A record nests four deep; text nested far deeper is refused before it is
// parsed (JsonNestingDepth).
constexpr std::size_t kMaxRecordDepth = 32;

// An empty text is written as null, which ReadText turns back into an empty text, so the two must
// change together.
json Text(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Empty when absent or null: a record of an earlier version has no such key.
std::string ReadText(const json& j, const char* key) {
  const auto found = j.find(key);
  if (found == j.end() || found->is_null()) return "";
  return found->get<std::string>();
}

// Null means that the figure does not apply; a value that is neither null nor a number throws,
// which ParseRecord reports as a failure.
std::optional<double> ReadOptional(const json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<double>();
}

// A whole number from `least` to `most`, or nothing: a record edited by hand
// may hold any number where a count belongs.
std::optional<unsigned long long> Count(const json& value, unsigned long long least, unsigned long long most) {
  // The sign is tested before the conversion, because -1 read as unsigned would become
  // 18446744073709551615 and could pass for a huge count. A number written with a fraction, such
  // as 3.0, is not an integer to the JSON library and is refused too.
  if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<long long>() < 0)) return std::nullopt;
  const auto count = value.get<unsigned long long>();
  if (count < least || count > most) return std::nullopt;
  return count;
}

// The grid has to be the one the run stepped on, since the position is worked out from the cell
// index. ReadValidity does not read the position back: the cell alone identifies the place.
json InvalidJson(const Violation& v, const ColumnGrid& grid) {
  json j = json::object();
  j["time_s"] = v.time;
  j["cell"] = v.cell;
  j["position_m"] = grid.PositionOf(v.cell);
  // Made a string of one character, since a bare char would be stored as a number.
  j["quantity"] = std::string(1, v.quantity);
  // JSON has no NaN or infinity: those are written as text.
  j["value"] = std::isfinite(v.value) ? json(v.value)
                                      : json(std::isnan(v.value) ? "nan"
                                             : v.value > 0       ? "inf"
                                                                 : "-inf");
  return j;
}

// "valid" and "invalid" are absent from the records of earlier versions;
// `cells` is the column of the grid the run stepped on.
Result<> ReadValidity(const json& j, RunRecord& r, int cells) {
  // Without "valid" the record's validity stays unset, which is different from false, and
  // "invalid" is not looked at.
  const auto valid = j.find("valid");
  if (valid == j.end() || valid->is_null()) return {};
  r.valid = valid->get<bool>();
  const json& invalid = j.at("invalid");
  // The two keys carry the same fact, so valid must be true exactly when "invalid" is null. True
  // beside an object fails here, and so does false beside null.
  if (*r.valid != invalid.is_null()) return Fail("\"valid\" and \"invalid\" disagree");
  if (invalid.is_null()) return {};
  Violation v;
  v.time = invalid.at("time_s").get<double>();
  // Cell indices start at 0, so on a column of 400 cells the last one accepted is 399.
  const std::optional<unsigned long long> cell =
      Count(invalid.at("cell"), 0, static_cast<unsigned long long>(cells) - 1);
  const std::string quantity = invalid.at("quantity").get<std::string>();
  // a, b, c, p, or B for a step's precipitation amount
  if (!cell || quantity.size() != 1 || std::string("abcpB").find(quantity[0]) == std::string::npos) {
    return Fail("\"invalid\" names no cell and quantity of the column");
  }
  v.cell = static_cast<int>(*cell);
  v.quantity = quantity[0];
  const json& value = invalid.at("value");
  // Mirrors InvalidJson, which writes a value that is not finite as text and others as a number.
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

// The start parameters that a record writes beside its model.
bool SameStart(const RunParameters& x, const RunParameters& y) {
  return x.threshold == y.threshold && x.inConc == y.inConc && x.outConc == y.outConc && x.dc == y.dc &&
         x.timelimit == y.timelimit;
}

// A figure that the records of earlier versions do not have.
std::optional<double> ReadNewer(const json& j, const char* key) {
  // An absent key gives nothing here, whereas ReadOptional(j.at(key)) throws for it. A key that
  // every record must have should therefore not be read through this function.
  const auto found = j.find(key);
  return found == j.end() ? std::nullopt : ReadOptional(*found);
}

// The summary's figures from the laws' document of a run on `cells` cells;
// throws when a key is missing.
LawFigures ReadFigures(const json& laws, int cells) {
  // Keys read with at() must be present even when their value is null, so renaming a key in the
  // laws' document makes this throw rather than quietly leave a figure empty.
  LawFigures f;
  const json& used = laws.at("bands_used");
  const std::optional<unsigned long long> count = Count(used.at("count"), 0, static_cast<unsigned long long>(cells));
  // Thrown rather than returned, so that it leaves by the same way as the JSON library's own
  // exceptions; ParseRecord catches both kinds.
  if (!count) throw std::invalid_argument("bands_used: " + used.at("count").dump() + " is not a count");
  f.bandsUsed = static_cast<int>(*count);
  f.fitFrom = ReadOptional(used.at("from_m"));
  f.chosenFitFrom = ReadOptional(used.at("fit_from_m"));
  const json& spacing = laws.at("spacing");
  f.pattern = spacing.at("pattern").get<std::string>();
  f.onePlusP = ReadOptional(spacing.at("one_plus_p"));
  f.onePlusPSe = ReadOptional(spacing.at("one_plus_p_se"));
  f.onePlusPUncertainty = ReadNewer(spacing, "one_plus_p_uncertainty");
  f.spacing = ReadOptional(spacing.at("spacing_m"));
  f.spacingSe = ReadOptional(spacing.at("spacing_se_m"));
  f.spacingUncertainty = ReadNewer(spacing, "spacing_uncertainty_m");
  f.spacingR2 = ReadOptional(spacing.at("r2"));
  const json& ratios = spacing.at("last_ratios");
  // Here the whole object is null when there are no ratios, and at() on null would throw, so it is
  // tested before its keys are read. The transition below is treated alike.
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
  f.timeConstantUncertainty = ReadNewer(time, "A_uncertainty");
  f.timeOffset = ReadOptional(time.at("x0_m"));
  f.timeOffsetSe = ReadOptional(time.at("x0_se_m"));
  f.timeOffsetUncertainty = ReadNewer(time, "x0_uncertainty_m");
  f.timeR2 = ReadOptional(time.at("r2"));
  f.timeExponent = ReadOptional(time.at("exponent"));
  f.timeExponentSe = ReadOptional(time.at("exponent_se"));
  f.timeExponentUncertainty = ReadNewer(time, "exponent_uncertainty");
  f.widthExponent = ReadOptional(laws.at("width_law").at("exponent"));
  return f;
}

}  // namespace

// The date and the kernel are taken at the moment of the call, so it belongs at the start of the
// run, not where the record is written.
Provenance ProvenanceNow(const std::string& program, const std::string& version) {
  return {program, version, ChosenStepKernel().name, UtcDate(std::chrono::system_clock::now())};
}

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
  // For example 1.23456 s becomes 1234.56, rounds to 1235 and is kept as 1.235.
  record.wall = std::round(wall * 1e3) / 1e3;  // to the millisecond, as measured
  // Returning before the laws are set leaves their text empty, which RecordJson writes as null.
  // ParseRecord insists on null laws for a run marked invalid.
  if (invalid) return record;
  record.laws = analysis::LawsJson(pattern, laws);
  record.figures = ReadFigures(json::parse(record.laws), GridOf(parameters).cells);
  return record;
}

namespace {

// Who made a record and when, at its head.
json HeadOf(const Provenance& provenance) {
  json j = json::object();
  j["program"] = provenance.program;
  j["version"] = Text(provenance.version);
  j["step_kernel"] = Text(provenance.kernel);
  j["date"] = Text(provenance.date);
  return j;
}

// The start parameters are written beside the model as well as inside it, and ParseRecord refuses
// a record whose two copies differ. The model's text is parsed first so that it nests as an object
// instead of a quoted string.
void AddParameters(json& j, const RunParameters& parameters) {
  j["threshold"] = VariantName(parameters.threshold);
  j["inconc"] = parameters.inConc;
  j["outconc"] = parameters.outConc;
  j["dc"] = parameters.dc;
  j["timelimit"] = parameters.timelimit;
  j["model"] = json::parse(ModelJson(parameters));
}

}  // namespace

// Optional values are written as null rather than left out, because ParseRecord reads several of
// these keys, "invalid" and "laws" among them, with at(), which throws for an absent key.
std::string RecordJson(const RunRecord& r) {
  json j = HeadOf(r.provenance);
  j["run"] = r.run;
  AddParameters(j, r.parameters);
  j["simulated_s"] = r.simulated;
  j["log_lines"] = r.logLines;
  j["valid"] = r.valid ? json(*r.valid) : json(nullptr);
  j["invalid"] = r.invalid ? InvalidJson(*r.invalid, GridOf(r.parameters)) : json(nullptr);
  j["bands"] = r.bands;
  j["initial_zone_cells"] = r.zoneCells;
  j["laws"] = r.laws.empty() ? json(nullptr) : json::parse(r.laws);
  j["wall_s"] = r.wall;
  j["snapshot_every_s"] = r.snapshotEvery ? json(*r.snapshotEvery) : json(nullptr);
  return j.dump(2) + "\n";
}

// There is no default case, so a compiler can warn when a new enumerator is not handled. Complete
// leaves the switch and shares the final return, which also gives a value outside the enumerators
// a name.
const char* RunEndName(RunEnd end) {
  switch (end) {
    case RunEnd::Interrupted:
      return "interrupted";
    case RunEnd::LeftValidRange:
      return "left_valid_range";
    case RunEnd::LogFailed:
      return "log_failed";
    case RunEnd::Complete:
      break;
  }
  return "complete";
}

std::string SnapshotRecordJson(const SnapshotRecord& r) {
  json j = HeadOf(r.provenance);
  AddParameters(j, r.parameters);
  j["snapshot_every_s"] = r.every;
  // The grid the run stepped on, refinement applied, which the arrays are of.
  const ColumnGrid grid = GridOf(r.parameters);
  j["time_step_s"] = grid.timeStep;
  j["cell_width_m"] = grid.cellWidth;
  j["cell_count"] = grid.cells;
  j["gel_start_cell"] = grid.gelStart;
  j["rows"] = r.rows;
  j["simulated_s"] = r.simulated;
  j["ended"] = RunEndName(r.end);
  j["invalid"] = r.invalid ? InvalidJson(*r.invalid, grid) : json(nullptr);
  return j.dump(2) + "\n";
}

Result<RunRecord> ParseRecord(const std::string& text) {
  if (JsonNestingDepth(text, kMaxRecordDepth) > kMaxRecordDepth) {
    return Fail("arrays or objects nested more than " + std::to_string(kMaxRecordDepth) + " deep");
  }
  if (Result<> checked = CheckJsonText(text); !checked) return checked.Failed();
  try {
    const json j = json::parse(text);
    RunRecord r;
    r.provenance.program = j.at("program").get<std::string>();
    r.provenance.version = ReadText(j, "version");
    r.provenance.kernel = ReadText(j, "step_kernel");
    r.provenance.date = ReadText(j, "date");
    std::string fault;
    // Checks a count and stores it in a field of whatever integer type the record has, so one
    // lambda serves run, log_lines, bands and initial_zone_cells. The cast loses nothing, as
    // `most` is either kMaxRuns or a cell count that came from an int. On failure the field is
    // untouched and `fault` holds the message: run 0 gives "run: 0 is not a count from 1 to
    // 100000".
    const auto count = [&j, &fault](const char* key, unsigned long long least, unsigned long long most, auto& field) {
      const std::optional<unsigned long long> value = Count(j.at(key), least, most);
      if (!value) {
        fault = std::string(key) + ": " + j.at(key).dump() + " is not a count from " + std::to_string(least) + " to " +
                std::to_string(most);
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
    // The whole model; a record of an earlier version has none, its run the built-in constants.
    if (const auto model = j.find("model"); model != j.end()) {
      const Result<RunParameters> read = ParseModel(model->dump(), BuiltInRun());
      if (!read) return Fail("model: " + read.Error());
      // Compared before the model replaces the parameters read above; afterwards there would be
      // nothing left to compare, and an edit to only one of the copies would go unnoticed.
      if (!SameStart(read.Value(), r.parameters)) {
        return Fail("\"model\" and the run's threshold, inconc, outconc, dc and timelimit disagree");
      }
      r.parameters = read.Value();
    }
    r.simulated = j.at("simulated_s").get<double>();
    // A cell logs one line at most, and a band holds one at least.
    const int gridCells = GridOf(r.parameters).cells;
    const auto cells = static_cast<unsigned long long>(gridCells);
    // The chain stops at the first count out of range, so `fault` names that key.
    if (!count("log_lines", 0, cells, r.logLines) || !count("bands", 0, cells, r.bands) ||
        !count("initial_zone_cells", 0, cells, r.zoneCells)) {
      return Fail(fault);
    }
    if (Result<> read = ReadValidity(j, r, gridCells); !read) return read.Failed();
    const json& laws = j.at("laws");
    // An unset validity does not equal false, so a record that does not say whether it is valid
    // must have laws, just like a valid one. Only valid == false goes with null laws.
    if (laws.is_null() != (r.valid == false)) return Fail("only a run outside the valid range has no laws");
    if (!laws.is_null()) {
      r.figures = ReadFigures(laws, gridCells);
      r.laws = laws.dump();
    }
    r.wall = j.at("wall_s").get<double>();
    // Absent from the records of earlier versions, which had no snapshots.
    if (const auto every = j.find("snapshot_every_s"); every != j.end()) r.snapshotEvery = ReadOptional(*every);
    return r;
  } catch (const json::exception& e) {
    return Fail(e.what());
  } catch (const std::invalid_argument& e) {
    return Fail(e.what());
  }
}

std::string UtcDate(std::chrono::system_clock::time_point when) {
  // Rounds down rather than toward zero, so that a moment before 1970 falls in the second that
  // contains it.
  const long long seconds = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
  // The remainder of a negative number is negative in C++, hence the second step: -1 s gives -1,
  // then 86399, which is 23:59:59 of the day before.
  const long long time = (seconds % 86400 + 86400) % 86400;
  // The civil date of a day count from 1970-01-01, in eras of 400 years from 0000-03-01.
  const long long days = (seconds - time) / 86400 + 719468;
  // An era has 146097 days. Division truncates toward zero, so a negative day count is shifted
  // first to round down: day -1 gives -146097 / 146097 = -1, not 0.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  // Takes out the leap days so that 365 divides evenly into years. The last day of an era, 146096,
  // gives 146096 - 100 + 4 - 1 = 145999, thus year 399 and not 400.
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  // Years start on 1 March here, which puts a leap day at the very end, where it shifts no other
  // month.
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // From March on, month lengths repeat every five months with 153 days in all. Day 31 gives (155
  // + 2) / 153 = 1, April, and the next line makes it the 1st: 31 - 31 + 1.
  const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const long long month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  // January and February close a year that began in March, so they belong to the next civil year.
  // For 1970-01-01 the day count 719468 gives era 4, year 369 and day 306, hence month 1 and 369 +
  // 1600 + 1 = 1970.
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", year, month, day, time / 3600,
                time / 60 % 60, time % 60);
  return text;
}

bool SameParameters(const RunParameters& x, const RunParameters& y) {
  if (x.threshold != y.threshold || x.reservoir != y.reservoir) return false;
  // Values are compared exactly, so runs whose numbers differ only in the last bit are different
  // runs. A key added to NumberKeys is compared here without further change.
  for (const ModelKey& key : NumberKeys()) {
    if (key.get(x) != key.get(y)) return false;
  }
  return true;
}

}  // namespace quorvel::run
