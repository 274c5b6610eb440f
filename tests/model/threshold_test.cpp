#include "model/threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "model/precise_exp.h"
#include "model/run.h"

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
  const TimeThreshold threshold;
  double previous = threshold.At(0.0);
  double lastReachable = 0.0;
  for (double t = 2.5; t <= 604800.0; t += 2.5) {
    const double theta = threshold.At(t);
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

// The threshold as the model writes it, an exponential at every clock.
double Formula(const ThetaTime& c, double time) {
  const double x = c.start - c.drop * PreciseExp(time / c.tauS);
  return x < c.floor ? c.aboveFloor : x;
}

bool SameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Once raised, the threshold is not computed again; it must be the formula's
// double at every clock a run meets, on the built-in grid and on refined
// ones, with the built-in constants and others, and at the doubles around
// the clock where it is raised.
TEST(TimeThreshold, IsTheFormulasDoubleAtEveryStepOfARun) {
  struct Case {
    const char* name;
    ThetaTime constants;
    int refine;
  };
  const Case cases[] = {{"built-in", ThetaTime{}, 1},
                        {"built-in, refine 2", ThetaTime{}, 2},
                        {"built-in, refine 4", ThetaTime{}, 4},
                        {"raised after 2014 s", {0.04, 0.02, 3600.0, 0.005, 500.0}, 1}};
  for (const Case& c : cases) {
    RunParameters run = BuiltInRun();
    run.refine = c.refine;
    const double dt = GridOf(run).timeStep;
    const TimeThreshold threshold{c.constants};
    int raised = 0;
    // The clock as the calculator adds it up.
    for (double time = 0.0; time < 604800.0; time = time + dt) {
      const double expected = Formula(c.constants, time);
      ASSERT_TRUE(SameBits(threshold.At(time), expected)) << c.name << " at t = " << time << " s";
      raised += expected == c.constants.aboveFloor;
    }
    EXPECT_GT(raised, 0) << c.name << ": the run should reach the floor";

    // The doubles around the first clock that is raised: found apart from
    // the threshold, by bisection on the formula between two step clocks.
    double low = 0.0;  // not raised
    double high = 604800.0;
    while (std::nextafter(low, high) != high) {
      const double middle = low + (high - low) / 2.0;
      (Formula(c.constants, middle) == c.constants.aboveFloor ? high : low) = middle;
    }
    double time = low;
    for (int k = 0; k < 8; ++k) time = std::nextafter(time, 0.0);
    for (int k = 0; k < 17; ++k, time = std::nextafter(time, 1e6)) {
      ASSERT_TRUE(SameBits(threshold.At(time), Formula(c.constants, time))) << c.name << " at t = " << time << " s";
    }
  }
}

// Constants under which the threshold does not fall, or falls from the
// start, and clocks far beyond a run: the formula's double each time, NaN
// included (0 · exp(t / tau) is no number once the exponential overflows).
TEST(TimeThreshold, IsTheFormulasDoubleForAnyConstants) {
  const ThetaTime constants[] = {
      {0.06931, 0.0, 397949.0, 0.02, 1000.0},      {0.01, 0.0, 397949.0, 0.02, 1000.0},
      {0.06931, -0.01215, 397949.0, 0.02, 1000.0}, {0.06931, 0.01215, -397949.0, 0.02, 1000.0},
      {0.01, 0.01215, 397949.0, 0.02, 1000.0},     {0.06931, 1e-300, 397949.0, 0.02, 1000.0},
      {0.06931, 0.01215, 1e-300, 0.02, 1000.0}};
  const double inf = std::numeric_limits<double>::infinity();
  const double times[] = {-inf, -1e9, -0.0, 0.0, 2.5, 557447.5, 604800.0, 1e9, 1e308, inf};
  for (const ThetaTime& c : constants) {
    const TimeThreshold threshold{c};
    for (const double time : times) {
      EXPECT_TRUE(SameBits(threshold.At(time), Formula(c, time)))
          << "drop " << c.drop << ", tau " << c.tauS << ", start " << c.start << " at t = " << time << ": "
          << threshold.At(time) << " vs " << Formula(c, time);
    }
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
