#pragma once

#include <string>
#include <string_view>

namespace quorvel {

enum class Variant { Time, Classic };

// "time" or "classic", as the command line and the result files name them.
const char* VariantName(Variant variant);
bool ParseVariant(std::string_view name, Variant& variant);

// One run's start parameters; the defaults are those of the dialog programs.
struct RunParameters {
  Variant threshold = Variant::Time;
  double inConc = 0.036;
  double outConc = 0.34;
  double dc = 1e-11;            // m²/s
  double timelimit = 604800.0;  // s
};

// What a start parameter's option accepts, in the words of its error
// messages; a single run and every value of a sweep obey the same rules.
struct ValueRule {
  const char* flag;
  const char* accepted;
  double max;  // for numbers, inclusive; the minimum is always "greater than 0"
};

// The rule of --threshold, --inconc, --outconc, --dc, --timelimit or --log;
// null for any other flag.
const ValueRule* FindRule(std::string_view flag);

// "expected <what the rule accepts>, got '<text>'"
std::string Expected(const ValueRule& rule, const std::string& text);

// Reads a whole number within the rule; "" on success, else the Expected text.
std::string CheckNumber(const ValueRule& rule, const std::string& text, double& value);

// Whether a value obeys the rule; "" if it does, else "expected <what it accepts>".
std::string CheckValue(const ValueRule& rule, double value);

// The shortest text that reads back as the same double.
std::string ExactText(double value);

}  // namespace quorvel
