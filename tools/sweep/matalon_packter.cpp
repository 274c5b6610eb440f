/*
 * Groups the runs that differ in OutConc alone, fits each run's spacing again over a shared window
 * and puts a line, and with enough runs a parabola, through p against b0/a0. MatalonPackterBands
 * reads the bands from the logs; its result, matched to the records by index, goes into
 * FitMatalonPackter, whose groups feed the CSV and the figure. FitMatalonPackter takes two passes,
 * because a group's window is known only once its last run has been seen. Both fits pass through
 * ScatterWeights, which calls them back with trial weights until the scatter of the points is
 * accounted for.
 */
#include "tools/sweep/matalon_packter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "model/logfile.h"
#include "tools/analysis/onsets.h"
#include "tools/figures/plot.h"
#include "tools/files/files.h"
#include "tools/run/rules.h"
#include "tools/sweep/convergence.h"
#include "tools/text/number_text.h"

namespace quorvel::sweep {
namespace {

namespace fs = std::filesystem;

// Only geometric spacing has a p; a run outside the valid range has no laws.
// Where the run's own fits begin bounds the group's window.
bool Counts(const run::RunRecord& record) {
  // The has_value tests also let FitMatalonPackter dereference fitFrom without a check of its own.
  return record.valid == true && record.figures.pattern == "geometric" && record.figures.onePlusP.has_value() &&
         record.figures.fitFrom.has_value();
}

// Sorting brings equal values together, as std::unique drops only neighbours; the comparison is
// exact. Ratios 0.1, 0.2, 0.1 count as 2, so repeats of one OutConc do not help a group reach
// kMinMatalonPackterRuns.
std::size_t DistinctOutConc(const std::vector<double>& ratio) {
  std::vector<double> sorted = ratio;
  std::sort(sorted.begin(), sorted.end());
  return static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

// Needs at least one value, since an empty vector would give 0/0; ScatterWeights returns before it
// gets here when there are no points.
double Mean(const std::vector<double>& x) {
  double sum = 0.0;
  for (const double v : x) sum += v;
  return sum / static_cast<double>(x.size());
}

// The runs of a group before their refit: which records, and their bands.
struct Members {
  RunParameters run;  // the first's: the group's but for OutConc
  MatalonPackterGroup group;
  // Pointers into the vector given to FitMatalonPackter, so they hold only while that call runs;
  // entry j belongs to group.ratio[j] of the first pass.
  std::vector<const analysis::BandPattern*> bands;
};

// "theta=0.02;growth=2" as a legend lists it: "theta=0.02, growth=2".
std::string ListedKeys(const std::string& set) {
  std::string listed;
  for (const char ch : set) listed += ch == ';' ? std::string(", ") : std::string(1, ch);
  return listed;
}

}  // namespace

// The t test is multiplied out so that a zero standard error needs no division. With quadraticSe
// 0.2 the limit is 0.6: a term of 0.5 is straight, and one of 0.7 is curved if withoutAnyPoint
// holds.
bool QuadraticFit::Linear() const { return std::fabs(quadratic) <= kMaxCurvatureT * quadraticSe || !withoutAnyPoint; }

namespace {

// The weights of a weighted fit, 1/u²; all 1 where there are no
// uncertainties, or where one is not positive (a point without error would
// take the whole weight).
std::vector<double> Weights(const std::vector<double>& uncertainty, std::size_t count) {
  std::vector<double> weights(count, 1.0);
  if (uncertainty.size() != count) return weights;
  for (const double u : uncertainty) {
    // Written as a negation so that NaN, which fails every comparison, also falls back to equal
    // weights.
    if (!(u > 0.0)) return weights;
  }
  for (std::size_t i = 0; i < count; ++i) weights[i] = 1.0 / (uncertainty[i] * uncertainty[i]);
  return weights;
}

// Solves the normal equations through the full inverse, because its last diagonal element also
// gives the error of the quadratic term. Needs at least three distinct r, or the matrix is
// singular, and more than three points when `weighted` is false.
QuadraticFit WeightedQuadratic(const std::vector<double>& r, const std::vector<double>& p,
                               const std::vector<double>& weights, bool weighted, double& chi2) {
  // In u = (r - mean) / scale the normal equations are well conditioned.
  const double n = static_cast<double>(r.size());
  const double mean = Mean(r);
  double spread = 0.0;
  for (const double v : r) spread += (v - mean) * (v - mean);
  // The root mean square deviation: r = 1, 2, 3 has mean 2 and scale 0.816, so u runs from -1.22
  // to 1.22 and its powers stay of similar size.
  const double scale = std::sqrt(spread / n);
  std::vector<double> u;
  for (const double v : r) u.push_back((v - mean) / scale);
  double s[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // weighted sums of u^k
  double t[3] = {0.0, 0.0, 0.0};            // of p u^k
  for (std::size_t i = 0; i < u.size(); ++i) {
    // At step k, `power` holds the weight times u^k. The matrix needs the sums up to u^4, the
    // right-hand side only those up to u^2.
    double power = weights[i];
    for (int k = 0; k < 5; ++k) {
      s[k] += power;
      if (k < 3) t[k] += p[i] * power;
      power *= u[i];
    }
  }
  const double m[3][3] = {{s[0], s[1], s[2]}, {s[1], s[2], s[3]}, {s[2], s[3], s[4]}};
  // The inverse of the symmetric matrix by its cofactors.
  double inverse[3][3];
  // Taking the indices cyclically modulo 3 builds the cofactor's sign in, so no factor (-1)^(i+j)
  // appears. For i = 0, j = 1 this gives m[2][1] m[0][2] - m[2][2] m[0][1], already the negative
  // minor.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3;
      const int i2 = (j + 2) % 3;
      const int j1 = (i + 1) % 3;
      const int j2 = (i + 2) % 3;
      inverse[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
    }
  }
  // The first row times the first column of the cofactors; it has to be taken before the loop
  // below divides them in place.
  const double determinant = m[0][0] * inverse[0][0] + m[0][1] * inverse[1][0] + m[0][2] * inverse[2][0];
  double c[3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) inverse[i][j] /= determinant;
    c[i] = inverse[i][0] * t[0] + inverse[i][1] * t[1] + inverse[i][2] * t[2];
  }
  double residuals = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    const double off = p[i] - (c[0] + c[1] * u[i] + c[2] * u[i] * u[i]);
    residuals += weights[i] * off * off;
  }
  chi2 = residuals;
  // Weights of 1/u² make the inverse itself the covariance, so the factor is 1. Unit weights say
  // nothing of the size of the errors, which then has to come from the residuals.
  const double variance = weighted ? 1.0 : residuals / (n - 3.0);
  // Back from u to r: p = c0 + c1 (r - mean)/scale + c2 (r - mean)²/scale².
  const double scale2 = scale * scale;
  QuadraticFit fit;
  // Multiplying out the squares: with mean 2, scale 1 and c = 1, 3, 1, the parabola 1 + 3(r - 2) +
  // (r - 2)² becomes r² - r - 1, so linear is 3 - 4 = -1 and constant 1 - 6 + 4 = -1.
  fit.quadratic = c[2] / scale2;
  fit.linear = c[1] / scale - 2.0 * c[2] * mean / scale2;
  fit.constant = c[0] - c[1] * mean / scale + c[2] * mean * mean / scale2;
  fit.quadraticSe = std::sqrt(variance * inverse[2][2]) / scale2;
  return fit;
}

// Called with the same index on r, p and the uncertainties, so that the shortened lists still
// match point for point.
template <typename T>
std::vector<T> Without(const std::vector<T>& values, std::size_t left) {
  std::vector<T> rest;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != left) rest.push_back(values[i]);
  }
  return rest;
}

