#include "tools/sweep/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

std::string ParseRange(const ValueRule& rule, const std::string& text, const std::vector<std::string>& parts,
                       Axis& axis) {
  std::size_t count = 0;
  const bool logScale = parts.size() == 4 && parts[3] == "log";
  if ((parts.size() != 3 && !logScale) || !ToCount(parts[2], count)) {
    return "expected a range START:STOP:COUNT or START:STOP:COUNT:log with COUNT from 1 to " +
           std::to_string(kMaxAxisValues) + ", got '" + text + "'";
  }
  double start = 0.0;
  double stop = 0.0;
  for (const auto& [part, value] : {std::pair{&parts[0], &start}, std::pair{&parts[1], &stop}}) {
    const std::string error = CheckNumber(rule, *part, *value);
    if (!error.empty()) return Within(error, text, *part);
  }
  if ((count == 1) != (start == stop)) {
    return std::string(count == 1 ? "a range of one value must start and stop at it, got '"
                                  : "a range of more than one value must start and stop at different values, got '") +
           text + "'";
  }
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) {
    const double f = count == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(count - 1);
    values.push_back(logScale ? start * std::pow(stop / start, f) : start + (stop - start) * f);
  }
  values.back() = stop;  // exactly, whatever the rounding of the steps
  // Ends within the rules can still give steps beyond them (an overflow on a
  // log scale): every value of a sweep obeys the rules of a single run.
  for (const double value : values) {
    const std::string error = CheckValue(rule, value);
    if (!error.empty()) return "the range '" + text + "' has the value " + ExactText(value) + ": " + error;
  }
  axis.values = std::move(values);
  axis.text = ExactText(start) + ":" + ExactText(stop) + ":" + std::to_string(count) + (logScale ? ":log" : "");
  return "";
}

std::string ParseList(const ValueRule& rule, const std::string& text, Axis& axis) {
  std::vector<double> values;
  std::vector<std::string> exact;
  for (const std::string& part : Split(text, ',')) {
    double value = 0.0;
    const std::string error = CheckNumber(rule, part, value);
    if (!error.empty()) return Within(error, text, part);
    if (std::find(values.begin(), values.end(), value) != values.end()) {
      return "the value " + part + " is listed twice in '" + text + "'";
    }
    values.push_back(value);
    exact.push_back(ExactText(value));
  }
  if (values.size() > kMaxAxisValues) {
    return "at most " + std::to_string(kMaxAxisValues) + " values, got " + std::to_string(values.size());
  }
  axis.values = std::move(values);
  axis.text = Join(exact, ',');
  return "";
}

std::string Short(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

std::string ParseAxis(const ValueRule& rule, const std::string& text, Axis& axis) {
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() > 1) return ParseRange(rule, text, parts, axis);
  return ParseList(rule, text, axis);
}

Axis SingleValue(double value) { return {{value}, ExactText(value)}; }

std::string ParseThresholds(const std::string& text, std::vector<Variant>& thresholds) {
  const ValueRule& rule = *FindRule("--threshold");
  std::vector<Variant> read;
  for (const std::string& part : Split(text, ',')) {
    Variant variant = Variant::Time;
    if (!ParseVariant(part, variant)) return Within(Expected(rule, part), text, part);
    if (std::find(read.begin(), read.end(), variant) != read.end()) {
      return "the value " + part + " is listed twice in '" + text + "'";
    }
    read.push_back(variant);
  }
  thresholds = std::move(read);
  return "";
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

std::string FolderName(std::size_t k, std::size_t total, const RunParameters& run) {
  const int digits = std::max(3, static_cast<int>(std::to_string(total).size()));
  char index[32];
  std::snprintf(index, sizeof index, "%0*zu", digits, k);
  return std::string(index) + "-" + VariantName(run.threshold) + "-in" + Short(run.inConc) + "-out" +
         Short(run.outConc) + "-dc" + Short(run.dc);
}

}  // namespace quorvel::sweep
