#pragma once

#include <optional>
#include <string_view>

namespace quorvel {

// A number typed as text, on the command line, on the page or in Python, in
// the decimal forms that JSON allows and no other: an optional '-', digits
// without a leading zero, an optional fraction and exponent ("5", "-0.5",
// "1e-3", "2.5E+4"). No blanks, '+', "0x10", ".5", "5.", "inf" or "nan",
// which strtod would read. The nearest double, or nothing where the text is
// no such number or its nearest double is infinite or zero for a number that
// is neither.
std::optional<double> ReadDecimal(std::string_view text);

}  // namespace quorvel
