#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tools/text/number_text.h"

namespace quorvel {
namespace {

// A decimal of `count` significant digits d1 d2 ... dn: d1.d2...dn x 10^exponent.
struct Decimal {
  char digits[18];
  int count;
  int exponent;
};

// A double has at most 17 significant digits that tell it from its neighbours.
constexpr int kMostDigits = 17;

// Whether strtod reads "d.ddde-X", the digits of `decimal`, as `magnitude`.
bool ReadsBackAs(const Decimal& decimal, double magnitude) {
  char text[32];
  char* c = text;
  *c++ = decimal.digits[0];
  *c++ = '.';
  c = std::copy(decimal.digits + 1, decimal.digits + decimal.count, c);
  *c++ = 'e';
  if (decimal.exponent < 0) *c++ = '-';
  char reversed[8];
  int length = 0;
  for (int exponent = std::abs(decimal.exponent); length == 0 || exponent > 0; exponent /= 10) {
    reversed[length++] = static_cast<char>('0' + exponent % 10);
  }
  c = std::reverse_copy(reversed, reversed + length, c);
  *c = '\0';
  return std::strtod(text, nullptr) == magnitude;
}

// The next decimal of as many digits above (`direction` 1) or below (-1).
// 9.99 up is 1.00 x 10; 1.00 down is 9.99 / 10, for below a power of ten the
// decimals of as many digits are ten times denser.
Decimal Step(Decimal decimal, int direction) {
  const int last = decimal.count - 1;
  const char carried = direction > 0 ? '9' : '0';
  int i = last;
  while (i >= 0 && decimal.digits[i] == carried) decimal.digits[i--] = direction > 0 ? '0' : '9';
  if (i < 0) {
    decimal.digits[0] = '1';
    ++decimal.exponent;
    return decimal;
  }
  decimal.digits[i] = static_cast<char>(decimal.digits[i] + direction);
  if (decimal.digits[0] == '0') {
    std::memset(decimal.digits, '9', static_cast<std::size_t>(decimal.count));
    --decimal.exponent;
  }
  return decimal;
}

// `magnitude` rounded to `count` significant digits, printf's exact rounding.
Decimal Printed(double magnitude, int count) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*e", count - 1, magnitude);
  Decimal decimal{};
  decimal.count = count;
  decimal.digits[0] = text[0];
  if (count > 1) std::memcpy(decimal.digits + 1, text + 2, static_cast<std::size_t>(count - 1));
  decimal.exponent = std::atoi(std::strchr(text, 'e') + 1);
  return decimal;
}

// `magnitude`, whose 17 digits are `all`, rounded to `count` of them. Rounding
// the 17 again is exact unless they end in 5 and zeros: the value may lie on
// either side of that, and printf rounds it once more from the double itself.
Decimal Rounded(const Decimal& all, double magnitude, int count) {
  if (count == all.count) return all;
  const char* const dropped = all.digits + count;
  const char* const end = all.digits + all.count;
  if (dropped[0] == '5' && std::all_of(dropped + 1, end, [](char digit) { return digit == '0'; })) {
    return Printed(magnitude, count);
  }
  Decimal decimal = all;
  decimal.count = count;
  return dropped[0] >= '5' ? Step(decimal, 1) : decimal;
}

// The decimal of `count` digits nearest `magnitude` among those that read
// back as it, if any. The nearest of all does unless `magnitude` is a power
// of two: there the gap below is half the gap above, and the nearest decimal
// may lie just beyond the lower boundary while the next one up is within.
bool WithDigits(const Decimal& all, double magnitude, int count, bool powerOfTwo, Decimal& found) {
  const Decimal nearest = Rounded(all, magnitude, count);
  if (ReadsBackAs(nearest, magnitude)) {
    found = nearest;
    return true;
  }
  if (!powerOfTwo) return false;
  for (const int direction : {1, -1}) {
    const Decimal next = Step(nearest, direction);
    if (ReadsBackAs(next, magnitude)) {
      found = next;
      return true;
    }
  }
  return false;
}

bool IsPowerOfTwo(double magnitude) {
  int exponent = 0;
  return std::frexp(magnitude, &exponent) == 0.5;
}

// The fewest digits that may read back as a normal double whose 17 digits are
// `all`. Half its rounding gap is at most 2^-53 of it, under 12 units of the
// 17th digit, and so is a decimal that reads back from those 17 digits: the
// digits after the decimal's, as a number, are at most 12 (it is below) or
// at most 12 short of the next power of ten (above).
int FewestThatMayReadBack(const Decimal& all) {
  constexpr std::int64_t kGap = 12;
  std::int64_t after = 0;  // the digits after `fewest`
  std::int64_t power = 1;  // ten to their count
  int fewest = kMostDigits;
  while (fewest > 1) {
    after += (all.digits[fewest - 1] - '0') * power;
    power *= 10;
    if (after > kGap && after < power - kGap) break;
    --fewest;
  }
  return fewest;
}

// The shortest decimal of a finite, positive or zero `magnitude`.
Decimal ShortestDecimal(double magnitude) {
  Decimal decimal{};
  if (magnitude == 0.0) {
    decimal.digits[0] = '0';
    decimal.count = 1;
    return decimal;
  }
  const Decimal all = Printed(magnitude, kMostDigits);  // 17 digits always read back
  // A subnormal's gap is wide: "5e-324" is one digit of 4.9406564584124654e-324.
  const int fewest = magnitude < std::numeric_limits<double>::min() ? 1 : FewestThatMayReadBack(all);
  Decimal best = all;
  if (IsPowerOfTwo(magnitude)) {
    // Reading back need not hold for every count above the shortest here.
    int count = fewest;
    while (count < kMostDigits && !WithDigits(all, magnitude, count, true, decimal)) ++count;
    if (count < kMostDigits) best = decimal;
  } else {
    // Elsewhere the nearest decimal of more digits is at least as near, so
    // reading back holds from the shortest count on: search for it, first at
    // the fewest that may, which it mostly is.
    int least = fewest;
    int most = kMostDigits;
    int count = fewest;
    while (least < most) {
      if (WithDigits(all, magnitude, count, false, decimal)) {
        best = decimal;
        most = count;
      } else {
        least = count + 1;
      }
      count = least + (most - least) / 2;
    }
  }
  while (best.count > 1 && best.digits[best.count - 1] == '0') --best.count;
  return best;
}

std::string ScientificText(const Decimal& decimal) {
  std::string text(1, decimal.digits[0]);
  if (decimal.count > 1) text.append(".").append(decimal.digits + 1, static_cast<std::size_t>(decimal.count - 1));
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "e%c%02d", decimal.exponent < 0 ? '-' : '+', std::abs(decimal.exponent));
  return text + exponent;
}

