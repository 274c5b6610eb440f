/*
 * Checks the HTML report of a sweep, from the escaping of a single text up to the file written
 * into the sweep's folder. Most tests build records with Record(), pair them with ReportRun
 * entries made by hand, and search the string that ReportPageHtml returns; Count, Text and RowOf
 * do that searching. ReportRunOf is tested apart, with real or generated logs in a scratch folder,
 * since it supplies the diagram or the reason for having none. The last test goes through
 * WriteReportPage, which joins these steps and needs the output folder to exist. Expected markup
 * is compared literally, so a change of tags or column order has to be made here too.
 */
#include "tools/sweep/report_page.h"

#include <gtest/gtest.h>

#include "tools/analysis/precipitate_law.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/logfile.h"
#include "support/band_patterns.h"
#include "support/onset_log.h"
#include "support/scratch.h"
#include "tools/figures/canvas.h"
#include "tools/figures/figure.h"
#include "tools/figures/plot.h"
#include "tools/sweep/summary.h"

namespace quorvel::sweep {
namespace {

namespace fs = std::filesystem;

// Counts the places where the part starts, moving on by one character after a hit, so overlapping
// matches count separately: "aa" is found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The text of an HTML fragment: its tags left out, its entities read.
std::string Text(const std::string& html) {
  std::string text;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      // Leaves i on the closing bracket, which the loop's own increment then steps over. This
      // relies on each tag being closed.
      i = html.find('>', i);
      continue;
    }
    if (html[i] == '&') {
      const std::size_t end = html.find(';', i);
      // The substring takes in both the ampersand and the semicolon: for "&lt;" starting at 10 the
      // semicolon is at 13, and 13 + 1 - 10 gives 4 characters. An entity that is not in the list
      // adds nothing to the result.
      const std::string entity = html.substr(i, end + 1 - i);
      const std::pair<const char*, char> entities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
      for (const auto& [name, ch] : entities) {
        if (entity == name) text += ch;
      }
      i = end;
      continue;
    }
    text += html[i];
  }
  return text;
}

// A run's row of the page's summary table: its opening tag and its cells.
struct TableRow {
  std::string tag;
  std::vector<std::string> cells;  // as HTML
};

TableRow RowOf(const std::string& page, std::size_t run) {
  TableRow row;
  // The closing quote is part of the search, so that run 1 does not match the row of run 10. A run
  // without a row gives an empty tag and no cells, which the callers' comparisons then report.
  const std::size_t start = page.find("<tr id=\"run-" + std::to_string(run) + "\"");
  if (start == std::string::npos) return row;
  const std::size_t end = page.find("</tr>", start);
  row.tag = page.substr(start, page.find('>', start) + 1 - start);
  // Only a bare td tag starts a cell here; one with attributes would be passed over and shift the
  // indices the tests use. When no cell is left, find returns npos, which is not below the row's
  // end, and the loop stops.
  for (std::size_t at = page.find("<td>", start); at < end; at = page.find("<td>", at + 1)) {
    row.cells.push_back(page.substr(at + 4, page.find("</td>", at) - at - 4));
  }
  return row;
}

const run::Provenance kMade{"quorvel-batch 9.8.7", "9.8.7", "sse2", "2026-12-22T08:15:00Z"};

// Run k of the classic threshold at the OutConc given; one that left the
// valid range where `violation` says.
run::RunRecord Record(std::size_t k, double outConc, const std::optional<Violation>& violation = std::nullopt) {
  RunParameters run = BuiltInRun(Variant::Classic);
  run.outConc = outConc;
  const analysis::BandPattern pattern = test::GeometricBands();
  // The time the run reached is that of the violation where there is one, else the full time
  // limit. The violation is also passed on its own, since the page needs its cell, species and
  // value.
  return run::MakeRecord(kMade, k, run, violation ? violation->time : run.timelimit, 18, pattern,
                         analysis::FindLaws(pattern), violation, 0.5);
}

SweepOptions Options(const std::string& out) {
  SweepOptions options;
  options.grid.thresholds = {Variant::Classic};
  // The axis stands for 0.3, 0.4 and 0.5. The page gets the grid and the records separately, so a
  // test may pass fewer records than the grid describes; the title then counts the runs it was
  // given.
  options.grid.outConc = ParseAxis(rules::kOutConc, "0.3:0.5:3").Value();
  options.out = out;
  return options;
}

