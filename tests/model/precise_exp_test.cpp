#include "model/precise_exp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

struct ExpCase {
  double x;
  double expected;  // exp(x) rounded to nearest, from a 200-bit evaluation
};

class PreciseExpTable : public ::testing::TestWithParam<ExpCase> {};

TEST_P(PreciseExpTable, IsCorrectlyRounded) {
  const ExpCase& c = GetParam();
  EXPECT_EQ(PreciseExp(c.x), c.expected) << std::hexfloat << "exp(" << c.x << ")";
}

INSTANTIATE_TEST_SUITE_P(Values, PreciseExpTable,
                         ::testing::Values(ExpCase{0.0, 1.0}, ExpCase{-0.0, 1.0}, ExpCase{1.0, 0x1.5bf0a8b145769p+1},
                                           ExpCase{-1.0, 0x1.78b56362cef38p-2}, ExpCase{0.5, 0x1.a61298e1e069cp+0},
                                           ExpCase{1e-10, 0x1.000000006df38p+0}, ExpCase{-1e-300, 1.0},
                                           ExpCase{700.0, 0x1.d945df4f8ec8ep+1009},
                                           ExpCase{-700.0, 0x1.14f2b0fb9307fp-1010},
                                           ExpCase{709.5, 0x1.81e9b4b52d0c9p+1023},
                                           // The threshold's argument at the end of a 7-day run.
                                           ExpCase{604800.0 / 397949.0, 0x1.248fd018b5d07p+2},
                                           // Step times at which a common library exp is one unit off.
                                           ExpCase{1185.0 / 397949.0, 0x1.00c3711f3c4e2p+0},
                                           ExpCase{5230.0 / 397949.0, 0x1.0362fbf198e16p+0},
                                           ExpCase{6822.5 / 397949.0, 0x1.046d3ef7b5b4dp+0},
                                           ExpCase{13910.0 / 397949.0, 0x1.091b444879e51p+0},
                                           ExpCase{20425.0 / 397949.0, 0x1.0d7b7f2e33c5fp+0},
                                           ExpCase{27167.5 / 397949.0, 0x1.121651a3db293p+0}));

TEST(PreciseExp, SpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isnan(PreciseExp(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(PreciseExp(inf), inf);
  EXPECT_EQ(PreciseExp(-inf), 0.0);
  EXPECT_EQ(PreciseExp(710.0), inf);
  EXPECT_EQ(PreciseExp(-746.0), 0.0);
}

// Every argument the threshold sees in a 7-day run: within an ulp of the
// platform's exp, and never decreasing, as a correctly rounded exp must be.
TEST(PreciseExp, AgreesWithTheLibraryOverARunAndIsMonotonic) {
  double previous = 0.0;
  for (long k = 0; k <= 241920; ++k) {
    const double x = (2.5 * static_cast<double>(k)) / 397949.0;
    const double y = PreciseExp(x);
    const double library = std::exp(x);
    ASSERT_LE(std::fabs(y - library), std::nextafter(library, 10.0) - library) << "at step " << k;
    ASSERT_GE(y, previous) << "at step " << k;
    previous = y;
  }
}

}  // namespace
}  // namespace quorvel
