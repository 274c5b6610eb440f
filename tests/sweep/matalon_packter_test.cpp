#include "tools/sweep/matalon_packter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::sweep {
namespace {

RunRecord Record(Variant threshold, double inConc, double outConc, double dc, double p) {
  RunRecord record;
  record.parameters = {threshold, inConc, outConc, dc, 604800.0};
  record.valid = true;
  record.laws = "{}";
  record.figures.pattern = "geometric";
  record.figures.onePlusP = 1.0 + p;
  return record;
}

// p = F + G b0/a0 at b0 0.036 and these a0.
std::vector<RunRecord> OnTheLaw(double f, double g, const std::vector<double>& outConc, double inConc = 0.036,
                                Variant threshold = Variant::Classic, double dc = 1e-11) {
  std::vector<RunRecord> records;
  for (const double a0 : outConc) records.push_back(Record(threshold, inConc, a0, dc, f + g * inConc / a0));
  return records;
}

TEST(MatalonPackter, RecoversAnExactLawToRoundOff) {
  const std::vector<MatalonPackterGroup> groups = FitMatalonPackter(OnTheLaw(0.02, 0.7, {0.2, 0.25, 0.3, 0.35, 0.4}));
  ASSERT_EQ(groups.size(), 1u);
  const MatalonPackterGroup& g = groups[0];
  EXPECT_EQ(g.threshold, Variant::Classic);
  EXPECT_EQ(g.inConc, 0.036);
  EXPECT_EQ(g.dc, 1e-11);
  EXPECT_EQ(g.ratio, (std::vector<double>{0.036 / 0.2, 0.036 / 0.25, 0.036 / 0.3, 0.036 / 0.35, 0.036 / 0.4}));
  ASSERT_EQ(g.p.size(), 5u);
  EXPECT_NEAR(g.p[0], 0.02 + 0.7 * 0.18, 1e-15);
  EXPECT_NEAR(g.fit.intercept, 0.02, 1e-13);
  EXPECT_NEAR(g.fit.slope, 0.7, 1e-12);
  EXPECT_LT(g.fit.interceptSe, 1e-13);
  EXPECT_LT(g.fit.slopeSe, 1e-12);
  EXPECT_NEAR(g.fit.r2, 1.0, 1e-12);
}

// Uniform noise of standard deviation sigma from a fixed seed: the standard
// errors must be those of that noise, sigma / sqrt(Sxx) for G and
// sigma sqrt(1/n + mean² / Sxx) for F.
TEST(MatalonPackter, StandardErrorsAreThoseOfTheNoise) {
  constexpr double kF = -0.01;
  constexpr double kG = 0.9;
  constexpr double kSigma = 0.003;
  constexpr int kRuns = 400;
  std::mt19937 random(20261222u);
  std::vector<RunRecord> records;
  std::vector<double> ratios;
  for (int i = 0; i < kRuns; ++i) {
    const double a0 = 0.2 + 0.25 * i / (kRuns - 1);
    const double u = (static_cast<double>(random()) + 0.5) / 4294967296.0;  // in (0, 1)
    const double noise = kSigma * std::sqrt(3.0) * (2.0 * u - 1.0);
    records.push_back(Record(Variant::Classic, 0.036, a0, 1e-11, kF + kG * 0.036 / a0 + noise));
    ratios.push_back(0.036 / a0);
  }
  double mean = 0.0;
  for (const double r : ratios) mean += r / kRuns;
  double sxx = 0.0;
  for (const double r : ratios) sxx += (r - mean) * (r - mean);
  const double slopeSe = kSigma / std::sqrt(sxx);
  const double interceptSe = kSigma * std::sqrt(1.0 / kRuns + mean * mean / sxx);

  const std::vector<MatalonPackterGroup> groups = FitMatalonPackter(records);
  ASSERT_EQ(groups.size(), 1u);
  const analysis::LineFit& fit = groups[0].fit;
  EXPECT_NEAR(fit.slopeSe, slopeSe, 0.1 * slopeSe);
  EXPECT_NEAR(fit.interceptSe, interceptSe, 0.1 * interceptSe);
  EXPECT_NEAR(fit.slope, kG, 4.0 * slopeSe);
  EXPECT_NEAR(fit.intercept, kF, 4.0 * interceptSe);
  EXPECT_GT(fit.r2, 0.9);
  EXPECT_LT(fit.r2, 1.0);
}

struct Expected {
  Variant threshold;
  double inConc;
  double dc;
  std::size_t runs;
};

struct SelectionCase {
  const char* name;
  std::vector<RunRecord> records;
  std::vector<Expected> groups;
};

std::vector<RunRecord> With(std::vector<RunRecord> records, std::size_t i, void (*change)(RunRecord&)) {
  change(records[i]);
  return records;
}

std::vector<RunRecord> Joined(std::vector<RunRecord> x, const std::vector<RunRecord>& y) {
  x.insert(x.end(), y.begin(), y.end());
  return x;
}

TEST(MatalonPackter, TakesTheValidGeometricRunsOfEachGroupOfAtLeastThree) {
  const std::vector<double> three = {0.25, 0.3, 0.35};
  const std::vector<double> four = {0.25, 0.3, 0.35, 0.4};
  const std::vector<SelectionCase> cases = {
      {"three runs", OnTheLaw(0.0, 1.0, three), {{Variant::Classic, 0.036, 1e-11, 3}}},
      {"two runs are too few", OnTheLaw(0.0, 1.0, {0.25, 0.3}), {}},
      {"one OutConc thrice is one point", OnTheLaw(0.0, 1.0, {0.3, 0.3, 0.3}), {}},
      {"an invalid run is left out", With(OnTheLaw(0.0, 1.0, three), 1, [](RunRecord& r) { r.valid = false; }), {}},
      {"a run that does not say it was valid is left out",
       With(OnTheLaw(0.0, 1.0, three), 2, [](RunRecord& r) { r.valid.reset(); }),
       {}},
      {"equal spacing is left out",
       With(OnTheLaw(0.0, 1.0, three), 0,
            [](RunRecord& r) {
              r.figures.pattern = "equal";
              r.figures.onePlusP.reset();
            }),
       {}},
      {"a transition is left out",
       With(OnTheLaw(0.0, 1.0, four), 3, [](RunRecord& r) { r.figures.pattern = "transition"; }),
       {{Variant::Classic, 0.036, 1e-11, 3}}},
      {"too few bands are left out",
       With(OnTheLaw(0.0, 1.0, four), 0,
            [](RunRecord& r) {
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
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<MatalonPackterGroup> groups = FitMatalonPackter(c.records);
    ASSERT_EQ(groups.size(), c.groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].threshold, c.groups[i].threshold);
      EXPECT_EQ(groups[i].inConc, c.groups[i].inConc);
      EXPECT_EQ(groups[i].dc, c.groups[i].dc);
      EXPECT_EQ(groups[i].ratio.size(), c.groups[i].runs);
      // Every case's runs lie on p = b0/a0.
      EXPECT_NEAR(groups[i].fit.slope, 1.0, 1e-12);
      EXPECT_NEAR(groups[i].fit.intercept, 0.0, 1e-13);
    }
  }
}

TEST(MatalonPackter, TheCsvHasARowPerGroupInNumbersThatReadBackExactly) {
  MatalonPackterGroup classic;
  classic.threshold = Variant::Classic;
  classic.inConc = 0.036;
  classic.dc = 1e-11;
  classic.ratio = {0.1, 0.12, 0.144};
  classic.p = {0.08, 0.1, 0.12};
  classic.fit = {0.9080879995048059, -0.010326292325821468, 0.056216481686101695, 0.006939612292992616,
                 0.9961822257954362};
  MatalonPackterGroup time = classic;
  time.threshold = Variant::Time;
  time.inConc = 0.1 + 0.2;
  time.dc = 2e-9;
  time.ratio.push_back(0.5);
  time.fit = {1.0 / 3.0, 0.0, 1e-300, 5e-324, 1.0};
  const std::string csv = MatalonPackterCsv({classic, time});
  EXPECT_EQ(csv,
            "threshold,inconc,dc,runs,F,F_se,G,G_se,r2\n"
            "classic,0.036,1e-11,3,-0.010326292325821468,0.006939612292992616,0.9080879995048059,"
            "0.056216481686101695,0.9961822257954362\n"
            "time,0.30000000000000004,2e-09,4,0,5e-324,0.3333333333333333,1e-300,1\n");
  EXPECT_EQ(MatalonPackterCsv({}), "threshold,inconc,dc,runs,F,F_se,G,G_se,r2\n");

  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  for (const MatalonPackterGroup* g : {&classic, &time}) {
    ASSERT_TRUE(std::getline(lines, line));
    std::vector<double> numbers;
    std::istringstream fields(line.substr(line.find(',') + 1));
    for (std::string field; std::getline(fields, field, ',');) numbers.push_back(std::strtod(field.c_str(), nullptr));
    EXPECT_EQ(numbers, (std::vector<double>{g->inConc, g->dc, static_cast<double>(g->ratio.size()), g->fit.intercept,
                                            g->fit.interceptSe, g->fit.slope, g->fit.slopeSe, g->fit.r2}));
  }
}

TEST(MatalonPackter, TheFigureNamesEachGroupAndItsFit) {
  const std::vector<MatalonPackterGroup> groups =
      FitMatalonPackter(Joined(OnTheLaw(0.01, 0.8, {0.25, 0.3, 0.35}), OnTheLaw(0.0, 0.5, {0.25, 0.3, 0.35}, 0.024)));
  ASSERT_EQ(groups.size(), 2u);
  const std::string svg = MatalonPackterFigure(analysis::FigureFormat::Svg, groups);
  EXPECT_EQ(svg.rfind("<?xml ", 0), 0u);
  EXPECT_NE(svg.find(">classic, b0 0.036, Dc 1e-11 m2/s: F = 0.01 +- "), std::string::npos) << svg;
  EXPECT_NE(svg.find(", G = 0.8 +- "), std::string::npos) << svg;
  EXPECT_NE(svg.find(">classic, b0 0.024, Dc 1e-11 m2/s: F = "), std::string::npos) << svg;
  EXPECT_NE(svg.find(", G = 0.5 +- "), std::string::npos) << svg;
  EXPECT_NE(svg.find(">b0/a0 (inner over outer electrolyte)<"), std::string::npos);
  EXPECT_NE(svg.find(">p (x_(n+1)/x_n = 1+p)<"), std::string::npos);
  const std::string png = MatalonPackterFigure(analysis::FigureFormat::Png, groups);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
}  // namespace quorvel::sweep
