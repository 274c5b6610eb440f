#include <algorithm>
#include <charconv>

#include "tools/text/number_text.h"

namespace quorvel {
namespace {

// No double's shortest form, fixed or scientific, is longer than
// "-2.2250738585072014e-308".
constexpr int kShortestLength = 32;

}  // namespace

std::string ShortestText(double value) {
  char text[kShortestLength];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string ShortestGeneralText(double value) {
  char text[kShortestLength];
  return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general).ptr);
}

std::string GeneralText(double value, int precision) {
  // The digits, a sign, a point and an exponent of at most three digits; a
  // fixed form has at most `precision` digits before the point. A negative
  // precision is printf's 6.
  std::string text(static_cast<std::size_t>(std::max(precision, 6)) + kShortestLength, '\0');
  char* const first = text.data();
  const char* end = std::to_chars(first, first + text.size(), value, std::chars_format::general, precision).ptr;
  text.resize(static_cast<std::size_t>(end - first));
  return text;
}

ReadDoubleResult ReadDouble(const char* first, const char* last, double& value) {
  const std::from_chars_result read = std::from_chars(first, last, value);
  return {read.ptr, read.ec};
}

}  // namespace quorvel