// The weights 1/(u² + τ²), τ² the scatter of the points beyond their
// uncertainties (Paule and Mandel): 0 where chi² with the uncertainties alone
// is at most its degrees of freedom, else the τ² that brings it down to
// them, so that a run's uncertainty never claims more than the runs' scatter
// allows; `chi2Of` fits with the weights it is given and returns chi².
template <typename Fit>
std::vector<double> ScatterWeights(const std::vector<double>& p, const std::vector<double>& uncertainty, double dof,
                                   Fit chi2Of) {
  std::vector<double> weights = Weights(uncertainty, p.size());
  // The order matters: chi2Of runs only once there are points, an uncertainty for each and a
  // positive dof to compare with.
  if (uncertainty.size() != p.size() || weights.empty() || !(dof > 0.0) || chi2Of(weights) <= dof) return weights;
  // A growing τ² evens the weights out: uncertainties 0.1 and 0.2 weigh 100 and 25 at τ² = 0, but
  // 16.7 and 11.1 at τ² = 0.05.
  auto with = [&uncertainty](double tau2) {
    std::vector<double> w;
    for (const double u : uncertainty) w.push_back(1.0 / (u * u + tau2));
    return w;
  };
  double spread = 0.0;
  const double mean = Mean(p);
  for (const double v : p) spread += (v - mean) * (v - mean);
  double low = 0.0;
  // At this τ² no weight exceeds dof / spread, so even a constant at the mean has chi² of at most
  // dof, and the least squares fit can do no worse. The doubling below therefore only makes up for
  // rounding, and 1e-300 keeps the bound above zero so that doubling can move it.
  double high = spread / dof + 1e-300;
  for (int step = 0; step < 200 && chi2Of(with(high)) > dof; ++step) high *= 2.0;
  // Chi² falls as τ² grows, so bisection closes in on the crossing; `low` stays on the side where
  // chi² is too large and `high` on the other, which is why the weights returned are those of
  // `high`.
  for (int step = 0; step < 100; ++step) {
    const double middle = 0.5 * (low + high);
    (chi2Of(with(middle)) > dof ? low : high) = middle;
  }
  return with(high);
}

