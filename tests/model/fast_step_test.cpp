// The vector steps against the plain one, bit for bit: every stored double,
// NaNs and signed zeros included, and the same first-precipitate cells.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/calculator.h"
#include "support/calculator_probe.h"
#include "support/scratch.h"
#include "tools/emulated/tested_kernels.h"

namespace quorvel {
namespace {

// The NaN the processor itself makes from an invalid operation. Which of two
// different NaN operands an addition or multiplication returns is left open
// by IEEE 754, and compilers may swap the operands of either, so builds can
// only agree bit for bit on states whose NaNs are one bit pattern. That is
// every state the model can reach: its NaNs come from invalid operations
// (such as inf - inf), and its start parameters are numbers.
double ProcessorNaN() {
  volatile double zero = 0.0;
  return zero / zero;
}
const double kNaN = ProcessorNaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ConstProfiles Const(Profiles state) { return {state.a, state.b, state.c, state.p}; }

struct Column {
  std::vector<double> a, b, c, p;
  explicit Column(int n) : a(n), b(n), c(n), p(n) {}
  ConstProfiles In() const { return {a.data(), b.data(), c.data(), p.data()}; }
  Profiles Out() { return {a.data(), b.data(), c.data(), p.data()}; }
};

// The first stored double in which two states differ bit for bit, as
// "species[cell]: x vs y"; empty if none does.
std::string FirstDifference(ConstProfiles x, ConstProfiles y) {
  const double* xs[] = {x.a, x.b, x.c, x.p};
  const double* ys[] = {y.a, y.b, y.c, y.p};
  const char* names = "abcp";
  for (int s = 0; s < 4; ++s) {
    for (int i = 0; i < kCellCount; ++i) {
      if (std::memcmp(&xs[s][i], &ys[s][i], sizeof(double)) != 0) {
        return std::string(1, names[s]) + "[" + std::to_string(i) + "]: " + std::to_string(xs[s][i]) + " vs " +
               std::to_string(ys[s][i]);
      }
    }
  }
  return "";
}

std::string List(const std::vector<int>& cells) {
  std::string text = "{";
  for (const int cell : cells) text += (text.size() > 1 ? ", " : "") + std::to_string(cell);
  return text + "}";
}

// One step of a kernel: the new generation and, in their order, the cells
// that got their first precipitate.
struct StepOutcome {
  Column column{kCellCount};
  std::vector<int> fresh;
};

StepOutcome StepWith(const StepKernel& kernel, ConstProfiles old, const StepCoefficients& q) {
  StepOutcome outcome;
  std::vector<int> cells(kCellCount);
  StepEvents events{cells.data(), 0};
  kernel.run(old, outcome.column.Out(), kCellCount, q, events);
  cells.resize(static_cast<std::size_t>(events.count));
  outcome.fresh = cells;
  return outcome;
}

// Every stored double and the list of first-precipitate cells; empty if the
// two steps agree in all of them.
std::string FirstDifference(const StepOutcome& x, const StepOutcome& y) {
  const std::string state = FirstDifference(x.column.In(), y.column.In());
  if (!state.empty()) return state;
  if (x.fresh != y.fresh) return "first-precipitate cells " + List(x.fresh) + " vs " + List(y.fresh);
  return "";
}

const std::vector<const StepKernel*> VectorKernels() {
  std::vector<const StepKernel*> kernels;
  const StepKernels available = test::TestedStepKernels();
  for (int k = 1; k < available.count; ++k) kernels.push_back(&available.list[k]);
  return kernels;
}

// A state of the whole column from a mix of ordinary and awkward values.
Column HandMade(std::mt19937_64& random, const std::vector<double>& values) {
  Column column(kCellCount);
  std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
  for (auto* species : {&column.a, &column.b, &column.c, &column.p}) {
    for (double& v : *species) v = values[pick(random)];
  }
  return column;
}

struct HandMadeCase {
  const char* name;
  double theta;
  std::vector<double> values;
};

TEST(FastStep, MatchesThePlainStepOnHandMadeStates) {
  const auto kernels = VectorKernels();
  if (kernels.empty()) GTEST_SKIP() << "no vector step for this processor";
  const double theta = 0.05;
  const std::vector<HandMadeCase> cases = {
      {"at_the_threshold",
       theta,
       {theta, std::nextafter(theta, 0.0), std::nextafter(theta, 1.0), 0.0, -0.0, 0.036, 0.34, 1e-3}},
      {"zeros_of_both_signs", theta, {0.0, -0.0, 0.0, -0.0, 0.06, -0.06}},
      {"nan_and_infinities", theta, {kNaN, kInf, -kInf, 0.0, -0.0, 0.06, 1.0}},
      {"extremes", theta, {DBL_MIN, 5e-324, -5e-324, DBL_MAX, -DBL_MAX, 1e-300, 1e300, 0.0}},
      {"ordinary", theta, {0.001, 0.01, 0.02, 0.036, 0.049, 0.051, 0.1, 0.34}},
      {"threshold_out_of_reach", 1000.0, {0.0, -0.0, 0.001, 0.06, 999.0, 1000.0, 1001.0, kNaN}},
      {"nan_threshold", kNaN, {0.0, -0.0, 0.06, 1.0, kNaN}},
  };
  std::mt19937_64 random(20261222);
  for (const HandMadeCase& c : cases) {
    for (int draw = 0; draw < 20; ++draw) {
      const Column old = HandMade(random, c.values);
      const StepCoefficients q{2.5, 0.1, 0.1, 0.001, 0.01, c.theta};
      const StepOutcome plain = StepWith(PlainStepKernel(), old.In(), q);
      for (const StepKernel* kernel : kernels) {
        ASSERT_EQ(FirstDifference(StepWith(*kernel, old.In(), q), plain), "")
            << kernel->name << ", " << c.name << ", draw " << draw;
      }
    }
  }
}

// Columns of every length up to a few of the widest vectors: each kernel's
// pairs of vectors, single vectors and cells left over one by one all meet
// the cells at both ends, whatever the width.
TEST(FastStep, MatchesThePlainStepOnColumnsOfEveryLength) {
  const auto kernels = VectorKernels();
  if (kernels.empty()) GTEST_SKIP() << "no vector step for this processor";
  const std::vector<double> values = {0.0, -0.0, 0.001, 0.02, 0.036, 0.049, 0.051, 0.06, 0.34, kNaN};
  std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
  std::mt19937_64 random(20261224);
  const StepCoefficients unit{2.5, 0.1, 0.1, 0.001, 0.01, 0.05};
  const StepCoefficients general{2.5, 0.1, 0.1, 0.001, 0.01, 0.05, 1.7, 0.6};
  for (int count = 3; count <= 4 * 16 + 3; ++count) {
    Column old(count);
    for (auto* species : {&old.a, &old.b, &old.c, &old.p}) {
      for (double& v : *species) v = values[pick(random)];
    }
    for (const StepCoefficients& q : {unit, general}) {
      std::vector<int> cells(static_cast<std::size_t>(count));
      Column plain(count);
      StepEvents plainEvents{cells.data(), 0};
      PlainStepKernel().run(old.In(), plain.Out(), count, q, plainEvents);
      const std::vector<int> plainFresh(cells.begin(), cells.begin() + plainEvents.count);
      for (const StepKernel* kernel : kernels) {
        Column fast(count);
        StepEvents events{cells.data(), 0};
        kernel->run(old.In(), fast.Out(), count, q, events);
        SCOPED_TRACE(std::string(kernel->name) + ", " + std::to_string(count) + " cells, " +
                     (q.UnitRates() ? "unit" : "general") + " rates");
        // The mirror cells are the caller's: only 1 .. count - 2 are compared.
        const std::size_t bytes = static_cast<std::size_t>(count - 2) * sizeof(double);
        EXPECT_EQ(std::memcmp(fast.a.data() + 1, plain.a.data() + 1, bytes), 0);
        EXPECT_EQ(std::memcmp(fast.b.data() + 1, plain.b.data() + 1, bytes), 0);
        EXPECT_EQ(std::memcmp(fast.c.data() + 1, plain.c.data() + 1, bytes), 0);
        EXPECT_EQ(std::memcmp(fast.p.data() + 1, plain.p.data() + 1, bytes), 0);
        EXPECT_EQ(List(std::vector<int>(cells.begin(), cells.begin() + events.count)), List(plainFresh));
      }
    }
  }
}

// The step of cell i as the model writes it, one operation after another,
// with the nucleation term as (k1 c) Teta(c - theta): the kernels form it in
// fewer operations where they can, and must store the same doubles.
void StepAsWritten(ConstProfiles old, Profiles neww, int i, const StepCoefficients& q) {
  const double a = old.a[i];
  const double b = old.b[i];
  const double c = old.c[i];
  const double p = old.p[i];
  const double teta = c - q.theta > 0.0 ? 1.0 : 0.0;
  neww.a[i] = a + q.dt * (q.Dah * ((old.a[i + 1] - (a + a)) + old.a[i - 1]) - q.reaction * ((a * a + a * a) * b));
  neww.b[i] = b + q.dt * (q.Dbh * ((old.b[i + 1] - (b + b)) + old.b[i - 1]) - q.reaction * ((a * a) * b));
  const double cStar = c + q.dt * (q.reaction * ((a * a) * b) + q.Dch * ((old.c[i + 1] - (c + c)) + old.c[i - 1]));
  double amount = q.dt * (q.growth * (c * p) + (q.k1 * c) * teta);
  if (amount > cStar) amount = cStar;
  neww.c[i] = cStar - amount;
  neww.p[i] = p + amount;
}

TEST(FastStep, EveryKernelStepsAwkwardStatesAsTheModelIsWritten) {
  const std::vector<double> values = {kNaN,  kInf,   -kInf,  0.0,  -0.0, DBL_MAX, -DBL_MAX,
                                      1e300, -1e300, 5e-324, 0.05, 0.06, 1.0,     -0.06};
  const StepKernels kernels = test::TestedStepKernels();
  std::mt19937_64 random(20270104);
  // k1 outside 0 .. 1, or rates other than one: the general form
  for (const double k1 : {0.0, 0.01, 1.0, 3.0, -0.01}) {
    for (const double rates : {1.0, 0.6}) {
      const StepCoefficients q{2.5, 0.1, 0.1, 0.001, k1, 0.05, rates, rates};
      for (int draw = 0; draw < 20; ++draw) {
        const Column old = HandMade(random, values);
        Column written(kCellCount);  // the mirror cells zero, as StepWith leaves them
        for (int i = 1; i < kCellCount - 1; ++i) StepAsWritten(old.In(), written.Out(), i, q);
        for (int k = 0; k < kernels.count; ++k) {
          const StepOutcome outcome = StepWith(kernels.list[k], old.In(), q);
          ASSERT_EQ(FirstDifference(outcome.column.In(), written.In()), "")
              << kernels.list[k].name << ", k1 " << k1 << ", rates " << rates << ", draw " << draw;
        }
      }
    }
  }
}

// A column in which nothing precipitates, but for one cell whose first
// precipitate comes in one of the ways a step can give one: the loop only
// notes that a step may have some, and a lone cell must not slip through that
// note, in any lane of a vector or a pair of them, or among the cells left
// over.
struct LoneFreshCase {
  const char* name;
  double a, b, c;  // the cell's; its p is zero
};

TEST(FastStep, NamesALoneFirstPrecipitateOfEveryKind) {
  const auto kernels = VectorKernels();
  if (kernels.empty()) GTEST_SKIP() << "no vector step for this processor";
  const double theta = 0.05;
  const std::vector<LoneFreshCase> cases = {
      {"nucleation above the threshold", 0.0, 0.0, 0.06},
      {"just above the threshold", 0.0, 0.0, std::nextafter(theta, 1.0)},
      // a² b < 0 makes c* negative, and the amount is c*: below zero, with no
      // nucleation term
      {"negative amount below the threshold", 0.3, -0.1, 0.0},
      {"not a number", 0.0, 0.0, kNaN},
      // and c* of its neighbours minus infinity: theirs too
      {"an infinity below zero", 0.0, 0.0, -kInf},
  };
  const StepCoefficients unit{2.5, 0.1, 0.1, 0.001, 0.01, theta};
  const StepCoefficients general{2.5, 0.1, 0.1, 0.001, 0.01, theta, 1.7, 0.6};
  const int count = 40;
  for (const LoneFreshCase& c : cases) {
    for (const StepCoefficients& q : {unit, general}) {
      for (int cell = 1; cell < count - 1; ++cell) {
        Column old(count);
        old.a[cell] = c.a;
        old.b[cell] = c.b;
        old.c[cell] = c.c;
        std::vector<int> cells(static_cast<std::size_t>(count));
        Column plain(count);
        StepEvents plainEvents{cells.data(), 0};
        PlainStepKernel().run(old.In(), plain.Out(), count, q, plainEvents);
        const std::vector<int> plainFresh(cells.begin(), cells.begin() + plainEvents.count);
        ASSERT_NE(std::find(plainFresh.begin(), plainFresh.end(), cell), plainFresh.end()) << c.name;
        for (const StepKernel* kernel : kernels) {
          Column fast(count);
          StepEvents events{cells.data(), 0};
          kernel->run(old.In(), fast.Out(), count, q, events);
          EXPECT_EQ(List(std::vector<int>(cells.begin(), cells.begin() + events.count)), List(plainFresh))
              << kernel->name << ", " << c.name << ", " << (q.UnitRates() ? "unit" : "general") << " rates";
        }
      }
    }
  }
}

// The widest step runs wherever the processor has it, and as SIMDe's
// emulation where it has not; only a build without SIMDe (Windows, the web)
// says that it cannot be tested (the other tests then cover the kernels there are).
TEST(FastStep, Avx512StepIsTestedOnEveryProcessor) {
  const StepKernel* real = test::TestedKernelNamed("avx512");
  const StepKernel* emulated = test::TestedKernelNamed("avx512-simde");
  if (real == nullptr && !test::kEveryKernelTested) {
    GTEST_SKIP() << "the avx512 step is not tested here: this processor (or its operating system) has no AVX-512F "
                    "and this build no SIMDe";
  }
  ASSERT_TRUE((real == nullptr) != (emulated == nullptr)) << "the real kernel, or SIMDe's where the processor lacks it";
  if (real != nullptr) {
    EXPECT_EQ(real, &FastestStepKernel());
  }
  const auto kernels = VectorKernels();
  const StepKernel* tested = real != nullptr ? real : emulated;
  EXPECT_NE(std::find(kernels.begin(), kernels.end(), tested), kernels.end()) << "the other tests take it";
  EXPECT_NE(std::find_if(kernels.begin(), kernels.end(),
                         [](const StepKernel* k) { return std::strncmp(k->name, "avx2", 4) == 0; }),
            kernels.end())
      << "the AVX2 step, real or emulated, is tested too";
}

template <class Threshold>
class FastStepRun : public ::testing::Test {
 protected:
  using Calc = Calculator<Threshold>;
  using Probe = CalculatorProbe<Threshold>;

