#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/run.h"
#include "tools/analysis/figure.h"
#include "tools/analysis/laws.h"
#include "tools/sweep/record.h"

namespace quorvel::sweep {

// The Matalon–Packter law, p = F(b0) + G(b0) b0/a0: how the spacing
// coefficient p of geometric bands (x_(n+1) / x_n = 1 + p) follows the ratio
// of the inner electrolyte b0 to the outer one a0. Its file and figures are
// this name with .csv, .svg and .png.
inline constexpr char kMatalonPackterName[] = "matalon_packter";

// A line through fewer runs has no residuals to tell its uncertainty.
inline constexpr std::size_t kMinMatalonPackterRuns = 3;

// The runs of one threshold, InConc b0 and Dc, at different OutConc a0: each
// run's b0/a0 and p, and the line p = F + G b0/a0 by ordinary least squares
// (F the intercept, G the slope).
struct MatalonPackterGroup {
  Variant threshold = Variant::Classic;
  double inConc = 0.0;
  double dc = 0.0;
  std::vector<double> ratio;  // b0/a0
  std::vector<double> p;
  analysis::LineFit fit;
};

// The groups of the records that hold at least kMinMatalonPackterRuns runs of
// distinct OutConc, in the order of their first run, each over its runs that
// stayed within the model's valid range (a record that does not say is left
// out) and whose bands are spaced geometrically.
std::vector<MatalonPackterGroup> FitMatalonPackter(const std::vector<RunRecord>& records);

// threshold,inconc,dc,runs,F,F_se,G,G_se,r2: a header, then one row per
// group, every number in the shortest form that reads back as the same double.
std::string MatalonPackterCsv(const std::vector<MatalonPackterGroup>& groups);

// p against b0/a0: each group's runs and its fitted line, the group and its
// F and G named in the legend.
std::string MatalonPackterFigure(analysis::FigureFormat format, const std::vector<MatalonPackterGroup>& groups);

}  // namespace quorvel::sweep