// Keeps chi² beside the fit, since ScatterWeights steers by it.
struct Line {
  analysis::LineFit fit;
  double chi2 = 0.0;
};

// The line by weighted least squares, its errors from the weights.
Line WeightedLineFit(const std::vector<double>& r, const std::vector<double>& p, const std::vector<double>& w) {
  double total = 0.0;
  double mr = 0.0;
  double mp = 0.0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    total += w[i];
    mr += w[i] * r[i];
    mp += w[i] * p[i];
  }
  mr /= total;
  mp /= total;
  double srr = 0.0;
  double srp = 0.0;
  double spp = 0.0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    srr += w[i] * (r[i] - mr) * (r[i] - mr);
    srp += w[i] * (r[i] - mr) * (p[i] - mp);
    spp += w[i] * (p[i] - mp) * (p[i] - mp);
  }
  Line line;
  // With unit weights, r = 1, 2, 3 and p = 1, 2, 4 give srr = 2 and srp = 3, so the slope is 1.5
  // and the intercept 2.333 - 1.5 * 2 = -0.667. The r must not all be equal, or srr is zero.
  line.fit.slope = srp / srr;
  line.fit.intercept = mp - line.fit.slope * mr;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const double off = p[i] - (line.fit.slope * r[i] + line.fit.intercept);
    line.chi2 += w[i] * off * off;
  }
  line.fit.slopeSe = std::sqrt(1.0 / srr);
  // The intercept is the line carried back from the mean ratio to r = 0, so the slope's error
  // enters multiplied by that distance, beside the error of the mean itself.
  line.fit.interceptSe = std::sqrt(1.0 / total + mr * mr / srr);
  // Equal p throughout leave no variation to explain; the flat line meets them all, and R² is set
  // to 1 instead of 0/0.
  line.fit.r2 = spp > 0.0 ? 1.0 - line.chi2 / spp : 1.0;
  return line;
}

QuadraticFit ScatterWeightedQuadratic(const std::vector<double>& r, const std::vector<double>& p,
                                      const std::vector<double>& uncertainty) {
  double chi2 = 0.0;
  const std::vector<double> weights =
      ScatterWeights(p, uncertainty, static_cast<double>(r.size()) - 3.0, [&](const std::vector<double>& w) {
        double c = 0.0;
        WeightedQuadratic(r, p, w, true, c);
        return c;
      });
  // The error still comes from the weights, which now hold τ²; this chi² is dropped because τ² may
  // have brought it down to the degrees of freedom.
  return WeightedQuadratic(r, p, weights, true, chi2);
}

}  // namespace

QuadraticFit FitQuadratic(const std::vector<double>& r, const std::vector<double>& p,
                          const std::vector<double>& uncertainty) {
  double chi2 = 0.0;
  // No point is left out in turn here, so withoutAnyPoint keeps its default and Linear() rests on
  // the t test alone.
  if (uncertainty.empty()) return WeightedQuadratic(r, p, Weights(uncertainty, r.size()), false, chi2);
  QuadraticFit fit = ScatterWeightedQuadratic(r, p, uncertainty);
  // A parabola through one point fewer needs one degree of freedom still.
  if (r.size() <= kMinCurvatureRuns) {
    // With four runs the quadratic term is still reported, but Linear() is true whatever its size.
    fit.withoutAnyPoint = false;
    return fit;
  }
  // Each part finds its own τ², and the loop ends at the first point whose loss brings the term
  // within the limit. Five runs mean up to five fits of four points.
  for (std::size_t left = 0; left < r.size() && fit.withoutAnyPoint; ++left) {
    const QuadraticFit part = ScatterWeightedQuadratic(Without(r, left), Without(p, left), Without(uncertainty, left));
    fit.withoutAnyPoint = std::fabs(part.quadratic) > kMaxCurvatureT * part.quadraticSe;
  }
  return fit;
}

