// Every constant of the model in its place: the calculator, with each step
// kernel, against the step written out literally, over a table of models.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/calculator.h"
#include "support/literal_model.h"
#include "support/scratch.h"
#include "tools/emulated/tested_kernels.h"

namespace quorvel {
namespace {

// A case edits a run that already has the classic threshold and the time limit of the test, so an
// empty change tests those settings as they are.
struct ModelCase {
  const char* name;
  std::function<void(RunParameters&)> change;
};

// An hour and a half of each: the classic threshold's first bands form
// after a minute, the falling threshold's after 74 minutes.
const ModelCase kCases[] = {
    {"classic built-in", [](RunParameters&) {}},
    {"time built-in", [](RunParameters& r) { r.threshold = Variant::Time; }},
    {"da", [](RunParameters& r) { r.da = 1.3e-9; }},
    {"db", [](RunParameters& r) { r.db = 0.7e-9; }},
    {"dc", [](RunParameters& r) { r.dc = 3e-10; }},
    {"reaction", [](RunParameters& r) { r.reaction = 1.7; }},
    {"nucleation", [](RunParameters& r) { r.nucleation = 0.03; }},
    {"growth", [](RunParameters& r) { r.growth = 0.6; }},
    {"theta",
     [](RunParameters& r) {
       r.threshold = Variant::Classic;
       r.theta = 0.012;
     }},
    {"theta_time",
     [](RunParameters& r) {
       r.thetaTime = {0.04, 0.02, 3600.0, 0.005, 500.0};
     }},
    {"cells",
     [](RunParameters& r) {
       r.cells = 603;
       r.reservoirCells = 57;
     }},
    {"cell width and step",
     [](RunParameters& r) {
       // The diffusion number stays well inside the explicit scheme's limit of 1/2: 1e-9 * 5 /
       // (2e-4)² = 0.125, against 0.25 with 0.1 mm cells and 2.5 s steps.
       r.cellWidth = 2e-4;
       r.timeStep = 5.0;
     }},
    {"decimal step", [](RunParameters& r) { r.timeStep = 0.3; }},
    {"refine 2", [](RunParameters& r) { r.refine = 2; }},
    {"constant reservoir", [](RunParameters& r) { r.reservoir = Reservoir::Constant; }},
    {"classic, refine 2, constant reservoir",
     [](RunParameters& r) {
       r.threshold = Variant::Classic;
       r.refine = 2;
       r.reservoir = Reservoir::Constant;
     }},
};

// Compares bytes, so 0.0 and -0.0 differ and a NaN equals its own bit pattern. x must hold at
// least y.size() doubles.
bool SameBits(const double* x, const std::vector<double>& y) {
  return std::memcmp(x, y.data(), y.size() * sizeof(double)) == 0;
}

// Runs one kernel to the end of the run and holds its final state and its log against the finished
// literal model. A failed ASSERT leaves only this function, so the caller still goes on to the
// next kernel.
template <class Threshold>
void Check(const RunParameters& run, const test::LiteralModel& literal, const StepKernel& kernel,
           test::ScratchDir& dir) {
  SCOPED_TRACE(kernel.name);
  const std::string path = dir.File(std::string("log-") + kernel.name + ".txt");
  auto calc = std::make_unique<Calculator<Threshold>>(run, path.c_str());
  calc->UseStep(kernel.run);
  while (!calc->Finished()) {
    calc->Do();
    calc->Swap();
  }
  // The message is evaluated only on failure, so the violation is dereferenced only when there is
  // one.
  ASSERT_FALSE(calc->LeftValidRange()) << ViolationText(*calc->LeftValidRange());
  const ConstProfiles state = calc->Newest();
  // Must come before the comparisons, which read as many doubles as the literal model has cells.
  ASSERT_EQ(calc->Grid().cells, static_cast<int>(literal.A().size()));
  EXPECT_TRUE(SameBits(state.a, literal.A()));
  EXPECT_TRUE(SameBits(state.b, literal.B()));
  EXPECT_TRUE(SameBits(state.c, literal.C()));
  EXPECT_TRUE(SameBits(state.p, literal.P()));
  // The calculator is destroyed before its log is read; state must not be used after this.
  calc.reset();
  EXPECT_EQ(test::ReadFile(path), literal.Log());
}

class ModelStep : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelStep, EveryKernelStepsTheFormulaBitForBit) {
  RunParameters run = BuiltInRun(Variant::Classic);
  run.timelimit = 5400.0;
  // Applied last, so a case can override anything set above.
  GetParam().change(run);
  test::LiteralModel literal(run);
  // One reference run serves all kernels.
  literal.RunToEnd();
  // Without a band, two empty logs would agree and precipitation would go untested.
  ASSERT_FALSE(literal.Log().empty()) << "the case forms bands";
  test::ScratchDir dir;
  const StepKernels kernels = test::TestedStepKernels();
  for (int k = 0; k < kernels.count; ++k) {
    // The type of the object passed in selects the Calculator instantiation.
    WithThreshold(run, [&](auto threshold) { Check<decltype(threshold)>(run, literal, kernels.list[k], dir); });
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelStep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModelCase>& param) {
                           std::string name;
                           for (const char* c = param.param.name; *c != '\0'; ++c) {
                             // GoogleTest takes no spaces or punctuation in names, so "refine 2"
                             // becomes "refine2". Case names must still differ after this.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// The log's positions and times on a refined grid need more than six decimals:
// 0.05 mm cells and steps of 0.625 s.
TEST(ModelLog, ARefinedGridWritesNineDecimals) {
  RunParameters run = BuiltInRun(Variant::Classic);
  run.refine = 2;
  run.timelimit = 600.0;
  test::LiteralModel literal(run);
  literal.RunToEnd();
  const std::string& log = literal.Log();
  ASSERT_FALSE(log.empty());
  // Compares the first line's length, not its values: 12 + 1 + 12 = 25 characters, where six
  // decimals would give 19.
  EXPECT_EQ(log.find('\n'), std::string("-0.000050000 59.375000000").size()) << log.substr(0, 40);
}

// The held reservoir keeps its outer electrolyte: a finite one empties into the gel.
TEST(ModelReservoir, AConstantReservoirStaysAtTheOuterConcentration) {
  test::ScratchDir dir;
  for (const Reservoir reservoir : {Reservoir::Finite, Reservoir::Constant}) {
    RunParameters run = BuiltInRun(Variant::Classic);
    run.timelimit = 3600.0;
    run.reservoir = reservoir;
    // Destroyed at the end of each pass, before the next one opens the same log path.
    Calculator<ClassicThreshold> calc(run, dir.File("log.txt").c_str());
    while (!calc.Finished()) {
      calc.Do();
      calc.Swap();
    }
    const double surface = calc.Newest().a[kGelStart - 1];
    if (reservoir == Reservoir::Constant) {
      EXPECT_EQ(surface, run.outConc);
      EXPECT_EQ(calc.Newest().b[kGelStart - 1], 0.0);
    } else {
      // Diffusion alone would bring the surface to about half the initial concentration, so 0.9
      // leaves ample room.
      EXPECT_LT(surface, 0.9 * run.outConc);
    }
  }
}

}  // namespace
}  // namespace quorvel
