/*
 * Turns the texts of sweep options into axes of exact doubles, numbers every combination of them
 * as a run, and writes a grid back as options, as a JSON record and as folder names. ParseNumbers
 * reads ranges and lists alike, with a NumberCheck that stands for either an option's rule or a
 * model key's range. Each axis keeps a text in exact numbers, and the options and the record are
 * built from these texts, so that reading them again gives the same values. The constants and set
 * axes have to be in a grid before DcRule and TimeRule are asked, since both look at them.
 * CheckRuns comes last, because it judges whole combinations rather than single values.
 */
#include "tools/sweep/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "tools/run/model_file.h"
#include "tools/run/model_keys.h"
#include "tools/run/record.h"
#include "tools/text/decimal_text.h"
#include "tools/text/number_text.h"

namespace quorvel::sweep {
namespace {

// Keeps empty parts: "1,,2" gives three and an empty text gives one, so a stray separator reaches
// the value's reader instead of vanishing.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // For the last part `end` is npos, and substr cuts the oversized length down to the rest of
    // the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The separator is written only once `joined` holds something, so empty parts at the front would
// leave no trace; the parts passed here are the texts of numbers and thresholds.
std::string Join(const std::vector<std::string>& parts, char separator) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

bool ToCount(const std::string& text, std::size_t& count) {
  // Digits only, so signs, blanks and decimal points are refused, and at most six of them, so
  // stoul can neither throw nor overflow. Leading zeros count towards the six: "000005" is 5,
  // "0000005" is refused.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  count = std::stoul(text);
  return count >= 1 && count <= kMaxAxisValues;
}

// Quotes the whole text only where the part is not all of it: a bad "x" given alone keeps the
// plain error, in "1,x" it gains "(in '1,x')".
std::string Within(const std::string& error, const std::string& text, const std::string& part) {
  return part == text ? error : error + " (in '" + text + "')";
}

// The value that a double holds, as the decimal it was read from (its
// shortest form), in the extra digits of a long double.
long double Decimal(double value) { return std::strtold(ShortestText(value).c_str(), nullptr); }

// The double nearest to `exact`, a value computed with a relative error of at
// most `tolerance`. One within that of a decimal of at most 15 significant
// digits is that decimal: 0.024:0.048:5 holds 0.036 itself, not the
// 0.036000000000000004 that the rounding of the steps would give.
double Nearest(long double exact, long double tolerance) {
  const double nearest = static_cast<double>(exact);
  const std::string text = GeneralText(nearest, 15);
  // Compared in long double, since `nearest` has already lost the digits that decide. For 1:2:4
  // the second value is 4/3, about 2.5e-15 (relative) from 1.33333333333333 and so outside the
  // tolerance: it stays the double nearest to 4/3.
  if (std::fabs(std::strtold(text.c_str(), nullptr) - exact) <= tolerance * std::fabs(exact)) {
    return std::strtod(text.c_str(), nullptr);
  }
  return nearest;
}

// How an axis reads its values and checks those a range computes: by the
// rule of an option, or by the range of a model key.
struct NumberCheck {
  // Reads one value from its text and applies the rule to it as well.
  std::function<Result<double>(const std::string&)> read;
  // Applies the rule to a value that was computed and has no text of its own.
  std::function<Result<>(double)> check;
};

NumberCheck ByRule(const ValueRule& rule) {
  // Both functions hold the rule by reference, so the NumberCheck must not outlive it; ParseAxis
  // uses it up before it returns.
  return {[&rule](const std::string& text) { return ReadNumber(rule, text); },
          [&rule](double value) { return CheckValue(rule, value); }};
}

NumberCheck ByKey(const ModelKey& key) {
  const auto check = [&key](double value) -> Result<> {
    // The key's range is tested by setting the value on a throwaway run, so no bounds are repeated
    // here.
    RunParameters scratch;
    return SetNumber(scratch, key.name, value);
  };
  // `check` is captured by copy because the local one is gone once this returns; `key` is held by
  // reference and has to outlive the result.
  return {[&key, check](const std::string& text) -> Result<double> {
            const std::optional<double> read = ReadDecimal(text);
            if (!read) return Fail(std::string(key.name) + ": expected " + key.accepted + ", got '" + text + "'");
            if (Result<> fits = check(*read); !fits) return fits.Failed();
            return *read;
          },
          check};
}

// COUNT values from START to STOP, both included, evenly spaced (on a log
// scale). Each is the double nearest to the exact value between the decimals
// of the ends, computed in long double: the weighted mean of two positive ends
// (no cancellation) loses a few units of its last place, a power a few more
// for each unit of the logarithm of the ends' ratio.
Result<Axis> Spaced(const NumberCheck& rule, const std::string& text, double start, double stop, std::size_t count,
                    bool logScale) {
  constexpr long double kEpsilon = std::numeric_limits<long double>::epsilon();
  // The ends go back to the decimals they were written as: the double of 0.024 is itself rounded,
  // by far more than `tolerance` allows where a long double is wider, and the error would carry
  // into every step.
  const long double first = Decimal(start);
  const long double last = Decimal(stop);
  // Used only on a log scale, for which ParseRange has refused ends of 0 or less.
  const long double ratio = last / first;
  // The absolute value matters for a range that runs downwards, whose ratio is below 1 and whose
  // logarithm is negative. A ratio of 1000 adds about 6.9 epsilon to the 8.
  const long double tolerance = 8 * kEpsilon + (logScale ? std::fabs(std::log(ratio)) * kEpsilon : 0);
  // This is 0 for a single value, but the loop below then has no pass, so nothing is divided by
  // it.
  const long double steps = static_cast<long double>(count - 1);
  Axis axis;
  axis.values.push_back(start);  // the ends exactly as given
  // Only the values between the ends are computed. For 0.024:0.048:5 there are 4 steps, and i = 2
  // gives (0.024 * 2 + 0.048 * 2) / 4 = 0.036.
  for (std::size_t i = 1; i + 1 < count; ++i) {
    const long double step = static_cast<long double>(i);
    // On a log scale each step multiplies by the same factor: 1e-12:1e-10:3 has the ratio 100, and
    // its middle value is 1e-12 * 100^(1/2) = 1e-11.
    const long double exact =
        logScale ? first * std::pow(ratio, step / steps) : (first * (steps - step) + last * step) / steps;
    axis.values.push_back(Nearest(exact, tolerance));
  }
  // A range of one value has it already as its start; a second push would run it twice.
  if (count > 1) axis.values.push_back(stop);
  // Where a long double is no wider than a double, the ratio of ends within
  // the rules can overflow on a log scale: every value of a sweep obeys the
  // rules of a single run.
  for (const double value : axis.values) {
    if (Result<> valid = rule.check(value); !valid) {
      return Fail("the range '" + text + "' has the value " + ShortestText(value) + ": " + valid.Error());
    }
  }
  // Rebuilt from the doubles rather than copied from the input, so ranges that differ only in how
  // their ends were written get the same text.
  axis.text = ShortestText(start) + ":" + ShortestText(stop) + ":" + std::to_string(count) + (logScale ? ":log" : "");
  return axis;
}

Result<Axis> ParseRange(const NumberCheck& rule, const std::string& text, const std::vector<std::string>& parts) {
  std::size_t count = 0;
  const bool logScale = parts.size() == 4 && parts[3] == "log";
  // A fourth part passes only if it is exactly "log". The count is checked before the ends, so a
  // malformed range is reported as such and not as a bad number.
  if ((parts.size() != 3 && !logScale) || !ToCount(parts[2], count)) {
    return Fail("expected a range START:STOP:COUNT or START:STOP:COUNT:log with COUNT from 1 to " +
                std::to_string(kMaxAxisValues) + ", got '" + text + "'");
  }
  const Result<double> start = rule.read(parts[0]);
  if (!start) return Fail(Within(start.Error(), text, parts[0]));
  const Result<double> stop = rule.read(parts[1]);
  if (!stop) return Fail(Within(stop.Error(), text, parts[1]));
  if (logScale && !(start.Value() > 0.0 && stop.Value() > 0.0)) {
    return Fail("a range on a log scale needs ends greater than 0, got '" + text + "'");
  }
  // One value and equal ends must go together: 0.3:0.3:4 would repeat the same run four times, and
  // 0.2:0.3:1 would drop an end. A STOP below START is accepted and gives falling values.
  if ((count == 1) != (start.Value() == stop.Value())) {
    return Fail(std::string(count == 1 ? "a range of one value must start and stop at it, got '"
                                       : "a range of more than one value must start and stop at different values, "
                                         "got '") +
                text + "'");
  }
  return Spaced(rule, text, start.Value(), stop.Value(), count, logScale);
}
Result<Axis> ParseList(const NumberCheck& rule, const std::string& text) {
  Axis axis;
  std::vector<std::string> exact;
  for (const std::string& part : Split(text, ',')) {
    const Result<double> value = rule.read(part);
    if (!value) return Fail(Within(value.Error(), text, part));
    // Compares the numbers and not their texts, so "0.3,0.30" is refused as well.
    if (std::find(axis.values.begin(), axis.values.end(), value.Value()) != axis.values.end()) {
      return Fail("the value " + part + " is listed twice in '" + text + "'");
    }
    axis.values.push_back(value.Value());
    exact.push_back(ShortestText(value.Value()));
  }
  if (axis.values.size() > kMaxAxisValues) {
    return Fail("at most " + std::to_string(kMaxAxisValues) + " values, got " + std::to_string(axis.values.size()));
  }
  axis.text = Join(exact, ',');
  return axis;
}

// Six significant digits, for folder names only. Values that differ further along look the same
// here, and the run's index keeps the names apart.
std::string Short(double value) { return GeneralText(value, 6); }

Result<Axis> ParseNumbers(const NumberCheck& rule, const std::string& text) {
  // One colon is enough to make the text a range, so 1:2:3,4 is not a list of ranges: it fails
  // because its COUNT holds a comma. A lone value goes on as a list of one.
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() > 1) return ParseRange(rule, text, parts);
  return ParseList(rule, text);
}

// The keys with options of their own, which --set does not take.
const char* OwnOption(std::string_view key) {
  if (key == "inconc") return "--inconc";
  if (key == "outconc") return "--outconc";
  if (key == "dc") return "--dc";
  if (key == "timelimit_s") return "--timelimit";
  if (key == "refine") return "--refine";
  if (key == "threshold") return "--threshold";
  return nullptr;
}

// Whether a set key changes the spacing of the grid, and with it the
// diffusion number of a coefficient.
bool SweepsSpacing(const std::vector<SetAxis>& sets) {
  // Only keys of more than one value are in `sets`; a spacing fixed by a single value is in the
  // grid's model and does not count as swept.
  return std::any_of(sets.begin(), sets.end(),
                     [](const SetAxis& set) { return set.key == "cell_width_m" || set.key == "time_step_s"; });
}

}  // namespace

