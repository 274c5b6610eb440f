// The snprintf/strtod conversions against <charconv>'s own, byte for byte and
// bit for bit: linked with number_text_stdio.cpp alone, where the library has
// both.
#include "tools/text/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// As printf does for %g, a precision of -1 counts as the default 6 and 0 counts as 1. 17 digits
// identify any double, and 25 goes beyond that.
constexpr int kPrecisions[] = {-1, 0, 1, 2, 6, 15, 17, 25};

// With no format given, to_chars takes the shorter of the fixed and scientific forms, so 100000
// becomes 1e+05. It writes no terminating NUL, so the string is bounded by the returned end
// pointer.
std::string ToCharsShortest(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Here the form follows the exponent as in %g, not the length: 100000 stays 100000, while 1234567
// becomes 1.234567e+06.
std::string ToCharsGeneral(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general).ptr);
}

// Even 25 digits fit easily: the longest scientific result has a sign, 25 digits, a point and an
// exponent such as e-308, 32 characters in all.
std::string ToCharsGeneral(double value, int precision) {
  char text[128];
  return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision).ptr);
}

// Comparing bits tells -0.0 from 0.0 and lets a NaN equal itself, neither of which == on doubles
// can do. Copying the bytes avoids the undefined behaviour of reading a double through an integer
// pointer.
std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double FromBits(std::uint64_t bits) {
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// What differs between the two for a value, in words; empty when nothing does.
class Differences {
 public:
  // Without everyPrecision only 15 digits are tried in place of the whole list, which keeps the
  // sweep over about 8,400 values around the powers of two short.
  void Write(double value, bool everyPrecision) {
    Compare("ShortestText", value, ShortestText(value), ToCharsShortest(value));
    Compare("ShortestGeneralText", value, ShortestGeneralText(value), ToCharsGeneral(value));
    if (everyPrecision) {
      for (const int precision : kPrecisions) {
        Compare("GeneralText/" + std::to_string(precision), value, GeneralText(value, precision),
                ToCharsGeneral(value, precision));
      }
    } else {
      Compare("GeneralText/15", value, GeneralText(value, 15), ToCharsGeneral(value, 15));
    }
  }

  // Agreement covers three things: where reading stopped, the error code and the bits of the
  // value. Both outputs start from the same number, so a reader that writes its output on a
  // failure where the other does not shows up as a difference in bits.
  void Read(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    double read = 42.0;  // left as it is on failure
    double expected = 42.0;
    const ReadDoubleResult got = ReadDouble(first, last, read);
    const std::from_chars_result wanted = std::from_chars(first, last, expected);
    if (got.ptr != wanted.ptr || got.ec != wanted.ec || Bits(read) != Bits(expected)) {
      // The pointers are reported as counts of characters consumed and the error codes as plain
      // numbers, 0 being success.
      Note("ReadDouble(\"" + text + "\"): stopped after " + std::to_string(got.ptr - first) + " with " +
           std::to_string(static_cast<int>(got.ec)) + ", value bits " + std::to_string(Bits(read)) +
           "; from_chars: " + std::to_string(wanted.ptr - first) + " with " +
           std::to_string(static_cast<int>(wanted.ec)) + ", value bits " + std::to_string(Bits(expected)));
    }
  }

  // The value is named by its bits because its decimal text is the very thing in dispute.
  void Compare(const std::string& what, double value, const std::string& got, const std::string& wanted) {
    if (got != wanted) Note(what + " of bits " + std::to_string(Bits(value)) + ": " + got + ", to_chars " + wanted);
  }

  // The first few, enough to tell what is wrong.
  const std::vector<std::string>& Found() const { return found_; }

 private:
  void Note(std::string difference) {
    // Differences past the twelfth are dropped, but the list is then not empty, so the test still
    // fails.
    if (found_.size() < 12) found_.push_back(std::move(difference));
  }

  std::vector<std::string> found_;
};

TEST(NumberText, WritesHardValuesAsToChars) {
  // Several values sit where a form or a rounding changes. At precision 6, 999999.5 rounds to
  // 1000000, whose exponent 6 is no longer below the precision, so it turns into 1e+06, while
  // 999999 stays fixed. The literal 9007199254740993.0 is 2^53 + 1, which no double holds, and
  // becomes 9007199254740992.
  const double values[] = {0.0,
                           -0.0,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           3 * std::numeric_limits<double>::denorm_min(),
                           DBL_MIN,
                           std::nextafter(DBL_MIN, 0.0),
                           DBL_MAX,
                           -DBL_MAX,
                           DBL_EPSILON,
                           1e-5,
                           1e-4,
                           1e-3,
                           1e21,
                           1e22,
                           1e23,
                           123456.0,
                           1234567.0,
                           1234567.5,
                           999999.0,
                           999999.5,
                           0.1,
                           0.2,
                           0.3,
                           -0.1,
                           1.0 / 3.0,
                           2.0 / 3.0,
                           9007199254740993.0,
                           12300000000000001048576.0,
                           1.2345678901234567e21,
                           1.2345678901234567e22,
                           123456789012345678.0,
                           5e-324,
                           1.7976931348623157e308,
                           2.5,
                           0.036,
                           0.036000000000000004,
                           604800.0,
                           1e-11,
                           kInf,
                           -kInf,
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN()};
  Differences differences;
  for (const double value : values) differences.Write(value, true);
  // Comparing with an empty vector, rather than asking whether the list is empty, makes a failure
  // print the recorded differences.
  EXPECT_EQ(differences.Found(), std::vector<std::string>{});
}

// Where the fixed and the scientific form take turns: powers of ten, the
// doubles beside them, and the decimals just below them that round up.
TEST(NumberText, WritesAroundEachPowerOfTenAsToChars) {
  Differences differences;
  // The range starts below the smallest subnormal, about 4.9e-324, so the first powers underflow
  // to zero.
  for (int exponent = -325; exponent <= 308; ++exponent) {
    const double power = std::pow(10.0, exponent);
    // For exponent 6 the fourth value is 950000, which at one digit rounds up to 1e+06: the
    // exponent must be taken after rounding, not before.
    for (const double value : {power, std::nextafter(power, 0.0), std::nextafter(power, kInf), 9.5 * power / 10,
                               99999.5 * power / 100000, 1.5 * power, -power}) {
      differences.Write(value, true);
    }
  }
  EXPECT_EQ(differences.Found(), std::vector<std::string>{});
}

// A power of two is nearer its lower neighbour than its upper one: its
// shortest digits may not be the nearest decimal of as many digits.
TEST(NumberText, WritesEveryPowerOfTwoAsToChars) {
  Differences differences;
  // These are the exponents of the smallest subnormal and of the largest finite power of two, so
  // each power of two a double can hold is visited, and ldexp gives it exactly.
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    const double power = std::ldexp(1.0, exponent);
    for (const double value : {power, std::nextafter(power, 0.0), std::nextafter(power, kInf), -power}) {
      differences.Write(value, false);
    }
  }
  EXPECT_EQ(differences.Found(), std::vector<std::string>{});
}

