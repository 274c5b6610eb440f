/*
 * Turns doubles into text, either with a fixed number of decimals or in %g form with a shortened
 * exponent.
 */
#include <cstdio>
#include <string>

#include "tools/text/number_text.h"

namespace quorvel {

std::string FixedText(double value, int decimals) {
  // Any double prints in at most 309 digits before the point.
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string PlainText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  std::string plain = text;
  const std::size_t e = plain.find('e');
  if (e == std::string::npos) return plain;
  // The exponent loses its plus sign and leading zeros but keeps its last digit: 1e+06 becomes
  // 1e6, 1e-05 becomes 1e-5.
  std::size_t digits = e + 1;
  if (plain[digits] == '+') plain.erase(digits, 1);
  if (plain[digits] == '-') ++digits;
  while (digits + 1 < plain.size() && plain[digits] == '0') plain.erase(digits, 1);
  return plain;
}

}  // namespace quorvel
