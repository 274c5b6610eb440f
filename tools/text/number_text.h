#pragma once

#include <string>
#include <system_error>

// Doubles as text and back, exactly as <charconv> converts them in the "C"
// locale. Not every standard library has its floating-point conversions; one
// implementation forwards to them, the other gets the same bytes from
// snprintf and strtod.
namespace quorvel {

// What std::to_chars(first, last, value) writes: the fewest significant
// digits that read back as `value`, in fixed or scientific form, whichever is
// shorter (fixed on a tie; a whole number in fixed form has all its digits):
// "0.1", "1e-05", "123456", "1e+21", "-0", "inf", "-nan".
std::string ShortestText(double value);

// What std::to_chars(first, last, value, std::chars_format::general) writes:
// the same fewest digits, in fixed form for a decimal exponent from -4 to 5,
// else scientific: "0.0001", "123456", "1.234567e+06".
std::string ShortestGeneralText(double value);

// What std::to_chars(first, last, value, std::chars_format::general,
// precision) writes, printf's "%.*g": `precision` significant digits (1 for
// 0, 6 for a negative one), trailing zeros dropped.
std::string GeneralText(double value, int precision);

// Where a read stopped and why, as std::from_chars_result tells it.
struct ReadDoubleResult {
  const char* ptr;
  std::errc ec;
};

// What std::from_chars(first, last, value) does: reads the longest prefix of
// [first, last) that is an optional '-' and a decimal ("5", ".5", "5.",
// "1e-3"; an exponent without digits is left unread), "inf", "infinity" or
// "nan" with an optional "(chars)" (any case). No leading blanks, '+' or
// "0x". On success `value` is the nearest double (a NaN is the quiet NaN of
// that sign) and ptr ends the prefix; with no prefix, ec is
// std::errc::invalid_argument and ptr is `first`; when the nearest double
// would be infinite or zero for a number that is neither, ec is
// std::errc::result_out_of_range and ptr ends the prefix. On failure `value`
// is left as it was.
ReadDoubleResult ReadDouble(const char* first, const char* last, double& value);

// printf's "%.*f": `decimals` decimals.
std::string FixedText(double value, int decimals);

// A number as one writes it by hand: "%g" without the exponent's sign and
// leading zeros, "2e-9" for 2e-09.
std::string PlainText(double value);

}  // namespace quorvel