TEST(NumberText, ReadsTextsAsFromChars) {
  // Long runs of zeros set the digits against the exponent: 400 zeros after the point, then 1e400,
  // make 0.1, so neither part alone decides whether a text is in range.
  const std::string zeros(400, '0');
  // A text need not be consumed whole: 1e+ reads as 1 and stops before the e, and 0x10 reads as 0
  // and stops before the x, where strtod would read 16. strtod would also skip the leading space
  // and accept the plus sign that from_chars refuses. Among the ties, 9007199254740993 goes down
  // to the even 9007199254740992, but the tiny fraction in the next text must push it up to
  // 9007199254740994.
  const std::string texts[] = {"",
                               " 1",
                               "+1",
                               "0x10",
                               "0X1p3",
                               "1e",
                               "1e+",
                               "1e-",
                               "1E5",
                               "1e+05",
                               "1e999",
                               "-1e999",
                               "1e-400",
                               "1e-2147483649",
                               "1e2147483648",
                               "0e99999",
                               "-0",
                               "-0.0e-5000",
                               ".5",
                               "5.",
                               ".",
                               "-.",
                               "-.5",
                               "..5",
                               "1..2",
                               "e5",
                               "-",
                               "--1",
                               "00012",
                               "1.5e3x",
                               "12 34",
                               "nan",
                               "-nan",
                               "NaN",
                               "nan(123)",
                               "nan()",
                               "nan(a_Z9)",
                               "nan(1 2)",
                               "nan(",
                               "nanx",
                               "inf",
                               "-inf",
                               "INF",
                               "infin",
                               "infinity",
                               "-Infinity",
                               "infinityx",
                               "in",
                               "9007199254740993",
                               "9007199254740993.000000000000000000001",
                               "9007199254740995",
                               "2.4703282292062327e-324",
                               "2.4703282292062328e-324",
                               "4.9406564584124654e-324",
                               "2.2250738585072011e-308",
                               "1.7976931348623157e308",
                               "1.7976931348623158e308",
                               "1.7976931348623159e308",
                               "0.1",
                               "0.036",
                               "1" + zeros,
                               "0." + zeros + "1",
                               "0." + zeros + "1e400",
                               zeros + "1e-400"};
  Differences differences;
  for (const std::string& text : texts) differences.Read(text);
  EXPECT_EQ(differences.Found(), std::vector<std::string>{});
}

