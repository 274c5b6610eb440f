/*
 * Checks how a sweep that repeats its points on several grid refinements is judged. Hand-made run
 * records go through StudyConvergence, which groups them into points and compares the law figures
 * between the refinements. The study then feeds the CSV table, the pictures and the report page,
 * and WithGridUncertainty, which carries the result over into a copy of the records. Several tests
 * share the six records of TwoPoints and address them by index, so the order of that list is part
 * of what they expect. No simulation runs here: the figures are written by hand.
 */
#include "tools/sweep/convergence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/run.h"
#include "tools/run/record.h"
#include "tools/run/rules.h"
#include "tools/sweep/report_page.h"
#include "tools/sweep/summary.h"
#include "tools/text/number_text.h"

namespace quorvel::sweep {
namespace {

// The search resumes one character after each hit, so overlapping matches would count too: "aa" is
// found twice in "aaa". The parts counted below cannot overlap themselves, so for them this is the
// plain number of occurrences.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A classic run at this θ (a key swept with --set) and refinement, whose
// laws gave these figures, each with its uncertainty all told.
struct Figures {
  // The records below fill this struct by position, each value followed by its uncertainty, so
  // reordering the fields would silently change their meaning. Empty braces leave every figure
  // unset and the bands at 0.
  std::optional<double> onePlusP, onePlusPU;
  std::optional<double> spacing, spacingU;
  std::optional<double> timeConstant, timeConstantU;
  std::optional<double> timeExponent, timeExponentU;
  // A count, so it has no uncertainty of its own; the tables below expect that column empty for
  // it.
  int bands = 0;
};

// Starts from the built-in classic run, so a record differs from it just in θ, the refinement and
// a time limit of one day. That is why the expected rows below repeat 0.036, 0.34, 1e-11 and
// 86400.
run::RunRecord RunAt(double theta, int refine, const Figures& f, bool valid = true) {
  run::RunRecord r;
  r.parameters = BuiltInRun(Variant::Classic);
  r.parameters.timelimit = 86400.0;
  r.parameters.theta = theta;
  r.parameters.refine = refine;
  r.valid = valid;
  r.bands = f.bands;
  if (!valid) return r;  // an invalid run keeps its count of bands, but has no laws
  // A JSON document without any law in it: it can be parsed, yet gives no width law and no
  // uncertainty for one.
  r.laws = "{}";
  r.figures.pattern = "geometric";
  r.figures.onePlusP = f.onePlusP;
  // The same standard error in every valid record, and far smaller than the uncertainties, so a
  // test can tell that it was left alone while the uncertainty beside it grew.
  r.figures.onePlusPSe = 1e-5;
  r.figures.onePlusPUncertainty = f.onePlusPU;
  r.figures.spacing = f.spacing;
  r.figures.spacingUncertainty = f.spacingU;
  r.figures.timeConstant = f.timeConstant;
  r.figures.timeConstantUncertainty = f.timeConstantU;
  r.figures.timeExponent = f.timeExponent;
  r.figures.timeExponentUncertainty = f.timeExponentU;
  return r;
}

// Two points, θ 0.018 and 0.02, each at R = 1, 2 and 4, in the order a grid
// need not keep (the finest first). Point θ 0.018 has no time law at R = 2;
// point θ 0.02 left the valid range at R = 4. No run measures the width law.
// The figures are sums of powers of two: their differences are exact.
std::vector<run::RunRecord> TwoPoints() {
  // The tests refer to these positions: θ 0.018 is at 1, 3 and 0 for R = 1, 2 and 4, and θ 0.02 at
  // 2, 4 and 5. A record inserted in the middle would shift them all.
  return {
      RunAt(0.018, 4, {1.0703125, 0.001, 0.00390625, 0.0001, 4e-5, 3e-6, 0.5, 0.01, 40}),
      RunAt(0.018, 1, {1.0625, 0.002, 0.0078125, 0.0002, 3.9e-5, 3e-6, 0.53125, 0.02, 36}),
      RunAt(0.02, 1, {1.125, 0.004, 0.015625, 0.0004, 5e-5, 4e-6, 0.4375, 0.03, 20}),
      RunAt(0.018, 2, {1.07421875, 0.0015, 0.005859375, 0.00015, std::nullopt, std::nullopt, 0.515625, 0.015, 39}),
      RunAt(0.02, 2, {1.09375, 0.003, 0.01171875, 0.0003, 5.5e-5, 4e-6, 0.46875, 0.025, 25}),
      RunAt(0.02, 4, {}, false),
  };
}

// The grid uncertainty is the distance between the values of the two finest grids. For 1+p at θ
// 0.018 that is 1.07421875 - 1.0703125 = 0.00390625, for the bands 40 - 39 = 1; the value at R = 1
// does not enter.
TEST(Convergence, ARowPerPointFigureAndRefinementWithTheGridUncertaintyOfTheFinestTwo) {
  const std::vector<run::RunRecord> records = TwoPoints();
  ASSERT_TRUE(HasRefinements(records));
  const Convergence study = StudyConvergence(records);
  EXPECT_EQ(study.refine, (std::vector<int>{1, 2, 4}));
  ASSERT_EQ(study.points.size(), 2u);
  // Each entry is an index into the records, placed by refinement and not by position in the
  // sweep: the R = 4 run of the first point is record 0 and so comes last.
  EXPECT_EQ(study.points[0].runs, (std::vector<std::size_t>{1, 3, 0}));
  EXPECT_EQ(study.points[1].runs, (std::vector<std::size_t>{2, 4, 5}));
  // The width of the unrefined cell, 1e-4 m, divided by R.
  EXPECT_EQ(study.points[0].cellWidth, (std::vector<double>{1e-4, 5e-5, 2.5e-5}));

  // The start parameters and the swept key that open each row of a point. What follows is the
  // figure, the refinement, the value, its uncertainty, the grid uncertainty, the two ends of the
  // window and the status.
  const std::string head0 = "classic,0.036,0.34,1e-11,86400,theta=0.018,";
  const std::string head1 = "classic,0.036,0.34,1e-11,86400,theta=0.02,";
  // A law missing at one refinement empties the grid uncertainty in every row of that figure, and
  // the status names the refinement and the reason, while values found on the other grids are
  // still printed. The run that left the valid range has a blank count of bands, not 0. Numbers
  // take their short form, so 0.0002 reads 2e-04 but 0.00015 stays as it is.
  const std::string expected =
      "threshold,inconc,outconc,dc,timelimit,set,figure,refine,value,uncertainty,grid_uncertainty,from_m,to_m,"
      "status\n" +  //
      head0 +
      "one_plus_p,1,1.0625,0.002,0.00390625,,,not converged\n" +                                             //
      head0 + "one_plus_p,2,1.07421875,0.0015,0.00390625,,,not converged\n" +                                //
      head0 + "one_plus_p,4,1.0703125,0.001,0.00390625,,,not converged\n" +                                  //
      head0 + "spacing_m,1,0.0078125,2e-04,0.001953125,,,not converged\n" +                                  //
      head0 + "spacing_m,2,0.005859375,0.00015,0.001953125,,,not converged\n" +                              //
      head0 + "spacing_m,4,0.00390625,1e-04,0.001953125,,,not converged\n" +                                 //
      head0 + "time_law_constant,1,3.9e-05,3e-06,,,,no law at R = 2: not fitted\n" +                         //
      head0 + "time_law_constant,2,,,,,,no law at R = 2: not fitted\n" +                                     //
      head0 + "time_law_constant,4,4e-05,3e-06,,,,no law at R = 2: not fitted\n" +                           //
      head0 + "time_exponent,1,0.53125,0.02,0.015625,,,not converged\n" +                                    //
      head0 + "time_exponent,2,0.515625,0.015,0.015625,,,not converged\n" +                                  //
      head0 + "time_exponent,4,0.5,0.01,0.015625,,,not converged\n" +                                        //
      head0 + "width_exponent,1,,,,,,no law at R = 1: not fitted; R = 2: not fitted; R = 4: not fitted\n" +  //
      head0 + "width_exponent,2,,,,,,no law at R = 1: not fitted; R = 2: not fitted; R = 4: not fitted\n" +  //
      head0 + "width_exponent,4,,,,,,no law at R = 1: not fitted; R = 2: not fitted; R = 4: not fitted\n" +  //
      head0 + "bands,1,36,,1,,,not converged\n" +                                                            //
      head0 + "bands,2,39,,1,,,not converged\n" +                                                            //
      head0 + "bands,4,40,,1,,,not converged\n" +                                                            //
      head1 + "one_plus_p,1,1.125,0.004,,,,no law at R = 4: left the valid range\n" +                        //
      head1 + "one_plus_p,2,1.09375,0.003,,,,no law at R = 4: left the valid range\n" +                      //
      head1 + "one_plus_p,4,,,,,,no law at R = 4: left the valid range\n" +                                  //
      head1 + "spacing_m,1,0.015625,4e-04,,,,no law at R = 4: left the valid range\n" +                      //
      head1 + "spacing_m,2,0.01171875,3e-04,,,,no law at R = 4: left the valid range\n" +                    //
      head1 + "spacing_m,4,,,,,,no law at R = 4: left the valid range\n" +                                   //
      head1 + "time_law_constant,1,5e-05,4e-06,,,,no law at R = 4: left the valid range\n" +                 //
      head1 + "time_law_constant,2,5.5e-05,4e-06,,,,no law at R = 4: left the valid range\n" +               //
      head1 + "time_law_constant,4,,,,,,no law at R = 4: left the valid range\n" +                           //
      head1 + "time_exponent,1,0.4375,0.03,,,,no law at R = 4: left the valid range\n" +                     //
      head1 + "time_exponent,2,0.46875,0.025,,,,no law at R = 4: left the valid range\n" +                   //
      head1 + "time_exponent,4,,,,,,no law at R = 4: left the valid range\n" +                               //
      head1 +
      "width_exponent,1,,,,,,no law at R = 1: not fitted; R = 2: not fitted; R = 4: left the valid range\n" +  //
      head1 +
      "width_exponent,2,,,,,,no law at R = 1: not fitted; R = 2: not fitted; R = 4: left the valid range\n" +  //
      head1 +
      "width_exponent,4,,,,,,no law at R = 1: not fitted; R = 2: not fitted; R = 4: left the valid range\n" +  //
      head1 + "bands,1,20,,,,,no law at R = 4: left the valid range\n" +                                       //
      head1 + "bands,2,25,,,,,no law at R = 4: left the valid range\n" +                                       //
      head1 + "bands,4,,,,,,no law at R = 4: left the valid range\n";
  // Comparing the whole text also fixes the order of the rows: by point, then by figure, then by
  // refinement.
  EXPECT_EQ(ConvergenceCsv(study), expected);
}

// The summary has no column of the width law's uncertainty: it comes from
// the laws' document, where the law was fitted.
TEST(Convergence, TheWidthLawsUncertaintyComesFromTheLaws) {
  // Both runs have the same θ, so nothing is swept beside the refinement and the set column in the
  // rows below is empty. The exponents differ by exactly 0.875 - 0.75 = 0.125, the grid
  // uncertainty.
  std::vector<run::RunRecord> records = {RunAt(0.018, 2, {}), RunAt(0.018, 4, {})};
  records[0].figures.widthExponent = 0.75;
  records[0].laws = R"({"width_law": {"exponent": 0.75, "exponent_uncertainty": 0.0625}})";
  records[1].figures.widthExponent = 0.875;
  // A null uncertainty must read as none: the field stays empty in the row for R = 4, though the
  // grid uncertainty is still there.
  records[1].laws = R"({"width_law": {"exponent": 0.875, "exponent_uncertainty": null}})";
  const std::string csv = ConvergenceCsv(StudyConvergence(records));
  EXPECT_NE(csv.find(",86400,,width_exponent,2,0.75,0.0625,0.125,,,not converged\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",86400,,width_exponent,4,0.875,,0.125,,,not converged\n"), std::string::npos) << csv;
  // Laws without a width law give no uncertainty rather than an error, even while the record's
  // figures still hold an exponent.
  records[0].laws = "{}";
  EXPECT_EQ(UncertaintyOf(records[0], LawFigure::WidthExponent), std::nullopt) << "a record of an earlier version";
}

// The keys that tell points apart beside the start parameters: only those
// in which the runs differ, in the order of the model's keys, exact.
TEST(Convergence, TheSetNamesTheOtherSweptKeysOnly) {
  std::vector<run::RunRecord> records = TwoPoints();
  for (run::RunRecord& r : records) r.parameters.growth = 2.0;  // the same in all: no swept key
  // A third of 1e-9 has no short decimal, so the set must spell it out with enough digits to read
  // back as the same double. Records 2, 4 and 5 are the three runs of θ 0.02; changing just some
  // of them would split the point in two.
  records[2].parameters.da = 1e-9 / 3.0;
  records[4].parameters.da = 1e-9 / 3.0;
  records[5].parameters.da = 1e-9 / 3.0;
  // OutConc differs too, but has its own column.
  for (std::size_t i : {2, 4, 5}) records[i].parameters.outConc = 0.3;
  const Convergence study = StudyConvergence(records);
  ASSERT_EQ(study.points.size(), 2u);
  // The first point kept the built-in da, yet its set names it, because the other point differs
  // there. Growth is absent although it was changed, since it is 2.0 in every run.
  EXPECT_EQ(study.points[0].set, "da=1e-09;theta=0.018");
  EXPECT_EQ(study.points[1].set, "da=" + ShortestText(1e-9 / 3.0) + ";theta=0.02");
  EXPECT_NE(ConvergenceCsv(study).find("\nclassic,0.036,0.3,1e-11,86400,da=" + ShortestText(1e-9 / 3.0) +
                                       ";theta=0.02,one_plus_p,1,"),
            std::string::npos);

  // A sweep of the start parameters alone has none.
  std::vector<run::RunRecord> plain = {RunAt(0.018, 1, {}), RunAt(0.018, 2, {})};
  // The two runs now differ in OutConc as well as in refinement, so they make two points of one
  // grid each instead of one point on two grids.
  plain[1].parameters.outConc = 0.3;
  const Convergence over = StudyConvergence(plain);
  ASSERT_EQ(over.points.size(), 2u) << "OutConc 0.3 is a point of its own";
  EXPECT_EQ(over.points[0].set, "");
  const std::string csv = ConvergenceCsv(over);
  // Skips the header line and tests how the first row begins; the two commas after 86400 enclose
  // the empty set.
  EXPECT_EQ(csv.substr(csv.find('\n') + 1).rfind("classic,0.036,0.34,1e-11,86400,,one_plus_p,1,", 0), 0u) << csv;
}

// HasRefinements looks across the whole sweep, not within a point: the last pair counts as refined
// although its two runs have different θ and share no point.
TEST(Convergence, OneRefinementIsNoStudy) {
  EXPECT_FALSE(HasRefinements({}));
  EXPECT_FALSE(HasRefinements({RunAt(0.018, 2, {}), RunAt(0.02, 2, {})}));
  EXPECT_TRUE(HasRefinements({RunAt(0.018, 2, {}), RunAt(0.02, 1, {})}));
}

// The finest run of a point carries the grid uncertainty in its
// uncertainties all told, √(U² + grid²), and so in its summary row; its
// standard errors and the coarser runs keep theirs.
TEST(Convergence, TheFinestRunCarriesTheGridUncertaintyInItsUncertaintyAllTold) {
  const std::vector<run::RunRecord> records = TwoPoints();
  // The result keeps the order of the records, so the indices of TwoPoints hold for both lists.
  const std::vector<run::RunRecord> carried = WithGridUncertainty(records, StudyConvergence(records));
  ASSERT_EQ(carried.size(), records.size());
  const run::LawFigures& finest = carried[0].figures;
  // The two parts add in quadrature: 0.001 and 0.00390625 give about 0.00403. The comparison is
  // exact, so computing the root in another way, for example with std::hypot, might fail here by a
  // unit of the last place.
  EXPECT_EQ(finest.onePlusPUncertainty, std::sqrt(0.001 * 0.001 + 0.00390625 * 0.00390625));
  EXPECT_EQ(finest.spacingUncertainty, std::sqrt(0.0001 * 0.0001 + 0.001953125 * 0.001953125));
  EXPECT_EQ(finest.timeConstantUncertainty, 3e-6) << "no grid uncertainty: R = 2 has no time law";
  EXPECT_EQ(finest.timeExponentUncertainty, std::sqrt(0.01 * 0.01 + 0.015625 * 0.015625));
  EXPECT_EQ(finest.onePlusPSe, 1e-5);
  EXPECT_EQ(finest.onePlusP, 1.0703125);
  // Record 4 is the finest valid run of θ 0.02, but its point has no grid uncertainty because the
  // R = 4 run left the valid range, so it keeps its own values like the truly coarser runs.
  for (const std::size_t coarser : {1, 2, 3, 4}) {
    EXPECT_EQ(carried[coarser].figures.onePlusPUncertainty, records[coarser].figures.onePlusPUncertainty) << coarser;
    EXPECT_EQ(carried[coarser].figures.timeExponentUncertainty, records[coarser].figures.timeExponentUncertainty);
  }
  EXPECT_EQ(carried[5].figures.onePlusPUncertainty, std::nullopt) << "the invalid run has no laws";

  const std::vector<std::string> columns = SummaryColumns();
  const std::vector<std::string> fields = SummaryFields(carried[0], "001");
  // Finds a field by the name of its column, so the test does not depend on where the summary puts
  // it. An unknown name gives a text that no expectation below equals.
  const auto field = [&columns, &fields](const std::string& name) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == name) return fields[i];
    }
    return std::string("no such column");
  };
  EXPECT_EQ(field("one_plus_p_uncertainty"), ShortestText(std::sqrt(0.001 * 0.001 + 0.00390625 * 0.00390625)));
  EXPECT_EQ(field("one_plus_p_se"), "1e-05");
  EXPECT_EQ(field("time_law_constant_uncertainty"), "3e-06");
}

// Each point's values as dots on its line, with error bars, in a picture
// against h from 0; the legend names each point with its grid uncertainty.
TEST(ConvergenceFigure, DrawsEachPointAgainstTheCellWidthAndNamesItsGridUncertainty) {
  const Convergence study = StudyConvergence(TwoPoints());
  const std::string svg = ConvergenceFigure(analysis::FigureFormat::Svg, study, LawFigure::OnePlusP);
  // The Svg format is a document of its own that opens with an XML declaration; the report page
  // below uses SvgElement for the same picture.
  EXPECT_EQ(svg.rfind("<?xml ", 0), 0u);
  EXPECT_EQ(Count(svg, "<circle "), 5u) << "three values of one point, two of the other";
  // The legend rounds 0.00390625 to three significant digits.
  EXPECT_NE(svg.find(">classic, b0 0.036, a0 0.34, Dc 1e-11, 86400 s, theta=0.018: grid uncertainty 0.00391<"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(">classic, b0 0.036, a0 0.34, Dc 1e-11, 86400 s, theta=0.02: grid uncertainty none<"),
            std::string::npos);
  EXPECT_NE(svg.find("cell width h (mm)"), std::string::npos);

  // The dots of the first point: h 0.1, 0.05 and 0.025 mm from the left, evenly
  // apart in h; the error bars as long as the uncertainties, 2 : 1.5 : 1.
  std::vector<double> x;
  // Collects the centres in the order they are drawn: three dots of θ 0.018 from R = 1 to 4, then
  // two of θ 0.02. The scan needs cx to be the first attribute of the circle.
  for (std::size_t at = svg.find("<circle "); at != std::string::npos; at = svg.find("<circle ", at + 1)) {
    double cx = 0.0;
    ASSERT_EQ(std::sscanf(svg.c_str() + at, "<circle cx=\"%lf\"", &cx), 1);
    x.push_back(cx);
  }
  ASSERT_EQ(x.size(), 5u);
  // From 0.1 to 0.05 mm is twice as far as from 0.05 to 0.025 mm. A logarithmic axis would give a
  // ratio of 1 instead; the tolerance leaves room for rounded coordinates.
  EXPECT_NEAR((x[0] - x[1]) / (x[1] - x[2]), 2.0, 0.01);
  EXPECT_NEAR(x[0] - x[1], x[3] - x[4], 0.01) << "the other point at the same h";

  // With nothing to draw, the picture is an empty string, not an empty frame.
  EXPECT_EQ(ConvergenceFigure(analysis::FigureFormat::Svg, study, LawFigure::WidthExponent), "")
      << "no run measures it";
  const std::string png = ConvergenceFigure(analysis::FigureFormat::Png, study, LawFigure::Spacing);
  // The eight bytes every PNG file begins with.
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(ReportPage, ShowsTheConvergenceTableAndPicturesOverRefinements) {
  const std::vector<run::RunRecord> records = TwoPoints();
  const Convergence study = StudyConvergence(records);
  SweepOptions options;
  options.out = "runs";
  // One entry for each record, in the same order.
  const std::vector<ReportRun> runs(records.size(), ReportRun{"run", "", "none"});
  const ReportHeading heading{"quorvel-batch 9.8.7", "2026-12-22T09:00:00Z"};
  const std::string page = ReportPageHtml(options, heading, records, runs, {}, study);
  EXPECT_NE(page.find("<h2>Convergence with the grid</h2>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"convergence.csv\">"), std::string::npos);
  EXPECT_NE(page.find("<th>point</th><th>figure</th><th>R = 1</th><th>R = 2</th><th>R = 4</th>"
                      "<th>grid uncertainty</th><th>window (mm)</th><th>status</th></tr>"),
            std::string::npos)
      << page;
  // Values are rounded to suit their uncertainty, so 1.07421875 with 0.0015 reads 1.0742 ± 0.0015,
  // and small ones share a power of ten. The point's cell spans five rows: six figures less the
  // width law, which no run has. A missing value leaves its cell empty.
  for (const char* row : {
           "<tr><td class=\"point\" rowspan=\"5\">classic, b0 0.036, a0 0.34, Dc 1e-11, 86400 s, theta=0.018</td>"
           "<td>one_plus_p</td>"
           "<td>1.0625 ± 0.0020</td><td>1.0742 ± 0.0015</td><td>1.0703 ± 0.0010</td><td>0.00391</td><td></td>"
           "<td>not converged</td></tr>",
           "<tr><td>time_law_constant</td>"
           "<td>(3.90 ± 0.30)e-05</td><td></td><td>(4.00 ± 0.30)e-05</td><td>grid: not measured</td><td></td>"
           "<td>no law at R = 2: not fitted</td></tr>",
           "<tr><td>bands</td>"
           "<td>20</td><td>25</td><td></td><td>grid: not measured</td><td></td>"
           "<td>no law at R = 4: left the valid range</td></tr>",
       }) {
    EXPECT_NE(page.find(row), std::string::npos) << row;
  }
  EXPECT_EQ(Count(page, "<td class=\"point\" rowspan=\""), 2u) << "each point named once, beside its rows";
  // The quote and bracket before the name and the closing tag after it pin the match to the table
  // cell; the legends of the pictures contain the same name.
  EXPECT_EQ(Count(page, "\">classic, b0 0.036, a0 0.34, Dc 1e-11, 86400 s, theta=0.02</td>"), 1u);
  EXPECT_EQ(Count(page, "<td>width_exponent</td>"), 0u) << "a law no run measures has no row";
  // One picture for each figure some run has: all but the width law.
  EXPECT_EQ(Count(page, "Convergence with the grid: "), 5u);
  // The page embeds the very element that ConvergenceFigure returns, character for character.
  EXPECT_NE(page.find(ConvergenceFigure(analysis::FigureFormat::SvgElement, study, LawFigure::Bands)),
            std::string::npos);

  // Without the last argument the page has neither the section nor the link to its table.
  const std::string without = ReportPageHtml(options, heading, records, runs, {});
  EXPECT_EQ(Count(without, "Convergence with the grid"), 0u);
  EXPECT_EQ(Count(without, "convergence.csv"), 0u);
}

// Eight bands on the grid of refinement R, from 8 mm on, 1+p = 1.1, where
// x = A sqrt(t) puts them, each `width(x)` wide in whole cells of that grid.
analysis::BandPattern WideBandsOn(int refine, double (*width)(double x, int refine)) {
  analysis::BandPattern pattern;
  RunParameters run = BuiltInRun(Variant::Classic);
  run.refine = refine;
  pattern.grid = GridOf(run);
  const double h = pattern.grid.cellWidth;
  // The positions run from 8 mm to about 15.6 mm. At 8 mm a width of a tenth of x is 0.8 mm: 8
  // cells at R = 1 and 16 at R = 2.
  for (int n = 0; n < 8; ++n) {
    const double x = 8e-3 * std::pow(1.1, n);
    const int cells = static_cast<int>(std::lround(width(x, refine) / h));
    // Shifts the band back by half its cells to centre it on x. The last cell is inclusive, hence
    // the - 1 in the next line.
    const int first = pattern.grid.gelStart + static_cast<int>(std::lround(x / h)) - cells / 2;
    // The time inverts x = A sqrt(t) with A = 4e-5, so the band at 8 mm forms at 200² = 40000 s.
    pattern.bands.emplace_back(first, first + cells - 1, cells, (x / 4e-5) * (x / 4e-5), pattern.grid);
  }
  return pattern;
}

// A width law stands only where the grids give the same widths, to half a
// cell of each: bands as wide on R = 1 and R = 2 keep it; bands that are
// narrower on the finer grid (a width set by the cells, not the chemistry)
// make it "not resolved", and every run of the point loses it, in its
// figures and in its laws.
TEST(Convergence, TheWidthLawStandsOnlyWhereTheWidthsAgreeAcrossTheGrids) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the cases cannot capture anything.
    double (*width)(double x, int refine);
    bool resolved;
  };
  // Half a cell of each grid is 0.05 + 0.025 = 0.075 mm together. The second case differs by 0.05
  // mm and passes. In the third, the band at 8 mm is 0.8 mm wide on one grid and 10 cells or 0.5
  // mm on the other, far beyond that.
  const Case cases[] = {
      {"a tenth of x on both", [](double x, int) { return 0.1 * x; }, true},
      {"half a coarse cell wider on the finer grid",
       [](double x, int refine) { return 0.1 * x + (refine == 2 ? 0.5e-4 : 0.0); }, true},
      {"narrower on the finer grid", [](double x, int refine) { return refine == 1 ? 0.1 * x : 0.06 * x; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<run::RunRecord> records = {RunAt(0.018, 1, {}), RunAt(0.018, 2, {})};
    std::vector<std::optional<analysis::BandPattern>> bands;
    for (run::RunRecord& r : records) {
      bands.push_back(WideBandsOn(r.parameters.refine, c.width));
      // Starts the fitted window at the first band, so that the law can be fitted again from the
      // bands of both runs.
      r.figures.fitFrom = bands.back()->bands.front().Centre();
      r.figures.widthExponent = 1.0;
      r.laws = R"({"width_law": {"verdict": "fitted", "exponent": 1.0, "exponent_uncertainty": 0.01}})";
    }
    const Convergence study = StudyConvergence(records, bands);
    ASSERT_EQ(study.points.size(), 1u);
    const FigureOverGrids& width = FigureOfPoint(study.points[0], LawFigure::WidthExponent);
    // Both exponents must be there, or the status would tell of a missing law instead of widths
    // that disagree.
    ASSERT_TRUE(width.value[0] && width.value[1]) << "both runs fit the law over the common window";
    const std::vector<run::RunRecord> carried = WithGridUncertainty(records, study);
    if (c.resolved) {
      EXPECT_EQ(width.status.rfind("not resolved", 0), std::string::npos) << width.status;
      EXPECT_EQ(carried[1].figures.widthExponent, 1.0);
      EXPECT_EQ(carried[1].laws, records[1].laws);
      continue;
    }
    EXPECT_EQ(width.status.rfind("not resolved: the widths differ across the grids: ", 0), 0u) << width.status;
    EXPECT_NE(width.status.find(" um wide on average at R = 1, "), std::string::npos) << width.status;
    EXPECT_NE(ConvergenceCsv(study).find(",width_exponent,2,"), std::string::npos);
    // Unlike the grid uncertainty, which just the finest run carries, the loss of the law reaches
    // the coarse run as well.
    for (const run::RunRecord& r : carried) {
      EXPECT_EQ(r.figures.widthExponent, std::nullopt);
      const nlohmann::json laws = nlohmann::json::parse(r.laws);
      EXPECT_EQ(laws["width_law"]["verdict"], "not resolved");
      // The status is the verdict and the reason joined by a colon, so the table and the laws of
      // each run give the same explanation.
      EXPECT_EQ("not resolved: " + laws["width_law"]["not_fitted"].get<std::string>(), width.status);
      EXPECT_TRUE(laws["width_law"]["exponent"].is_null());
    }
  }
}

}  // namespace
}  // namespace quorvel::sweep
