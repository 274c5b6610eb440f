/*
 * Builds a local quadratic model of chi² about a centre and reads its minimum, axes and covariance
 * from it. FitQuadratic regresses chi² values at sample points on constant, linear and product
 * terms, while LinearisedQuadratic assembles the same coefficients from residuals and their
 * derivatives. Both hand value, gradient and curvature to Completed, which diagonalises the
 * curvature with SymmetricEigen and inverts it. An empty result means the points or derivatives do
 * not determine a bowl with a minimum. HalfWidth and Correlation read the covariance, so they need
 * a Quadratic that came through Completed.
 */
#include "tools/fit/quadratic.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace quorvel::fit {
namespace {

// Below this share of its own length a column of the design is taken to lie
// in the span of the others: the points do not determine its term.
constexpr double kDependent = 1e-9;

// The least-squares solution of X c = y by modified Gram-Schmidt, each
// column scaled to unit length first (the quadratic terms of a small
// neighbourhood are orders of magnitude below the linear ones).
std::optional<std::vector<double>> LeastSquares(std::vector<std::vector<double>> columns, std::vector<double> y) {
  const std::size_t terms = columns.size();
  std::vector<double> scale(terms, 1.0);
  std::vector<std::vector<double>> r(terms, std::vector<double>(terms, 0.0));
  for (std::size_t j = 0; j < terms; ++j) {
    double norm = 0.0;
    for (const double value : columns[j]) norm += value * value;
    norm = std::sqrt(norm);
    // Written as a negated comparison so that a NaN norm is refused along with a column of zeros.
    if (!(norm > 0.0)) return std::nullopt;
    scale[j] = norm;
    for (double& value : columns[j]) value /= norm;
  }
  for (std::size_t j = 0; j < terms; ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      // The dot product uses column j as already reduced by the earlier columns, not the original
      // one; this loses less orthogonality to rounding than projecting the original would.
      const double dot = std::inner_product(columns[i].begin(), columns[i].end(), columns[j].begin(), 0.0);
      r[i][j] = dot;
      for (std::size_t n = 0; n < columns[j].size(); ++n) columns[j][n] -= dot * columns[i][n];
    }
    const double norm = std::sqrt(std::inner_product(columns[j].begin(), columns[j].end(), columns[j].begin(), 0.0));
    // The columns had unit length before the reduction, so what remains here is directly the share
    // of column j outside the span of the earlier ones.
    if (!(norm > kDependent)) return std::nullopt;
    r[j][j] = norm;
    for (double& value : columns[j]) value /= norm;
  }
  std::vector<double> qy(terms);
  for (std::size_t j = 0; j < terms; ++j) {
    qy[j] = std::inner_product(columns[j].begin(), columns[j].end(), y.begin(), 0.0);
  }
  std::vector<double> c(terms, 0.0);
  // Back substitution: r is upper triangular, so the last coefficient is found first and each
  // earlier one subtracts those already known.
  for (std::size_t j = terms; j-- > 0;) {
    double sum = qy[j];
    for (std::size_t i = j + 1; i < terms; ++i) sum -= r[j][i] * c[i];
    c[j] = sum / r[j][j];
  }
  // The solution so far belongs to the unit-length columns; dividing by the original lengths gives
  // the coefficients of the columns as passed in.
  for (std::size_t j = 0; j < terms; ++j) c[j] /= scale[j];
  return c;
}

