#include "tools/sweep/matalon_packter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/grid.h"
#include "model/logfile.h"
#include "support/onset_log.h"
#include "support/scratch.h"
#include "tools/text/number_text.h"

namespace quorvel::sweep {
namespace {

namespace fs = std::filesystem;
using analysis::Band;
using analysis::BandPattern;
using Bands = std::vector<std::optional<BandPattern>>;

// Moves on by one character after a hit, so overlapping occurrences count too: "aa" is found twice
// in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Bands centred at these positions, each to the nearest half cell (one cell,
// or two side by side), at onsets that rise with them.
BandPattern At(const std::vector<double>& centres) {
  BandPattern pattern;
  // The same zone for every run, 190 - 178 + 1 = 13 cells, so runs differ by their bands alone.
  pattern.zone = Band{178, 190, 13, 60.0};
  for (const double x : centres) {
    // Works in half cells: an even number gives one cell, an odd one a pair. Cell position 83.2
    // becomes 166, so first and last are both 83; 83.26 becomes 167, so the band is 83 to 84.
    // Positions count from the start of the gel, cells from the start of the grid, hence the added
    // kGelStart.
    const long twice = std::lround(2.0 * (x / kCellWidth + kGelStart));
    const int first = static_cast<int>(twice / 2);
    const int last = static_cast<int>((twice + 1) / 2);
    // The onset grows with the square of the position: at 0.008 it is 200² = 40000, at 0.016 four
    // times that.
    pattern.bands.push_back({first, last, last - first + 1, (x / 4e-5) * (x / 4e-5)});
  }
  return pattern;
}

// From `from` to `to` with x_(n+1) / x_n = 1 + p.
std::vector<double> Geometric(double from, double to, double p) {
  std::vector<double> x;
  // Needs p above 0: with p = 0 the position never passes the end and the loop does not stop. The
  // end itself is included if a step lands on it.
  for (double v = from; v <= to; v *= 1.0 + p) x.push_back(v);
  return x;
}

std::vector<double> Then(std::vector<double> x, const std::vector<double>& y) {
  // Works on its own copy of x. Nothing is sorted, so y has to begin beyond the last of x for the
  // positions to keep rising.
  x.insert(x.end(), y.begin(), y.end());
  return x;
}

// Runs beside the bands in their folders.
struct Runs {
  std::vector<run::RunRecord> records;
  Bands bands;
};

// A run whose own fits begin at its first band.
void Add(Runs& runs, Variant threshold, double inConc, double outConc, double dc, const BandPattern& bands) {
  run::RunRecord record;
  record.parameters.threshold = threshold;
  record.parameters.inConc = inConc;
  record.parameters.outConc = outConc;
  record.parameters.dc = dc;
  record.valid = true;
  record.laws = "{}";
  record.figures.pattern = "geometric";
  record.figures.fitFrom = bands.bands.front().Centre();
  record.figures.onePlusP = 1.0;  // what its own fits gave; the law takes p from the bands
  runs.records.push_back(record);
  runs.bands.push_back(bands);
}

// The positions of the bands: to the nearest half cell from 8 mm to 150 mm.
constexpr double kFrom = 0.008;
constexpr double kTo = 0.15;
// The geometric fit of those recovers p to about 1e-4 (about 25 bands, the
// first 0.05 mm off in 8 mm at most), F and G through it to some 1e-3.
constexpr double kBandsP = 3e-4;
constexpr double kBandsLine = 3e-3;

// p = F + G b0/a0 at b0 0.036 and these a0.
Runs OnTheLaw(double f, double g, const std::vector<double>& outConc, double inConc = 0.036,
              Variant threshold = Variant::Classic, double dc = 1e-11) {
  Runs runs;
  // One run for each a0, in the order given. With f 0.02, g 0.7 and a0 0.2, b0/a0 is 0.18 and p is
  // 0.146, so each band lies 1.146 times as far out as the one before.
  for (const double a0 : outConc) Add(runs, threshold, inConc, a0, dc, At(Geometric(kFrom, kTo, f + g * inConc / a0)));
  return runs;
}

TEST(MatalonPackter, RecoversTheLawFromEachRunsBands) {
  const Runs runs = OnTheLaw(0.02, 0.7, {0.2, 0.25, 0.3, 0.35, 0.4});
  const std::vector<MatalonPackterGroup> groups = FitMatalonPackter(runs.records, runs.bands);
  ASSERT_EQ(groups.size(), 1u);
  const MatalonPackterGroup& g = groups[0];
  EXPECT_EQ(g.threshold, Variant::Classic);
  EXPECT_EQ(g.inConc, 0.036);
  EXPECT_EQ(g.dc, 1e-11);
  // Exact equality is meant: each ratio is the one division of the run's own parameters, kept in
  // the order of the runs and not sorted by size.
  EXPECT_EQ(g.ratio, (std::vector<double>{0.036 / 0.2, 0.036 / 0.25, 0.036 / 0.3, 0.036 / 0.35, 0.036 / 0.4}));
  ASSERT_EQ(g.p.size(), 5u);
  ASSERT_EQ(g.pUncertainty.size(), 5u);
  for (std::size_t i = 0; i < g.p.size(); ++i) {
    EXPECT_NEAR(g.p[i], 0.02 + 0.7 * g.ratio[i], kBandsP) << i;
    EXPECT_GT(g.pUncertainty[i], 0.0) << "the bands lie off the law by the rounding to cells";
    EXPECT_LT(g.pUncertainty[i], kBandsP);
  }
  EXPECT_NEAR(g.fit.intercept, 0.02, kBandsLine);
  // The slope gets ten times the room of the intercept because the ratios span only 0.09 to 0.18:
  // errors of 3e-4 with opposite signs at the two ends tilt the line by 6e-4 / 0.09, about 0.007.
  EXPECT_NEAR(g.fit.slope, 0.7, 10 * kBandsLine);
  EXPECT_NEAR(g.fit.r2, 1.0, 1e-4);
  // The parabola's three coefficients use up three runs; five leave two degrees of freedom for the
  // standard error. The scatter from rounding to cells must not pass for a bend.
  ASSERT_TRUE(g.curvature.has_value());
  EXPECT_TRUE(g.curvature->Linear());
}

// Uniform noise of standard deviation sigma from a fixed seed: the standard
// errors must be those of that noise, sigma / sqrt(Sxx) for G and
// sigma sqrt(1/n + mean² / Sxx) for F (the bands' rounding adds some 1e-4).
TEST(MatalonPackter, StandardErrorsAreThoseOfTheNoise) {
  constexpr double kF = -0.01;
  constexpr double kG = 0.9;
  constexpr double kSigma = 0.003;
  constexpr int kRuns = 400;
  std::mt19937 random(20261222u);
  Runs runs;
  std::vector<double> ratios;
  for (int i = 0; i < kRuns; ++i) {
    // Evenly spaced from 0.2 to 0.45, both ends included, so b0/a0 falls from 0.18 to 0.08.
    const double a0 = 0.2 + 0.25 * i / (kRuns - 1);
    // Mapped to the unit interval by hand: the standard fixes the numbers mt19937 gives for a
    // seed, but not how its distributions use them, so this noise is the same with every library.
    // Dividing by 2^32 after adding a half keeps both 0 and 1 out.
    const double u = (static_cast<double>(random()) + 0.5) / 4294967296.0;  // in (0, 1)
    // A uniform number on (-1, 1) has standard deviation 1/sqrt(3), so the factor sqrt(3) brings
    // it to kSigma. The noise stays within 0.0052 either way.
    const double noise = kSigma * std::sqrt(3.0) * (2.0 * u - 1.0);
    // Even the smallest p, near a0 0.45, is at least 0.9 x 0.08 - 0.01 - 0.0052, about 0.057, and
    // so above 0 as Geometric needs.
    Add(runs, Variant::Classic, 0.036, a0, 1e-11, At(Geometric(kFrom, kTo, kF + kG * 0.036 / a0 + noise)));
    ratios.push_back(0.036 / a0);
  }
  double mean = 0.0;
  for (const double r : ratios) mean += r / kRuns;
  double sxx = 0.0;
  for (const double r : ratios) sxx += (r - mean) * (r - mean);
  const double slopeSe = kSigma / std::sqrt(sxx);
  const double interceptSe = kSigma * std::sqrt(1.0 / kRuns + mean * mean / sxx);

  const std::vector<MatalonPackterGroup> groups = FitMatalonPackter(runs.records, runs.bands);
  ASSERT_EQ(groups.size(), 1u);
  const analysis::LineFit& fit = groups[0].fit;
  // A standard error estimated from 400 runs itself scatters by a few percent, which ten percent
  // covers.
  EXPECT_NEAR(fit.slopeSe, slopeSe, 0.1 * slopeSe);
  EXPECT_NEAR(fit.interceptSe, interceptSe, 0.1 * interceptSe);
  // The coefficients are random too, so they are held to four of their expected standard errors.
  EXPECT_NEAR(fit.slope, kG, 4.0 * slopeSe);
  EXPECT_NEAR(fit.intercept, kF, 4.0 * interceptSe);
  EXPECT_GT(fit.r2, 0.9);
  EXPECT_LT(fit.r2, 1.0);
}

// Points (r[i], p[i]) and what the least squares fit of p = constant + linear r + quadratic r² has
// to give for them.
struct QuadraticCase {
  const char* name;
  std::vector<double> r;
  std::vector<double> p;
  double constant, linear, quadratic, quadraticSe;  // by numpy.linalg.lstsq, se from n - 3 degrees of freedom
  double tolerance;                                 // of the coefficients
};

// The quadratic term and its standard error of data sets whose fit is known.
TEST(FitQuadratic, RecoversTheTermAndItsStandardError) {
  // The exact parabola is written out term by term: at r = 0.1 it is 0.01 + 0.05 + 0.02 = 0.08.
  // Its expected standard error is 0, while the two other sets have residuals and so a real one.
  const std::vector<QuadraticCase> cases = {
      {"an exact parabola",
       {0.08, 0.1, 0.12, 0.15, 0.18},
       {0.01 + 0.5 * 0.08 + 2 * 0.0064, 0.01 + 0.5 * 0.1 + 2 * 0.01, 0.01 + 0.5 * 0.12 + 2 * 0.0144,
        0.01 + 0.5 * 0.15 + 2 * 0.0225, 0.01 + 0.5 * 0.18 + 2 * 0.0324},
       0.01,
       0.5,
       2.0,
       0.0,
       1e-10},
      {"a line with scatter",
       {0.08, 0.1, 0.12, 0.14, 0.16, 0.18},
       {0.061, 0.083, 0.1041, 0.1262, 0.1479, 0.1711},
       -0.02104857142857145,
       0.9986428571428556,
       0.3750000000000071,
       0.1688420950510694,
       1e-10},
      {"four runs, one degree of freedom",
       {0.09, 0.12, 0.144, 0.18},
       {0.07, 0.1, 0.118, 0.16},
       0.010433287482806183,
       0.5145575424117368,
       1.7384991594070036,
       2.0993104248658896,
       1e-10},
  };
  for (const QuadraticCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QuadraticFit fit = FitQuadratic(c.r, c.p);
    EXPECT_NEAR(fit.constant, c.constant, c.tolerance);
    // With r near 0.1, a small error in p comes back about ten times larger in the linear
    // coefficient and a hundred times larger in the quadratic one, so the tolerances grow by the
    // same steps.
    EXPECT_NEAR(fit.linear, c.linear, 10 * c.tolerance);
    EXPECT_NEAR(fit.quadratic, c.quadratic, 100 * c.tolerance);
    // The added 1 leaves an absolute tolerance where the expected error is 0, since rounding alone
    // may leave a tiny residual there.
    EXPECT_NEAR(fit.quadraticSe, c.quadraticSe, 1e-9 * (1.0 + c.quadraticSe));
  }
  EXPECT_FALSE(FitQuadratic(cases[0].r, cases[0].p).Linear()) << "no scatter at all: plainly curved";
  // The term is 0.375 and its standard error 0.169, so it lies within the limit of three.
  EXPECT_TRUE(FitQuadratic(cases[1].r, cases[1].p).Linear()) << "t = 2.2";
}

// Adding c r² to the data moves the quadratic term by c and leaves the
// residuals, and so its standard error, as they were: the term is made to
// stand just within and just beyond three standard errors.
TEST(FitQuadratic, IsLinearUpToThreeStandardErrors) {
  const std::vector<double> r = {0.08, 0.1, 0.12, 0.14, 0.16, 0.18};
  const std::vector<double> scatter = {0.061, 0.083, 0.1041, 0.1262, 0.1479, 0.1711};
  const QuadraticFit base = FitQuadratic(r, scatter);
  // Both signs are tried, as the size of the term decides and not its direction. Exactly three is
  // left out because rounding could put the quotient on either side.
  for (const double t : {-3.02, -2.98, 0.0, 2.98, 3.02}) {
    SCOPED_TRACE(t);
    // For t = 2.98 the term has to become 2.98 x 0.16884 = 0.5031; the data already hold 0.375, so
    // c is 0.1281.
    const double c = t * base.quadraticSe - base.quadratic;
    std::vector<double> p;
    for (std::size_t i = 0; i < r.size(); ++i) p.push_back(scatter[i] + c * r[i] * r[i]);
    const QuadraticFit fit = FitQuadratic(r, p);
    EXPECT_NEAR(fit.quadraticSe, base.quadraticSe, 1e-9);
    EXPECT_NEAR(fit.quadratic / fit.quadraticSe, t, 1e-6);
    EXPECT_EQ(fit.Linear(), std::fabs(t) < 3.0);
  }
}

// The window begins where the last of the runs' own fits begins, and each
// run is fitted from there to its own last band; beyond that start the bands
// are spaced with 1+p = 1.1 in every run, before it otherwise, so that a run
// fitted over its own bands gives another p.
// Each run weighs by its uncertainty: a run far off the line with a wide
// one hardly moves it, and chi² is the sum of (residual / uncertainty)² on
// runs - 2 degrees of freedom. Where the runs scatter beyond their
// uncertainties the scatter is added to each, so that the errors are those
// of the scatter, not of the uncertainties alone.
TEST(FitWeightedLine, WeighsEachRunByItsUncertainty) {
  const std::vector<double> r = {0.1, 0.2, 0.3, 0.4};
  const WeightedLine line = FitWeightedLine(r, {0.1, 0.2, 0.3, 0.9}, {0.01, 0.01, 0.01, 100.0});
  EXPECT_NEAR(line.fit.slope, 1.0, 1e-4);
  EXPECT_NEAR(line.fit.intercept, 0.0, 1e-4);
  EXPECT_EQ(line.dof, 2);
  EXPECT_NEAR(line.chi2, (0.5 / 100.0) * (0.5 / 100.0), 1e-8);
  EXPECT_NEAR(line.fit.slopeSe, 0.01 / std::sqrt(0.02), 1e-4) << "1 / sqrt(sum of w (r - mean)²) of the three";

  // p = r off by ±0.01 in turn, with uncertainties of 0.001: chi² = 4 x 100
  // on 2 degrees of freedom; the scatter, not the uncertainties, sets the errors.
  const std::vector<double> p = {0.11, 0.19, 0.31, 0.39};
  const WeightedLine scattered = FitWeightedLine(r, p, {0.001, 0.001, 0.001, 0.001});
  EXPECT_GT(scattered.chi2, 100.0);
  const analysis::LineFit plain = analysis::FitLine(r, p);
  EXPECT_NEAR(scattered.fit.slopeSe, plain.slopeSe, 1e-3 * plain.slopeSe);
}

// Curved only where the weighted quadratic term is beyond three of its
// errors with every run in, and stays so with any one run left out.
TEST(FitQuadratic, WeightedIsCurvedOnlyWhereNoSingleRunMakesTheBend) {
  const std::vector<double> r = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  const std::vector<double> u(6, 0.001);
  std::vector<double> parabola;
  for (const double v : r) parabola.push_back(0.01 + 0.8 * v + 2.0 * v * v + (v == 0.3 ? 0.0005 : -0.0001));
  const QuadraticFit curved = FitQuadratic(r, parabola, u);
  EXPECT_NEAR(curved.quadratic, 2.0, 0.01);
  EXPECT_TRUE(curved.withoutAnyPoint);
  EXPECT_FALSE(curved.Linear());

  // A line of five runs, and a sixth far beyond them off it by ten of
  // their uncertainties: the parabola through it bends, the line of the
  // others does not.
  const std::vector<double> far = {0.1, 0.2, 0.3, 0.4, 0.5, 1.0};
  std::vector<double> kinked;
  for (const double v : far) kinked.push_back(0.01 + 0.8 * v + (v == 1.0 ? 0.01 : 0.0) + (v == 0.3 ? 0.0005 : 0.0));
  const QuadraticFit one = FitQuadratic(far, kinked, u);
  EXPECT_GT(std::fabs(one.quadratic), kMaxCurvatureT * one.quadraticSe) << "the bend with every run in";
  EXPECT_FALSE(one.withoutAnyPoint);
  EXPECT_TRUE(one.Linear());

  // Four runs leave a parabola through three without a degree of freedom.
  const std::vector<double> four(parabola.begin(), parabola.begin() + 4);
  EXPECT_TRUE(FitQuadratic({0.1, 0.2, 0.3, 0.4}, four, {0.001, 0.001, 0.001, 0.001}).Linear());
}

TEST(MatalonPackter, FitsEveryRunOfAGroupFromOnePosition) {
  const std::vector<double> inside = Geometric(0.02, 0.08, 0.1);
  const std::vector<double> farther = Geometric(0.02, 0.15, 0.1);
  const double from = At(inside).bands.front().Centre();
  const double last = At(farther).bands.back().Centre();
  Runs runs;
  // Its own fits begin at 4 mm.
  Add(runs, Variant::Classic, 0.036, 0.2, 1e-11, At(Then(Geometric(0.004, 0.018, 0.3), farther)));
  // Begins where the window does.
  Add(runs, Variant::Classic, 0.036, 0.3, 1e-11, At(inside));
  // Begins before the window.
  Add(runs, Variant::Classic, 0.036, 0.4, 1e-11, At(Then(Geometric(0.006, 0.019, 0.05), inside)));
  // Of another group, whose window is its own.
  Add(runs, Variant::Classic, 0.03, 0.4, 1e-11, At(Geometric(0.005, 0.1, 0.2)));

  const std::vector<MatalonPackterGroup> groups = FitMatalonPackter(runs.records, runs.bands);
  ASSERT_EQ(groups.size(), 1u);
  const MatalonPackterGroup& g = groups[0];
  EXPECT_EQ(g.fromM, from);
  EXPECT_EQ(g.toM, last);
  ASSERT_EQ(g.p.size(), 3u);
  for (const double p : g.p) EXPECT_NEAR(p, 0.1, 1e-3);
  const std::string csv = MatalonPackterCsv(groups);
  EXPECT_NE(csv.find(",1e-11,1,,3,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",,," + ShortestText(from) + "," + ShortestText(last) + ","), std::string::npos)
      << "three runs: no quadratic term\n"
      << csv;

  // A run whose bands within the window are too few to fit leaves the group.
  runs.bands[2] = At(Then(Geometric(0.006, 0.019, 0.05), {inside[0], inside[1], inside[2]}));
  const std::vector<MatalonPackterGroup> short_ = FitMatalonPackter(runs.records, runs.bands);
  EXPECT_TRUE(short_.empty()) << "that run has three bands beyond the window's start, too few";
  // As does one without its bands.
  runs.bands[2].reset();
  const std::vector<MatalonPackterGroup> without = FitMatalonPackter(runs.records, runs.bands);
  EXPECT_TRUE(without.empty());
}

// One group as it should come out. The last two members have defaults, so cases that concern
// neither refinement nor another key can leave them off.
struct Expected {
  Variant threshold;
  double inConc;
  double dc;
  std::size_t runs;
  int refine = 1;
  std::string set = "";
};

// The runs handed to the fit and the groups expected of them, in the order in which they must be
// returned.
struct SelectionCase {
  const char* name;
  Runs runs;
  std::vector<Expected> groups;
};

Runs With(Runs runs, std::size_t i, void (*change)(run::RunRecord&)) {
  change(runs.records[i]);
  return runs;
}

Runs WithEach(Runs runs, void (*change)(run::RunRecord&)) {
  for (run::RunRecord& record : runs.records) change(record);
  return runs;
}

// Appends records and bands alike, so that each run keeps its bands at its own index; the runs of
// x come first, which settles the order of the groups.
Runs Joined(Runs x, const Runs& y) {
  x.records.insert(x.records.end(), y.records.begin(), y.records.end());
  x.bands.insert(x.bands.end(), y.bands.begin(), y.bands.end());
  return x;
}

TEST(MatalonPackter, TakesTheValidGeometricRunsOfEachGroupOfAtLeastThree) {
  const std::vector<double> three = {0.25, 0.3, 0.35};
  const std::vector<double> four = {0.25, 0.3, 0.35, 0.4};
  const std::vector<SelectionCase> cases = {
      {"three runs", OnTheLaw(0.0, 1.0, three), {{Variant::Classic, 0.036, 1e-11, 3}}},
      {"two runs are too few", OnTheLaw(0.0, 1.0, {0.25, 0.3}), {}},
      {"one OutConc thrice is one point", OnTheLaw(0.0, 1.0, {0.3, 0.3, 0.3}), {}},
      {"an invalid run is left out",
       With(OnTheLaw(0.0, 1.0, three), 1, [](run::RunRecord& r) { r.valid = false; }),
       {}},
      {"a run that does not say it was valid is left out",
       With(OnTheLaw(0.0, 1.0, three), 2, [](run::RunRecord& r) { r.valid.reset(); }),
       {}},
      {"equal spacing is left out",
       With(OnTheLaw(0.0, 1.0, three), 0,
            [](run::RunRecord& r) {
              r.figures.pattern = "equal";
              r.figures.onePlusP.reset();
            }),
       {}},
      {"a transition is left out",
       With(OnTheLaw(0.0, 1.0, four), 3, [](run::RunRecord& r) { r.figures.pattern = "transition"; }),
       {{Variant::Classic, 0.036, 1e-11, 3}}},
      {"too few bands are left out",
       With(OnTheLaw(0.0, 1.0, four), 0,
            [](run::RunRecord& r) {
              r.figures.pattern = "too few bands";
              r.figures.onePlusP.reset();
            }),
       {{Variant::Classic, 0.036, 1e-11, 3}}},
      {"two thresholds are two groups",
       Joined(OnTheLaw(0.0, 1.0, three, 0.036, Variant::Time), OnTheLaw(0.0, 1.0, four)),
       {{Variant::Time, 0.036, 1e-11, 3}, {Variant::Classic, 0.036, 1e-11, 4}}},
      {"two InConc are two groups, in the order of their first runs",
       Joined(OnTheLaw(0.0, 1.0, four, 0.03), OnTheLaw(0.0, 1.0, three, 0.024)),
       {{Variant::Classic, 0.03, 1e-11, 4}, {Variant::Classic, 0.024, 1e-11, 3}}},
      {"two Dc are two groups",
       Joined(OnTheLaw(0.0, 1.0, three, 0.036, Variant::Classic, 1e-12), OnTheLaw(0.0, 1.0, three)),
       {{Variant::Classic, 0.036, 1e-12, 3}, {Variant::Classic, 0.036, 1e-11, 3}}},
      {"a group of three beside one of two",
       Joined(OnTheLaw(0.0, 1.0, {0.25, 0.3}, 0.024), OnTheLaw(0.0, 1.0, three)),
       {{Variant::Classic, 0.036, 1e-11, 3}}},
      {"two refinements are two groups",
       Joined(OnTheLaw(0.0, 1.0, three),
              WithEach(OnTheLaw(0.0, 1.0, four), [](run::RunRecord& r) { r.parameters.refine = 2; })),
       {{Variant::Classic, 0.036, 1e-11, 3, 1}, {Variant::Classic, 0.036, 1e-11, 4, 2}}},
      {"three OutConc over two refinements are no group",
       Joined(OnTheLaw(0.0, 1.0, {0.25, 0.3}),
              WithEach(OnTheLaw(0.0, 1.0, {0.35}), [](run::RunRecord& r) { r.parameters.refine = 4; })),
       {}},
      {"two values of another key are two groups, named by it",
       Joined(WithEach(OnTheLaw(0.0, 1.0, four), [](run::RunRecord& r) { r.parameters.theta = 0.02; }),
              OnTheLaw(0.0, 1.0, three)),
       {{Variant::Classic, 0.036, 1e-11, 4, 1, "theta=0.02"}, {Variant::Classic, 0.036, 1e-11, 3, 1, "theta=0.018"}}},
      {"a key in which the runs differ names every group, one in which they do not none",
       Joined(WithEach(OnTheLaw(0.0, 1.0, three),
                       [](run::RunRecord& r) {
                         r.parameters.thetaTime.tauS = 4e5;
                         r.parameters.growth = 2.0;
                       }),
              WithEach(OnTheLaw(0.0, 1.0, three, 0.024), [](run::RunRecord& r) { r.parameters.growth = 2.0; })),
       {{Variant::Classic, 0.036, 1e-11, 3, 1, "theta_time.tau_s=4e+05"},
        {Variant::Classic, 0.024, 1e-11, 3, 1, "theta_time.tau_s=397949"}}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<MatalonPackterGroup> groups = FitMatalonPackter(c.runs.records, c.runs.bands);
    ASSERT_EQ(groups.size(), c.groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].threshold, c.groups[i].threshold);
      EXPECT_EQ(groups[i].inConc, c.groups[i].inConc);
      EXPECT_EQ(groups[i].dc, c.groups[i].dc);
      EXPECT_EQ(groups[i].refine, c.groups[i].refine);
      EXPECT_EQ(groups[i].set, c.groups[i].set);
      EXPECT_EQ(groups[i].ratio.size(), c.groups[i].runs);
      EXPECT_EQ(groups[i].curvature.has_value(), c.groups[i].runs >= kMinCurvatureRuns);
      // Every case's runs lie on p = b0/a0.
      EXPECT_NEAR(groups[i].fit.slope, 1.0, 10 * kBandsLine);
      EXPECT_NEAR(groups[i].fit.intercept, 0.0, kBandsLine);
    }
  }
}

// The bands are read from each run's log in its folder, for the runs that
// may enter a group only, and a log that cannot be read gives none.
TEST(MatalonPackter, ReadsTheBandsOfTheRunsThatMayEnterFromTheirLogs) {
  test::ScratchDir dir;
  // Folder 003 is made but gets no log, and 004 is not made at all, so both ways of lacking a log
  // are met.
  for (const char* folder : {"001", "002", "003"}) fs::create_directories(dir.Path() / folder);
  fs::copy_file(QUORVEL_TEST_DATA "/reference-classic.log", dir.Path() / "001" / kLogFileName);
  // The same readable log as in 001, so that only the record's being invalid can explain why run
  // 002 has no bands.
  fs::copy_file(QUORVEL_TEST_DATA "/reference-classic.log", dir.Path() / "002" / kLogFileName);
  Runs runs = OnTheLaw(0.0, 1.0, {0.25, 0.3, 0.35, 0.4});
  runs.records[1].valid = false;
  const Bands bands = MatalonPackterBands(dir.Path().string(), runs.records, {"001", "002", "003", "004"});
  // One entry for each run, in the order of the records, even where there is nothing to read: the
  // fit matches the two by index.
  ASSERT_EQ(bands.size(), 4u);
  ASSERT_TRUE(bands[0].has_value());
  EXPECT_GT(bands[0]->bands.size(), 20u);
  EXPECT_FALSE(bands[1].has_value()) << "an invalid run enters no group";
  EXPECT_FALSE(bands[2].has_value()) << "no log";
  EXPECT_FALSE(bands[3].has_value()) << "no folder";
}

// A refined run's log is read on its own grid, its bands where its cells lie.
TEST(MatalonPackter, ReadsARefinedRunsBandsOnItsGrid) {
  test::ScratchDir dir;
  fs::create_directories(dir.Path() / "001");
  Runs runs = OnTheLaw(0.0, 1.0, {0.3});
  // Must come before the grid is made from these parameters; a refinement of 2 halves the cell
  // width.
  runs.records[0].parameters.refine = 2;
  const ColumnGrid grid = GridOf(runs.records[0].parameters);
  const int gel = grid.gelStart;
  test::WriteFile((dir.Path() / "001" / kLogFileName).string(),
                  test::OnsetLogOf(grid, {{gel + 100, 400}, {gel + 101, 410}, {gel + 300, 4000}}));
  const Bands bands = MatalonPackterBands(dir.Path().string(), runs.records, {"001"});
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_TRUE(bands[0].has_value()) << "a log of nine decimals on h/2";
  // Three cells make two bands, because the first two are neighbours.
  ASSERT_EQ(bands[0]->bands.size(), 2u);
  EXPECT_EQ(bands[0]->grid.cellWidth, 5e-5);
  // Cells 100 and 101 give a centre of 100.5 cells, which is 5.025 mm at this width. Read with
  // cells of the unrefined width it would lie at 10.05 mm.
  EXPECT_NEAR(bands[0]->bands[0].Centre(), 100.5 * 5e-5, 1e-12);
  EXPECT_NEAR(bands[0]->bands[1].Centre(), 300 * 5e-5, 1e-12);
}

MatalonPackterGroup Group() {
  MatalonPackterGroup classic;
  classic.threshold = Variant::Classic;
  classic.inConc = 0.036;
  classic.dc = 1e-11;
  classic.fromM = 0.0036500000000000005;
  classic.toM = 0.0113;
  classic.ratio = {0.1, 0.12, 0.144};
  classic.p = {0.08, 0.1, 0.12};
  classic.pUncertainty = {0.001, 0.002, 0.004};
  classic.fit = {0.9080879995048059, -0.010326292325821468, 0.056216481686101695, 0.006939612292992616,
                 0.9961822257954362};
  classic.chi2 = 1.2500000000000002;
  classic.dof = 1;
  return classic;
}

TEST(MatalonPackter, TheCsvHasARowPerGroupInNumbersThatReadBackExactly) {
  MatalonPackterGroup classic = Group();
  MatalonPackterGroup time = classic;
  time.threshold = Variant::Time;
  time.inConc = 0.1 + 0.2;
  time.dc = 2e-9;
  time.ratio.push_back(0.5);
  time.fit = {1.0 / 3.0, 0.0, 1e-300, 5e-324, 1.0};
  time.curvature = QuadraticFit{0.0, 0.0, 2.0410000000000004, 0.13};
  time.refine = 2;
  time.dof = 2;
  time.set = "theta=0.020000000000000004;growth=2";
  MatalonPackterGroup straight = time;
  straight.curvature->quadratic = -0.39;  // exactly three standard errors
  const std::string csv = MatalonPackterCsv({classic, time, straight});
  EXPECT_EQ(
      csv,
      "threshold,inconc,dc,refine,set,runs,F,F_se,G,G_se,r2,quadratic,quadratic_se,linear,from_m,to_m,chi2,dof\n"
      "classic,0.036,1e-11,1,,3,-0.010326292325821468,0.006939612292992616,0.9080879995048059,"
      "0.056216481686101695,0.9961822257954362,,,,0.0036500000000000005,0.0113,1.2500000000000002,1\n"
      "time,0.30000000000000004,2e-09,2,theta=0.020000000000000004;growth=2,4,0,5e-324,0.3333333333333333,1e-300,1,"
      "2.0410000000000004,0.13,false,"
      "0.0036500000000000005,0.0113,1.2500000000000002,2\n"
      "time,0.30000000000000004,2e-09,2,theta=0.020000000000000004;growth=2,4,0,5e-324,0.3333333333333333,1e-300,1,"
      "-0.39,0.13,true,"
      "0.0036500000000000005,0.0113,1.2500000000000002,2\n");
  EXPECT_EQ(
      MatalonPackterCsv({}),
      "threshold,inconc,dc,refine,set,runs,F,F_se,G,G_se,r2,quadratic,quadratic_se,linear,from_m,to_m,chi2,dof\n");

  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  for (const MatalonPackterGroup* g : {&classic, &time}) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_NE(line.find("," + std::to_string(g->refine) + "," + g->set + ","), std::string::npos) << line;
    std::vector<double> numbers;
    std::istringstream fields(line.substr(line.find(',') + 1));
    for (std::string field; std::getline(fields, field, ',');) {
      if (!field.empty() && field != "false" && field.find('=') == std::string::npos)
        numbers.push_back(std::strtod(field.c_str(), nullptr));
    }
    std::vector<double> expected = {g->inConc,
                                    g->dc,
                                    static_cast<double>(g->refine),
                                    static_cast<double>(g->ratio.size()),
                                    g->fit.intercept,
                                    g->fit.interceptSe,
                                    g->fit.slope,
                                    g->fit.slopeSe,
                                    g->fit.r2};
    if (g->curvature) {
      expected.push_back(g->curvature->quadratic);
      expected.push_back(g->curvature->quadraticSe);
    }
    expected.push_back(g->fromM);
    expected.push_back(g->toM);
    expected.push_back(g->chi2);
    expected.push_back(g->dof);
    EXPECT_EQ(numbers, expected);
  }
}

struct SvgLine {
  double x1, y1, x2, y2;
  std::string stroke;
};

// Picks the lines out of the SVG text by scanning for their tags. A line counts only if all five
// values are read, so one whose attributes come in another order or lack a stroke is passed over.
std::vector<SvgLine> Lines(const std::string& svg) {
  std::vector<SvgLine> lines;
  for (std::size_t at = svg.find("<line "); at != std::string::npos; at = svg.find("<line ", at + 1)) {
    SvgLine line{};
    // The format reads at most 31 characters, which leaves room for the closing zero.
    char stroke[32] = "";
    if (std::sscanf(svg.c_str() + at, "<line x1=\"%lf\" y1=\"%lf\" x2=\"%lf\" y2=\"%lf\" stroke=\"%31[^\"]\"", &line.x1,
                    &line.y1, &line.x2, &line.y2, stroke) == 5) {
      line.stroke = stroke;
      lines.push_back(line);
    }
  }
  return lines;
}

// Each run's point stands in the middle of its error bar, whose length is
// its uncertainty to the y axis' scale; a group that is not straight is said
// to be curved, one that is is not.
TEST(MatalonPackter, TheFigureDrawsTheErrorBarsAndSaysWhereTheLawIsCurved) {
  MatalonPackterGroup curved = Group();
  curved.curvature = QuadraticFit{0.0, 0.0, 2.04, 0.13};
  MatalonPackterGroup straight = Group();
  straight.inConc = 0.024;
  straight.refine = 2;
  straight.set = "theta=0.02;growth=2";
  straight.curvature = QuadraticFit{0.0, 0.0, 0.3, 0.13};
  const std::string svg = MatalonPackterFigure(analysis::FigureFormat::Svg, {curved, straight});
  EXPECT_EQ(svg.rfind("<?xml ", 0), 0u);
  EXPECT_NE(MatalonPackterFigure(analysis::FigureFormat::Svg, {curved, straight}, "; growth 0.5, reaction swept")
                .find("runs over one window; growth 0.5, reaction swept<"),
            std::string::npos)
      << "the title names the sweep's model";
  for (const char* entry :
       {">classic, b0 0.036, Dc 1e-11 m²/s: F = −0.0103 ± 0.0069, G = 0.908 ± 0.056 (R² "
        "0.9962, 3 runs, chi² 1.25 on 1 dof)<",
        ">    bands from 3.65 to 11.3 mm; curved: (b0/a0)² term 2.04 ± 0.13<",
        ">classic, b0 0.024, Dc 1e-11 m²/s, R 2, theta=0.02, growth=2: F = −0.0103 ± 0.0069, G = 0.908 ± 0.056 (R² "
        "0.9962, 3 runs, chi² 1.25 on 1 dof)<",
        ">    bands from 3.65 to 11.3 mm<"}) {
    EXPECT_NE(svg.find(entry), std::string::npos) << entry << "\n" << svg;
  }
  EXPECT_EQ(Count(svg, "curved"), 1u);

  std::vector<std::pair<double, double>> dots;
  for (std::size_t at = svg.find("<circle "); at != std::string::npos; at = svg.find("<circle ", at + 1)) {
    double x = 0.0;
    double y = 0.0;
    ASSERT_EQ(std::sscanf(svg.c_str() + at, "<circle cx=\"%lf\" cy=\"%lf\"", &x, &y), 2);
    dots.emplace_back(x, y);
  }
  ASSERT_EQ(dots.size(), 6u);
  const std::vector<SvgLine> lines = Lines(svg);
  std::vector<double> lengths;
  for (const auto& [x, y] : std::vector<std::pair<double, double>>(dots.begin(), dots.begin() + 3)) {
    std::size_t bars = 0;
    for (const SvgLine& l : lines) {
      if (l.x1 != x || l.x2 != x || l.stroke != "rgb(0,0,255)") continue;
      ++bars;
      EXPECT_NEAR(0.5 * (l.y1 + l.y2), y, 0.01);
      lengths.push_back(std::fabs(l.y2 - l.y1));
    }
    EXPECT_EQ(bars, 1u) << x;
  }
  ASSERT_EQ(lengths.size(), 3u);
  // 2 x 0.001, 0.002 and 0.004, to the rounding of the coordinates to 0.01.
  EXPECT_NEAR(lengths[1] / lengths[0], 2.0, 0.05);
  EXPECT_NEAR(lengths[2] / lengths[0], 4.0, 0.05);
  EXPECT_GT(lengths[0], 2.0) << "visible";

  const std::string png = MatalonPackterFigure(analysis::FigureFormat::Png, {curved, straight});
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
}  // namespace quorvel::sweep