Result<Axis> ParseAxis(const ValueRule& rule, const std::string& text) { return ParseNumbers(ByRule(rule), text); }

Result<SetAxis> ParseSetAxis(const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return Fail("expected KEY=GRID, a model key and its values, got '" + text + "'");
  const std::string key = text.substr(0, equals);
  // Asked before the key is looked up, so that someone who writes --set dc=... is pointed to --dc
  // instead of being told of an unknown key.
  if (const char* option = OwnOption(key)) return Fail(key + ": swept by " + option + ", not by --set");
  const ModelKey* found = FindNumberKey(key);
  if (found == nullptr) {
    // Leaves out the keys refused above, so that the listed choices are ones --set accepts.
    std::vector<std::string> keys;
    for (const ModelKey& each : NumberKeys()) {
      if (OwnOption(each.name) == nullptr) keys.emplace_back(each.name);
    }
    std::string listed;
    for (const std::string& each : keys) listed += (listed.empty() ? "" : ", ") + each;
    const std::string unknown = UnknownModelKey(key, keys);
    return Fail(unknown + (unknown.back() == '?' ? " " : "; ") + "--set takes " + listed);
  }
  Result<Axis> axis = ParseNumbers(ByKey(*found), text.substr(equals + 1));
  if (!axis) return axis.Failed();
  return SetAxis{found->name, std::move(axis.Value())};
}