// The quadratic chi² = value + gᵀz + zᵀAz, z = u - centre, A already in
// `quadratic`: its axes, A⁻¹ and its minimum, -A⁻¹g/2 from the centre;
// none where A is not positive definite.
std::optional<Quadratic> Completed(Quadratic quadratic, double value, const std::vector<double>& gradient,
                                   const std::vector<double>& centre) {
  const std::size_t d = centre.size();
  // The eigenvalues come back in ascending order, which the check below relies on: the first is
  // the smallest, the last the largest.
  SymmetricEigen(quadratic.curvature, quadratic.eigenvalues, quadratic.axes);
  // A curvature rounding leaves, not the misfit's, is a flat direction.
  if (!(quadratic.eigenvalues[0] > kDependent * std::abs(quadratic.eigenvalues.back()))) return std::nullopt;
  std::vector<std::vector<double>> covariance(d, std::vector<double>(d, 0.0));
  for (std::size_t e = 0; e < d; ++e) {
    for (std::size_t i = 0; i < d; ++i) {
      for (std::size_t j = 0; j < d; ++j) {
        // Sums the outer product of each unit axis with itself over its eigenvalue, which is A⁻¹;
        // a flat axis would blow up here, hence the check before.
        covariance[i][j] += quadratic.axes[e][i] * quadratic.axes[e][j] / quadratic.eigenvalues[e];
      }
    }
  }
  quadratic.covariance = std::move(covariance);
  // chi² = c0 + gᵀu + uᵀAu about the centre: its minimum lies at -A⁻¹g/2.
  quadratic.minimum = centre;
  double drop = 0.0;
  for (std::size_t i = 0; i < d; ++i) {
    double step = 0.0;
    for (std::size_t j = 0; j < d; ++j) step -= 0.5 * quadratic.covariance[i][j] * gradient[j];
    quadratic.minimum[i] += step;
    // At the minimum the quadratic term cancels half of the linear one, leaving gᵀz/2. In one
    // dimension with value 5, g = -4 and A = 2, the step is 1, the drop -2 and the minimum 3.
    drop += 0.5 * gradient[i] * step;
  }
  quadratic.value = value + drop;
  return quadratic;
}

}  // namespace

// The farthest the surface zᵀAz = rise reaches along coordinate k with the other coordinates free
// to adjust, so it is at least as wide as a cut with them held fixed. A rise of 1 with covariance
// 0.25 gives 0.5.
double Quadratic::HalfWidth(std::size_t k, double rise) const { return std::sqrt(rise * covariance[k][k]); }

double Quadratic::Correlation(std::size_t i, std::size_t j) const {
  return covariance[i][j] / std::sqrt(covariance[i][i] * covariance[j][j]);
}

// One constant, d linear and d(d + 1)/2 product terms: 6 for d = 2.
std::size_t QuadraticTerms(std::size_t d) { return (d + 1) * (d + 2) / 2; }

// Cyclic Jacobi rotations, worked on a copy of the matrix, which must be symmetric since only the
// upper triangle is tested for what remains.
void SymmetricEigen(std::vector<std::vector<double>> matrix, std::vector<double>& values,
                    std::vector<std::vector<double>>& vectors) {
  const std::size_t n = matrix.size();
  std::vector<std::vector<double>> v(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) off += matrix[p][q] * matrix[p][q];
    }
    if (off == 0.0) break;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        if (matrix[p][q] == 0.0) continue;
        const double theta = (matrix[q][q] - matrix[p][p]) / (2.0 * matrix[p][q]);
        // The smaller root of t² + 2θt - 1 = 0, the tangent of a rotation of at most 45° that
        // zeroes entry p, q. For rows (2, 1) and (1, 2), θ = 0 and t = 1, and the diagonal becomes
        // 1 and 3.
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (std::size_t k = 0; k < n; ++k) {
          const double kp = matrix[k][p];
          const double kq = matrix[k][q];
          matrix[k][p] = c * kp - s * kq;
          matrix[k][q] = s * kp + c * kq;
        }
        // The rows are rotated after the columns and read what that loop wrote; both are needed to
        // keep the matrix symmetric and its eigenvalues unchanged.
        for (std::size_t k = 0; k < n; ++k) {
          const double pk = matrix[p][k];
          const double qk = matrix[q][k];
          matrix[p][k] = c * pk - s * qk;
          matrix[q][k] = s * pk + c * qk;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double kp = v[k][p];
          const double kq = v[k][q];
          v[k][p] = c * kp - s * kq;
          v[k][q] = s * kp + c * kq;
        }
      }
    }
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&matrix](std::size_t x, std::size_t y) { return matrix[x][x] < matrix[y][y]; });
  values.assign(n, 0.0);
  vectors.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    values[i] = matrix[order[i]][order[i]];
    // The rotations gather the eigenvectors in the columns of v; they are handed out as rows, so
    // vectors[i] belongs to values[i].
    for (std::size_t k = 0; k < n; ++k) vectors[i][k] = v[k][order[i]];
  }
}