  std::unique_ptr<Calc> Make(const std::string& log, StepFunction step) {
    auto calc = std::make_unique<Calc>(BuiltInRun(), log.c_str());
    calc->UseStep(step);
    return calc;
  }

  test::ScratchDir dir;
};

using Variants = ::testing::Types<TimeThreshold, ClassicThreshold>;
TYPED_TEST_SUITE(FastStepRun, Variants);

// States of a real run, a sample every 1000 steps over nearly two days while
// bands form: one step of every kernel from each, against the plain one.
TYPED_TEST(FastStepRun, MatchesThePlainStepFromTheStatesOfARealRun) {
  const auto kernels = VectorKernels();
  if (kernels.empty()) GTEST_SKIP() << "no vector step for this processor";
  auto run = this->Make(this->dir.File("run.txt"), PlainStepKernel().run);
  auto cd = std::make_unique<ConcData>();
  for (int step = 1; step <= 60000; ++step) {
    run->Do();
    run->Swap();
    if (step % 1000 != 0) continue;
    run->Export(cd.get());
    const ConstProfiles old = Const(TestFixture::Probe::Old(*run));  // the newest generation
    const StepCoefficients q{2.5, 0.1, 0.1, 0.001, 0.01, TypeParam{}.At(cd->time)};
    const StepOutcome plain = StepWith(PlainStepKernel(), old, q);
    for (const StepKernel* kernel : kernels) {
      ASSERT_EQ(FirstDifference(StepWith(*kernel, old, q), plain), "") << kernel->name << " at step " << step;
    }
  }
  EXPECT_GT(run->Log().Status().lines, 3) << "bands should have formed";
}

// Whole trajectories, both generations of all four species compared every
// 100 steps, and the logs at the end.
TYPED_TEST(FastStepRun, FollowsThePlainStepStepByStep) {
  const auto kernels = VectorKernels();
  if (kernels.empty()) GTEST_SKIP() << "no vector step for this processor";
  for (const StepKernel* kernel : kernels) {
    const std::string plainLog = this->dir.File(std::string("plain-") + kernel->name + ".txt");
    const std::string fastLog = this->dir.File(std::string("fast-") + kernel->name + ".txt");
    auto plain = this->Make(plainLog, PlainStepKernel().run);
    auto fast = this->Make(fastLog, kernel->run);
    for (int step = 1; step <= 3000; ++step) {
      plain->Do();
      plain->Swap();
      fast->Do();
      fast->Swap();
      if (step % 100 != 0) continue;
      const Profiles x[] = {TestFixture::Probe::Old(*plain), TestFixture::Probe::New(*plain)};
      const Profiles y[] = {TestFixture::Probe::Old(*fast), TestFixture::Probe::New(*fast)};
      for (int g = 0; g < 2; ++g) {
        ASSERT_EQ(FirstDifference(Const(x[g]), Const(y[g])), "") << kernel->name << ", step " << step;
      }
    }
    plain.reset();
    fast.reset();
    EXPECT_EQ(test::ReadFile(fastLog), test::ReadFile(plainLog)) << kernel->name;
  }
}

TEST(FastStep, CalculatorUsesTheFastestKernelByDefault) {
  const StepKernels kernels = AvailableStepKernels();
  ASSERT_GE(kernels.count, 1);
  EXPECT_STREQ(kernels.list[0].name, "plain");
  EXPECT_EQ(&FastestStepKernel(), &kernels.list[kernels.count - 1]);
}

}  // namespace
}  // namespace quorvel
