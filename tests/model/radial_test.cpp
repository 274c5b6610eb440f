// The step in a disc and in a sphere: diffusion alone against the exact
// solutions, the error falling as h² under refinement, the amounts kept to
// rounding, and every kernel storing the plain step's doubles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model/calculator.h"
#include "model/run.h"
#include "model/step.h"
#include "support/scratch.h"
#include "tools/emulated/tested_kernels.h"

namespace quorvel {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One species diffusing alone (a, with no reaction: b, c and p stay zero)
// in a disc or a sphere of `count` cells of width h with D = 1, stepped
// with `kernel` and the mirror cells as the calculator keeps them. Cells 1
// .. held hold the value `well` after every step.
class Diffusion {
 public:
  Diffusion(Geometry shape, int cells, double width, double number)
      : geometry(shape),
        count(cells),
        h(width),
        dt(number * width * width),
        a{Cells(), Cells()},
        zero(Cells()),
        outward(Cells()),
        inward(Cells()),
        fresh(static_cast<std::size_t>(count)) {
    RadialFaces(geometry, count, outward.data(), inward.data());
  }

  // The centre of cell i: cell 1 spans the radii 0 to h.
  double Radius(int i) const { return (i - 0.5) * h; }

  std::vector<double>& Now() { return a[now]; }

  void Hold(int cells, double value) {
    held = cells;
    well = value;
    for (int i = 1; i <= held; ++i) a[now][static_cast<std::size_t>(i)] = well;
  }

  void Steps(const StepKernel& kernel, long steps) {
    const StepCoefficients q{dt,  1.0 / (h * h), 1.0 / (h * h), 1.0 / (h * h),  0.0,
                             1.0, 0.0,           0.0,           outward.data(), inward.data()};
    for (long s = 0; s < steps; ++s) {
      std::vector<double>& old = a[now];
      std::vector<double>& neww = a[1 - now];
      neww[0] = old[2];
      neww[static_cast<std::size_t>(count - 1)] = old[static_cast<std::size_t>(count - 3)];
      StepEvents events{fresh.data(), 0};
      kernel.run({old.data(), zero.data(), zero.data(), zero.data()},
                 {neww.data(), scratch[0].data(), scratch[1].data(), scratch[2].data()}, count, q, events);
      for (int i = 1; i <= held; ++i) neww[static_cast<std::size_t>(i)] = well;
      now = 1 - now;
    }
  }

  // Σ volume · a over the cells the step keeps, and their volume.
  double Amount() const {
    double sum = 0.0;
    for (int i = 1; i < count - 1; ++i) sum += RadialVolume(geometry, i) * a[now][static_cast<std::size_t>(i)];
    return sum;
  }
  double Volume() const {
    double sum = 0.0;
    for (int i = 1; i < count - 1; ++i) sum += RadialVolume(geometry, i);
    return sum;
  }

  const Geometry geometry;
  const int count;
  const double h;
  const double dt;

 private:
  std::vector<double> Cells() const { return std::vector<double>(static_cast<std::size_t>(count), 0.0); }

