// The guard of the model's valid range: what counts as leaving it, and that a
// run which does is caught within a minute of simulated time.

#include "model/validity.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/calculator.h"
#include "support/calculator_probe.h"
#include "support/scratch.h"
#include "tools/emulated/tested_kernels.h"

namespace quorvel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Column {
  std::vector<double> a = std::vector<double>(kCellCount, 0.036);
  std::vector<double> b = std::vector<double>(kCellCount, 0.34);
  std::vector<double> c = std::vector<double>(kCellCount, 0.0);
  std::vector<double> p = std::vector<double>(kCellCount, 0.0);
  ConstProfiles State() const { return {a.data(), b.data(), c.data(), p.data()}; }
};

TEST(Validity, ValuesWithinTheRangeOrRoundOffBelowZeroAreSound) {
  for (const double value : {0.0, -0.0, -kNegativeTolerance, -1e-300, -5e-324, DBL_MAX, 0.5}) {
    Column column;
    column.c[900] = value;
    EXPECT_FALSE(FindViolation(column.State(), kCellCount, 10.0)) << value;
  }
  Column column;
  column.p[900] = -0.0;
  EXPECT_FALSE(FindViolation(column.State(), kCellCount, 10.0)) << "p of -0";
}

TEST(Validity, ThePrecipitateHasNoTolerance) {
  for (const double value : {-5e-324, -1e-103, -kNegativeTolerance / 2}) {
    Column column;
    column.p[171] = value;
    const std::optional<Violation> found = FindViolation(column.State(), kCellCount, 10.0);
    ASSERT_TRUE(found) << value;
    EXPECT_EQ(found->quantity, 'p');
    EXPECT_EQ(found->value, value);
  }
}

// One step of the plain kernel from a hand-made column, and the check of its
// precipitation amounts, as the calculator makes them.
struct CheckedStep {
  Column old;
  Column neww;
  StepCoefficients q{kTimeStep, 0.1, 0.1, 0.001, 0.01, 0.018};
  std::vector<int> cells = std::vector<int>(kCellCount);
  StepEvents events{cells.data(), 0};

  std::optional<Violation> Run() {
    PlainStepKernel().run(old.State(), {neww.a.data(), neww.b.data(), neww.c.data(), neww.p.data()}, kCellCount, q,
                          events);
    const std::optional<Violation> first = FindNegativeFirstPrecipitate(neww.State(), events, 185.0);
    return first ? first : FindNegativeAmount(old.State(), kCellCount, q, 185.0);
  }
};

// Where b has fallen below zero in the reservoir (a² dt above 1/2, a round
// off that the tolerance lets through), c* = dt a² b < 0 and the cap makes a
// negative amount B = c*: in a cell without precipitate it is logged as a
// band onset; in one with, it leaves p as it was when it is below p's last
// place, and no scan of the state can see it.
TEST(Validity, ANegativeAmountIsCaughtAtItsStepWithOrWithoutPrecipitate) {
  const struct {
    double p;
    bool logged;
  } cases[] = {{0.0, true}, {-0.0, true}, {1e-3, false}, {1e-80, false}};
  for (const auto& c : cases) {
    CheckedStep step;
    step.old.a.assign(kCellCount, 0.46);
    step.old.b.assign(kCellCount, 0.0);
    step.old.b[171] = -1e-30;
    step.old.p[171] = c.p;
    const std::optional<Violation> found = step.Run();
    ASSERT_TRUE(found) << c.p;
    EXPECT_EQ(found->quantity, 'B');
    EXPECT_EQ(found->cell, 171);
    EXPECT_EQ(found->time, 185.0);
    EXPECT_EQ(found->value, kTimeStep * (0.46 * 0.46 * -1e-30)) << "c*, the step's very double";
    EXPECT_EQ(step.events.count, c.logged ? 1 : 0) << c.p;
    if (c.p == 1e-3) {
      EXPECT_EQ(step.neww.p[171], 1e-3) << "the amount is below the last place of p";
    }
    EXPECT_EQ(FindViolation(step.neww.State(), kCellCount, 185.0).has_value(), c.p < 1e-3)
        << "what a scan of the state sees";
  }
}