// The order given is kept, not sorted, and Grid::Run takes the refinements in it: "4,1" numbers
// the runs of refinement 4 first.
Result<std::vector<int>> ParseRefinements(const std::string& text) {
  std::vector<int> read;
  for (const std::string& part : Split(text, ',')) {
    const Result<int> refinement = ParseRefinement(part);
    if (!refinement) return Fail(Within(refinement.Error(), text, part));
    const int r = refinement.Value();
    if (std::find(read.begin(), read.end(), r) != read.end()) {
      return Fail("the value " + part + " is listed twice in '" + text + "'");
    }
    read.push_back(r);
  }
  return read;
}

// Applies no rule, so the value has to be a valid one already. The text is what ParseList would
// write for a list of one.
Axis SingleValue(double value) { return {{value}, ShortestText(value)}; }

Result<std::vector<Variant>> ParseThresholds(const std::string& text) {
  std::vector<Variant> read;
  for (const std::string& part : Split(text, ',')) {
    const Result<Variant> variant = ParseVariant(part);
    // The reason given is the threshold rule's own wording of what it accepts, not the error
    // ParseVariant returned.
    if (!variant) return Fail(Within(Expected(rules::kThreshold, part), text, part));
    if (std::find(read.begin(), read.end(), variant.Value()) != read.end()) {
      return Fail("the value " + part + " is listed twice in '" + text + "'");
    }
    read.push_back(variant.Value());
  }
  return read;
}

