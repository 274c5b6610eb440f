#include "model/threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

struct ThresholdCase {
  double time;
  double expected;
  double tolerance;
};

class TimeThresholdTable : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(TimeThresholdTable, MatchesTheModel) {
  const ThresholdCase& c = GetParam();
  EXPECT_NEAR(TimeThreshold{}.At(c.time), c.expected, c.tolerance) << "at t = " << c.time << " s";
}

INSTANTIATE_TEST_SUITE_P(Times, TimeThresholdTable,
                         ::testing::Values(ThresholdCase{0.0, 0.05716, 1e-15},        // 0.06931 - 0.01215
                                           ThresholdCase{86400.0, 0.054214, 1e-6},    // one day
                                           ThresholdCase{259200.0, 0.046005, 1e-6},   // three days
                                           ThresholdCase{557445.0, 0.0200001, 1e-7},  // the last step that nucleates
                                           ThresholdCase{557447.5, 1000.0, 0.0},    // raw value 0.0199998: out of reach
                                           ThresholdCase{604800.0, 1000.0, 0.0}));  // raw value 0.013769

TEST(TimeThreshold, FallsWithTimeUntilItIsRaisedOutOfReach) {
  double previous = TimeThreshold{}.At(0.0);
  double lastReachable = 0.0;
  for (double t = 2.5; t <= 604800.0; t += 2.5) {
    const double theta = TimeThreshold{}.At(t);
    if (theta == 1000.0) {
      EXPECT_EQ(lastReachable, 557445.0) << "the switch moved";
      break;
    }
    ASSERT_LT(theta, previous) << "at t = " << t;
    EXPECT_GE(theta, 0.02);
    previous = theta;
    lastReachable = t;
  }
}

TEST(TimeThreshold, NaNClockGivesNaN) {
  EXPECT_TRUE(std::isnan(TimeThreshold{}.At(std::numeric_limits<double>::quiet_NaN())));
}

TEST(ClassicThreshold, IsConstant) {
  for (double t : {0.0, 557447.5, 604800.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(ClassicThreshold{}.At(t), 0.018) << "at t = " << t;
  }
}

}  // namespace
}  // namespace quorvel