TEST(Validity, RoundOffOfBThatLeavesEveryAmountPositiveIsSound) {
  CheckedStep step;
  step.old.a.assign(kCellCount, 0.46);
  step.old.b.assign(kCellCount, 0.0);
  step.old.b[171] = -1e-30;
  step.old.c[171] = 1e-20;  // c* stays above zero
  step.old.c[600] = 0.02;   // above the threshold: a first precipitate, positive
  EXPECT_FALSE(step.Run());
  EXPECT_EQ(step.events.count, 1);
}

// Where the step keeps every weight of a and b at or above zero no amount can
// be negative, and none is searched for: from OutConc 0.448 on b's weight in
// the reservoir, 1 - 2 Db dt/h² - dt OutConc², is negative.
TEST(Validity, AmountsStayPositiveWhileTheWeightsOfTheStepDo) {
  const StepCoefficients q{kTimeStep, 0.1, 0.1, 0.001, 0.01, 0.018};
  const StepCoefficients highDc{kTimeStep, 0.1, 0.1, 0.2, 0.01, 0.018};
  const StepCoefficients fastA{kTimeStep, 0.19, 0.1, 0.001, 0.01, 0.018};
  EXPECT_TRUE(KeepsAmountsPositive(q, 0.036, 0.34));
  EXPECT_TRUE(KeepsAmountsPositive(q, 0.036, 0.447));
  EXPECT_FALSE(KeepsAmountsPositive(q, 0.036, 0.448));
  EXPECT_TRUE(KeepsAmountsPositive(q, 0.2, 0.2));
  EXPECT_FALSE(KeepsAmountsPositive(q, 1.0, 0.2)) << "a's weight: 1 - 0.5 - 2 dt a b";
  EXPECT_FALSE(KeepsAmountsPositive(highDc, 0.036, 0.34)) << "c's diffusion number 1/2";
  EXPECT_FALSE(KeepsAmountsPositive(fastA, 0.036, 0.34)) << "a's diffusion number 0.475 and 2 dt a b";
}

TEST(Validity, AFirstPrecipitateThatIsNoNumberIsCaught) {
  CheckedStep step;
  step.old.c[600] = kNaN;
  const std::optional<Violation> found = step.Run();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->quantity, 'B');
  EXPECT_EQ(found->cell, 600);
  EXPECT_NE(found->value, found->value);
}

TEST(Validity, TheFirstValueOutsideIsNamed) {
  struct Case {
    char quantity;
    int cell;
    double value;
  };
  const Case cases[] = {{'a', 0, kNaN},    {'b', 1799, kInf}, {'c', 181, -kInf},
                        {'p', 162, -1e-6}, {'p', 5, -2e-14},  {'a', 900, -DBL_MAX}};
  for (const Case& c : cases) {
    Column column;
    std::vector<double>& species = c.quantity == 'a'   ? column.a
                                   : c.quantity == 'b' ? column.b
                                   : c.quantity == 'c' ? column.c
                                                       : column.p;
    species[c.cell] = c.value;
    const std::optional<Violation> found = FindViolation(column.State(), kCellCount, 42.5);
    ASSERT_TRUE(found) << c.quantity << c.cell;
    EXPECT_EQ(found->quantity, c.quantity);
    EXPECT_EQ(found->cell, c.cell);
    EXPECT_EQ(found->time, 42.5);
    if (c.value == c.value) {
      EXPECT_EQ(found->value, c.value);
    } else {
      EXPECT_NE(found->value, found->value) << "a NaN";
    }
  }
}

// Every kernel's scan, on columns of every length up to a few of its widest
// groups of vectors: a value outside is seen in every cell, whichever part of
// the scan (groups, single vectors, values one by one) reads it; values
// inside, round-off below zero included, are not.
TEST(Validity, EveryScanSeesAValueOutsideInEveryCell) {
  struct Case {
    double value;
    double tolerance;
    bool outside;
  };
  const Case cases[] = {{kNaN, kNegativeTolerance, true},       {kInf, kNegativeTolerance, true},
                        {-kInf, kNegativeTolerance, true},      {-1e-13, kNegativeTolerance, true},
                        {-5e-324, kPrecipitateTolerance, true}, {-kNegativeTolerance, kNegativeTolerance, false},
                        {-0.0, kPrecipitateTolerance, false},   {DBL_MAX, kNegativeTolerance, false}};
  const StepKernels kernels = test::TestedStepKernels();
  for (int k = 0; k < kernels.count; ++k) {
    const StepKernel& kernel = kernels.list[k];
    for (int count = 1; count <= 4 * 2 * 8 + 9; ++count) {
      std::vector<double> values(static_cast<std::size_t>(count), 0.02);
      ASSERT_FALSE(kernel.anyOutside(values.data(), count, 0.0)) << kernel.name << ", " << count;
      for (const Case& c : cases) {
        for (int cell = 0; cell < count; ++cell) {
          values[static_cast<std::size_t>(cell)] = c.value;
          EXPECT_EQ(kernel.anyOutside(values.data(), count, c.tolerance), c.outside)
              << kernel.name << ": " << c.value << " in cell " << cell << " of " << count;
          values[static_cast<std::size_t>(cell)] = 0.02;
        }
      }
    }
  }
}