std::size_t Grid::Size() const {
  // The factors must be the same lists that Run divides by: an axis added to one has to be added
  // to the other, or runs are lost or repeated.
  std::size_t size = thresholds.size() * inConc.values.size() * outConc.values.size() * dc.values.size();
  for (const SetAxis& set : sets) size *= set.axis.values.size();
  return size * refinements.size();
}

RunParameters Grid::Run(std::size_t k) const {
  // The index is taken apart like a number whose digits have the axes' lengths as bases, fastest
  // axis first. With 2 values of dc, 1 of outconc, 3 of inconc, 1 threshold and 2 refinements, run
  // 9 has i = 8: dc takes 8 % 2 = 0, leaving 4; inconc 4 % 3 = 1, leaving 1; the refinement is the
  // second. `k` must lie from 1 to Size().
  std::size_t i = k - 1;
  // Supplies the constants alone: the model's own threshold, concentrations, dc, time limit and
  // refinement are all overwritten below.
  RunParameters run = model;
  run.timelimit = timelimit;
  run.dc = dc.values[i % dc.values.size()];
  i /= dc.values.size();
  run.outConc = outConc.values[i % outConc.values.size()];
  i /= outConc.values.size();
  run.inConc = inConc.values[i % inConc.values.size()];
  i /= inConc.values.size();
  run.threshold = thresholds[i % thresholds.size()];
  i /= thresholds.size();
  for (const SetAxis& set : sets) {
    // The looked-up key is used unchecked, which relies on every name in `sets` being a number
    // key, as those from ParseSetAxis are.
    FindNumberKey(set.key)->set(run, set.axis.values[i % set.axis.values.size()]);
    i /= set.axis.values.size();
  }
  // No remainder is needed: for `k` up to Size(), what is left of the index is below the number of
  // refinements.
  run.refine = refinements[i];
  return run;
}

