#include "model/step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quorvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One interior cell between two neighbours; values are {left, cell, right}.
struct Cell3 {
  double a[3];
  double b[3];
  double c[3];
  double p[3];
};

struct StepCase {
  std::string name;
  Cell3 old;
  double theta;
  double a, b, c, p;  // expected new values of the middle cell
};

std::ostream& operator<<(std::ostream& out, const StepCase& c) { return out << c.name; }

// The built-in coefficients: dt 2.5 s, D h^-2 of 0.1 for a and b, 0.001 for c.
constexpr StepCoefficients Coefficients(double theta) { return {2.5, 0.1, 0.1, 0.001, 1.0, 0.01, 1.0, theta}; }

class StepTable : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepTable, MiddleCell) {
  const StepCase& c = GetParam();
  Cell3 old = c.old;
  Cell3 neww{{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
  StepInterior({old.a, old.b, old.c, old.p}, {neww.a, neww.b, neww.c, neww.p}, 3, Coefficients(c.theta));

  const double got[4] = {neww.a[1], neww.b[1], neww.c[1], neww.p[1]};
  const double want[4] = {c.a, c.b, c.c, c.p};
  const char* names[4] = {"a", "b", "c", "p"};
  for (int s = 0; s < 4; ++s) {
    if (std::isnan(want[s])) {
      EXPECT_TRUE(std::isnan(got[s])) << names[s];
    } else {
      EXPECT_DOUBLE_EQ(got[s], want[s]) << names[s];
    }
  }
  // The mirror cells belong to the caller.
  EXPECT_EQ(neww.a[0], -1.0);
  EXPECT_EQ(neww.p[2], -1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepTable,
    ::testing::Values(
        // a Laplacian of (0 - 2 + 0): a' = 1 + 2.5 * 0.1 * -2
        StepCase{"diffusion_of_a", {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0.05, 0.5, 0, 0, 0},
        StepCase{"diffusion_of_b", {{0, 0, 0}, {1, 0, 1}, {0, 0, 0}, {0, 0, 0}}, 0.05, 0, 0.5, 0, 0},
        // c diffuses a hundred times slower: c' = 1 - 2.5 * 0.001 * 2
        StepCase{"diffusion_of_c", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 1000.0, 0, 0, 0.995, 0},
        // rate a² b = 0.002: a loses two units, b one, c gains one, times 2.5 s
        StepCase{"reaction", {{0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}, {0, 0, 0}, {0, 0, 0}}, 0.05, 0.09, 0.195, 0.005, 0},
        // above the threshold on bare gel: B = 2.5 * 0.01 * c
        StepCase{"nucleation", {{0, 0, 0}, {0, 0, 0}, {0.06, 0.06, 0.06}, {0, 0, 0}}, 0.05, 0, 0, 0.0585, 0.0015},
        // exactly at the threshold: nothing forms
        StepCase{"at_threshold", {{0, 0, 0}, {0, 0, 0}, {0.05, 0.05, 0.05}, {0, 0, 0}}, 0.05, 0, 0, 0.05, 0},
        // growth on precipitate below the threshold: B = 2.5 * c * p
        StepCase{"growth", {{0, 0, 0}, {0, 0, 0}, {0.01, 0.01, 0.01}, {0, 0.2, 0}}, 1000.0, 0, 0, 0.005, 0.205},
        // growth asking for more than there is takes all of c*
        StepCase{"growth_limited", {{0, 0, 0}, {0, 0, 0}, {0.01, 0.01, 0.01}, {0, 1, 0}}, 1000.0, 0, 0, 0, 1.01},
        // growth and nucleation together: B = 2.5 (0.06 * 0.1 + 0.0006)
        StepCase{"growth_and_nucleation", {{0, 0, 0}, {0, 0, 0}, {0.06, 0.06, 0.06}, {0, 0.1, 0}}, 0.05, 0, 0, 0.0435, 0.1165},
        // a NaN precipitation amount is not limited and reaches both c and p
        StepCase{"nan_intermediate", {{0, 0, 0}, {0, 0, 0}, {kNaN, kNaN, kNaN}, {0, 0, 0}}, 0.05, 0, 0, kNaN, kNaN}),
    [](const ::testing::TestParamInfo<StepCase>& param) { return param.param.name; });

TEST(Step, ReadsOnlyTheOldGeneration) {
  // Cells written early must not feed cells computed later.
  constexpr int n = 6;
  double oa[n] = {0, 0, 1, 0, 0, 0}, ob[n] = {}, oc[n] = {}, op[n] = {};
  double na[n] = {}, nb[n] = {}, nc[n] = {}, np[n] = {};
  StepInterior({oa, ob, oc, op}, {na, nb, nc, np}, n, Coefficients(0.05));
  EXPECT_DOUBLE_EQ(na[1], 0.25);
  EXPECT_DOUBLE_EQ(na[2], 0.5);
  EXPECT_DOUBLE_EQ(na[3], 0.25);
  EXPECT_EQ(na[4], 0.0);
  EXPECT_EQ(oa[2], 1.0);
}

}  // namespace
}  // namespace quorvel
