// Pure diffusion of one electrolyte across the gel surface, against the
// analytic solution. The electrolyte starts as a box between the gel surface
// x0 (between cells 179 and 180) and the mirror cell of its end of the column
// (cell 1 or 1798), and the mirror makes the end a reflecting wall: in an
// infinite column that is the box together with its image behind the wall,
//   u(x, t) = 1/2 (erf((x - l) / s) - erf((x - r) / s)),  s = 2 sqrt(D t),
// for the doubled box [l, r]. Without the other electrolyte nothing reacts,
// so this isolates the stencil, the time step, the diffusion number and the
// mirror cells. The mirror cells copy the generation before, so the wall lags
// one step behind; that shows as a small excess at the wall once the profile
// reaches it, which the late case's tolerance allows for. The other cases
// deviate by the scheme's truncation error, which falls as 1/t.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "model/calculator.h"
#include "support/scratch.h"

namespace quorvel {
namespace {

enum class Species { OuterIntoGel, InnerIntoReservoir };

struct DiffusionCase {
  Species species;
  double time;       // s
  double tolerance;  // largest allowed deviation, in units of the initial concentration
};

class DiffusionTable : public ::testing::TestWithParam<DiffusionCase> {};

TEST_P(DiffusionTable, FollowsTheErrorFunction) {
  const DiffusionCase& c = GetParam();
  const bool outer = c.species == Species::OuterIntoGel;
  test::ScratchDir dir;
  const std::string log = dir.File("log.txt");
  auto calc = std::make_unique<Calculator<ClassicThreshold>>(outer ? 0.0 : 1.0, outer ? 1.0 : 0.0, 0.0, 0.0, 1e-11, 1e9,
                                                             log.c_str());
  const long steps = std::lround(c.time / 2.5);
  for (long s = 1; s < steps; ++s) {
    calc->Do();
    calc->Swap();
  }
  calc->Do();  // no Swap: the snapshot shows this last step
  auto cd = std::make_unique<ConcData>();
  calc->Export(cd.get());
  ASSERT_EQ(cd->time, c.time);

  const double h = 0.0001, D = 1e-9, x0 = 179.5 * h;
  const double wall = outer ? 1.0 * h : 1798.0 * h;
  const double l = outer ? 2.0 * wall - x0 : x0;
  const double r = outer ? x0 : 2.0 * wall - x0;
  const double s = 2.0 * std::sqrt(D * c.time);
  double worst = 0.0;
  for (int i = 1; i < kCellCount - 1; ++i) {
    const double x = i * h;
    const double exact = 0.5 * (std::erf((x - l) / s) - std::erf((x - r) / s));
    const double got = outer ? cd->a[i] : cd->b[i];
    worst = std::max(worst, std::fabs(got - exact));
  }
  EXPECT_LT(worst, c.tolerance) << "largest deviation";
  EXPECT_EQ(std::filesystem::file_size(log), 0u);  // nothing reacts, so nothing precipitates
}

INSTANTIATE_TEST_SUITE_P(Times, DiffusionTable,
                         ::testing::Values(DiffusionCase{Species::OuterIntoGel, 500.0, 1.4e-4},
                                           DiffusionCase{Species::OuterIntoGel, 5000.0, 1.4e-5},
                                           DiffusionCase{Species::OuterIntoGel, 25000.0, 1.2e-4},
                                           DiffusionCase{Species::InnerIntoReservoir, 5000.0, 1.4e-5}),
                         [](const ::testing::TestParamInfo<DiffusionCase>& param) {
                           const DiffusionCase& c = param.param;
                           return std::string(c.species == Species::OuterIntoGel ? "outer_" : "inner_") +
                                  std::to_string(std::lround(c.time)) + "s";
                         });

}  // namespace
}  // namespace quorvel