// A later time than the one in kMade, so that the page's own time cannot be mistaken for that of
// the runs.
const ReportHeading kHeading{"quorvel-batch 9.8.7", "2026-12-22T09:00:00Z"};

TEST(HtmlText, EscapesWhatHtmlWouldReadAsMarkup) {
  const struct {
    const char* text;
    const char* html;
  } cases[] = {
      {"001-classic-in0.036-out0.34-dc1e-11", "001-classic-in0.036-out0.34-dc1e-11"},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},
      {"say \"x\" or 'y'", "say &quot;x&quot; or &#39;y&#39;"},
      {"m²/s, Matalon–Packter", "m²/s, Matalon–Packter"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::MarkupText(c.text), c.html) << c.text;
}

TEST(FolderLink, PercentEncodesEveryByteButTheUnreservedOnes) {
  const struct {
    const char* name;
    const char* link;
  } cases[] = {
      {"001-classic-in0.036-out0.34-dc1e-11", "001-classic-in0.036-out0.34-dc1e-11/"},
      {"a_b.c~d", "a_b.c~d/"},
      {"my runs", "my%20runs/"},
      {"c:runs", "c%3Aruns/"},  // else a scheme
      {"100%", "100%25/"},
      {"#1?x=2&y", "%231%3Fx%3D2%26y/"},
      {"dc1e+300", "dc1e%2B300/"},
      {"a/b\\c", "a%2Fb%5Cc/"},
      {"\"<'>", "%22%3C%27%3E/"},
      {"µ", "%C2%B5/"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderLink(c.name), c.link) << c.name;
}

// Every row holds its run's parameters and laws from the summary, behind a
// column that says where the run stands with the valid range, each figure of
// the laws with its uncertainty all told, rounded to the uncertainty's two
// digits, so that the table fits a screen; a run that left the valid range is
// marked by its row's class and the time it left it.
TEST(ReportPage, TheSummaryTableHasTheRunsLawsRoundedAndMarksTheInvalidRuns) {
  // The three records cover the three states of the first column: a run within the range, one that
  // left it, and one whose check result is removed below. Only the first is given a diagram.
  std::vector<run::RunRecord> records = {Record(1, 0.3), Record(2, 0.4, Violation{25.0, 171, 'b', -2.18279e-13}),
                                         Record(3, 0.5)};
  records[2].valid.reset();  // a record of an earlier version
  const std::vector<ReportRun> runs = {
      {"1-a", "<svg width=\"1\"></svg>\n", ""}, {"2-b", "", "cannot read"}, {"3-c", "", "cannot read"}};
  const std::string page = ReportPageHtml(Options("runs"), kHeading, records, runs, {});
  std::vector<std::string> heads;
  const std::size_t table = page.find("<table class=\"summary\">");
  ASSERT_NE(table, std::string::npos);
  const std::size_t headEnd = page.find("</thead>", table);
  // The search for a bare th tag does not match thead, and the position where the head ends keeps
  // out header cells of later tables.
  for (std::size_t at = page.find("<th>", table); at < headEnd; at = page.find("<th>", at + 1)) {
    heads.push_back(Text(page.substr(at + 4, page.find("</th>", at) - at - 4)));
  }
  // Of the parameters only OutConc differs between the runs.
  EXPECT_EQ(heads,
            (std::vector<std::string>{"valid range", "run", "folder", "outconc", "pattern", "bands", "1+p",
                                      "spacing (m)", "time law", "A (m/√s)", "x0 (m)", "k", "width exponent", "grid"}));
  const std::vector<std::string> columns = SummaryColumns();
  // Looks a summary field up by its column name, so that the test does not depend on the order of
  // the CSV columns. The name has to be one of SummaryColumns(), since find would otherwise give
  // an index past the last field.
  const auto field = [&columns](const std::vector<std::string>& fields, const char* name) {
    return fields[static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin())];
  };
  const struct {
    std::size_t run;
    const char* tag;
    const char* range;
  } cases[] = {
      {1, "<tr id=\"run-1\">", "within"},
      {2, "<tr id=\"run-2\" class=\"invalid\">", "invalid at 25 s: b -2.18279e-13 in cell 171"},
      {3, "<tr id=\"run-3\" class=\"unchecked\">", "not checked (an earlier version)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    const TableRow row = RowOf(page, c.run);
    EXPECT_EQ(row.tag, c.tag);
    const std::vector<std::string> fields = SummaryFields(records[c.run - 1], runs[c.run - 1].folder);
    ASSERT_EQ(row.cells.size(), heads.size());
    EXPECT_EQ(Text(row.cells[0]), c.range);
    // The parameters as the summary has them.
    for (const auto& [head, name] : {std::pair{1, "run"}, std::pair{3, "outconc"}, std::pair{4, "pattern"}}) {
      EXPECT_EQ(Text(row.cells[static_cast<std::size_t>(head)]), field(fields, name)) << name;
    }
    // A figure with its uncertainty: the uncertainty in two significant digits, the value to its last place.
    const std::string onePlusP = field(fields, "one_plus_p");
    // Where the summary has no ratio the cell must be empty too. The rest of the loop is then
    // skipped, because std::stod throws on an empty string.
    if (onePlusP.empty()) {
      EXPECT_EQ(Text(row.cells[6]), "");
      continue;
    }
    EXPECT_EQ(Text(row.cells[6]),
              analysis::WithUncertainty(std::stod(onePlusP), std::stod(field(fields, "one_plus_p_uncertainty"))));
    EXPECT_NE(Text(row.cells[6]).find(" ± "), std::string::npos);
    // size() counts bytes, and the plus-minus sign takes two of them in UTF-8. Two unrounded
    // values side by side would go well past the limit.
    EXPECT_LT(Text(row.cells[6]).size(), 20u) << "no 17-digit values";
    EXPECT_EQ(Text(row.cells[11]), analysis::WithUncertainty(std::stod(field(fields, "time_exponent")),
                                                             std::stod(field(fields, "time_exponent_uncertainty"))));
  }
  EXPECT_NE(RowOf(page, 2).cells[0].find("<span class=\"mark\">invalid at 25 s"), std::string::npos);
  EXPECT_NE(page.find("<figure id=\"diagram-2\" class=\"invalid\">"), std::string::npos);
  // The other nine headings belong to the table of the sweep's parameters, so a row added there
  // changes this number.
  EXPECT_EQ(Count(page, "<th>"), heads.size() + 9) << "the columns and the parameters' rows";
  // Of the three runs only the second counts as having left the range; the one that was not
  // checked is no violation.
  EXPECT_NE(page.find("<td>3, <span class=\"mark\">1 left the model's valid range</span></td>"), std::string::npos);
}

// The line of the total precipitate, for the runs whose snapshots gave one;
// no section where none did.
TEST(ReportPage, TheTotalPrecipitatesLineOfEachRunWithSnapshots) {
  std::vector<run::RunRecord> records = {Record(1, 0.3), Record(2, 0.4)};
  const std::vector<ReportRun> runs = {{"1-a", "", "cannot read"}, {"2-b", "", "cannot read"}};
  // First the page with no such law in any record: the phrase may not occur at all, not even as a
  // heading over an empty table.
  EXPECT_EQ(ReportPageHtml(Options("runs"), kHeading, records, runs, {}).find("total precipitate"), std::string::npos);
  analysis::PrecipitateLaw law;
  law.fitted = true;
  law.fit.slope = 0.125;
  law.fit.slopeCorrelatedSe = 0.0025;
  law.fit.r2 = 0.99;
  // The law travels inside the record's laws JSON, not as an argument of the page. Only the second
  // run gets one, and an empty laws text is replaced by an empty object so that there is a
  // document to add to.
  records[1].laws = analysis::WithPrecipitateLaw(records[1].laws.empty() ? "{}" : records[1].laws, law, false);
  const std::string page = ReportPageHtml(Options("runs"), kHeading, records, runs, {});
  const std::size_t section = page.find("<h2>The total precipitate against its centre</h2>");
  ASSERT_NE(section, std::string::npos);
  // Cut down to the section's own table, because "1-a" does stand elsewhere on the page, in the
  // summary table.
  const std::string table = page.substr(section, page.find("</table>", section) - section);
  // The uncertainty 0.0025 has its two digits in the third and fourth decimals, so the slope 0.125
  // is padded to 0.1250.
  EXPECT_NE(table.find("2-b</a></td><td>0.1250 ± 0.0025</td>"), std::string::npos) << table;
  EXPECT_EQ(table.find("1-a"), std::string::npos) << "the run without snapshots has no row";
}

// Each law against each swept start parameter, one series per value of
// the others; a run that left the valid range has no point, and a sweep
// that varies nothing has no such plot.
TEST(ReportPage, PlotsEachLawAgainstEachSweptParameter) {
  const std::vector<ReportRun> runs = {{"1", "", ""}, {"2", "", ""}, {"3", "", ""}};
  const std::string page =
      ReportPageHtml(Options("runs"), kHeading, {Record(1, 0.3), Record(2, 0.4), Record(3, 0.5)}, runs, {});
  EXPECT_EQ(Count(page, "<h2>The laws against the swept parameters</h2>"), 1u);
  EXPECT_EQ(Count(page, ">1+p, the spacing ratio against outconc, error bars all told<"), 1u);
  EXPECT_EQ(Count(page, ">k, the exponent of the time law against outconc, error bars all told<"), 1u);
  // One label for each of the two plots. Had a second parameter varied, there would be a series
  // for each of its values instead.
  EXPECT_EQ(Count(page, ">all runs<"), 2u) << "one series, nothing else swept";
  const std::string one = ReportPageHtml(Options("runs"), kHeading, {Record(1, 0.3)}, {runs[0]}, {});
  EXPECT_EQ(Count(one, "The laws against the swept parameters"), 0u);
  // Three runs with two values of OutConc, but the only one at 0.4 left the range. The two that
  // remain share 0.3, so the section must go although the records as a whole do vary.
  const std::string invalid = ReportPageHtml(
      Options("runs"), kHeading,
      {Record(1, 0.3), Record(2, 0.4, Violation{25.0, 171, 'b', -2.18279e-13}), Record(3, 0.3)}, runs, {});
  EXPECT_EQ(Count(invalid, "The laws against the swept parameters"), 0u) << "the valid runs do not differ";
}

// The title names what the runs' model is beside the start parameters: each
// constant that is not the built-in one, each swept, and the refinements.
TEST(ReportPage, TheTitleNamesTheConstantsOfTheModelAndTheRefinements) {
  const std::vector<run::RunRecord> records = {Record(1, 0.3), Record(2, 0.4)};
  SweepOptions options = Options("out");
  // Growth is set before the time step, yet the title expected below has them the other way round:
  // its order is fixed and does not follow the assignments.
  options.grid.model.growth = 0.5;
  options.grid.model.timeStep = 0.1;
  options.grid.model.reservoir = Reservoir::Constant;
  options.grid.sets = {{"db", ParseAxis(rules::kDc, "1e-9,1.5e-9").Value()}};
  // With db both set and swept, the title must say "db swept" and leave out the 1.5e-9.
  options.grid.model.db = 1.5e-9;  // a swept key's value is the runs', not the model's
  options.grid.refinements = {1, 2, 4};
  const std::vector<ReportRun> runs = {{"001", "", ""}, {"002", "", ""}};
  const std::string page = ReportPageHtml(options, kHeading, records, runs, {});
  EXPECT_NE(page.find("<title>Sweep in out: 2 runs; time_step_s 0.1, growth 0.5, constant reservoir, db swept, grid "
                      "refined 1, 2, 4 times</title>"),
            std::string::npos)
      << page.substr(0, 400);
  // Starts again from a fresh grid, so that the refinement alone is left to name. A single value
  // gives the same wording as a list, and the heading repeats the text of the title.
  options.grid = Options("out").grid;
  options.grid.refinements = {2};
  EXPECT_NE(
      ReportPageHtml(options, kHeading, records, runs, {}).find("<h1>Sweep in out: 2 runs; grid refined 2 times</h1>"),
      std::string::npos);
}

// A folder name and the sweep's folder are data: they reach the page
// escaped, and a link to the folder percent-encoded.
TEST(ReportPage, EscapesTheTextOfTheDataAndLinksToEachRunFolder) {
  const std::vector<run::RunRecord> records = {Record(1, 0.3), Record(2, 0.4)};
  // The folder name and the reason for a missing diagram are plain text and get escaped. The
  // diagram is markup and has to arrive unchanged, as the svg element checked below does.
  const std::vector<ReportRun> runs = {{"001 <b>&\"x\"", "<svg id=\"one\"></svg>\n", ""},
                                       {"002:'y'", "", "cannot read \"002/<log>\""}};
  const std::string page = ReportPageHtml(Options("out <&> 'dir'"), kHeading, records, runs, {});
  EXPECT_EQ(Count(page, "<b>"), 0u);
  EXPECT_EQ(Count(page, "<log>"), 0u);
  EXPECT_NE(page.find("<title>Sweep in out &lt;&amp;&gt; &#39;dir&#39;: 2 runs</title>"), std::string::npos);
  // In the table and on the diagram's caption; the diagram itself is a link too where there is one.
  EXPECT_EQ(Count(page, "<a href=\"001%20%3Cb%3E%26%22x%22/\">001 &lt;b&gt;&amp;&quot;x&quot;</a>"), 2u) << page;
  EXPECT_EQ(Count(page, "<a href=\"001%20%3Cb%3E%26%22x%22/\">\n<svg id=\"one\"></svg>\n</a>"), 1u);
  // A run without a diagram still has its two links, in the table and in the caption; only the
  // third one, around the drawing, is absent.
  EXPECT_EQ(Count(page, "<a href=\"002%3A%27y%27/\">002:&#39;y&#39;</a>"), 2u);
  EXPECT_NE(page.find("<p class=\"mark\">no band diagram: cannot read &quot;002/&lt;log&gt;&quot;</p>"),
            std::string::npos);
}

// Where a group qualifies the law's figures stand with their standard
// errors, its window and its quadratic term, and its figure inline; else the
// page says why there is none.
TEST(ReportPage, ShowsTheMatalonPackterLawWhereAGroupQualifies) {
  std::vector<run::RunRecord> records;
  // OutConc runs from 0.3 to 0.6, which matches the ratios of the group below: 0.036 / 0.3 = 0.12
  // down to 0.036 / 0.6 = 0.06.
  for (std::size_t k = 1; k <= 4; ++k) records.push_back(Record(k, 0.2 + 0.1 * static_cast<double>(k)));
  const std::vector<ReportRun> runs(4, ReportRun{"run", "", "none"});
  MatalonPackterGroup group;
  group.threshold = Variant::Classic;
  group.inConc = 0.036;
  group.dc = 1e-11;
  // Not exactly 0.00365, so the window in the table must be rounded: times 1000 it is to read 3.65
  // mm.
  group.fromM = 0.0036500000000000005;
  group.toM = 0.0113;
  group.ratio = {0.12, 0.09, 0.072, 0.06};
  group.p = {0.1, 0.07, 0.055, 0.045};
  group.pUncertainty = {0.002, 0.001, 0.001, 0.001};
  group.chi2 = 1.25;
  group.dof = 2;
  group.fit.intercept = -0.0099;
  group.fit.interceptSe = 0.0033;
  group.fit.slope = 0.905;
  group.fit.slopeSe = 0.029;
  group.fit.r2 = 0.998;
  MatalonPackterGroup curved = group;
  curved.inConc = 0.048;
  // The quadratic term is about 16 times its standard error here (2.041 / 0.129), and the row has
  // to say the law is curved. In the straight group below it is only about 2.2 times (0.37 /
  // 0.169), which still passes as linear. The first group has no quadratic fit and leaves both
  // cells empty.
  curved.curvature = QuadraticFit{0.0, 0.0, 2.041, 0.129};
  MatalonPackterGroup straight = group;
  straight.inConc = 0.042;
  straight.curvature = QuadraticFit{0.0, 0.0, 0.37, 0.169};

  const std::string with = ReportPageHtml(Options("runs"), kHeading, records, runs, {group, curved, straight});
  EXPECT_NE(
      with.find(
          "<th>R</th><th>runs</th><th>window</th><th>F</th><th>G</th><th>R²</th><th>chi² / dof</th><th>quadratic Q</th>"
          "<th>linear</th></tr>"),
      std::string::npos)
      << with;
  // The negative intercept is printed with the typographic minus sign, not the ASCII hyphen, so an
  // edit of these strings has to keep that character.
  for (const char* row : {
           "<tr><td>classic</td><td>0.036</td><td>1e-11</td><td>1</td><td>4</td><td>3.65 to 11.3 mm</td><td>−0.0099 ± "
           "0.0033</td>"
           "<td>0.905 ± 0.029</td><td>0.9980</td><td>1.25 / 2</td><td></td><td></td></tr>",
           "<tr><td>classic</td><td>0.048</td><td>1e-11</td><td>1</td><td>4</td><td>3.65 to 11.3 mm</td><td>−0.0099 ± "
           "0.0033</td>"
           "<td>0.905 ± 0.029</td><td>0.9980</td><td>1.25 / 2</td><td>2.04 ± 0.13</td><td><span class=\"mark\">no, "
           "curved</span>"
           "</td></tr>",
           "<tr><td>classic</td><td>0.042</td><td>1e-11</td><td>1</td><td>4</td><td>3.65 to 11.3 mm</td><td>−0.0099 ± "
           "0.0033</td>"
           "<td>0.905 ± 0.029</td><td>0.9980</td><td>1.25 / 2</td><td>0.37 ± 0.17</td><td>yes</td></tr>",
       }) {
    EXPECT_NE(with.find(row), std::string::npos) << row << "\n" << with;
  }
  // Drawn again from the same groups and compared as a whole, which shows that the page embeds
  // this figure unaltered.
  const std::string figure = MatalonPackterFigure(analysis::FigureFormat::SvgElement, {group, curved, straight});
  EXPECT_NE(with.find("<figure class=\"law\">\n" + figure + "</figure>"), std::string::npos);
  EXPECT_NE(with.find("<a href=\"matalon_packter.csv\">"), std::string::npos);
  EXPECT_NE(Text(with).find("Every run of a group is fitted from one position of the gel on"), std::string::npos);

  const std::string without = ReportPageHtml(Options("runs"), kHeading, records, runs, {});
  EXPECT_NE(without.find("<p>No group of runs qualifies"), std::string::npos);
  // A plot has an outer svg element and a nested one that clips its content, so two plots give
  // four. The runs have no diagrams and the absent law adds no figure.
  EXPECT_EQ(Count(without, "<svg"), 2u * 2) << "only the two laws against OutConc, each with its clipped part";
  EXPECT_EQ(Count(without, "matalon_packter.csv"), 0u) << "no file to link to";
}

TEST(ReportPage, TellsTheSweepsParameters) {
  SweepOptions options = Options("runs");
  // Deliberately not in alphabetical order: the row must list the thresholds in the order the
  // options have them.
  options.grid.thresholds = {Variant::Time, Variant::Classic};
  // Four values spaced evenly on a log scale over three decades, each ten times the one before.
  // The row shows the axis in the program's own number format, so 1e-9 comes back as 1e-09.
  options.grid.dc = ParseAxis(rules::kDc, "1e-12:1e-9:4:log").Value();
  options.grid.timelimit = 43200.0;
  options.fitFromMm = 5.0;
  std::vector<run::RunRecord> records = {Record(1, 0.3), Record(2, 0.4)};
  // The second run was made earlier and by another program. The row expected below names the
  // programs in the order of the records, but gives the times from the earliest to the latest.
  records[1].provenance = {"quorvel-batch 9.8.6", "9.8.6", "plain", "2026-12-21T07:00:00Z"};
  const std::vector<ReportRun> runs(2, ReportRun{"run", "", "none"});
  const std::string page = ReportPageHtml(options, kHeading, records, runs, {});
  for (const char* row : {
           "<tr><th>threshold</th><td>time, classic</td></tr>",
           "<tr><th>InConc b0</th><td>0.036</td></tr>",
           "<tr><th>OutConc a0</th><td>0.3:0.5:3 <span class=\"note\">(3 values: 0.3, 0.4, 0.5)</span></td></tr>",
           "<tr><th>Dc (m²/s)</th><td>1e-12:1e-09:4:log <span class=\"note\">(4 values: 1e-12, 1e-11, 1e-10, "
           "1e-09)</span></td></tr>",
           "<tr><th>time limit</th><td>43200 s (12 h)</td></tr>",
           "<tr><th>bands in the fits</th><td>from 5 mm (--fit-from)</td></tr>",
           "<tr><th>runs made by</th><td>quorvel-batch 9.8.7, quorvel-batch 9.8.6, from 2026-12-21T07:00:00Z to "
           "2026-12-22T08:15:00Z</td></tr>",
           "<tr><th>page written by</th><td>quorvel-batch 9.8.7, 2026-12-22T09:00:00Z</td></tr>",
       }) {
    EXPECT_NE(page.find(row), std::string::npos) << row << "\n" << page;
  }
  EXPECT_EQ(Count(page, "<tr><th>refine</th>"), 0u) << "the built-in model's constants have no rows";
  EXPECT_EQ(Count(page, "<tr><th>reservoir</th>"), 0u);

  // Those that are not, or differ between the runs, have one each, in the order of the model's keys.
  records[0].parameters.refine = 2;
  // Growth is the same in both runs but not the built-in value, so it gets a row with a single
  // entry. The refinement and the reservoir differ between the runs, so their rows list both
  // values in run order, "2, 1" and "finite, constant".
  records[0].parameters.growth = 0.5;
  records[1].parameters.growth = 0.5;
  records[1].parameters.reservoir = Reservoir::Constant;
  const std::string model = ReportPageHtml(options, kHeading, records, runs, {});
  EXPECT_NE(model.find("<tr><th>time limit</th><td>43200 s (12 h)</td></tr>\n<tr><th>growth</th><td>0.5</td></tr>\n"
                       "<tr><th>refine</th><td>2, 1</td></tr>\n<tr><th>reservoir</th><td>finite, constant</td></tr>\n"),
            std::string::npos)
      << model;
}

// The page is opened where nothing may be fetched, and runs nothing.
TEST(ReportPage, NeedsNothingFromAnywhere) {
  test::ScratchDir dir;
  fs::create_directories(dir.Path() / "001-run");
  fs::copy_file(QUORVEL_TEST_DATA "/reference-classic.log", dir.Path() / "001-run" / kLogFileName);
  std::vector<run::RunRecord> records;
  for (std::size_t k = 1; k <= 3; ++k) records.push_back(Record(k, 0.2 + 0.1 * static_cast<double>(k)));
  // The same pattern for three runs of different OutConc is enough for one group. Its figure is
  // needed on this page, so that the search for outside references covers it too.
  const std::vector<MatalonPackterGroup> groups =
      FitMatalonPackter(records, std::vector<std::optional<analysis::BandPattern>>(3, test::GeometricBands()));
  ASSERT_EQ(groups.size(), 1u);
  const std::vector<ReportRun> runs(3, ReportRunOf((dir.Path() / "001-run").string(), "001-run", records[0], {}));
  const std::string page = ReportPageHtml(Options("runs"), kHeading, records, runs, groups);
  EXPECT_EQ(Count(page, "<svg "), 3u * 2 + 2 + 2 * 2)
      << "each diagram, the law's figure and the two laws against OutConc, each with its clipped part";
  // "//" also catches addresses that leave out the scheme. "http" rules out even a namespace
  // attribute on the svg elements, which HTML does not need for inline drawings.
  for (const char* part : {"http", "//", "<script", "@import", "url(", "<link", "<img", "<?xml", "src="}) {
    EXPECT_EQ(Count(page, part), 0u) << part;
  }
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n", 0), 0u);
  // The 16 characters are the two closing tags of 7 each with their newlines, so nothing may
  // follow the end of the document.
  EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
}

// The diagram is drawn from the run's log with the bands of its fits; the
// bands of a run that left the valid range entered none.
TEST(ReportRunOf, DrawsTheBandDiagramFromTheRunsLog) {
  test::ScratchDir dir;
  const fs::path folder = dir.Path() / "001-run";
  fs::create_directories(folder);
  fs::copy_file(QUORVEL_TEST_DATA "/reference-classic.log", folder / kLogFileName);
  // The two fill colours tell the bands apart: black dots entered the fits and grey ones did not.
  // Counting them shows where the fit window starts without reading any coordinates.
  const std::string black = "r=\"3\" fill=\"rgb(0,0,0)\"";
  const std::string grey = "r=\"3\" fill=\"rgb(120,120,120)\"";

  const ReportRun sound = ReportRunOf(folder.string(), "001-run", Record(1, 0.34), std::nullopt);
  EXPECT_EQ(sound.folder, "001-run");
  EXPECT_EQ(sound.noDiagram, "");
  EXPECT_EQ(sound.diagram.rfind("<svg width=\"370\" height=\"224\"", 0), 0u);
  EXPECT_EQ(Count(sound.diagram, black), 19u) << "bands 19 to 37";
  EXPECT_EQ(Count(sound.diagram, grey), 18u) << "bands 1 to 18, at the scale of the grid";
  // The start of the fits is given in metres here, while SweepOptions has it in millimetres.
  // Starting at 5 mm brings in bands 14 to 18 as well, 19 + 5 = 24.
  EXPECT_EQ(Count(ReportRunOf(folder.string(), "001-run", Record(1, 0.34), 5e-3).diagram, black), 24u)
      << "bands 14 to 37, from 5 mm";

  const ReportRun invalid =
      ReportRunOf(folder.string(), "001-run", Record(1, 0.34, Violation{25.0, 171, 'b', -1e-13}), std::nullopt);
  EXPECT_EQ(Count(invalid.diagram, black), 0u);
  // The log is the same, so its 37 bands are still drawn; the violation in the record alone turns
  // them grey.
  EXPECT_EQ(Count(invalid.diagram, grey), 37u);

  const ReportRun missing = ReportRunOf((dir.Path() / "002-run").string(), "002-run", Record(2, 0.34), std::nullopt);
  EXPECT_EQ(missing.diagram, "");
  EXPECT_EQ(missing.noDiagram.rfind("cannot read \"" + (dir.Path() / "002-run" / kLogFileName).string() + "\"", 0), 0u)
      << missing.noDiagram;
  // Overwrites the log that the checks above have read, so this case has to come after them. The
  // error must give the file and the line number, 1.
  test::WriteFile((folder / kLogFileName).string(), "not a log\n");
  const ReportRun bad = ReportRunOf(folder.string(), "001-run", Record(1, 0.34), std::nullopt);
  EXPECT_EQ(bad.diagram, "");
  EXPECT_EQ(bad.noDiagram.rfind((folder / kLogFileName).string() + ":1: ", 0), 0u) << bad.noDiagram;
}

// A refined run's log is read on its own grid: on the built-in one its nine
// decimals at h/2 are no log.
TEST(ReportRunOf, DrawsARefinedRunsBandsOnItsGrid) {
  test::ScratchDir dir;
  const fs::path folder = dir.Path() / "001-run";
  fs::create_directories(folder);
  run::RunRecord record = Record(1, 0.34);
  record.parameters.refine = 2;
  const ColumnGrid grid = GridOf(record.parameters);
  // Cells 101 and 102 are neighbours and form one band, and cell 301 lies apart as the second, so
  // three onsets have to give two circles. The log is written on the grid of the refined
  // parameters, the one ReportRunOf must derive from the record.
  test::WriteFile(
      (folder / kLogFileName).string(),
      test::OnsetLogOf(grid, {{grid.gelStart + 101, 400}, {grid.gelStart + 102, 410}, {grid.gelStart + 301, 4000}}));
  const ReportRun run = ReportRunOf(folder.string(), "001-run", record, std::nullopt);
  EXPECT_EQ(run.noDiagram, "");
  EXPECT_EQ(Count(run.diagram, "<circle "), 2u) << "two bands" << run.diagram;
}

// Every run has its row; beyond kMaxReportDiagrams runs have no diagram,
// and the page says so.
TEST(WriteReportPage, WritesThePageIntoTheSweepsFolderAndDrawsAtMostSoManyDiagrams) {
  test::ScratchDir dir;
  const SweepOptions options = Options(dir.File("sweep"));
  // The folder is made first because the page is written into an existing one; the last case below
  // shows the failure without it.
  fs::create_directories(options.out);
  const std::size_t total = kMaxReportDiagrams + 2;
  std::vector<run::RunRecord> records;
  std::vector<std::string> folders;
  // The run folders are named but not created. Each run within the limit therefore gets a figure
  // holding a "cannot read" message, which makes the number of attempted diagrams countable
  // without drawing any.
  for (std::size_t k = 1; k <= total; ++k) {
    records.push_back(Record(k, 0.34));
    folders.push_back("run" + std::to_string(k));
  }
  const Result<std::string> written = WriteReportPage(options, kHeading, records, folders, {});
  ASSERT_TRUE(written) << written.Error();
  EXPECT_EQ(written.Value(), (fs::path(options.out) / kReportPageName).string());
  const std::string page = test::ReadFile(written.Value());
  EXPECT_EQ(Count(page, "<tr id=\"run-"), total);
  EXPECT_EQ(Count(page, "<figure id=\"diagram-"), kMaxReportDiagrams);
  EXPECT_NE(page.find("The diagrams of the first 1000 of the 1002 runs"), std::string::npos);
  EXPECT_EQ(Count(page, "no band diagram: cannot read"), kMaxReportDiagrams) << "no logs in the folders";

  // The sweep folder itself is missing here: it must come back as an error that names the page's
  // file.
  const Result<std::string> refused = WriteReportPage(Options(dir.File("missing")), kHeading, records, folders, {});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.Error().find("report.html"), std::string::npos) << refused.Error();
}

}  // namespace
}  // namespace quorvel::sweep