// The fixed form; a whole number is written with all its digits, as "%.0f"
// does, for beyond 2^53 the shortest digits and zeros may be another double.
std::string FixedText(const Decimal& decimal, double magnitude) {
  if (decimal.exponent >= decimal.count - 1) {
    char text[320];
    std::snprintf(text, sizeof text, "%.0f", magnitude);
    return text;
  }
  const std::string digits(decimal.digits, static_cast<std::size_t>(decimal.count));
  if (decimal.exponent < 0) return "0." + std::string(static_cast<std::size_t>(-decimal.exponent - 1), '0') + digits;
  const std::size_t whole = static_cast<std::size_t>(decimal.exponent) + 1;
  return digits.substr(0, whole) + "." + digits.substr(whole);
}

// The length of the fixed form, without writing out a whole number's digits.
int FixedLength(const Decimal& decimal) {
  if (decimal.exponent >= decimal.count - 1) return decimal.exponent + 1;
  if (decimal.exponent < 0) return decimal.count + 1 - decimal.exponent;
  return decimal.count + 1;
}

int ScientificLength(const Decimal& decimal) {
  const int exponentDigits = std::abs(decimal.exponent) >= 100 ? 3 : 2;
  return decimal.count + (decimal.count > 1 ? 1 : 0) + 2 + exponentDigits;
}

