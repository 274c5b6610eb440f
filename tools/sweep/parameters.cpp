/*
 * Holds one table of what each start option accepts, finds a rule by its flag and tests values
 * against it. CheckNumber reads text and then leaves the range to CheckValue, so typed text and
 * plain numbers meet the same limits. Both return an empty string for success.
 */
#include "tools/sweep/parameters.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorvel {
namespace {

// The two text options have a bound of 0.0, which no number passes in CheckValue. HUGE_VAL sets no
// upper limit, yet infinity itself is still refused.
constexpr ValueRule kRules[] = {
    {"--threshold", "'time' or 'classic'", 0.0},
    {"--inconc", "a concentration greater than 0", HUGE_VAL},
    {"--outconc", "a concentration greater than 0", HUGE_VAL},
    // Dc dt / h² must stay at or below 1/2 for the explicit step to be stable.
    {"--dc", "a diffusion coefficient in m²/s, greater than 0 and at most 2e-9 (larger ones make the step unstable)",
     2e-9},
    {"--timelimit", "a simulated time in seconds, greater than 0 and at most 1e9", 1e9},
    {"--log", "a file path", 0.0},
};

}  // namespace

const char* VariantName(Variant variant) { return variant == Variant::Classic ? "classic" : "time"; }

bool ParseVariant(std::string_view name, Variant& variant) {
  if (name == "time") {
    variant = Variant::Time;
  } else if (name == "classic") {
    variant = Variant::Classic;
  } else {
    return false;
  }
  return true;
}

const ValueRule* FindRule(std::string_view flag) {
  for (const ValueRule& rule : kRules) {
    if (flag == rule.flag) return &rule;
  }
  return nullptr;
}

std::string Expected(const ValueRule& rule, const std::string& text) {
  return std::string("expected ") + rule.accepted + ", got '" + text + "'";
}

std::string CheckNumber(const ValueRule& rule, const std::string& text, double& value) {
  errno = 0;
  char* end = nullptr;
  const double read = std::strtod(text.c_str(), &end);
  // The end pointer catches trailing characters, as in "0.3x", and ERANGE catches 1e400. strtod
  // leaves errno alone on success, hence the reset above.
  const bool whole = !text.empty() && end == text.c_str() + text.size() && errno != ERANGE;
  if (!whole || !CheckValue(rule, read).empty()) return Expected(rule, text);
  value = read;
  return "";
}

std::string CheckValue(const ValueRule& rule, double value) {
  if (std::isfinite(value) && value > 0.0 && value <= rule.max) return "";
  return std::string("expected ") + rule.accepted;
}

std::string ExactText(double value) {
  char text[32];
  // The shortest form of a double takes at most 24 characters, so 32 always suffice.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace quorvel
