/*
 * Checks option values against one rule per flag and formats numbers as text. A caller finds the
 * rule by its flag; ReadNumber parses the text and leaves the range to CheckValue, and both word a
 * refusal from the rule's own description.
 */
#include "tools/sweep/rules.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorvel {

namespace rules {
const ValueRule kThreshold{"--threshold", "'time' or 'classic'", 0.0};
// HUGE_VAL sets no upper limit, yet infinity is still refused because CheckValue asks for a finite
// value.
const ValueRule kInConc{"--inconc", "a concentration greater than 0", HUGE_VAL};
const ValueRule kOutConc{"--outconc", "a concentration greater than 0", HUGE_VAL};
const ValueRule kDc{"--dc",
                    "a diffusion coefficient in m²/s, greater than 0 and at most " + PlainText(kMaxDc) +
                        " (larger ones make the step unstable)",
                    kMaxDc};
const ValueRule kTimelimit{"--timelimit",
                           "a simulated time in seconds, greater than 0 and at most " + PlainText(kMaxTimelimit),
                           kMaxTimelimit};
const ValueRule kLog{"--log", "a file path", 0.0};
}  // namespace rules

const ValueRule* FindRule(std::string_view flag) {
  for (const ValueRule* rule :
       {&rules::kThreshold, &rules::kInConc, &rules::kOutConc, &rules::kDc, &rules::kTimelimit, &rules::kLog}) {
    if (flag == rule->flag) return rule;
  }
  return nullptr;
}

std::string Expected(const ValueRule& rule, const std::string& text) {
  return "expected " + rule.accepted + ", got '" + text + "'";
}

// The whole text must be one number: "2e-9x" stops strtod before the end and is refused. errno is
// cleared first because strtod sets it on a range error but never resets it.
Result<double> ReadNumber(const ValueRule& rule, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double read = std::strtod(text.c_str(), &end);
  const bool whole = !text.empty() && end == text.c_str() + text.size() && errno != ERANGE;
  if (!whole || !CheckValue(rule, read)) return Fail(Expected(rule, text));
  return read;
}

Result<> CheckValue(const ValueRule& rule, double value) {
  if (std::isfinite(value) && value > 0.0 && value <= rule.max) return {};
  return Fail("expected " + rule.accepted);
}

// to_chars writes no terminating null, so the string's length must come from result.ptr.
std::string ExactText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string PlainText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  std::string plain = text;
  const std::size_t e = plain.find('e');
  if (e == std::string::npos) return plain;
  // Drops the exponent's plus sign and leading zeros but keeps its last digit: "1e+06" becomes
  // "1e6", "1e-09" becomes "1e-9".
  std::size_t digits = e + 1;
  if (plain[digits] == '+') plain.erase(digits, 1);
  if (plain[digits] == '-') ++digits;
  while (digits + 1 < plain.size() && plain[digits] == '0') plain.erase(digits, 1);
  return plain;
}

}  // namespace quorvel
