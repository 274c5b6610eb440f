#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace quorvel::fit {

// A smooth local model of the misfit about its minimum,
// chi²(u) ≈ value + (u - minimum)ᵀ A (u - minimum), A half the Hessian.
// At a fixed grid the misfit moves in small steps; fitted by least squares
// to many evaluations near the minimum the quadratic averages them out, and
// its minimum and profile bound the constants where single evaluations
// would chase the steps.
struct Quadratic {
  std::vector<double> minimum;
  double value = 0.0;
  std::vector<std::vector<double>> curvature;   // A
  std::vector<std::vector<double>> covariance;  // A⁻¹
  // A's eigenvalues, smallest first, and its eigenvectors, one a row: the
  // valley's axes where constants trade off.
  std::vector<double> eigenvalues;
  std::vector<std::vector<double>> axes;

  // How far constant k's profile reaches from the minimum before chi²
  // rises by `rise`: the other constants follow it, so sqrt(rise (A⁻¹)_kk),
  // not the distance along its own axis.
  double HalfWidth(std::size_t k, double rise) const;
  // The correlation of two constants' estimates, from A⁻¹.
  double Correlation(std::size_t i, std::size_t j) const;
};

// The points a full quadratic in d coordinates needs at least.
std::size_t QuadraticTerms(std::size_t d);

// The least-squares quadratic through the misfits `chi2` at `points` (each of
// the same dimension), its coordinates taken about `centre`; none with fewer
// points than QuadraticTerms, for points that do not determine every term,
// or where A is not positive definite (a saddle or a flat direction, which
// has no minimum to report).
std::optional<Quadratic> FitQuadratic(const std::vector<std::vector<double>>& points, const std::vector<double>& chi2,
                                      const std::vector<double>& centre);

// The quadratic of a misfit that is a sum of squared residuals, each near
// linear about `centre`: r(u) ≈ residuals + J (u - centre), J one row per
// residual. Then chi² ≈ |r|², A = JᵀJ and the minimum is Gauss-Newton's
// step, centre - (JᵀJ)⁻¹ Jᵀ r. Derivatives of the residuals taken over
// steps that move the bands by several cells see through the cells'
// quantisation that the misfit's own second differences cannot, and JᵀJ is
// positive definite wherever the constants move the bands independently;
// none where they do not.
std::optional<Quadratic> LinearisedQuadratic(const std::vector<std::vector<double>>& jacobian,
                                             const std::vector<double>& residuals, const std::vector<double>& centre);

// The eigenvalues (ascending) and eigenvectors (rows) of a symmetric matrix, by Jacobi rotations.
void SymmetricEigen(std::vector<std::vector<double>> matrix, std::vector<double>& values,
                    std::vector<std::vector<double>>& vectors);

}  // namespace quorvel::fit