WeightedLine FitWeightedLine(const std::vector<double>& r, const std::vector<double>& p,
                             const std::vector<double>& uncertainty) {
  const double dof = static_cast<double>(r.size()) - 2.0;
  const std::vector<double> own = Weights(uncertainty, r.size());
  WeightedLine line;
  // Taken with the runs' own uncertainties, before any τ², which would hide the excess. Five runs
  // with chi² 12 report 12 on 3 degrees of freedom, though the fit below uses weights that bring
  // it to 3.
  line.chi2 = WeightedLineFit(r, p, own).chi2;
  line.dof = static_cast<int>(dof);
  const std::vector<double> weights =
      ScatterWeights(p, uncertainty, dof, [&](const std::vector<double>& w) { return WeightedLineFit(r, p, w).chi2; });
  line.fit = WeightedLineFit(r, p, weights).fit;
  return line;
}

std::vector<MatalonPackterGroup> FitMatalonPackter(const std::vector<run::RunRecord>& records,
                                                   const std::vector<std::optional<analysis::BandPattern>>& bands) {
  // These four stay out of the group's `set` text: three have fields of their own in the group,
  // and outconc is what varies within it.
  const std::vector<const ModelKey*> setKeys = DifferingKeys(records, {"inconc", "outconc", "dc", "refine"});
  std::vector<Members> members;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const run::RunRecord& record = records[i];
    // The index is tested before bands[i] is read, and an empty pattern is refused because back()
    // is called on it below.
    if (!Counts(record) || i >= bands.size() || !bands[i] || bands[i]->bands.empty()) continue;
    const RunParameters& run = record.parameters;
    auto m = std::find_if(members.begin(), members.end(),
                          [&run](const Members& g) { return SameBut(g.run, run, "outconc"); });
    if (m == members.end()) {
      members.push_back({});
      // push_back may move the members, so the iterator has to be taken afresh.
      m = members.end() - 1;
      m->run = run;
      m->group.threshold = run.threshold;
      m->group.inConc = run.inConc;
      m->group.dc = run.dc;
      m->group.refine = run.refine;
      m->group.set = KeysText(run, setKeys);
      m->group.fromM = *record.figures.fitFrom;
      m->group.toM = bands[i]->bands.back().Centre();
    }
    // The latest start wins: fits beginning at 4 mm and 6 mm are both done again from 6 mm.
    m->group.fromM = std::max(m->group.fromM, *record.figures.fitFrom);
    m->group.toM = std::max(m->group.toM, bands[i]->bands.back().Centre());
    m->group.ratio.push_back(run.inConc / run.outConc);
    m->bands.push_back(&*bands[i]);
  }
  std::vector<MatalonPackterGroup> groups;
  for (Members& m : members) {
    MatalonPackterGroup group = m.group;
    // Filled again with only the runs that still have a spacing in the common window, so that
    // ratio, p and pUncertainty stay the same length; m.group keeps the full list to pick from.
    group.ratio.clear();
    for (std::size_t j = 0; j < m.bands.size(); ++j) {
      const analysis::Laws laws = analysis::FindLaws(*m.bands[j], group.fromM);
      if (!laws.spacing) continue;
      group.ratio.push_back(m.group.ratio[j]);
      group.p.push_back(laws.spacing->geometric.value - 1.0);
      // Taking 1 from the fitted value shifts it without changing its uncertainty.
      group.pUncertainty.push_back(laws.spacing->geometric.uncertainty);
    }
    // At one b0, distinct a0 are distinct ratios.
    if (DistinctOutConc(group.ratio) < kMinMatalonPackterRuns) continue;
    const WeightedLine line = FitWeightedLine(group.ratio, group.p, group.pUncertainty);
    group.fit = line.fit;
    group.chi2 = line.chi2;
    group.dof = line.dof;
    if (group.ratio.size() >= kMinCurvatureRuns) {
      group.curvature = FitQuadratic(group.ratio, group.p, group.pUncertainty);
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<std::optional<analysis::BandPattern>> MatalonPackterBands(const std::string& out,
                                                                      const std::vector<run::RunRecord>& records,
                                                                      const std::vector<std::string>& folders) {
  std::vector<std::optional<analysis::BandPattern>> bands(records.size());
  for (std::size_t i = 0; i < records.size() && i < folders.size(); ++i) {
    // The same test as in FitMatalonPackter, so no log is read for a run that would be dropped
    // there.
    if (!Counts(records[i])) continue;
    const ColumnGrid grid = GridOf(records[i].parameters);
    const Result<std::vector<analysis::Onset>> onsets = analysis::ReadOnsetLog(
        (fs::path(out) / folders[i] / kLogFileName).string(), grid, analysis::Readable::RegularOnly);
    // A log that cannot be read leaves its entry empty, and FitMatalonPackter passes that run
    // over.
    if (onsets) bands[i] = analysis::GroupBands(onsets.Value(), grid);
  }
  return bands;
}

std::string MatalonPackterCsv(const std::vector<MatalonPackterGroup>& groups) {
  std::string csv =
      "threshold,inconc,dc,refine,set,runs,F,F_se,G,G_se,r2,quadratic,quadratic_se,linear,from_m,to_m,chi2,dof\n";
  for (const MatalonPackterGroup& g : groups) {
    // Without a parabola the two commas still hold open the three columns quadratic, quadratic_se
    // and linear.
    const std::string curvature = g.curvature ? ShortestText(g.curvature->quadratic) + "," +
                                                    ShortestText(g.curvature->quadraticSe) + "," +
                                                    (g.curvature->Linear() ? "true" : "false")
                                              : ",,";
    csv += std::string(VariantName(g.threshold)) + "," + ShortestText(g.inConc) + "," + ShortestText(g.dc) + "," +
           std::to_string(g.refine) + "," + g.set + "," + std::to_string(g.ratio.size()) + "," +
           ShortestText(g.fit.intercept) + "," + ShortestText(g.fit.interceptSe) + "," + ShortestText(g.fit.slope) +
           "," + ShortestText(g.fit.slopeSe) + "," + ShortestText(g.fit.r2) + "," + curvature + "," +
           ShortestText(g.fromM) + "," + ShortestText(g.toM) + "," + ShortestText(g.chi2) + "," +
           std::to_string(g.dof) + "\n";
  }
  return csv;
}

std::string MatalonPackterFigure(analysis::FigureFormat format, const std::vector<MatalonPackterGroup>& groups,
                                 const std::string& model) {
  std::vector<analysis::FittedSeries> series;
  for (const MatalonPackterGroup& g : groups) {
    char name[400];
    std::snprintf(name, sizeof name, "%s, b0 %s, Dc %s m²/s", VariantName(g.threshold), ShortestText(g.inConc).c_str(),
                  ShortestText(g.dc).c_str());
    std::string text = name;
    if (g.refine != 1) text += ", R " + std::to_string(g.refine);
    if (!g.set.empty()) text += ", " + ListedKeys(g.set);
    // The buffer is used a second time; its first text has already been copied into `text`.
    std::snprintf(name, sizeof name, " (R² %.4f, %zu runs, chi² %.3g on %d dof)\n    bands from %.4g to %.4g mm",
                  g.fit.r2, g.ratio.size(), g.chi2, g.dof, g.fromM * 1e3, g.toM * 1e3);
    text += ": F = " + analysis::WithUncertainty(g.fit.intercept, g.fit.interceptSe) +
            ", G = " + analysis::WithUncertainty(g.fit.slope, g.fit.slopeSe) + name;
    if (g.curvature && !g.curvature->Linear()) {
      text += "; curved: (b0/a0)² term " + analysis::WithUncertainty(g.curvature->quadratic, g.curvature->quadraticSe);
    }
    series.push_back({text, g.ratio, g.p, g.fit.intercept, g.fit.slope, g.pUncertainty});
  }
  return analysis::SeriesFigure(
      format, "Matalon-Packter law: p = F + G b0/a0, each group's runs over one window" + model,
      "b0/a0 (inner over outer electrolyte)", "p (x_(n+1)/x_n = 1+p), error bars all told", series);
}

}  // namespace quorvel::sweep
