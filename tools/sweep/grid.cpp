#include "tools/sweep/grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace quorvel::sweep {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string Join(const std::vector<std::string>& parts, char separator) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

bool ToCount(const std::string& text, std::size_t& count) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  count = std::stoul(text);
  return count >= 1 && count <= kMaxAxisValues;
}

std::string Within(const std::string& error, const std::string& text, const std::string& part) {
  return part == text ? error : error + " (in '" + text + "')";
}

// The value that a double holds, as the decimal it was read from (its
// shortest form), in the extra digits of a long double.
long double Decimal(double value) { return std::strtold(ExactText(value).c_str(), nullptr); }

// The double nearest to `exact`, a value computed with a relative error of at
// most `tolerance`. One within that of a decimal of at most 15 significant
// digits is that decimal: 0.024:0.048:5 holds 0.036 itself, not the
// 0.036000000000000004 that the rounding of the steps would give.
double Nearest(long double exact, long double tolerance) {
  const double nearest = static_cast<double>(exact);
  char text[32];
  *std::to_chars(text, text + sizeof text - 1, nearest, std::chars_format::general, 15).ptr = '\0';
  if (std::fabs(std::strtold(text, nullptr) - exact) <= tolerance * exact) return std::strtod(text, nullptr);
  return nearest;
}

// COUNT values from START to STOP, both included, evenly spaced (on a log
// scale). Each is the double nearest to the exact value between the decimals
// of the ends, computed in long double: the weighted mean of two positive ends
// (no cancellation) loses a few units of its last place, a power a few more
// for each unit of the logarithm of the ends' ratio.
Result<Axis> Spaced(const ValueRule& rule, const std::string& text, double start, double stop, std::size_t count,
                    bool logScale) {
  constexpr long double kEpsilon = std::numeric_limits<long double>::epsilon();
  const long double first = Decimal(start);
  const long double last = Decimal(stop);
  const long double ratio = last / first;
  const long double tolerance = 8 * kEpsilon + (logScale ? std::fabs(std::log(ratio)) * kEpsilon : 0);
  const long double steps = static_cast<long double>(count - 1);
  Axis axis;
  axis.values.push_back(start);  // the ends exactly as given
  for (std::size_t i = 1; i + 1 < count; ++i) {
    const long double step = static_cast<long double>(i);
    const long double exact =
        logScale ? first * std::pow(ratio, step / steps) : (first * (steps - step) + last * step) / steps;
    axis.values.push_back(Nearest(exact, tolerance));
  }
  if (count > 1) axis.values.push_back(stop);
  // Where a long double is no wider than a double, the ratio of ends within
  // the rules can overflow on a log scale: every value of a sweep obeys the
  // rules of a single run.
  for (const double value : axis.values) {
    if (Result<> valid = CheckValue(rule, value); !valid) {
      return Fail("the range '" + text + "' has the value " + ExactText(value) + ": " + valid.Error());
    }
  }
  axis.text = ExactText(start) + ":" + ExactText(stop) + ":" + std::to_string(count) + (logScale ? ":log" : "");
  return axis;
}

Result<Axis> ParseRange(const ValueRule& rule, const std::string& text, const std::vector<std::string>& parts) {
  std::size_t count = 0;
  const bool logScale = parts.size() == 4 && parts[3] == "log";
  if ((parts.size() != 3 && !logScale) || !ToCount(parts[2], count)) {
    return Fail("expected a range START:STOP:COUNT or START:STOP:COUNT:log with COUNT from 1 to " +
                std::to_string(kMaxAxisValues) + ", got '" + text + "'");
  }
  const Result<double> start = ReadNumber(rule, parts[0]);
  if (!start) return Fail(Within(start.Error(), text, parts[0]));
  const Result<double> stop = ReadNumber(rule, parts[1]);
  if (!stop) return Fail(Within(stop.Error(), text, parts[1]));
  if ((count == 1) != (start.Value() == stop.Value())) {
    return Fail(std::string(count == 1 ? "a range of one value must start and stop at it, got '"
                                       : "a range of more than one value must start and stop at different values, "
                                         "got '") +
                text + "'");
  }
  return Spaced(rule, text, start.Value(), stop.Value(), count, logScale);
}
Result<Axis> ParseList(const ValueRule& rule, const std::string& text) {
  Axis axis;
  std::vector<std::string> exact;
  for (const std::string& part : Split(text, ',')) {
    const Result<double> value = ReadNumber(rule, part);
    if (!value) return Fail(Within(value.Error(), text, part));
    if (std::find(axis.values.begin(), axis.values.end(), value.Value()) != axis.values.end()) {
      return Fail("the value " + part + " is listed twice in '" + text + "'");
    }
    axis.values.push_back(value.Value());
    exact.push_back(ExactText(value.Value()));
  }
  if (axis.values.size() > kMaxAxisValues) {
    return Fail("at most " + std::to_string(kMaxAxisValues) + " values, got " + std::to_string(axis.values.size()));
  }
  axis.text = Join(exact, ',');
  return axis;
}