TEST(Validity, QuantitiesAreSearchedInTurnEachFromTheFirstCell) {
  Column column;
  column.b[10] = -1.0;
  column.a[1700] = kNaN;
  column.a[1600] = -1.0;
  const std::optional<Violation> found = FindViolation(column.State(), kCellCount, 0.0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->quantity, 'a');
  EXPECT_EQ(found->cell, 1600);
}

TEST(Validity, TextNamesTimeQuantityValueCellAndPosition) {
  EXPECT_EQ(ViolationText({27.5, 178, 'b', -1.23456789e-12, PositionOf(178)}),
            "at 27.5 s of simulated time, b (the inner electrolyte) is -1.23457e-12 in cell 178 (-0.000200 m)");
  EXPECT_EQ(ViolationText({604800.0, 1000, 'p', kNaN, PositionOf(1000)}),
            "at 604800 s of simulated time, p (the precipitate) is not a number in cell 1000 (0.082000 m)");
  EXPECT_EQ(
      ViolationText({185.0, 108, 'B', -1.31601e-47, PositionOf(108)}),
      "at 185 s of simulated time, B (the step's precipitation amount) is -1.31601e-47 in cell 108 (-0.007200 m)");
  // On a grid of 0.0125 mm cells six decimals would not tell cell 1441 from 1440.
  EXPECT_EQ(ViolationText({0.15625, 1441, 'a', -2e-13, 0.0000125, 9}),
            "at 0.15625 s of simulated time, a (the outer electrolyte) is -2e-13 in cell 1441 (0.000012500 m)");
}

// The calculator places a violation on its own grid and words it as its log does.
TEST(Validity, AViolationOnARefinedGridIsPlacedOnThatGrid) {
  test::ScratchDir dir;
  RunParameters run = BuiltInRun(Variant::Classic);
  run.outConc = 1.2;  // dt/4 of the built-in step keeps b positive up to 0.89
  run.refine = 2;
  run.timelimit = 400.0;
  Calculator<ClassicThreshold> calc(run, dir.File("log.txt").c_str());
  while (!calc.Finished() && !calc.LeftValidRange()) {
    calc.Do();
    calc.Swap();
  }
  ASSERT_TRUE(calc.LeftValidRange());
  const Violation& v = *calc.LeftValidRange();
  EXPECT_EQ(v.position, GridOf(run).PositionOf(v.cell));
  EXPECT_EQ(v.decimals, 9);
  EXPECT_LT(v.cell, GridOf(run).gelStart) << "in the reservoir, as on the built-in grid";
}

// Runs the calculator until it reports leaving the range or reaches its
// limit; `spoil` may change its state before the step that ends at `at`.
template <class Threshold>
std::optional<Violation> Guarded(double outConc, double timelimit, const std::string& log, double at = -1.0,
                                 void (*spoil)(Profiles) = nullptr) {
  RunParameters run = BuiltInRun();
  run.outConc = outConc;
  run.timelimit = timelimit;
  auto calc = std::make_unique<Calculator<Threshold>>(run, log.c_str());
  for (double time = kTimeStep; !calc->Finished() && !calc->LeftValidRange(); time += kTimeStep) {
    if (time == at) spoil(CalculatorProbe<Threshold>::Old(*calc));
    calc->Do();
    calc->Swap();
  }
  return calc->LeftValidRange();
}

// Far ahead of the fronts, where nothing changes p: the value stays.
void SpoilOneCell(Profiles state) { state.p[1000] = -1.0; }

