#include "tools/fit/quadratic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::fit {
namespace {

using Surface = std::function<double(const std::vector<double>&)>;

// chi² = value + (u - m)ᵀ C⁻¹ (u - m): a misfit whose profile, by
// construction, has the half-width sqrt(rise C_kk) and the correlations of C.
Surface Bowl(std::vector<double> m, std::vector<std::vector<double>> inverse, double value) {
  return [=](const std::vector<double>& u) {
    double chi2 = value;
    for (std::size_t i = 0; i < m.size(); ++i) {
      for (std::size_t j = 0; j < m.size(); ++j) chi2 += (u[i] - m[i]) * inverse[i][j] * (u[j] - m[j]);
    }
    return chi2;
  };
}

// The points of a grid of 5 per axis, `spacing` apart, about `centre`.
std::vector<std::vector<double>> Grid(const std::vector<double>& centre, double spacing) {
  std::vector<std::vector<double>> points{{}};
  for (const double c : centre) {
    std::vector<std::vector<double>> longer;
    for (const std::vector<double>& point : points) {
      for (int i = -2; i <= 2; ++i) {
        std::vector<double> next = point;
        next.push_back(c + i * spacing);
        longer.push_back(next);
      }
    }
    points = longer;
  }
  return points;
}

struct Case {
  std::string name;
  Surface surface;
  std::vector<double> centre;  // of the design, off the minimum
  double spacing;
  std::vector<double> minimum;
  std::vector<double> halfWidth;  // at a rise of 3.84
  double correlation01;
  double tolerance;  // relative, of the half-widths
};

// The inverse of the covariance of two constants with standard errors s0, s1
// and correlation r, and a third independent one with s2.
std::vector<std::vector<double>> Inverse3(double s0, double s1, double r, double s2) {
  const double det = s0 * s0 * s1 * s1 * (1.0 - r * r);
  return {
      {s1 * s1 / det, -r * s0 * s1 / det, 0.0}, {-r * s0 * s1 / det, s0 * s0 / det, 0.0}, {0.0, 0.0, 1.0 / (s2 * s2)}};
}

constexpr double kRise = 3.84;

TEST(Quadratic, FindsTheMinimumTheProfileAndTheCorrelationOfTheSurface) {
  const std::vector<Case> cases{
      {"round",
       Bowl({0.4, 0.6}, {{100.0, 0.0}, {0.0, 400.0}}, 5.0),
       {0.45, 0.58},
       0.05,
       {0.4, 0.6},
       {std::sqrt(kRise) * 0.1, std::sqrt(kRise) * 0.05},
       0.0,
       1e-9},
      {"a correlated valley",
       Bowl({0.3, 0.5, 0.7}, Inverse3(0.2, 0.1, 0.999, 0.05), 20.5),
       {0.32, 0.5, 0.69},
       0.01,
       {0.3, 0.5, 0.7},
       {std::sqrt(kRise) * 0.2, std::sqrt(kRise) * 0.1, std::sqrt(kRise) * 0.05},
       0.999,
       1e-6},
      // The misfit at a fixed grid: in steps of 0.5, which the fit averages out.
      {"in steps",
       [](const std::vector<double>& u) {
         return std::round(2.0 * Bowl({0.5, 0.5}, {{400.0, -300.0}, {-300.0, 400.0}}, 10.0)(u)) / 2.0;
       },
       {0.5, 0.5},
       0.08,
       {0.5, 0.5},
       {std::sqrt(kRise * 400.0 / 70000.0), std::sqrt(kRise * 400.0 / 70000.0)},
       300.0 / 400.0,
       0.1},
  };
  for (const Case& c : cases) {
    const std::vector<std::vector<double>> points = Grid(c.centre, c.spacing);
    std::vector<double> chi2;
    for (const std::vector<double>& point : points) chi2.push_back(c.surface(point));
    const std::optional<Quadratic> quadratic = FitQuadratic(points, chi2, c.centre);
    ASSERT_TRUE(quadratic) << c.name;
    for (std::size_t k = 0; k < c.minimum.size(); ++k) {
      EXPECT_NEAR(quadratic->minimum[k], c.minimum[k], c.tolerance * c.halfWidth[k]) << c.name << " " << k;
      EXPECT_NEAR(quadratic->HalfWidth(k, kRise), c.halfWidth[k], c.tolerance * c.halfWidth[k]) << c.name << " " << k;
    }
    EXPECT_NEAR(quadratic->value, c.surface(c.minimum), c.tolerance * 10.0) << c.name;
    EXPECT_NEAR(quadratic->Correlation(0, 1), c.correlation01, c.tolerance) << c.name;
    // The valley's axis is the eigenvector of the smallest eigenvalue.
    double along = 0.0;
    for (std::size_t k = 0; k < c.minimum.size(); ++k) {
      along += quadratic->axes[0][k] * quadratic->axes[0][k] * quadratic->eigenvalues[0];
    }
    EXPECT_NEAR(along, quadratic->eigenvalues[0], 1e-9) << c.name;
  }
}

// Where the points leave a term undetermined, or the surface has no
// minimum, there is no quadratic to report.
TEST(Quadratic, NoneForTooFewPointsAFlatDirectionOrASaddle) {
  const std::vector<double> centre{0.5, 0.5};
  const std::vector<std::pair<std::string, Surface>> surfaces{
      {"flat along u1", [](const std::vector<double>& u) { return 3.0 + 100.0 * (u[0] - 0.5) * (u[0] - 0.5); }},
      {"a saddle",
       [](const std::vector<double>& u) {
         return 100.0 * ((u[0] - 0.5) * (u[0] - 0.5) - (u[1] - 0.4) * (u[1] - 0.4));
       }},
  };
  const std::vector<std::vector<double>> points = Grid(centre, 0.05);
  for (const auto& [name, surface] : surfaces) {
    std::vector<double> chi2;
    for (const std::vector<double>& point : points) chi2.push_back(surface(point));
    EXPECT_FALSE(FitQuadratic(points, chi2, centre)) << name;
  }
  // Five points cannot fix the six terms of two constants' quadratic, nor can
  // points along one line, however many.
  const Surface bowl = Bowl({0.5, 0.5}, {{1.0, 0.0}, {0.0, 1.0}}, 0.0);
  std::vector<std::vector<double>> few(points.begin(), points.begin() + 5);
  std::vector<double> chi2;
  for (const std::vector<double>& point : few) chi2.push_back(bowl(point));
  EXPECT_FALSE(FitQuadratic(few, chi2, centre));
  std::vector<std::vector<double>> line;
  chi2.clear();
  for (int i = 0; i < 20; ++i) {
    line.push_back({0.05 * i, 0.05 * i});
    chi2.push_back(bowl(line.back()));
  }
  EXPECT_FALSE(FitQuadratic(line, chi2, centre));
}

// Residuals linear in the constants, r = J (u - m) + e: Gauss-Newton's step
// reaches m's least squares at once, chi² there is |e|², and A = JᵀJ, so
// that its profile is that of the analytic misfit. Two bands that move
// nearly alike under both constants make a narrow valley; a constant that
// moves no band leaves JᵀJ singular, and no quadratic.
TEST(Quadratic, LinearisedFromTheResidualsDerivatives) {
  struct Linear {
    std::string name;
    std::vector<std::vector<double>> jacobian;  // one row per residual
    bool identifiable;
  };
  const std::vector<Linear> cases{
      {"independent", {{10.0, 0.0}, {0.0, 20.0}, {5.0, 5.0}}, true},
      {"a narrow valley", {{10.0, 9.9}, {10.0, 10.1}, {20.0, 20.05}}, true},
      {"a flat constant", {{10.0, 0.0}, {-3.0, 0.0}, {4.0, 0.0}}, false},
  };
  const std::vector<double> m{0.3, 0.6};
  const std::vector<double> noise{0.5, -0.25, 0.1};
  const std::vector<double> centre{0.32, 0.59};
  for (const Linear& c : cases) {
    std::vector<double> residuals;
    for (std::size_t r = 0; r < c.jacobian.size(); ++r) {
      residuals.push_back(c.jacobian[r][0] * (centre[0] - m[0]) + c.jacobian[r][1] * (centre[1] - m[1]) + noise[r]);
    }
    const std::optional<Quadratic> quadratic = LinearisedQuadratic(c.jacobian, residuals, centre);
    ASSERT_EQ(static_cast<bool>(quadratic), c.identifiable) << c.name;
    if (!quadratic) continue;
    // The exact answer: A = JᵀJ, the least-squares point and its chi².
    double a00 = 0.0, a01 = 0.0, a11 = 0.0;
    for (const std::vector<double>& row : c.jacobian) {
      a00 += row[0] * row[0];
      a01 += row[0] * row[1];
      a11 += row[1] * row[1];
    }
    const double det = a00 * a11 - a01 * a01;
    EXPECT_NEAR(quadratic->HalfWidth(0, kRise), std::sqrt(kRise * a11 / det), 1e-9 * std::sqrt(a11 / det)) << c.name;
    EXPECT_NEAR(quadratic->HalfWidth(1, kRise), std::sqrt(kRise * a00 / det), 1e-9 * std::sqrt(a00 / det)) << c.name;
    EXPECT_NEAR(quadratic->Correlation(0, 1), -a01 / std::sqrt(a00 * a11), 1e-9) << c.name;
    double value = 0.0;
    for (std::size_t r = 0; r < c.jacobian.size(); ++r) {
      const double at = residuals[r] + c.jacobian[r][0] * (quadratic->minimum[0] - centre[0]) +
                        c.jacobian[r][1] * (quadratic->minimum[1] - centre[1]);
      value += at * at;
    }
    EXPECT_NEAR(quadratic->value, value, 1e-9) << c.name;
    // At the minimum the gradient Jᵀr vanishes.
    for (std::size_t k = 0; k < 2; ++k) {
      double gradient = 0.0;
      for (std::size_t r = 0; r < c.jacobian.size(); ++r) {
        gradient += c.jacobian[r][k] * (residuals[r] + c.jacobian[r][0] * (quadratic->minimum[0] - centre[0]) +
                                        c.jacobian[r][1] * (quadratic->minimum[1] - centre[1]));
      }
      EXPECT_NEAR(gradient, 0.0, 1e-9) << c.name << " " << k;
    }
  }
}

TEST(Quadratic, EigenDecompositionOfASymmetricMatrix) {
  std::vector<double> values;
  std::vector<std::vector<double>> vectors;
  SymmetricEigen({{2.0, 1.0}, {1.0, 2.0}}, values, vectors);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_NEAR(values[0], 1.0, 1e-12);
  EXPECT_NEAR(values[1], 3.0, 1e-12);
  EXPECT_NEAR(std::abs(vectors[0][0]), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(vectors[0][0], -vectors[0][1], 1e-12);
  EXPECT_NEAR(vectors[1][0], vectors[1][1], 1e-12);
}

}  // namespace
}  // namespace quorvel::fit
