#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/run.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"
#include "tools/figures/figure.h"
#include "tools/run/record.h"

namespace quorvel::sweep {

// The Matalon–Packter law, p = F(b0) + G(b0) b0/a0: how the spacing
// coefficient p of geometric bands (x_(n+1) / x_n = 1 + p) follows the ratio
// of the inner electrolyte b0 to the outer one a0. Its file and figures are
// this name with .csv, .svg and .png.
inline constexpr char kMatalonPackterName[] = "matalon_packter";

// A line through fewer runs has no residuals to tell its uncertainty.
inline constexpr std::size_t kMinMatalonPackterRuns = 3;
// Likewise a parabola, which has one parameter more.
inline constexpr std::size_t kMinCurvatureRuns = 4;
// The line is taken as straight while its quadratic term lies within this
// many standard errors of zero.
inline constexpr double kMaxCurvatureT = 3.0;

// p = constant + linear r + quadratic r² by least squares, and the standard
// error of the quadratic term. Without `uncertainty` by ordinary least
// squares, the error from the residuals with n - 3 degrees of freedom (at
// least kMinCurvatureRuns points); with it, each point weighted by
// 1/(uncertainty² + τ²) and the error from the weights, τ² 0 unless the
// points scatter about the parabola more than their uncertainties say (chi²
// beyond n - 3), then the scatter that brings chi² down to n - 3.
struct QuadraticFit {
  double constant = 0.0;
  double linear = 0.0;
  double quadratic = 0.0;
  double quadraticSe = 0.0;
  // Whether the term stays beyond kMaxCurvatureT of its errors with any one
  // point left out: a bend that rests on one run is no bend of the law.
  bool withoutAnyPoint = true;

  // |quadratic| <= kMaxCurvatureT quadraticSe, or the bend rests on one
  // point; an exact parabola (no residuals) is straight only if its
  // quadratic term is zero.
  bool Linear() const;
};
QuadraticFit FitQuadratic(const std::vector<double>& r, const std::vector<double>& p,
                          const std::vector<double>& uncertainty = {});

// p = F + G r by weighted least squares (F the intercept, G the slope):
// chi² the sum of the squared residuals over the uncertainties², on dof =
// n - 2 degrees of freedom; where it exceeds dof, the runs scatter about the
// line more than their uncertainties say, and each is weighted by 1/(u² +
// τ²), τ² the scatter that brings chi² down to dof, else by 1/u². The
// standard errors are from those weights, R² that of the weighted fit.
struct WeightedLine {
  analysis::LineFit fit;  // intercept, slope, their standard errors and R²
  double chi2 = 0.0;
  int dof = 0;
};
WeightedLine FitWeightedLine(const std::vector<double>& r, const std::vector<double>& p,
                             const std::vector<double>& uncertainty);

// The runs of one threshold, InConc b0, Dc, refinement and value of every
// other key of the model, at different OutConc a0.
//
// A sweep's runs begin their fits at different bands (beyond the front that
// the grid shapes, or from --fit-from), and p moves with the bands it is
// fitted over. So every run of a group is fitted again from one position of
// the gel on, the largest of their first fitted bands' centres (the record's
// fit_from_m), to its own last band: a common end would leave the runs of
// the smallest a0, which form the fewest bands in the time limit, too few to
// fit. Each run's p is 1+p of that fit less one, with its uncertainty all
// told; then the line p = F + G b0/a0, each run weighted by its
// uncertainty (F the intercept, G the slope, chi² and its degrees of
// freedom), and, with at least kMinCurvatureRuns runs, the weighted parabola
// in b0/a0 whose quadratic term tells whether the line is straight: curved
// only beyond kMaxCurvatureT of its errors, and so with any one run left out.
struct MatalonPackterGroup {
  Variant threshold = Variant::Classic;
  double inConc = 0.0;
  double dc = 0.0;
  int refine = 1;
  // The group's values of the other keys in which the runs differ, besides
  // OutConc ("theta=0.02;growth=2", in exact numbers); empty when none.
  std::string set;
  double fromM = 0.0;         // the window, m from the gel surface
  double toM = 0.0;           // the farthest band fitted
  std::vector<double> ratio;  // b0/a0
  std::vector<double> p;
  std::vector<double> pUncertainty;  // of 1+p, all told, over the window
  analysis::LineFit fit;
  double chi2 = 0.0;  // of the weighted line
  int dof = 0;
  std::optional<QuadraticFit> curvature;
};

// The groups of the records that hold at least kMinMatalonPackterRuns runs
// of distinct OutConc, in the order of their first run, each over its runs
// that stayed within the model's valid range (a record that does not say is
// left out), whose bands are spaced geometrically over their own fits, and
// whose bands beside the record (`bands[i]` of `records[i]`; none where
// they could not be read) hold at least analysis::Laws::kMinBands within the
// group's window.
std::vector<MatalonPackterGroup> FitMatalonPackter(const std::vector<run::RunRecord>& records,
                                                   const std::vector<std::optional<analysis::BandPattern>>& bands);

// The bands of each record's run from the log in its folder under `out`
// (a plain file only, so that a pipe in its place cannot hold the summary
// up), read for the runs that may enter a group; none for the others and
// where the log cannot be read.
std::vector<std::optional<analysis::BandPattern>> MatalonPackterBands(const std::string& out,
                                                                      const std::vector<run::RunRecord>& records,
                                                                      const std::vector<std::string>& folders);

// threshold,inconc,dc,refine,set,runs,F,F_se,G,G_se,r2,quadratic,quadratic_se,linear,from_m,to_m,chi2,dof:
// a header, then one row per group, every number in the shortest form that
// reads back as the same double; the quadratic term and `linear` empty
// below kMinCurvatureRuns runs.
std::string MatalonPackterCsv(const std::vector<MatalonPackterGroup>& groups);

// p against b0/a0: each group's runs with their uncertainties as error bars
// and its fitted line, the group (with its refinement other than 1 and its
// other keys), its F and G and its window named in the legend, and "curved" with its quadratic term where the line is
// not straight. `model`, what the sweep's model is beside its start
// parameters (SweepModelText), ends the title.
std::string MatalonPackterFigure(analysis::FigureFormat format, const std::vector<MatalonPackterGroup>& groups,
                                 const std::string& model = "");

}  // namespace quorvel::sweep