// Doubles of every kind: any bit pattern, those between 1e-30 and 1e30, and
// decimals of a few digits as people write them. Each is written shortest and
// read back; in turn, written in the general forms, or read from its 17
// digits and from a cut-off text.
TEST(NumberText, AgreesWithCharconvOnPseudoRandomValues) {
  constexpr int kEachKind = 50000;
  // The fixed seed makes a failure repeatable with the same library; the distributions may map the
  // same engine output differently in another one.
  std::mt19937_64 random(20261224);
  std::uniform_int_distribution<std::uint64_t> bits;
  // 1023 is the exponent bias, so these fields give magnitudes from 2^-100, about 7.9e-31, to just
  // under 2^101, about 2.5e30.
  std::uniform_int_distribution<std::uint64_t> exponentField(1023 - 100, 1023 + 100);
  std::uniform_int_distribution<int> fewDigits(0, 9999999);
  std::uniform_int_distribution<int> decimalExponent(-30, 30);
  Differences differences;
  int turn = 0;
  const auto check = [&](double value) {
    const std::string shortest = ToCharsShortest(value);
    differences.Compare("ShortestText", value, ShortestText(value), shortest);
    differences.Read(shortest);
    switch (turn++ % 3) {
      case 0:
        differences.Compare("ShortestGeneralText", value, ShortestGeneralText(value), ToCharsGeneral(value));
        break;
      case 1:
        differences.Compare("GeneralText/15", value, GeneralText(value, 15), ToCharsGeneral(value, 15));
        break;
      default:
        // Seventeen significant digits are enough to bring back any finite double exactly.
        differences.Read(ToCharsGeneral(value, 17));
        // The added 1 lets the cut fall anywhere from the empty text to the whole one, so it may
        // end in a bare sign or an unfinished exponent. The draw comes from the shared engine, so
        // removing it changes the values that follow.
        differences.Read(shortest.substr(0, random() % (shortest.size() + 1)));
    }
  };
  for (int i = 0; i < kEachKind; ++i) {
    const std::uint64_t pattern = bits(random);
    // About one pattern in 2048 has all exponent bits set and is an infinity or a NaN.
    check(FromBits(pattern));
    // The mask keeps the sign and the 52 fraction bits and clears the exponent, which the drawn
    // field then fills; the shift binds tighter than the or.
    check(FromBits((pattern & 0x800FFFFFFFFFFFFFu) | exponentField(random) << 52));
    // A draw of 1234567 and -30 gives 1234567e-30. The largest magnitude is below 1e37, so stod
    // cannot throw for range.
    check(std::stod(std::to_string(fewDigits(random)) + "e" + std::to_string(decimalExponent(random))));
  }
  EXPECT_EQ(differences.Found(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvel
