#include "model/calculator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "support/calculator_probe.h"
#include "support/scratch.h"

namespace quorvel {
namespace {

constexpr double kInConc = 0.036;
constexpr double kOutConc = 0.34;
constexpr double kDc = 1e-11;
constexpr double kWeek = 604800.0;

template <class Threshold>
class CalculatorTest : public ::testing::Test {
 protected:
  using Calc = Calculator<Threshold>;
  using Probe = CalculatorProbe<Threshold>;

  std::unique_ptr<Calc> Make(double timelimit = kWeek) {
    return std::make_unique<Calc>(kInConc, kOutConc, 0.0, 0.0, kDc, timelimit, log.c_str());
  }
  static std::unique_ptr<ConcData> Snapshot(const Calc& calc) {
    auto cd = std::make_unique<ConcData>();
    calc.Export(cd.get());
    return cd;
  }

  test::ScratchDir dir;
  std::string log = dir.File("ccdata_temp_result.txt");
};

using Variants = ::testing::Types<TimeThreshold, ClassicThreshold>;
TYPED_TEST_SUITE(CalculatorTest, Variants);

TYPED_TEST(CalculatorTest, StartsWithElectrolytesOnEitherSideOfTheGelSurface) {
  auto calc = this->Make();
  const auto cd = this->Snapshot(*calc);
  for (int i = 0; i < kCellCount; ++i) {
    const bool reservoir = i < 180;
    ASSERT_EQ(cd->a[i], reservoir ? kOutConc : 0.0) << "cell " << i;
    ASSERT_EQ(cd->b[i], reservoir ? 0.0 : kInConc) << "cell " << i;
    ASSERT_EQ(cd->c[i], 0.0) << "cell " << i;
    ASSERT_EQ(cd->p[i], 0.0) << "cell " << i;
    ASSERT_EQ(cd->cc[i], TypeParam{}.At(0.0)) << "cell " << i;
  }
  EXPECT_EQ(cd->time, 0.0);
  EXPECT_EQ(cd->gelpos, 180.0);
  EXPECT_EQ(cd->ymult, 9375.0);

  // The generation the first step reads holds the same profile.
  const Profiles old = TestFixture::Probe::Old(*calc);
  EXPECT_EQ(std::memcmp(old.a, cd->a, sizeof cd->a), 0);
  EXPECT_EQ(std::memcmp(old.b, cd->b, sizeof cd->b), 0);
}

TYPED_TEST(CalculatorTest, FirstStepDiffusesButMakesNoIntermediate) {
  auto calc = this->Make();
  calc->Do();
  const auto cd = this->Snapshot(*calc);  // before Swap: the new generation
  EXPECT_EQ(cd->time, 2.5);
  for (int i = 0; i < kCellCount; ++i) {
    ASSERT_EQ(cd->c[i], 0.0) << "cell " << i;
    ASSERT_EQ(cd->p[i], 0.0) << "cell " << i;
  }
  // Only the two cells at the surface exchange anything.
  EXPECT_DOUBLE_EQ(cd->a[179], kOutConc * 0.75);
  EXPECT_DOUBLE_EQ(cd->a[180], kOutConc * 0.25);
  EXPECT_EQ(cd->a[178], kOutConc);
  EXPECT_EQ(cd->a[181], 0.0);
  EXPECT_DOUBLE_EQ(cd->b[179], kInConc * 0.25);
  // Mirror cells take the values two cells in.
  EXPECT_EQ(cd->a[0], kOutConc);
  EXPECT_EQ(cd->b[1799], kInConc);
  EXPECT_EQ(std::filesystem::file_size(this->log), 0u);
}

// A field that differs from cell to cell in every species, so that a mirror
// cell copied from any other cell than the one two cells in is seen.
TYPED_TEST(CalculatorTest, MirrorCellsCopyTheCellTwoInOfAFieldThatVariesEverywhere) {
  auto calc = this->Make();
  Profiles old = TestFixture::Probe::Old(*calc);
  double* const species[] = {old.a, old.b, old.c, old.p};
  for (int s = 0; s < 4; ++s) {
    for (int i = 0; i < kCellCount; ++i) species[s][i] = 0.001 * (s + 1) + 1e-6 * i + 1e-9 * (i % 7);
  }
  calc->Do();
  const Profiles neww = TestFixture::Probe::New(*calc);
  const double* const mirrored[] = {neww.a, neww.b, neww.c, neww.p};
  const char names[] = "abcp";
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(std::string("species ") + names[s]);
    EXPECT_EQ(mirrored[s][0], species[s][2]);
    EXPECT_EQ(mirrored[s][kCellCount - 1], species[s][kCellCount - 3]);
  }
}

TYPED_TEST(CalculatorTest, ExportBetweenStepsShowsTheOlderGeneration) {
  auto calc = this->Make();
  const auto initial = this->Snapshot(*calc);
  calc->Do();
  calc->Swap();
  const auto cd = this->Snapshot(*calc);
  EXPECT_EQ(cd->time, 2.5);
  EXPECT_EQ(std::memcmp(cd->a, initial->a, sizeof cd->a), 0);
  EXPECT_EQ(std::memcmp(cd->b, initial->b, sizeof cd->b), 0);
}

// Cells 179 (reservoir side) and 200 (gel) above the threshold, 300 exactly at it.
TYPED_TEST(CalculatorTest, LogsEachCellsFirstPrecipitateOnce) {
  auto calc = this->Make();
  TestFixture::Probe::SetTime(*calc, 7500.0);
  const double theta = TypeParam{}.At(7500.0);
  Profiles old = TestFixture::Probe::Old(*calc);
  old.c[200] = 0.06;
  old.c[179] = 0.06;
  old.c[300] = theta;
  calc->Do();

  const std::string expected = "-0.000100 7500.000000\n0.002000 7500.000000\n";
  EXPECT_EQ(std::filesystem::file_size(this->log), expected.size());
  Profiles neww = TestFixture::Probe::New(*calc);
  EXPECT_DOUBLE_EQ(neww.p[200], 2.5 * 0.01 * 0.06);
  EXPECT_EQ(neww.p[300], 0.0);
  EXPECT_EQ(calc->Log().Status().lines, 2);

  // Growth goes on at both cells, but they are never logged again (other
  // cells near the gel surface may start precipitating meanwhile).
  const double first = neww.p[200];
  for (int step = 0; step < 40; ++step) {
    calc->Swap();
    calc->Do();
  }
  EXPECT_GT(TestFixture::Probe::New(*calc).p[200], first);
  calc.reset();  // a plain reader may open the log only once it is closed
  const std::string after = test::ReadFile(this->log);
  EXPECT_EQ(after.substr(0, expected.size()), expected);
  EXPECT_EQ(after.find("0.002000 ", expected.size()), std::string::npos);
  EXPECT_EQ(after.find("-0.000100 ", expected.size()), std::string::npos);
}

TYPED_TEST(CalculatorTest, StepReachingTheLimitFinishesAndClosesTheLog) {
  auto calc = this->Make(9.0);  // reached by the fourth step, at 10 s
  for (int step = 0; step < 3; ++step) {
    calc->Do();
    calc->Swap();
    ASSERT_FALSE(calc->Finished());
  }
  EXPECT_TRUE(calc->Log().IsOpen());
  calc->Do();
  EXPECT_TRUE(calc->Finished());
  EXPECT_FALSE(calc->Log().IsOpen());

  const auto last = this->Snapshot(*calc);
  EXPECT_EQ(last->time, 10.0);
  const int neww = TestFixture::Probe::NewIndex(*calc);
  calc->Swap();
  calc->Do();
  calc->Swap();
  EXPECT_EQ(TestFixture::Probe::NewIndex(*calc), neww);
  const auto after = this->Snapshot(*calc);
  EXPECT_EQ(std::memcmp(after.get(), last.get(), sizeof(ConcData)), 0);
}

// A decimal step is no double, nor are its sums: the run makes the limit's
// whole number of steps, each ending at its index times the step.
TYPED_TEST(CalculatorTest, ADecimalStepMakesTheLimitsWholeNumberOfSteps) {
  const struct {
    double step;
    double timelimit;
    long steps;
  } cases[] = {{0.1, 3600.0, 36000}, {0.1, 0.8, 8}, {0.2, 3.0, 15}, {0.05, 1.0, 20}, {0.3, 0.9, 3}, {0.7, 7.7, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.timelimit) + " s in steps of " + std::to_string(c.step) + " s");
    RunParameters run;
    run.timeStep = c.step;
    run.timelimit = c.timelimit;
    Calculator<TypeParam> calc(run, this->log.c_str());
    long made = 0;
    while (!calc.Finished() && made <= c.steps) {
      calc.Do();
      ++made;
      ASSERT_EQ(calc.Time(), static_cast<double>(made) * c.step);
      calc.Swap();
    }
    EXPECT_EQ(made, c.steps);
  }
}

TYPED_TEST(CalculatorTest, NewRunReplacesThePreviousLog) {
  test::WriteFile(this->log, "a previous run's result, much longer than nothing\n");
  auto calc = this->Make();
  EXPECT_TRUE(calc->Log().Created());
  EXPECT_EQ(std::filesystem::file_size(this->log), 0u);
}

}  // namespace
}  // namespace quorvel
