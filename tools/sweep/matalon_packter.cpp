#include "tools/sweep/matalon_packter.h"

#include <algorithm>
#include <cstdio>

#include "tools/sweep/rules.h"

namespace quorvel::sweep {
namespace {

bool SameGroup(const MatalonPackterGroup& group, const RunParameters& run) {
  return group.threshold == run.threshold && group.inConc == run.inConc && group.dc == run.dc;
}

// Only geometric spacing has a p; a run outside the valid range has no laws.
bool Counts(const RunRecord& record) {
  return record.valid == true && record.figures.pattern == "geometric" && record.figures.onePlusP.has_value();
}

std::size_t DistinctOutConc(const std::vector<double>& ratio) {
  std::vector<double> sorted = ratio;
  std::sort(sorted.begin(), sorted.end());
  return static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

}  // namespace

std::vector<MatalonPackterGroup> FitMatalonPackter(const std::vector<RunRecord>& records) {
  std::vector<MatalonPackterGroup> groups;
  for (const RunRecord& record : records) {
    if (!Counts(record)) continue;
    const RunParameters& run = record.parameters;
    auto group =
        std::find_if(groups.begin(), groups.end(), [&run](const MatalonPackterGroup& g) { return SameGroup(g, run); });
    if (group == groups.end()) {
      groups.push_back({run.threshold, run.inConc, run.dc, {}, {}, {}});
      group = groups.end() - 1;
    }
    group->ratio.push_back(run.inConc / run.outConc);
    group->p.push_back(*record.figures.onePlusP - 1.0);
  }
  // At one b0, distinct a0 are distinct ratios.
  groups.erase(
      std::remove_if(groups.begin(), groups.end(),
                     [](const MatalonPackterGroup& g) { return DistinctOutConc(g.ratio) < kMinMatalonPackterRuns; }),
      groups.end());
  for (MatalonPackterGroup& group : groups) group.fit = analysis::FitLine(group.ratio, group.p);
  return groups;
}

std::string MatalonPackterCsv(const std::vector<MatalonPackterGroup>& groups) {
  std::string csv = "threshold,inconc,dc,runs,F,F_se,G,G_se,r2\n";
  for (const MatalonPackterGroup& g : groups) {
    csv += std::string(VariantName(g.threshold)) + "," + ExactText(g.inConc) + "," + ExactText(g.dc) + "," +
           std::to_string(g.ratio.size()) + "," + ExactText(g.fit.intercept) + "," + ExactText(g.fit.interceptSe) +
           "," + ExactText(g.fit.slope) + "," + ExactText(g.fit.slopeSe) + "," + ExactText(g.fit.r2) + "\n";
  }
  return csv;
}

std::string MatalonPackterFigure(analysis::FigureFormat format, const std::vector<MatalonPackterGroup>& groups) {
  std::vector<analysis::FittedSeries> series;
  for (const MatalonPackterGroup& g : groups) {
    char name[240];
    std::snprintf(name, sizeof name, "%s, b0 %s, Dc %s m2/s: F = %.4g +- %.2g, G = %.4g +- %.2g (R2 %.4f, %zu runs)",
                  VariantName(g.threshold), ExactText(g.inConc).c_str(), ExactText(g.dc).c_str(), g.fit.intercept,
                  g.fit.interceptSe, g.fit.slope, g.fit.slopeSe, g.fit.r2, g.ratio.size());
    series.push_back({name, g.ratio, g.p, g.fit.intercept, g.fit.slope});
  }
  return analysis::SeriesFigure(format, "Matalon-Packter law: p = F + G b0/a0, by least squares over the runs",
                                "b0/a0 (inner over outer electrolyte)", "p (x_(n+1)/x_n = 1+p)", series);
}

}  // namespace quorvel::sweep
