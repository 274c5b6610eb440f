#include "model/step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tools/emulated/tested_kernels.h"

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
  bool first;         // the middle cell receives its first precipitate
};

std::ostream& operator<<(std::ostream& out, const StepCase& c) { return out << c.name; }

// The built-in coefficients: dt 2.5 s, D h^-2 of 0.1 for a and b, 0.001 for c.
constexpr StepCoefficients Coefficients(double theta) { return {2.5, 0.1, 0.1, 0.001, 0.01, theta}; }

class StepTable : public ::testing::TestWithParam<StepCase> {};

// Every kernel of this build that the processor runs.
TEST_P(StepTable, MiddleCell) {
  const StepCase& c = GetParam();
  const StepKernels kernels = test::TestedStepKernels();
  for (int kernel = 0; kernel < kernels.count; ++kernel) {
    SCOPED_TRACE(kernels.list[kernel].name);
    Cell3 old = c.old;
    Cell3 neww{{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    int cells[3];
    StepEvents events{cells, 0};
    kernels.list[kernel].run({old.a, old.b, old.c, old.p}, {neww.a, neww.b, neww.c, neww.p}, 3, Coefficients(c.theta),
                             events);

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
    EXPECT_EQ(events.count, c.first ? 1 : 0);
    if (events.count == 1) {
      EXPECT_EQ(cells[0], 1);
    }
    // The mirror cells belong to the caller.
    EXPECT_EQ(neww.a[0], -1.0);
    EXPECT_EQ(neww.p[2], -1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepTable,
    ::testing::Values(
        // a Laplacian of (0 - 2 + 0): a' = 1 + 2.5 * 0.1 * -2
        StepCase{"diffusion_of_a", {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0.05, 0.5, 0, 0, 0, false},
        StepCase{"diffusion_of_b", {{0, 0, 0}, {1, 0, 1}, {0, 0, 0}, {0, 0, 0}}, 0.05, 0, 0.5, 0, 0, false},
        // c diffuses a hundred times slower: c' = 1 - 2.5 * 0.001 * 2
        StepCase{"diffusion_of_c", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 1000.0, 0, 0, 0.995, 0, false},
        // rate a² b = 0.002: a loses two units, b one, c gains one, times 2.5 s
        StepCase{
            "reaction", {{0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}, {0, 0, 0}, {0, 0, 0}}, 0.05, 0.09, 0.195, 0.005, 0, false},
        // above the threshold on bare gel: B = 2.5 * 0.01 * c
        StepCase{"nucleation", {{0, 0, 0}, {0, 0, 0}, {0.06, 0.06, 0.06}, {0, 0, 0}}, 0.05, 0, 0, 0.0585, 0.0015, true},
        // exactly at the threshold: nothing forms
        StepCase{"at_threshold", {{0, 0, 0}, {0, 0, 0}, {0.05, 0.05, 0.05}, {0, 0, 0}}, 0.05, 0, 0, 0.05, 0, false},
        // growth on precipitate below the threshold: B = 2.5 * c * p
        StepCase{"growth", {{0, 0, 0}, {0, 0, 0}, {0.01, 0.01, 0.01}, {0, 0.2, 0}}, 1000.0, 0, 0, 0.005, 0.205, false},
        // growth asking for more than there is takes all of c*
        StepCase{"growth_limited", {{0, 0, 0}, {0, 0, 0}, {0.01, 0.01, 0.01}, {0, 1, 0}}, 1000.0, 0, 0, 0, 1.01, false},
        // growth and nucleation together: B = 2.5 (0.06 * 0.1 + 0.0006)
        StepCase{"growth_and_nucleation",
                 {{0, 0, 0}, {0, 0, 0}, {0.06, 0.06, 0.06}, {0, 0.1, 0}},
                 0.05,
                 0,
                 0,
                 0.0435,
                 0.1165,
                 false},
        // a NaN precipitation amount is not limited and reaches both c and p
        StepCase{
            "nan_intermediate", {{0, 0, 0}, {0, 0, 0}, {kNaN, kNaN, kNaN}, {0, 0, 0}}, 0.05, 0, 0, kNaN, kNaN, true}),
    [](const ::testing::TestParamInfo<StepCase>& param) { return param.param.name; });

TEST(Step, ReadsOnlyTheOldGeneration) {
  // Cells written early must not feed cells computed later.
  constexpr int n = 12;
  const StepKernels kernels = test::TestedStepKernels();
  for (int kernel = 0; kernel < kernels.count; ++kernel) {
    SCOPED_TRACE(kernels.list[kernel].name);
    double oa[n] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0}, ob[n] = {}, oc[n] = {}, op[n] = {};
    double na[n] = {}, nb[n] = {}, nc[n] = {}, np[n] = {};
    int cells[n];
    StepEvents events{cells, 0};
    kernels.list[kernel].run({oa, ob, oc, op}, {na, nb, nc, np}, n, Coefficients(0.05), events);
    for (int i : {1, 3, 8, 10}) EXPECT_DOUBLE_EQ(na[i], 0.25) << i;
    for (int i : {2, 9}) EXPECT_DOUBLE_EQ(na[i], 0.5) << i;
    for (int i : {4, 5, 6, 7}) EXPECT_EQ(na[i], 0.0) << i;
    EXPECT_EQ(oa[2], 1.0);
    EXPECT_EQ(events.count, 0);
  }
}

}  // namespace
}  // namespace quorvel