// OutConc 0.5 drives b in the reservoir below -1e-14 after 25 s, and the
// amounts on to overflow: every step of the start is checked.
TEST(Validity, AnUnstableStartIsCaughtAtItsStep) {
  test::ScratchDir dir;
  const std::optional<Violation> time = Guarded<TimeThreshold>(0.5, 3600.0, dir.File("time.txt"));
  const std::optional<Violation> classic = Guarded<ClassicThreshold>(0.5, 3600.0, dir.File("classic.txt"));
  for (const auto& found : {time, classic}) {
    ASSERT_TRUE(found);
    EXPECT_EQ(found->time, 25.0);
    EXPECT_EQ(found->quantity, 'b');
    EXPECT_LT(found->value, -kNegativeTolerance);
  }
}

// From OutConc 0.453 the round-off of b in the reservoir turns negative within
// minutes (dt a² > 1/2) and makes negative amounts, which the log would show
// as band onsets there; b itself stays far inside the tolerance.
TEST(Validity, ANegativeAmountIsCaughtAtItsStep) {
  test::ScratchDir dir;
  const struct {
    std::optional<Violation> found;
    double time;
    int cell;
  } cases[] = {{Guarded<ClassicThreshold>(0.46, 3600.0, dir.File("classic.txt")), 185.0, 108},
               {Guarded<TimeThreshold>(0.455, 3600.0, dir.File("time.txt")), 300.0, 62}};
  for (const auto& c : cases) {
    ASSERT_TRUE(c.found);
    EXPECT_EQ(c.found->quantity, 'B');
    EXPECT_EQ(c.found->time, c.time);
    EXPECT_EQ(c.found->cell, c.cell);
    EXPECT_LT(c.found->value, 0.0);
    EXPECT_GT(c.found->value, -1e-40) << "far inside any tolerance";
  }
  EXPECT_FALSE(Guarded<ClassicThreshold>(0.44, 3600.0, dir.File("sound.txt")));
  EXPECT_FALSE(Guarded<TimeThreshold>(0.44, 3600.0, dir.File("sound.txt")));
}

// After the first ten minutes, every two: a negative p made at 650 s is seen
// at 720 s, or at the end of a run that ends before.
TEST(Validity, LaterEveryTwoMinutesAndAtTheEnd) {
  test::ScratchDir dir;
  const struct {
    double timelimit;
    double seen;
  } cases[] = {{3600.0, 720.0}, {700.0, 700.0}};
  for (const auto& c : cases) {
    const std::optional<Violation> found =
        Guarded<TimeThreshold>(0.34, c.timelimit, dir.File("spoilt.txt"), 650.0, SpoilOneCell);
    ASSERT_TRUE(found) << c.timelimit;
    EXPECT_EQ(found->time, c.seen);
    EXPECT_EQ(found->quantity, 'p');
    EXPECT_EQ(found->cell, 1000);
    EXPECT_EQ(found->value, -1.0);
  }
  EXPECT_FALSE(Guarded<TimeThreshold>(0.34, 3600.0, dir.File("sound.txt"))) << "the same run, unspoilt";
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// A small negative value may be a brief overshoot that a finer step carries;
// one far below zero, infinite or no number is a run that has diverged.
TEST(FinerStepAdvice, IsGivenForASmallNegativeValueAlone) {
  const struct {
    double value;
    bool advised;
  } cases[] = {{-9e-9, true}, {-6.0633e-13, true}, {-1.31601e-47, true},  {-2e-6, false},
               {-1.0, false}, {-HUGE_VAL, false},  {std::nan(""), false}, {0.0, false}};
  for (const auto& c : cases) {
    Violation violation;
    violation.value = c.value;
    violation.quantity = 'b';
    const std::string advice = FinerStepAdvice(violation, "--refine 2");
    EXPECT_EQ(!advice.empty(), c.advised) << c.value;
    const std::string text = LeftValidRangeText(violation, 3, "\"x.log\"", advice);
    EXPECT_EQ(text.substr(text.size() - std::string("the 3 lines written until then are in \"x.log\"").size()),
              "the 3 lines written until then are in \"x.log\"");
    if (c.advised) {
      EXPECT_NE(text.find("not physical (a value this small is often a brief overshoot of the explicit step, which a "
                          "finer step may carry: try --refine 2). It was stopped"),
                std::string::npos)
          << text;
    }
  }
}

}  // namespace
}  // namespace quorvel