std::string Short(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

Result<Axis> ParseAxis(const ValueRule& rule, const std::string& text) {
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() > 1) return ParseRange(rule, text, parts);
  return ParseList(rule, text);
}

Axis SingleValue(double value) { return {{value}, ExactText(value)}; }

Result<std::vector<Variant>> ParseThresholds(const std::string& text) {
  std::vector<Variant> read;
  for (const std::string& part : Split(text, ',')) {
    const Result<Variant> variant = ParseVariant(part);
    if (!variant) return Fail(Within(Expected(rules::kThreshold, part), text, part));
    if (std::find(read.begin(), read.end(), variant.Value()) != read.end()) {
      return Fail("the value " + part + " is listed twice in '" + text + "'");
    }
    read.push_back(variant.Value());
  }
  return read;
}

std::size_t Grid::Size() const {
  return thresholds.size() * inConc.values.size() * outConc.values.size() * dc.values.size();
}

RunParameters Grid::Run(std::size_t k) const {
  std::size_t i = k - 1;
  RunParameters run;
  run.timelimit = timelimit;
  run.dc = dc.values[i % dc.values.size()];
  i /= dc.values.size();
  run.outConc = outConc.values[i % outConc.values.size()];
  i /= outConc.values.size();
  run.inConc = inConc.values[i % inConc.values.size()];
  i /= inConc.values.size();
  run.threshold = thresholds[i];
  return run;
}

std::vector<std::string> Grid::Arguments() const {
  std::vector<std::string> names;
  for (const Variant variant : thresholds) names.push_back(VariantName(variant));
  return {"--threshold", Join(names, ','), "--inconc", inConc.text,   "--outconc",
          outConc.text,  "--dc",           dc.text,    "--timelimit", ExactText(timelimit)};
}

bool SameRuns(const Grid& one, const Grid& other) {
  return one.thresholds == other.thresholds && one.inConc.values == other.inConc.values &&
         one.outConc.values == other.outConc.values && one.dc.values == other.dc.values &&
         one.timelimit == other.timelimit;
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
  for (std::size_t i = 0; i < std::size(kGridKeys); ++i) j[kGridKeys[i]] = arguments[2 * i + 1];
  j["runs"] = grid.Size();
  return j.dump(2) + "\n";
}

Result<Grid> ParseGridRecord(const std::string& text) {
  // An object of plain values: anything nested deeper is no record of a grid,
  // and is refused as soon as it is seen.
  const json::parser_callback_t flat = [](int depth, json::parse_event_t, json&) {
    if (depth > 1) throw std::invalid_argument("a value nested in the record");
    return true;
  };
  try {
    const json j = json::parse(text, flat);
    if (!j.is_object()) return Fail("not a JSON object");
    std::string texts[std::size(kGridKeys)];
    for (std::size_t i = 0; i < std::size(kGridKeys); ++i) {
      const auto found = j.find(kGridKeys[i]);
      if (found == j.end() || !found->is_string()) return Fail(std::string("no text \"") + kGridKeys[i] + "\"");
      texts[i] = found->get<std::string>();
    }
    Grid grid;
    const Result<std::vector<Variant>> thresholds = ParseThresholds(texts[0]);
    const Result<Axis> inConc = ParseAxis(rules::kInConc, texts[1]);
    const Result<Axis> outConc = ParseAxis(rules::kOutConc, texts[2]);
    const Result<Axis> dc = ParseAxis(rules::kDc, texts[3]);
    const Result<double> timelimit = ReadNumber(rules::kTimelimit, texts[4]);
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
    return grid;
  } catch (const json::exception& e) {
    return Fail(e.what());
  } catch (const std::invalid_argument& e) {
    return Fail(e.what());
  }
}

std::string FolderName(std::size_t k, std::size_t total, const RunParameters& run) {
  const int digits = std::max(3, static_cast<int>(std::to_string(total).size()));
  char index[32];
  std::snprintf(index, sizeof index, "%0*zu", digits, k);
  return std::string(index) + "-" + VariantName(run.threshold) + "-in" + Short(run.inConc) + "-out" +
         Short(run.outConc) + "-dc" + Short(run.dc);
}

}  // namespace quorvel::sweep
