/*
 * Turns text into a double in two passes: a scan checks the whole text against JSON's number
 * grammar, then ReadDouble converts it, which alone would accept a mere prefix or forms such as
 * ".5" and "inf".
 */
#include "tools/text/decimal_text.h"

#include <cctype>
#include <system_error>

#include "tools/text/number_text.h"

namespace quorvel {
namespace {

// isdigit is undefined for negative char values other than EOF, hence the cast.
bool IsDigit(char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; }

// Past the digits from `at`; `at` itself where there are none.
std::size_t Digits(std::string_view text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

bool IsJsonNumber(std::string_view text) {
  std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
  // Ends "" and "-" here, so that text[at] below is in range.
  if (at == text.size()) return false;
  // A leading zero stands alone: "05" leaves `at` on the 5 and fails the last check.
  if (text[at] == '0') {
    ++at;
  } else {
    const std::size_t end = Digits(text, at);
    if (end == at) return false;
    at = end;
  }
  if (at < text.size() && text[at] == '.') {
    const std::size_t end = Digits(text, at + 1);
    if (end == at + 1) return false;
    at = end;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t end = Digits(text, at);
    if (end == at) return false;
    at = end;
  }
  return at == text.size();
}

}  // namespace

std::optional<double> ReadDecimal(std::string_view text) {
  if (!IsJsonNumber(text)) return std::nullopt;
  double value = 0.0;
  const char* const last = text.data() + text.size();
  const ReadDoubleResult read = ReadDouble(text.data(), last, value);
  // "1e999" passes the grammar, but ReadDouble sets ec for it.
  if (read.ec != std::errc() || read.ptr != last) return std::nullopt;
  return value;
}

}  // namespace quorvel