  std::vector<double> a[2];
  std::vector<double> zero;
  std::vector<double> scratch[3] = {Cells(), Cells(), Cells()};
  std::vector<double> outward;
  std::vector<double> inward;
  std::vector<int> fresh;
  int now = 0;
  int held = 0;
  double well = 0.0;
};

// An instantaneous release at the centre, D = 1: (4π t)^(-(m+1)/2) exp(-r²/4t).
double Release(Geometry geometry, double r, double t) {
  return std::pow(4.0 * kPi * t, -(GeometryExponent(geometry) + 1) / 2.0) * std::exp(-r * r / (4.0 * t));
}

// A sphere's well of radius a held at 1 from t = 0, D = 1.
double HeldWell(double a, double r, double t) {
  return r <= a ? 1.0 : a / r * std::erfc((r - a) / (2.0 * std::sqrt(t)));
}

struct Exact {
  const char* name;
  Geometry geometry;
  double number;  // D dt/h²
  bool well;      // a sphere's held well, else a release
  double start;   // the exact profile the run starts from, s (a release)
  double elapsed;
  double radius;  // the cells that count, from the centre
  double coarse;  // the largest error allowed on the coarsest grid, of the peak
};

std::ostream& operator<<(std::ostream& out, const Exact& c) { return out << c.name; }

// The largest error over the cells up to the case's radius, relative to the
// largest exact value there, on a grid of cell width h, with each kernel;
// every kernel's profile must be the plain one's, bit for bit.
double ErrorOn(const Exact& c, double h) {
  constexpr double kWellRadius = 10.0;
  const double reach = c.radius + 10.0 * std::sqrt(c.start + c.elapsed) + kWellRadius;
  const int count = static_cast<int>(std::ceil(reach / h)) + 2;
  const StepKernels kernels = test::TestedStepKernels();
  std::vector<double> plain;
  double error = 0.0;
  for (int k = 0; k < kernels.count; ++k) {
    SCOPED_TRACE(kernels.list[k].name);
    Diffusion run(c.geometry, count, h, c.number);
    const int well = static_cast<int>(std::lround(kWellRadius / h));
    const double a = run.Radius(well);  // the held cells' value stands at the last one's centre
    for (int i = 1; i < count - 1; ++i)
      run.Now()[static_cast<std::size_t>(i)] = Release(c.geometry, run.Radius(i), c.start);
    if (c.well) run.Hold(well, 1.0);
    if (c.well) std::fill(run.Now().begin() + well + 1, run.Now().end(), 0.0);
    const long steps = std::lround(c.elapsed / run.dt);
    EXPECT_EQ(static_cast<double>(steps) * run.dt, c.elapsed) << "a whole number of steps";
    run.Steps(kernels.list[k], steps);
    if (k == 0) {
      plain = run.Now();
      const double t = c.start + c.elapsed;
      double peak = 0.0;
      for (int i = 1; i < count - 1 && run.Radius(i) <= c.radius; ++i) {
        const double r = run.Radius(i);
        const double exact = c.well ? HeldWell(a, r, c.elapsed) : Release(c.geometry, r, t);
        if (c.well && i <= well) continue;
        peak = std::max(peak, exact);
        error = std::max(error, std::fabs(run.Now()[static_cast<std::size_t>(i)] - exact));
      }
      error /= peak;
    } else {
      EXPECT_EQ(std::memcmp(plain.data(), run.Now().data(), plain.size() * sizeof(double)), 0)
          << "the profile differs from the plain kernel's";
    }
  }
  return error;
}

class ExactTable : public ::testing::TestWithParam<Exact> {};

// Halving h quarters the error, twice over.
TEST_P(ExactTable, ErrorFallsAsTheSquareOfTheCellWidth) {
  const Exact& c = GetParam();
  const double errors[] = {ErrorOn(c, 1.0), ErrorOn(c, 0.5), ErrorOn(c, 0.25)};
  EXPECT_LT(errors[0], c.coarse);
  for (int i = 0; i < 2; ++i) {
    const double ratio = errors[i] / errors[i + 1];
    EXPECT_GT(ratio, 3.5) << "h " << 1.0 / (1 << i) << ": " << errors[i] << " then " << errors[i + 1];
    EXPECT_LT(ratio, 4.6) << "h " << 1.0 / (1 << i) << ": " << errors[i] << " then " << errors[i + 1];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, ExactTable,
    ::testing::Values(Exact{"disc_release_25", Geometry::Disc, 0.25, false, 25.0, 25.0, 25.0, 2e-3},
                      Exact{"disc_release_75", Geometry::Disc, 0.375, false, 25.0, 75.0, 40.0, 2e-3},
                      Exact{"sphere_release_25", Geometry::Sphere, 0.25, false, 25.0, 25.0, 25.0, 2e-3},
                      Exact{"sphere_release_75", Geometry::Sphere, 0.3125, false, 25.0, 75.0, 40.0, 2e-3},
                      Exact{"sphere_well_20", Geometry::Sphere, 0.25, true, 0.0, 20.0, 30.0, 3e-3},
                      Exact{"sphere_well_60", Geometry::Sphere, 0.3125, true, 0.0, 60.0, 40.0, 3e-3}),
    [](const ::testing::TestParamInfo<Exact>& each) { return std::string(each.param.name); });

// With nothing held, what leaves a cell enters its neighbour: the amount
// stays to rounding however far the release spreads, up to the far end.
// (Not so in the column, whose mirror cells take their neighbour's value a
// step late: its ends pass a little, the built-in runs' logs with it.)
TEST(Radial, DiffusionKeepsTheAmount) {
  for (const Geometry geometry : {Geometry::Disc, Geometry::Sphere}) {
    SCOPED_TRACE(GeometryName(geometry));
    Diffusion run(geometry, 40, 1.0, 0.3);
    for (int i = 1; i < 39; ++i) run.Now()[static_cast<std::size_t>(i)] = i < 30 ? 0.0 : 1.0;
    const double before = run.Amount();
    run.Steps(PlainStepKernel(), 20000);
    EXPECT_NEAR(run.Amount(), before, 1e-12 * before);
    // Spread evenly by now: the centre holds the mean.
    EXPECT_NEAR(run.Now()[1], before / run.Volume(), 1e-3);
  }
}

// A cell's faces: a disc's take 2 of every cell, as the column's do, a
// sphere's 3 of the centre, which sets its limit; the ends pass nothing.
TEST(Radial, FacesOfEachCell) {
  constexpr int kCount = 200;
  for (const Geometry geometry : {Geometry::Disc, Geometry::Sphere}) {
    SCOPED_TRACE(GeometryName(geometry));
    std::vector<double> outward(kCount);
    std::vector<double> inward(kCount);
    RadialFaces(geometry, kCount, outward.data(), inward.data());
    EXPECT_EQ(inward[1], 0.0) << "the centre";
    EXPECT_EQ(outward[kCount - 2], 0.0) << "the far end";
    EXPECT_EQ(outward[0] + inward[0] + outward[kCount - 1] + inward[kCount - 1], 0.0) << "the mirror cells";
    double largest = 0.0;
    for (int i = 1; i < kCount - 2; ++i) {
      largest = std::max(largest, outward[i] + inward[i]);
      // The face between two cells carries the same flux for both.
      EXPECT_NEAR(outward[i] * RadialVolume(geometry, i), inward[i + 1] * RadialVolume(geometry, i + 1), 1e-12 * i * i);
    }
    EXPECT_EQ(largest, LargestFaceSum(geometry));
  }
}

// The whole model in a disc and a sphere: two hours of the built-in
// constants form bands; the inner electrolyte, free or bound in c and p,
// stays to rounding, and every kernel logs and stores the plain one's.
TEST(Radial, TheModelKeepsItsMatterWithEveryKernel) {
  test::ScratchDir dir;
  for (const Geometry geometry : {Geometry::Disc, Geometry::Sphere}) {
    for (const double reaction : {1.0, 0.5}) {
      SCOPED_TRACE(std::string(GeometryName(geometry)) + ", reaction " + std::to_string(reaction));
      RunParameters model = BuiltInRun(Variant::Classic);
      model.geometry = geometry;
      model.reaction = reaction;
      model.timelimit = 7200.0;
      const StepKernels kernels = test::TestedStepKernels();
      std::vector<double> plain;
      std::string plainLog;
      for (int k = 0; k < kernels.count; ++k) {
        SCOPED_TRACE(kernels.list[k].name);
        const std::string log = dir.File("radial.log");
        std::vector<double> state;
        double before = 0.0;
        double after = 0.0;
        {
          Calculator<ClassicThreshold> calc(model, log.c_str());
          calc.UseStep(kernels.list[k].run);
          const auto inner = [&calc, geometry] {
            const ConstProfiles s = calc.Newest();
            double sum = 0.0;
            for (int i = 1; i < calc.Grid().cells - 1; ++i)
              sum += RadialVolume(geometry, i) * ((s.b[i] + s.c[i]) + s.p[i]);
            return sum;
          };
          before = inner();
          while (!calc.Finished()) {
            calc.Do();
            calc.Swap();
          }
          ASSERT_FALSE(calc.LeftValidRange());
          after = inner();
          const ConstProfiles s = calc.Newest();
          for (const double* species : {s.a, s.b, s.c, s.p})
            state.insert(state.end(), species, species + calc.Grid().cells);
        }
        EXPECT_NEAR(after, before, 1e-12 * before);
        const std::string text = test::ReadFile(log);
        if (k == 0) {
          plain = state;
          plainLog = text;
          EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 0) << "no band formed";
        } else {
          EXPECT_EQ(text, plainLog);
          EXPECT_EQ(std::memcmp(plain.data(), state.data(), plain.size() * sizeof(double)), 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