std::vector<std::string> Grid::Arguments() const {
  std::vector<std::string> names;
  for (const Variant variant : thresholds) names.push_back(VariantName(variant));
  // GridRecordJson picks the values of these five options by position, so they must stay first, in
  // this order, each followed by exactly one value.
  std::vector<std::string> arguments{"--threshold", Join(names, ','),       "--inconc", inConc.text,
                                     "--outconc",   outConc.text,           "--dc",     dc.text,
                                     "--timelimit", ShortestText(timelimit)};
  const RunParameters builtIn = BuiltInRun();
  for (const ModelKey& key : NumberKeys()) {
    const bool swept =
        std::any_of(sets.begin(), sets.end(), [&key](const SetAxis& set) { return set.key == key.name; });
    // A swept key is written below with its whole axis, and one equal to the built-in constant
    // needs no option. The comparison is exact, so even a change in the last digit is written out.
    if (OwnOption(key.name) != nullptr || swept || key.get(model) == key.get(builtIn)) continue;
    arguments.insert(arguments.end(), {"--set", std::string(key.name) + "=" + ShortestText(key.get(model))});
  }
  if (model.reservoir == Reservoir::Constant) arguments.insert(arguments.end(), {"--set", "reservoir=constant"});
  if (model.geometry != Geometry::Column) {
    arguments.insert(arguments.end(), {"--set", std::string("geometry=") + GeometryName(model.geometry)});
  }
  // Kept in the order of `sets`, since that order decides how the runs are numbered.
  for (const SetAxis& set : sets) arguments.insert(arguments.end(), {"--set", set.key + "=" + set.axis.text});
  if (refinements != std::vector<int>{1}) {
    std::vector<std::string> listed;
    for (const int r : refinements) listed.push_back(std::to_string(r));
    arguments.insert(arguments.end(), {"--refine", Join(listed, ',')});
  }
  return arguments;
}

std::vector<std::string> Grid::SweptKeys() const {
  std::vector<std::string> keys;
  for (const SetAxis& set : sets) keys.push_back(set.key);
  if (refinements.size() > 1) keys.push_back("refine");
  return keys;
}

Result<> AddSetAxis(Grid& grid, SetAxis set) {
  for (const SetAxis& each : grid.sets) {
    if (each.key == set.key) return Fail(set.key + ": set twice; give it once");
  }
  // A single value changes the constant for every run and leaves no axis behind, so neither the
  // folder names nor SweptKeys mention it.
  if (set.axis.values.size() == 1) return SetNumber(grid.model, set.key, set.axis.values[0]);
  grid.sets.push_back(std::move(set));
  return {};
}

Result<> AddSet(Grid& grid, const std::string& text) {
  const std::string reservoir = "reservoir=";
  // rfind from position 0 can match only at the very start, so this asks whether the text begins
  // with the prefix. Reservoir and geometry take words, and are handled before ParseSetAxis, which
  // reads numbers.
  if (text.rfind(reservoir, 0) == 0) {
    const std::string word = text.substr(reservoir.size());
    if (word != "finite" && word != "constant") {
      return Fail("reservoir: expected 'finite' or 'constant', got '" + word + "'");
    }
    grid.model.reservoir = word == "constant" ? Reservoir::Constant : Reservoir::Finite;
    return {};
  }
  const std::string geometry = "geometry=";
  if (text.rfind(geometry, 0) == 0) {
    const Result<Geometry> shape = ParseGeometry(text.substr(geometry.size()));
    if (!shape) return Fail("geometry: " + shape.Error());
    grid.model.geometry = shape.Value();
    return {};
  }
  Result<SetAxis> set = ParseSetAxis(text);
  if (!set) return set.Failed();
  return AddSetAxis(grid, std::move(set.Value()));
}

// The answer depends on the grid's constants and set axes, so --set has to be applied before --dc
// is read by this rule.
ValueRule DcRule(const Grid& grid) {
  if (!SweepsSpacing(grid.sets)) return StartRule(StartParameter::Dc, grid.model);
  // Each run's own grid sets its limit, which CheckRuns applies.
  return {"--dc", "a diffusion coefficient in m²/s, greater than 0", HUGE_VAL};
}

ValueRule TimeRule(const Grid& grid, StartParameter time) {
  const bool swept =
      std::any_of(grid.sets.begin(), grid.sets.end(), [](const SetAxis& set) { return set.key == "time_step_s"; });
  const ValueRule rule = StartRule(time, grid.model);
  // A swept step has no single value that the time could be a multiple of. A step fixed by one
  // value is in the model, and the rule from StartRule stands.
  return swept ? OnTimeStep(rule, 0.0) : rule;
}

