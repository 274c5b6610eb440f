// The guard of the model's valid range: what counts as leaving it, and that a
// run which does is caught within a minute of simulated time.

#include "model/validity.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "model/calculator.h"
#include "support/calculator_probe.h"
#include "support/scratch.h"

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
    EXPECT_FALSE(FindViolation(column.State(), 10.0)) << value;
  }
}

TEST(Validity, TheFirstValueOutsideIsNamed) {
  struct Case {
    char quantity;
    int cell;
    double value;
  };
  const Case cases[] = {{'a', 0, kNaN},    {'b', 1799, kInf},     {'c', 181, -kInf},
                        {'p', 162, -1e-6}, {'p', 5, -2e-14},      {'a', 900, -DBL_MAX}};
  for (const Case& c : cases) {
    Column column;
    std::vector<double>& species = c.quantity == 'a'   ? column.a
                                   : c.quantity == 'b' ? column.b
                                   : c.quantity == 'c' ? column.c
                                                       : column.p;
    species[c.cell] = c.value;
    const std::optional<Violation> found = FindViolation(column.State(), 42.5);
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

TEST(Validity, QuantitiesAreSearchedInTurnEachFromTheFirstCell) {
  Column column;
  column.b[10] = -1.0;
  column.a[1700] = kNaN;
  column.a[1600] = -1.0;
  const std::optional<Violation> found = FindViolation(column.State(), 0.0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->quantity, 'a');
  EXPECT_EQ(found->cell, 1600);
}

TEST(Validity, TextNamesTimeQuantityValueCellAndPosition) {
  EXPECT_EQ(ViolationText({27.5, 178, 'b', -1.23456789e-12}),
            "at 27.5 s of simulated time, b (the inner electrolyte) is -1.23457e-12 in cell 178 (-0.000200 m)");
  EXPECT_EQ(ViolationText({604800.0, 1000, 'p', kNaN}),
            "at 604800 s of simulated time, p (the precipitate) is not a number in cell 1000 (0.082000 m)");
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

void SpoilOneCell(Profiles state) { state.p[1000] = kNaN; }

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

// After the first ten minutes, every two: a NaN made at 650 s is seen at
// 720 s, or at the end of a run that ends before.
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
    EXPECT_NE(found->value, found->value) << "the NaN, spread by then from p into c and along the column";
  }
  EXPECT_FALSE(Guarded<TimeThreshold>(0.34, 3600.0, dir.File("sound.txt"))) << "the same run, unspoilt";
}

}  // namespace
}  // namespace quorvel
