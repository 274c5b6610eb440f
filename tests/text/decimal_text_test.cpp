/*
 * Holds ReadDecimal to the JSON number grammar: accepted texts must give the exact double, the
 * refused ones an empty optional.
 */
#include "tools/text/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace quorvel {
namespace {

TEST(DecimalText, ReadsJsonsNumbersAndNothingElse) {
  const struct {
    const char* text;
    double value;
  } read[] = {{"0", 0.0},
              {"-0", -0.0},
              {"5", 5.0},
              {"0.036", 0.036},
              {"-1.5", -1.5},
              {"1e-11", 1e-11},
              {"2.5E+4", 2.5e4},
              {"1E3", 1000.0},
              {"10.0", 10.0},

              {"1.7976931348623157e308", 1.7976931348623157e308}};
  for (const auto& c : read) {
    const std::optional<double> value = ReadDecimal(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(*value, c.value) << c.text;
    // Zero equals minus zero under ==, so the sign bit alone tells "-0" from "0".
    EXPECT_EQ(std::signbit(*value), std::signbit(c.value)) << c.text;
  }
  for (const char* text :
       {"",     "-",   "+1",  " 1",   "1 ",  "01",       "-01", ".5",    "5.",     "-.5",    "1e", "1e+", "1.e3",
        "0x10", "0X1", "inf", "-inf", "nan", "infinity", "1,5", "1e999", "-1e999", "1e-999", "1f", "١"}) {
    EXPECT_FALSE(ReadDecimal(text)) << text;
  }
  // The length of 2 keeps the NUL in the string; without it the text would end after the 1 and be
  // accepted.
  EXPECT_FALSE(ReadDecimal(std::string("1\0", 2))) << "a NUL after the digits";
}

}  // namespace
}  // namespace quorvel