Result<> CheckRuns(const Grid& grid) {
  const std::size_t total = grid.Size();
  for (std::size_t k = 1; k <= total; ++k) {
    // Values that pass one by one can still clash in a run, as a dc with the smallest of several
    // swept cell widths, so each combination is checked whole. The first failure ends the search.
    if (Result<> checked = CheckModel(grid.Run(k)); !checked) {
      return Fail("run " + std::to_string(k) + " (" + FolderName(grid, k) + "): " + checked.Error());
    }
  }
  return {};
}

bool SameRuns(const Grid& one, const Grid& other) {
  // Equal sizes keep other.Run(k) within its range in the loop. The swept keys are compared
  // because they are part of the folder names.
  if (one.Size() != other.Size() || one.SweptKeys() != other.SweptKeys()) return false;
  for (std::size_t k = 1; k <= one.Size(); ++k) {
    if (!run::SameParameters(one.Run(k), other.Run(k))) return false;
  }
  return true;
}

std::string GridText(const Grid& grid) {
  std::string text;
  for (const std::string& argument : grid.Arguments()) text += (text.empty() ? "" : " ") + argument;
  return text;
}

namespace {

using json = nlohmann::ordered_json;

// The record's keys, in the order of the options.
constexpr const char* kGridKeys[] = {"threshold", "inconc", "outconc", "dc", "timelimit"};

}  // namespace

std::string GridRecordJson(const Grid& grid) {
  const std::vector<std::string> arguments = grid.Arguments();
  json j = json::object();
  // The options and their values alternate in `arguments`, so entry i has its value at 2 * i + 1:
  // "inconc", the second key, is at 3.
  for (std::size_t i = 0; i < std::size(kGridKeys); ++i) j[kGridKeys[i]] = arguments[2 * i + 1];
  // Written where they are not those of a grid of an earlier version, whose
  // record stays as it was.
  if (!grid.sets.empty()) {
    // A list rather than an object, because the order of the set keys decides the numbering of the
    // runs.
    json sets = json::array();
    for (const SetAxis& set : grid.sets) sets.push_back(set.key + "=" + set.axis.text);
    j["set"] = sets;
  }
  if (grid.refinements != std::vector<int>{1}) {
    std::string refinements;
    for (const int r : grid.refinements) refinements += (refinements.empty() ? "" : ",") + std::to_string(r);
    j["refine"] = refinements;
  }
  if (!HasBuiltInConstants(grid.model)) {
    // Every run's time limit is "timelimit": the model's own is not written
    // beside it (a record of an earlier version has both, and is read by the
    // first).
    json model = json::parse(ModelJson(grid.model));
    model.erase("timelimit_s");
    j["model"] = model;
  }
  // Not used when the record is read back: ParseGridRecord takes the number of runs from the axes.
  j["runs"] = grid.Size();
  return j.dump(2) + "\n";
}