// "inf", "-inf", "nan", "-nan", or empty for a finite value.
std::string NotFinite(double value) {
  if (std::isfinite(value)) return {};
  const std::string sign = std::signbit(value) ? "-" : "";
  return sign + (std::isnan(value) ? "nan" : "inf");
}

enum class Form { kShortest, kGeneral };

std::string ShortestIn(Form form, double value) {
  if (!std::isfinite(value)) return NotFinite(value);
  const double magnitude = std::fabs(value);
  const Decimal decimal = ShortestDecimal(magnitude);
  // The general form chooses as printf's "%g" does at its default precision, 6.
  const bool fixed = form == Form::kShortest ? FixedLength(decimal) <= ScientificLength(decimal)
                                             : decimal.exponent >= -4 && decimal.exponent < 6;
  const std::string sign = std::signbit(value) ? "-" : "";
  return sign + (fixed ? FixedText(decimal, magnitude) : ScientificText(decimal));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether [first, last) begins with `word` (lower case), in any case.
bool StartsWith(const char* first, const char* last, const char* word) {
  const std::size_t length = std::strlen(word);
  if (static_cast<std::size_t>(last - first) < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (Lower(first[i]) != word[i]) return false;
  }
  return true;
}

// After "nan": "(chars)" of letters, digits and '_', or nothing.
const char* AfterNanChars(const char* first, const char* last) {
  if (first == last || *first != '(') return first;
  const char* c = first + 1;
  while (c != last && (IsDigit(*c) || (Lower(*c) >= 'a' && Lower(*c) <= 'z') || *c == '_')) ++c;
  return c != last && *c == ')' ? c + 1 : first;
}

}  // namespace

std::string ShortestText(double value) { return ShortestIn(Form::kShortest, value); }

std::string ShortestGeneralText(double value) { return ShortestIn(Form::kGeneral, value); }

std::string GeneralText(double value, int precision) {
  if (!std::isfinite(value)) return NotFinite(value);  // not every printf signs a NaN
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.*g", precision, value);
  if (static_cast<std::size_t>(length) < sizeof text) return text;
  std::string longer(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(longer.data(), longer.size(), "%.*g", precision, value);
  longer.resize(static_cast<std::size_t>(length));
  return longer;
}

ReadDoubleResult ReadDouble(const char* first, const char* last, double& value) {
  const char* c = first;
  const bool negative = c != last && *c == '-';
  if (negative) ++c;
  if (StartsWith(c, last, "inf")) {
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return {c + (StartsWith(c, last, "infinity") ? 8 : 3), std::errc()};
  }
  if (StartsWith(c, last, "nan")) {
    value = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    return {AfterNanChars(c + 3, last), std::errc()};
  }
  bool anyDigit = false;
  bool nonZeroDigit = false;
  while (c != last && IsDigit(*c)) {
    anyDigit = true;
    nonZeroDigit = nonZeroDigit || *c != '0';
    ++c;
  }
  if (c != last && *c == '.') {
    ++c;
    while (c != last && IsDigit(*c)) {
      anyDigit = true;
      nonZeroDigit = nonZeroDigit || *c != '0';
      ++c;
    }
  }
  if (!anyDigit) return {first, std::errc::invalid_argument};
  if (c != last && Lower(*c) == 'e') {
    const char* exponent = c + 1;
    if (exponent != last && (*exponent == '-' || *exponent == '+')) ++exponent;
    if (exponent != last && IsDigit(*exponent)) {
      while (exponent != last && IsDigit(*exponent)) ++exponent;
      c = exponent;
    }
  }
  // strtod reads up to a NUL: a copy of just the number, which now holds
  // nothing that strtod reads otherwise than from_chars.
  const std::string number(first, c);
  const double read = std::strtod(number.c_str(), nullptr);
  if (std::isinf(read) || (read == 0.0 && nonZeroDigit)) return {c, std::errc::result_out_of_range};
  value = read;
  return {c, std::errc()};
}

}  // namespace quorvel