std::optional<Quadratic> FitQuadratic(const std::vector<std::vector<double>>& points, const std::vector<double>& chi2,
                                      const std::vector<double>& centre) {
  const std::size_t d = centre.size();
  if (points.size() < QuadraticTerms(d)) return std::nullopt;
  // The columns: 1, u_i, then u_i u_j for i <= j.
  std::vector<std::vector<double>> columns(QuadraticTerms(d), std::vector<double>(points.size(), 0.0));
  for (std::size_t n = 0; n < points.size(); ++n) {
    std::size_t column = 0;
    columns[column++][n] = 1.0;
    // Offsets from the centre make the first coefficient the fitted chi² at the centre and the
    // next d its gradient there.
    for (std::size_t i = 0; i < d; ++i) columns[column++][n] = points[n][i] - centre[i];
    for (std::size_t i = 0; i < d; ++i) {
      for (std::size_t j = i; j < d; ++j)
        columns[column++][n] = (points[n][i] - centre[i]) * (points[n][j] - centre[j]);
    }
  }
  const std::optional<std::vector<double>> c = LeastSquares(std::move(columns), chi2);
  if (!c) return std::nullopt;
  // Built apart and moved in: GCC 12 takes assign() on a nested vector here for freeing a non-heap pointer.
  std::vector<std::vector<double>> curvature(d, std::vector<double>(d, 0.0));
  std::size_t column = 1 + d;
  for (std::size_t i = 0; i < d; ++i) {
    for (std::size_t j = i; j < d; ++j) {
      const double term = (*c)[column++];
      // A mixed product has one column but appears twice in zᵀAz, so its coefficient is split: 6
      // becomes 3 on each side of the diagonal.
      curvature[i][j] = curvature[j][i] = i == j ? term : 0.5 * term;
    }
  }
  Quadratic quadratic;
  quadratic.curvature = std::move(curvature);
  std::vector<double> gradient((*c).begin() + 1, (*c).begin() + 1 + static_cast<std::ptrdiff_t>(d));
  return Completed(std::move(quadratic), (*c)[0], gradient, centre);
}

// Expands Σ (r + Jz)² into Σ r², the gradient 2Jᵀr and the curvature JᵀJ, with one row of the
// jacobian per residual. A single residual 3 with derivative -1 gives 9, -6 and 1, so the minimum
// lies 3 from the centre with value 0.
std::optional<Quadratic> LinearisedQuadratic(const std::vector<std::vector<double>>& jacobian,
                                             const std::vector<double>& residuals, const std::vector<double>& centre) {
  const std::size_t d = centre.size();
  std::vector<std::vector<double>> curvature(d, std::vector<double>(d, 0.0));
  std::vector<double> gradient(d, 0.0);
  double value = 0.0;
  for (std::size_t n = 0; n < residuals.size(); ++n) {
    value += residuals[n] * residuals[n];
    for (std::size_t i = 0; i < d; ++i) {
      gradient[i] += 2.0 * jacobian[n][i] * residuals[n];
      for (std::size_t j = 0; j < d; ++j) curvature[i][j] += jacobian[n][i] * jacobian[n][j];
    }
  }
  Quadratic quadratic;
  quadratic.curvature = std::move(curvature);
  return Completed(std::move(quadratic), value, gradient, centre);
}

}  // namespace quorvel::fit