Result<Grid> ParseGridRecord(const std::string& text) {
  // An object of plain values, the list of set keys and the model with its
  // theta_time object: anything nested deeper is no record of a grid, and is
  // refused as soon as it is seen.
  const json::parser_callback_t flat = [](int depth, json::parse_event_t, json&) {
    // Throwing stops the parse at once, while returning false would only drop the value and read
    // on. This is no json::exception, hence the second catch at the end.
    if (depth > 3) throw std::invalid_argument("a value nested in the record");
    return true;
  };
  if (Result<> checked = CheckJsonText(text); !checked) return checked.Failed();
  try {
    const json j = json::parse(text, flat);
    if (!j.is_object()) return Fail("not a JSON object");
    std::string texts[std::size(kGridKeys)];
    // The five texts are only collected here. They are parsed after the model, the set keys and
    // the refinements, on which the rules for dc and the time limit depend.
    for (std::size_t i = 0; i < std::size(kGridKeys); ++i) {
      const auto found = j.find(kGridKeys[i]);
      if (found == j.end() || !found->is_string()) return Fail(std::string("no text \"") + kGridKeys[i] + "\"");
      texts[i] = found->get<std::string>();
    }
    Grid grid;
    // The record of an earlier version has the built-in constants and no other axes.
    if (const auto model = j.find("model"); model != j.end()) {
      // The time limit the model ends up with does not matter, since Run gives each run the grid's
      // own.
      Result<RunParameters> read = ParseModel(model->dump(), BuiltInRun());
      if (!read) return Fail("model: " + read.Error());
      grid.model = read.Value();
    }
    if (const auto sets = j.find("set"); sets != j.end()) {
      if (!sets->is_array()) return Fail("set: expected a list of KEY=GRID texts");
      for (const json& given : *sets) {
        Result<SetAxis> set = given.is_string() ? ParseSetAxis(given.get<std::string>())
                                                : Fail("expected a text KEY=GRID, got " + given.dump());
        if (!set) return Fail("set: " + set.Error());
        // The same way in as from the command line, so a set entry with a single value becomes a
        // constant here too, over the one just read from "model".
        if (Result<> added = AddSetAxis(grid, std::move(set.Value())); !added) return Fail("set: " + added.Error());
      }
    }
    if (const auto refine = j.find("refine"); refine != j.end()) {
      const Result<std::vector<int>> refinements =
          refine->is_string() ? ParseRefinements(refine->get<std::string>()) : Fail("expected a text");
      if (!refinements) return Fail("refine: " + refinements.Error());
      grid.refinements = refinements.Value();
    }
    const Result<std::vector<Variant>> thresholds = ParseThresholds(texts[0]);
    const Result<Axis> inConc = ParseAxis(rules::kInConc, texts[1]);
    const Result<Axis> outConc = ParseAxis(rules::kOutConc, texts[2]);
    const Result<Axis> dc = ParseAxis(DcRule(grid), texts[3]);
    const Result<double> timelimit = ReadNumber(TimeRule(grid, StartParameter::Timelimit), texts[4]);
    // Reported in the order of the options, so with several bad texts the first of them is named.
    if (!thresholds) return Fail("threshold: " + thresholds.Error());
    if (!inConc) return Fail("inconc: " + inConc.Error());
    if (!outConc) return Fail("outconc: " + outConc.Error());
    if (!dc) return Fail("dc: " + dc.Error());
    if (!timelimit) return Fail("timelimit: " + timelimit.Error());
    grid.thresholds = thresholds.Value();
    grid.inConc = inConc.Value();
    grid.outConc = outConc.Value();
    grid.dc = dc.Value();
    grid.timelimit = timelimit.Value();
    // Needs every axis in place, as it builds each run; a record whose values are fine one by one
    // can still fail here.
    if (Result<> checked = CheckRuns(grid); !checked) return checked.Failed();
    return grid;
  } catch (const json::exception& e) {
    return Fail(e.what());
  } catch (const std::invalid_argument& e) {
    return Fail(e.what());
  }
}

std::string FolderName(std::size_t k, std::size_t total, const RunParameters& run) {
  // The width follows from the total, not from k, so all names of a sweep are padded alike: run 7
  // is "007" of 50 and "00007" of 12000.
  const int digits = std::max(3, static_cast<int>(std::to_string(total).size()));
  char index[32];
  std::snprintf(index, sizeof index, "%0*zu", digits, k);
  return std::string(index) + "-" + VariantName(run.threshold) + "-in" + Short(run.inConc) + "-out" +
         Short(run.outConc) + "-dc" + Short(run.dc);
}

std::string FolderName(const Grid& grid, std::size_t k) {
  const RunParameters run = grid.Run(k);
  std::string name = FolderName(k, grid.Size(), run);
  // The value is read back from the run, so the name shows what the run was given, in the order of
  // the set keys.
  for (const SetAxis& set : grid.sets) name += "-" + set.key + Short(FindNumberKey(set.key)->get(run));
  if (grid.refinements.size() > 1) name += "-r" + std::to_string(run.refine);
  return name;
}

}  // namespace quorvel::sweep
