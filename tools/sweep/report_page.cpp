/*
 * Builds a sweep's HTML report as one string and writes it to the sweep's output folder.
 * WriteReportPage turns the run records and their folder names into ReportRun entries, reading
 * onset logs for the runs that get a diagram, and hands both lists to ReportPageHtml, which joins
 * the sections in reading order. The section builders return finished markup, with values from the
 * runs escaped through MarkupText on the way in. Records, folders and runs are parallel lists:
 * index i must mean the same run in all of them. The numbers in the tables come from the summary's
 * text fields, from the groups and convergence results passed in, or from the records.
 */
#include "tools/sweep/report_page.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>

#include "model/logfile.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/precipitate_law.h"
#include "tools/figures/figure.h"
#include "tools/figures/plot.h"
#include "tools/files/files.h"
#include "tools/run/model_keys.h"
#include "tools/run/rules.h"
#include "tools/sweep/summary.h"
#include "tools/text/decimal_text.h"
#include "tools/text/number_text.h"

namespace quorvel::sweep {
namespace {

namespace fs = std::filesystem;

// An axis with more values lists only its first ones; its text says the rest.
constexpr std::size_t kListedValues = 12;

// Inline only: the page is read where nothing can be fetched.
constexpr char kStyle[] = R"(body { font-family: sans-serif; margin: 1.5em; color: #111; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.2em; margin-top: 1.6em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 2px 6px; text-align: left; white-space: nowrap; }
.summary thead th { white-space: normal; font-size: 0.85em; vertical-align: bottom; }
.summary td { font-size: 0.9em; padding: 2px 4px; white-space: normal; }
thead th { background: #eee; position: sticky; top: 0; }
.parameters th { background: #eee; }
.wide { overflow-x: auto; max-width: 100%; }
.convergence td.point { white-space: normal; vertical-align: top; max-width: 16em; }
tr.invalid td { background: #fdd; }
tr.unchecked td { background: #f4f4f4; }
.mark { color: #a00; font-weight: bold; }
.runs { display: flex; flex-wrap: wrap; gap: 12px; }
figure { margin: 0; padding: 4px; border: 1px solid #bbb; }
figure.invalid { border: 2px solid #c00; background: #fdd; }
figcaption { font-size: 0.85em; max-width: 370px; }
svg { max-width: 100%; height: auto; display: block; }
.note { color: #444; }
)";

// As the figure writes it: the error to two significant digits, the value to match.
std::string WithError(double value, double error) { return analysis::WithUncertainty(value, error); }

// The time limit also in the unit one thinks of it in.
std::string Duration(double seconds) {
  // The largest unit is tested first, so a time gets one conversion at most: 7200 s falls through
  // the test for days and is given as 2 h, while 30 s reaches the end and stays in seconds. The
  // exact seconds always lead, since the converted figure is rounded to six digits.
  const std::string exact = ShortestText(seconds) + " s";
  if (seconds >= 86400.0) return exact + " (" + GeneralText(seconds / 86400.0, 6) + " days)";
  if (seconds >= 3600.0) return exact + " (" + GeneralText(seconds / 3600.0, 6) + " h)";
  if (seconds >= 60.0) return exact + " (" + GeneralText(seconds / 60.0, 6) + " min)";
  return exact;
}

// Shows the axis as it was written and adds its values only where that tells more. A text that
// already equals the joined values, such as "1, 2, 3" for 1, 2 and 3, is not printed twice; a text
// in another form is followed by the count and the values it stands for.
std::string AxisText(const Axis& axis) {
  std::string listed;
  for (std::size_t i = 0; i < axis.values.size() && i < kListedValues; ++i) {
    listed += (i == 0 ? "" : ", ") + ShortestText(axis.values[i]);
  }
  // The ellipsis goes in before the comparison below, so a shortened list is not taken for the
  // axis's own text, and the note with the full count appears.
  if (axis.values.size() > kListedValues) listed += ", …";
  if (listed == axis.text) return analysis::MarkupText(axis.text);
  return analysis::MarkupText(axis.text) + " <span class=\"note\">(" + std::to_string(axis.values.size()) +
         " values: " + analysis::MarkupText(listed) + ")</span>";
}

// The name is escaped here but the second argument goes in as markup, because some callers pass
// spans. A caller with plain text must escape it first.
std::string Row(const std::string& name, const std::string& html) {
  return "<tr><th>" + analysis::MarkupText(name) + "</th><td>" + html + "</td></tr>\n";
}

// Where the run stands with the model's valid range, for its row and caption.
std::string RangeText(const run::RunRecord& r) {
  // The flag has three states, so its absence is tested before it is dereferenced. A record may
  // also be invalid without saying where it left the range, and then gets the bare word.
  if (!r.valid) return "not checked (an earlier version)";
  if (*r.valid) return "within";
  if (!r.invalid) return "invalid";
  return "invalid at " + ShortestText(r.invalid->time) + " s: " + std::string(1, r.invalid->quantity) + " " +
         GeneralText(r.invalid->value, 6) + " in cell " + std::to_string(r.invalid->cell);
}

// The result starts with a space so that it can be appended straight after a tag's name or its id
// attribute. A run within the range gets no class at all. The class names must match those in
// kStyle.
std::string RowClass(const run::RunRecord& r) {
  if (!r.valid) return " class=\"unchecked\"";
  return *r.valid ? "" : " class=\"invalid\"";
}

// The folder's name is percent-encoded for the link and then escaped for the attribute. The
// content is inserted as it is, which lets Diagrams wrap a whole SVG element in the link; text
// passed as content must already be escaped.
std::string FolderAnchor(const std::string& folder, const std::string& content) {
  return "<a href=\"" + analysis::MarkupText(FolderLink(folder)) + "\">" + content + "</a>";
}

// The constants of the model the runs were made with, where any is not the
// built-in one or differs between them (the refinement among them): a row
// each, its values in the order of the runs. The start parameters have rows
// of their own.
std::string ModelConstants(const std::vector<run::RunRecord>& records) {
  std::string html;
  const RunParameters builtIn = BuiltInRun();
  for (const ModelKey& key : NumberKeys()) {
    const std::string_view name = key.name;
    if (IsStartParameter(name)) continue;
    std::vector<double> values;
    for (const run::RunRecord& r : records) {
      const double value = key.get(r.parameters);
      // Distinct values are kept in the order they first appear, by exact comparison: runs with 2,
      // 1, 2 give "2, 1". Sorting would lose the order of the runs.
      if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
    }
    // One shared value is worth a row only when it departs from the built-in one; two or more
    // values get a row even if the built-in one is among them. With no records there is nothing to
    // list and the key is skipped.
    if (values.empty() || (values.size() == 1 && values[0] == key.get(builtIn))) continue;
    std::string listed;
    for (const double v : values) listed += (listed.empty() ? "" : ", ") + ShortestText(v);
    html += Row(key.name, analysis::MarkupText(listed));
  }
  // The model file's words for the reservoir: "finite" empties into the gel, "constant" is held at OutConc.
  const bool held = std::any_of(records.begin(), records.end(),
                                [](const run::RunRecord& r) { return r.parameters.reservoir == Reservoir::Constant; });
  // Both kinds are looked for because a sweep may mix them. Runs that all have the finite
  // reservoir get no row; a row appears as soon as one run holds it constant.
  const bool emptied = std::any_of(records.begin(), records.end(),
                                   [](const run::RunRecord& r) { return r.parameters.reservoir == Reservoir::Finite; });
  if (held) html += Row("reservoir", emptied ? "finite, constant" : "constant (held at OutConc)");
  return html;
}

std::string Parameters(const SweepOptions& options, const ReportHeading& heading,
                       const std::vector<run::RunRecord>& records) {
  // The axes come from the grid as it was asked for, while the constants, the programs, the dates
  // and the count of invalid runs come from the records, so the table shows both what was
  // requested and what was run.
  const Grid& grid = options.grid;
  std::string thresholds;
  for (const Variant v : grid.thresholds) thresholds += (thresholds.empty() ? "" : ", ") + std::string(VariantName(v));
  std::size_t invalid = 0;
  std::vector<std::string> programs;
  std::string first;
  std::string last;
  for (const run::RunRecord& r : records) {
    // Comparing the optional with false is true only for a run that was checked and failed. An
    // unchecked run has no value, compares unequal and is not counted as having left the range.
    invalid += r.valid == false;
    if (std::find(programs.begin(), programs.end(), r.provenance.program) == programs.end()) {
      programs.push_back(r.provenance.program);
    }
    // The dates are of one width: their order is that of their text.
    if (r.provenance.date.empty()) continue;
    // An empty first or last means that no date has been seen yet, which is why records without a
    // date are skipped above: an empty text sorts before any date and would become the earliest.
    if (first.empty() || r.provenance.date < first) first = r.provenance.date;
    if (last.empty() || r.provenance.date > last) last = r.provenance.date;
  }
  // Programs are listed once each in order of first appearance, and the span of dates is added
  // only if some record had one. With a single dated run both ends of the span are the same.
  std::string made;
  for (const std::string& program : programs) made += (made.empty() ? "" : ", ") + program;
  if (!first.empty()) made += ", from " + first + " to " + last;

  std::string html = "<table class=\"parameters\">\n";
  html += Row("threshold", analysis::MarkupText(thresholds));
  html += Row("InConc b0", AxisText(grid.inConc));
  html += Row("OutConc a0", AxisText(grid.outConc));
  html += Row("Dc (m²/s)", AxisText(grid.dc));
  html += Row("time limit", analysis::MarkupText(Duration(grid.timelimit)));
  html += ModelConstants(records);
  html += Row("bands in the fits",
              options.fitFromMm ? analysis::MarkupText("from " + ShortestText(*options.fitFromMm) + " mm (--fit-from)")
                                : "beyond those spaced at the scale of the grid (the rule)");
  // The count is of all the records, invalid ones included; the marked part is added only when
  // some run left the range. It is built as markup, so it does not pass through MarkupText as a
  // whole.
  html +=
      Row("runs", std::to_string(records.size()) + (invalid == 0 ? ""
                                                                 : ", <span class=\"mark\">" + std::to_string(invalid) +
                                                                       " left the model's valid range</span>"));
  html += Row("runs made by", analysis::MarkupText(made));
  html += Row("page written by", analysis::MarkupText(heading.program + ", " + heading.date));
  return html + "</table>\n";
}

// The summary's columns in the page's order: the run, then what its bands
// tell (the spacing's pattern, 1+p, the time law), which a reader looks for
// first, then the rest as summary.csv has them.
// The page's columns, from the summary's: the run, its parameters, and
// each figure of the laws with its uncertainty all told, rounded to the
// uncertainty's two digits; every column, exact, is in summary.csv.
// A parameter's column stands only where the runs differ in it: the
// parameters' table above gives the others.
struct PageColumn {
  // The text at the head of the column on the page, free to differ from the summary's own name for
  // it.
  const char* head;
  // The summary column the field is read from. It must be one that SummaryColumns gives: the
  // lookup in SummaryTable returns the index past the last field for an unknown name.
  const char* value;
  // Set for numbers that PageField should round; other fields are shown exactly as the summary has
  // them.
  bool figure = false;                // a figure of the laws, rounded
  // Null where the figure has no such column, in which case PageField gives it four significant
  // digits. Like value, it must name a column of the summary.
  const char* uncertainty = nullptr;  // the column of its uncertainty all told
  // Marks a column that SummaryTable drops when all runs agree in it; the others stay even if
  // their fields are all equal.
  bool parameter = false;
};
// The order here is the order on the page. A new figure needs its flag set as well as its
// uncertainty column, since the uncertainty is looked at only for figures.
constexpr PageColumn kPageColumns[] = {
    {"run", "run"},
    {"folder", "folder"},
    {"threshold", "threshold", false, nullptr, true},
    {"inconc", "inconc", false, nullptr, true},
    {"outconc", "outconc", false, nullptr, true},
    {"dc", "dc", false, nullptr, true},
    {"timelimit", "timelimit", false, nullptr, true},
    {"refine", "refine", false, nullptr, true},
    {"constants", "constants", false, nullptr, true},
    {"pattern", "pattern"},
    {"bands", "bands"},
    {"1+p", "one_plus_p", true, "one_plus_p_uncertainty"},
    {"spacing (m)", "spacing_m", true, "spacing_uncertainty_m"},
    {"time law", "time_law"},
    {"A (m/√s)", "time_law_constant", true, "time_law_constant_uncertainty"},
    {"x0 (m)", "time_law_offset_m", true, "time_law_offset_uncertainty_m"},
    {"k", "time_exponent", true, "time_exponent_uncertainty"},
    {"width exponent", "width_exponent", true},
    {"grid", "grid"},
};

// A field as the page shows it: a figure with its uncertainty as
// "1.0735 ± 0.0038", a figure without one in four significant digits, any
// other field as it is.
std::string PageField(const std::string& value, const std::string& uncertainty) {
  // A law that was not measured leaves its field empty, and such a field is returned empty, as is
  // text that does not read as a number. An uncertainty that is missing or unreadable falls back
  // to the four digits.
  const std::optional<double> number = value.empty() ? std::nullopt : ReadDecimal(value);
  if (!number) return value;
  const std::optional<double> u = uncertainty.empty() ? std::nullopt : ReadDecimal(uncertainty);
  return u ? analysis::WithUncertainty(*number, *u) : GeneralText(*number, 4);
}

// A column's name that may break after each underscore, so that the head
// of a narrow column stays narrow.
std::string BreakableName(const std::string& name) {
  // Escaping comes first: done afterwards, it would turn the inserted break tags into visible
  // text. The tag follows the underscore, so the underscore stays at the end of the upper line.
  std::string html;
  for (const char ch : analysis::MarkupText(name)) html += ch == '_' ? std::string("_<wbr>") : std::string(1, ch);
  return html;
}

// Takes the records and runs as parallel lists and turns each record into its summary fields once,
// so that the page and summary.csv are built from the same texts.
std::string SummaryTable(const std::vector<run::RunRecord>& records, const std::vector<ReportRun>& runs) {
  const std::vector<std::string> columns = SummaryColumns();
  const auto index = [&columns](const char* name) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
  };
  std::string html =
      "<p>Each run's parameters and laws from <a href=\"summary.csv\">summary.csv</a>, each figure with its "
      "uncertainty all told, rounded to the uncertainty's two digits; summary.csv holds every column, the standard "
      "errors, R² and the exact values. The runs that left the model's valid range are marked, their laws "
      "empty.</p>\n<div class=\"wide\"><table class=\"summary\">\n<thead><tr><th>valid range</th>";
  std::vector<std::vector<std::string>> rows;
  // All rows are made before the head is written, because whether a parameter's column is shown
  // depends on every run.
  for (std::size_t i = 0; i < records.size(); ++i) rows.push_back(SummaryFields(records[i], runs[i].folder));
  std::vector<const PageColumn*> shownColumns;
  for (const PageColumn& column : kPageColumns) {
    const std::size_t j = index(column.value);
    // Comparing each row with the first is enough to find a difference. With one run nothing
    // differs, so its parameter columns are all left out; with no runs the predicate is never
    // called and the first row is not touched.
    const bool differ = std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row[j] != rows[0][j]; });
    if (!column.parameter || differ) shownColumns.push_back(&column);
  }
  for (const PageColumn* column : shownColumns) html += "<th>" + BreakableName(column->head) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const run::RunRecord& r = records[i];
    const std::vector<std::string>& fields = rows[i];
    // The id comes from the run's number, not its position in the list, so a link to a row stays
    // right when runs are missing from the sweep.
    html += "<tr id=\"run-" + std::to_string(r.run) + "\"" + RowClass(r) + "><td>" +
            (r.valid == false ? "<span class=\"mark\">" + analysis::MarkupText(RangeText(r)) + "</span>"
                              : analysis::MarkupText(RangeText(r))) +
            "</td>";
    for (const PageColumn* column : shownColumns) {
      const std::string& value = fields[index(column->value)];
      const std::string shown =
          column->figure ? PageField(value, column->uncertainty ? fields[index(column->uncertainty)] : "") : value;
      // The folder's field becomes a link to the run's folder; its text is escaped separately from
      // the address, which FolderLink encodes.
      html += "<td>" +
              (std::string_view(column->value) == "folder" ? FolderAnchor(value, analysis::MarkupText(value))
                                                           : analysis::MarkupText(shown)) +
              "</td>";
    }
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table></div>\n";
}

// Each law against each swept start parameter, with its uncertainty all
// told as error bars: a series for each combination of the other swept
// parameters, its points joined in the order of the key.
std::string LawsAgainstKeys(const std::vector<run::RunRecord>& records, const std::vector<ReportRun>& runs) {
  // Works on the summary's texts rather than the record's numbers, so that threshold and constants
  // can name groups in the same way as the numeric keys.
  const std::vector<std::string> columns = SummaryColumns();
  const auto index = [&columns](const std::string& name) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
  };
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Invalid runs are dropped before the swept keys are looked for, so a key that varies only
    // through them gets no plot. Unchecked runs stay in, as their flag is absent rather than
    // false.
    if (records[i].valid != false) rows.push_back(SummaryFields(records[i], runs[i].folder));
  }
  std::vector<std::string> swept;
  for (const char* key : {"threshold", "inconc", "outconc", "dc", "timelimit", "refine", "constants"}) {
    const std::size_t j = index(key);
    // A key counts as swept if the remaining runs differ in it, whatever the grid says. Texts are
    // compared, which works for names and numbers alike.
    if (std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row[j] != rows[0][j]; })) {
      swept.push_back(key);
    }
  }
  const struct {
    const char* name;
    const char* value;
    const char* uncertainty;
  } laws[] = {{"1+p, the spacing ratio", "one_plus_p", "one_plus_p_uncertainty"},
              {"k, the exponent of the time law", "time_exponent", "time_exponent_uncertainty"}};
  std::string html;
  for (const std::string& key : swept) {
    // Numbers only: the threshold and the constants name the groups instead.
    if (key == "threshold" || key == "constants") continue;
    for (const auto& law : laws) {
      // A vector of pairs keeps the groups in the order their first run appears, which a map would
      // not. The members point into rows, so rows must not change while the groups are in use.
      std::vector<std::pair<std::string, std::vector<const std::vector<std::string>*>>> groups;
      for (const auto& row : rows) {
        // A point needs both its value and its error bar. Leaving out empty fields here also keeps
        // them from std::stod below, which throws on text without a number.
        if (row[index(law.value)].empty() || row[index(law.uncertainty)].empty()) continue;
        std::string group;
        // The name joins the other swept keys with their values. With inconc on the axis and
        // outconc and dc swept too, a run at outconc 0.2 and dc 1e-9 falls in the group "outconc
        // 0.2, dc 1e-9".
        for (const std::string& other : swept) {
          if (other != key) group += (group.empty() ? "" : ", ") + other + " " + row[index(other)];
        }
        auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == group; });
        // Inserting may move the vector's storage, so the iterator is taken anew from the result
        // before it is used.
        if (at == groups.end()) at = groups.insert(groups.end(), {group, {}});
        at->second.push_back(&row);
      }
      std::vector<analysis::FittedSeries> series;
      for (auto& [group, members] : groups) {
        // The order is by number, not by text, where "10" would come before "9" and the joined
        // line would run back on itself.
        std::sort(members.begin(), members.end(), [&](const auto* a, const auto* b) {
          return std::stod((*a)[index(key)]) < std::stod((*b)[index(key)]);
        });
        analysis::FittedSeries s;
        // The name is empty when the key on the axis is the only one swept; all the runs then form
        // one series.
        s.name = group.empty() ? "all runs" : group;
        s.fitted = false;
        for (const auto* row : members) {
          s.x.push_back(std::stod((*row)[index(key)]));
          s.y.push_back(std::stod((*row)[index(law.value)]));
          s.error.push_back(std::stod((*row)[index(law.uncertainty)]));
        }
        series.push_back(std::move(s));
      }
      // No run had this law with an uncertainty, so there is no empty plot for it.
      if (series.empty()) continue;
      html += "<figure class=\"law\">\n" +
              analysis::SeriesFigure(analysis::FigureFormat::SvgElement,
                                     std::string(law.name) + " against " + key + ", error bars all told", key, law.name,
                                     series) +
              "</figure>\n";
    }
  }
  // An empty result tells ReportPageHtml to leave out the section's heading as well.
  if (html.empty()) return "";
  return "<p>Each law against each swept start parameter, its uncertainty all told as error bars; a line for each "
         "value of the other swept parameters.</p>\n" +
         html;
}

// The window in millimetres, as one reads positions in the gel.
std::string Window(const MatalonPackterGroup& g) {
  // The group holds its window in metres: 0.0125 to 0.04 reads as 12.5 to 40 mm.
  return GeneralText(g.fromM * 1e3, 4) + " to " + GeneralText(g.toM * 1e3, 4) + " mm";
}

// Returns two cells in either case, for the columns "quadratic Q" and "linear". A group without a
// curvature fit must still fill both, or its row would be shorter than the head.
std::string Curvature(const MatalonPackterGroup& g) {
  if (!g.curvature) return "<td></td><td></td>";
  return "<td>" + analysis::MarkupText(WithError(g.curvature->quadratic, g.curvature->quadraticSe)) + "</td><td>" +
         (g.curvature->Linear() ? "yes" : "<span class=\"mark\">no, curved</span>") + "</td>";
}

std::string MatalonPackter(const std::vector<MatalonPackterGroup>& groups) {
  if (groups.empty()) {
    return "<p>No group of runs qualifies: the law is fitted to the runs of one threshold, InConc, Dc, refinement "
           "and value of every other key of the model at " +
           std::to_string(kMinMatalonPackterRuns) +
           " or more distinct OutConc that stayed within the model's valid range and whose bands are spaced "
           "geometrically.</p>\n";
  }
  // The keys besides threshold, InConc, Dc and R that tell the groups apart, where the runs differ in any.
  const bool otherKeys =
      std::any_of(groups.begin(), groups.end(), [](const MatalonPackterGroup& g) { return !g.set.empty(); });
  // The limits named in the text come from the constants themselves, so the explanation follows
  // them when they change. The column for other keys is added to the head under the same condition
  // as its cell in the rows below.
  std::string html =
      "<p>p = F + G b0/a0 by least squares over the runs of each group (x<sub>n+1</sub>/x<sub>n</sub> = 1+p), "
      "each run weighted by its uncertainty all told, each figure with its standard error, and chi² on its "
      "degrees of freedom (at most about one per degree: the line is within the runs' uncertainties). Every run "
      "of a group is fitted from one position of the gel on, the last of the group's first fitted bands, to its own "
      "last band, p with its uncertainty all told "
      "(the error bars). The quadratic term is that of p = F' + G' b0/a0 + Q (b0/a0)², with " +
      std::to_string(kMinCurvatureRuns) + " or more runs; the line is curved where |Q| is beyond " +
      GeneralText(kMaxCurvatureT, 6) +
      " standard errors and stays so with any one run left out. The exact numbers are in <a "
      "href=\"matalon_packter.csv\">matalon_packter.csv</a>.</p>\n"
      "<table class=\"law\">\n<thead><tr><th>threshold</th><th>InConc b0</th><th>Dc (m²/s)</th><th>R</th>" +
      std::string(otherKeys ? "<th>other keys</th>" : "") +
      "<th>runs</th><th>window</th><th>F</th><th>G</th><th>R²</th><th>chi² / dof</th><th>quadratic Q</th>"
      "<th>linear</th></tr></thead>\n"
      "<tbody>\n";
  for (const MatalonPackterGroup& g : groups) {
    // The cells must follow the order of the head above. The number of runs is the number of
    // ratios in the group, and the fitted figures are shown with their standard errors, not with
    // an uncertainty all told.
    html += "<tr><td>" + analysis::MarkupText(VariantName(g.threshold)) + "</td><td>" + ShortestText(g.inConc) +
            "</td><td>" + ShortestText(g.dc) + "</td><td>" + std::to_string(g.refine) + "</td>" +
            (otherKeys ? "<td>" + analysis::MarkupText(g.set) + "</td>" : "") + "<td>" +
            std::to_string(g.ratio.size()) + "</td><td>" + analysis::MarkupText(Window(g)) + "</td><td>" +
            analysis::MarkupText(WithError(g.fit.intercept, g.fit.interceptSe)) + "</td><td>" +
            analysis::MarkupText(WithError(g.fit.slope, g.fit.slopeSe)) + "</td><td>" + FixedText(g.fit.r2, 4) +
            "</td><td>" + analysis::MarkupText(GeneralText(g.chi2, 3) + " / " + std::to_string(g.dof)) + "</td>" +
            Curvature(g) + "</tr>\n";
  }
  // One figure shows all the groups together, after the table; it is reached only when there is at
  // least one group.
  html += "</tbody>\n</table>\n<figure class=\"law\">\n" +
          MatalonPackterFigure(analysis::FigureFormat::SvgElement, groups) + "</figure>\n";
  return html;
}

// A figure with its uncertainty all told, in digits enough to see it move from grid to grid.
std::string OverGrid(const std::optional<double>& value, const std::optional<double>& uncertainty) {
  // An absent value gives an empty cell. A value without an uncertainty keeps six digits, more
  // than the four of the summary table, since the change between grids may be small.
  if (!value) return "";
  // Rounded as the figures round it: the uncertainty to two digits, the value to its last place.
  return uncertainty ? analysis::WithUncertainty(*value, *uncertainty) : GeneralText(*value, 6);
}

std::string ConvergenceSection(const Convergence& convergence) {
  std::string html =
      "<p>The same points on ever finer grids (R times the cells, the cell width h/R, the time step dt/R²): each "
      "figure of the laws with its uncertainty all told at each R, every run fitted again over the point's one "
      "window in mm, and its grid uncertainty, |value at the finest R − value at the next coarser R|, with what "
      "the study found. The finest run of each point carries it in its uncertainties all told in the summary "
      "above, √(U² + grid²); where a grid lacks the figure the grid is not measured. The exact numbers are in "
      "<a href=\"convergence.csv\">convergence.csv</a>."
      "</p>\n<div class=\"wide\"><table class=\"convergence\">\n<thead><tr><th>point</th><th>figure</th>";
  // The columns are the refinements of the whole study. A point may lack some of them, so its own
  // list is searched for each column below.
  for (const int r : convergence.refine) html += "<th>R = " + std::to_string(r) + "</th>";
  html += "<th>grid uncertainty</th><th>window (mm)</th><th>status</th></tr></thead>\n<tbody>\n";
  for (const ConvergencePoint& point : convergence.points) {
    std::vector<std::string> rows;
    for (const LawFigure figure : kLawFigures) {
      // Its values and uncertainties are parallel to the point's own refinements, not to the
      // columns of the table.
      const FigureOverGrids& over = FigureOfPoint(point, figure);
      // A law the runs do not measure has no row.
      if (std::none_of(over.value.begin(), over.value.end(), [](const auto& v) { return v.has_value(); })) continue;
      std::string row = "<td>" + std::string(LawFigureName(figure)) + "</td>";
      for (const int r : convergence.refine) {
        // The position in the point's list is what indexes the values. If the columns are R = 1,
        // 2, 4 and the point has 1 and 4, the column for 4 reads index 1, and the one for 2 stays
        // empty without an index being used.
        const auto at = std::find(point.refine.begin(), point.refine.end(), r);
        const std::size_t j = static_cast<std::size_t>(at - point.refine.begin());
        row += "<td>" +
               (at == point.refine.end() ? "" : analysis::MarkupText(OverGrid(over.value[j], over.uncertainty[j]))) +
               "</td>";
      }
      // The window is given only when both its ends are known, and is converted from metres to
      // millimetres.
      const std::string window = point.fromM && point.toM
                                     ? GeneralText(*point.fromM * 1e3, 4) + " to " + GeneralText(*point.toM * 1e3, 4)
                                     : "";
      row += "<td>" + (over.grid ? GeneralText(*over.grid, 3) : "grid: not measured") + "</td><td>" + window +
             "</td><td>" + analysis::MarkupText(over.status) + "</td></tr>\n";
      rows.push_back(row);
    }
    // The point once, beside all its rows, so that the table keeps to the page's width.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The rows were gathered first because the spanning cell needs their number in advance.
      // Later rows start directly with the figure's name; a point with no measured figure adds
      // nothing to the table.
      html += "<tr>";
      if (i == 0) {
        html += "<td class=\"point\" rowspan=\"" + std::to_string(rows.size()) + "\">" +
                analysis::MarkupText(PointName(point)) + "</td>";
      }
      html += rows[i];
    }
  }
  html += "</tbody>\n</table></div>\n";
  // One picture for each figure of the laws, skipped where ConvergenceFigure returns nothing.
  for (const LawFigure figure : kLawFigures) {
    const std::string picture = ConvergenceFigure(analysis::FigureFormat::SvgElement, convergence, figure);
    if (!picture.empty()) html += "<figure class=\"law\">\n" + picture + "</figure>\n";
  }
  return html;
}

// Puts the run's main counts and its spacing in one line, such as "12 bands, an initial zone of 5
// cells; spacing: geometric, 1+p = 1.0735". The parts that do not apply are left out, and the
// ratio is given only for geometric spacing.
std::string Caption(const run::RunRecord& r) {
  std::string text = std::to_string(r.bands) + (r.bands == 1 ? " band" : " bands");
  if (r.zoneCells > 0) text += ", an initial zone of " + std::to_string(r.zoneCells) + " cells";
  if (!r.figures.pattern.empty()) text += "; spacing: " + r.figures.pattern;
  if (r.figures.pattern == "geometric" && r.figures.onePlusP) text += ", 1+p = " + FixedText(*r.figures.onePlusP, 4);
  // The text is escaped as a whole at the end, so the pieces above must be plain text.
  return analysis::MarkupText(text);
}

std::string Diagrams(const std::vector<run::RunRecord>& records, const std::vector<ReportRun>& runs) {
  std::string html =
      "<p>Each band's position against the square root of its onset time: the bands in the fits black, the "
      "others grey, the initial zone a grey bar, and the line x = A √t + x0 dashed purple where the time law "
      "holds. A diagram opens its run's folder.</p>\n";
  // The note appears only beyond the limit; at exactly kMaxReportDiagrams runs all of them are
  // shown.
  if (records.size() > kMaxReportDiagrams) {
    html += "<p class=\"note\">The diagrams of the first " + std::to_string(kMaxReportDiagrams) + " of the " +
            std::to_string(records.size()) + " runs; every run's bands are in its folder's bands.csv.</p>\n";
  }
  html += "<div class=\"runs\">\n";
  // The limit must be the one WriteReportPage uses when it reads the logs: the runs after it have
  // neither a diagram nor a reason for lacking one.
  for (std::size_t i = 0; i < records.size() && i < kMaxReportDiagrams; ++i) {
    const run::RunRecord& r = records[i];
    const ReportRun& run = runs[i];
    html += "<figure id=\"diagram-" + std::to_string(r.run) + "\"" + RowClass(r) + ">\n";
    // The diagram is an SVG element and goes in as markup, while the reason is plain text and is
    // escaped. ReportRunOf sets the reason when it could not read the log.
    html += run.diagram.empty() ? "<p class=\"mark\">no band diagram: " + analysis::MarkupText(run.noDiagram) + "</p>\n"
                                : FolderAnchor(run.folder, "\n" + run.diagram);
    html += "<figcaption>" + FolderAnchor(run.folder, analysis::MarkupText(run.folder)) + "<br>" + Caption(r);
    // A run that left the range is marked in words too, not just by the colour of its frame.
    if (r.valid == false) html += "<br><span class=\"mark\">" + analysis::MarkupText(RangeText(r)) + "</span>";
    html += "</figcaption>\n</figure>\n";
  }
  return html + "</div>\n";
}

}  // namespace

// Percent-encodes the name byte by byte for a relative link, so "a b" gives "a%20b/". A slash is
// encoded too, so the argument must be one folder's name and not a path. The closing slash makes
// the link point to the folder itself.
std::string FolderLink(const std::string& name) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string link;
  for (const char ch : name) {
    // A plain char may be signed, and a byte of a UTF-8 sequence would then be negative and give a
    // wrong index after the shift.
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        std::string_view("-._~").find(ch) != std::string_view::npos) {
      link += ch;
    } else {
      link += '%';
      // The high four bits come first: a plus sign, byte 0x2B, becomes "%2B".
      link += kHex[byte >> 4];
      link += kHex[byte & 15];
    }
  }
  return link + "/";
}

// Draws a run's diagram from its log rather than from the record, which holds the number of bands
// but not their positions. A log that cannot be read does not fail the page: the reason is kept
// and stands in the diagram's place.
ReportRun ReportRunOf(const std::string& folderPath, const std::string& folderName, const run::RunRecord& record,
                      std::optional<double> fitFrom) {
  ReportRun run{folderName, "", ""};
  // The grid is rebuilt from the record's own parameters, because runs of one sweep may differ in
  // refinement, and both the log's reading and the grouping into bands depend on it.
  const ColumnGrid grid = GridOf(record.parameters);
  const Result<std::vector<analysis::Onset>> onsets =
      analysis::ReadOnsetLog((fs::path(folderPath) / kLogFileName).string(), grid, analysis::Readable::RegularOnly);
  if (!onsets) {
    run.noDiagram = onsets.Error();
    return run;
  }
  const analysis::BandPattern pattern = analysis::GroupBands(onsets.Value(), grid);
  analysis::Laws laws;
  // The index of the first fitted band is set past the last one, so that no band counts as fitted.
  // An unchecked run goes the other way and has its laws found like a valid one.
  if (record.valid == false) {
    // The bands of a run outside the valid range are no result of the model: none entered a fit.
    laws.fit.first = pattern.bands.size();
  } else {
    laws = analysis::FindLaws(pattern, fitFrom);
  }
  run.diagram = analysis::SmallBandDiagram(analysis::FigureFormat::SvgElement, pattern, laws);
  return run;
}

// Says in the title how the model departs from the built-in one, or returns nothing where it does
// not. The grid must hold at least one refinement, as the first is read without a check.
std::string SweepModelText(const Grid& grid) {
  std::vector<std::string> named;
  std::vector<std::string> swept;
  for (const SetAxis& set : grid.sets) swept.push_back(set.key);
  // The swept keys are passed along with the model, which is why they are collected first; they
  // get their own "swept" entries after the changed constants.
  if (const std::string changed = ChangedConstantsText(grid.model, swept); !changed.empty()) named.push_back(changed);
  for (const std::string& key : swept) named.push_back(key + " swept");
  // A single refinement of 1 is the plain grid and is not mentioned. Refinements 1, 2 and 4 give
  // "grid refined 1, 2, 4 times".
  if (grid.refinements.size() > 1 || grid.refinements.front() != 1) {
    std::string refined;
    for (const int r : grid.refinements) refined += (refined.empty() ? "" : ", ") + std::to_string(r);
    named.push_back("grid refined " + refined + " times");
  }
  std::string text;
  // The first entry is led by a semicolon and the rest by commas, so the result can be appended
  // directly to the number of runs in the title.
  for (const std::string& n : named) text += (text.empty() ? "; " : ", ") + n;
  return text;
}

// The line p_tot = a + b X_c of each run whose snapshots gave it; nothing
// where no run has one.
std::string TotalPrecipitate(const std::vector<run::RunRecord>& records, const std::vector<ReportRun>& runs) {
  std::string rows;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A run may have no laws text, or one without this fit; both are passed over, so the table may
    // have fewer rows than there are runs.
    if (records[i].laws.empty()) continue;
    const std::optional<analysis::TotalPrecipitateFit> fit = analysis::ReadTotalPrecipitate(records[i].laws);
    if (!fit) continue;
    rows += "<tr><td>" + FolderAnchor(runs[i].folder, analysis::MarkupText(runs[i].folder)) + "</td><td>" +
            analysis::MarkupText(WithError(fit->slope, fit->slopeSe)) + "</td><td>" +
            analysis::MarkupText(WithError(fit->intercept, fit->interceptSe)) + "</td><td>" +
            analysis::MarkupText(PlainText(fit->r2)) + "</td></tr>\n";
  }
  // The section brings its own heading, so returning nothing removes it entirely and
  // ReportPageHtml can append the result without a test.
  if (rows.empty()) return "";
  return "<h2>The total precipitate against its centre</h2>\n<p>From each run's snapshots: the gel's total "
         "precipitate p_tot (Σ volume · p) against its centre of gravity X_c (m from the gel surface), fitted "
         "as p_tot = a + b X_c with the correlated standard errors; a line that holds where the band laws "
         "cannot be measured.</p>\n<table class=\"law\">\n<thead><tr><th>run</th><th>b (per m)</th><th>a</th>"
         "<th>R²</th></tr></thead>\n<tbody>\n" +
         rows + "</tbody>\n</table>\n";
}

std::string ReportPageHtml(const SweepOptions& options, const ReportHeading& heading,
                           const std::vector<run::RunRecord>& records, const std::vector<ReportRun>& runs,
                           const std::vector<MatalonPackterGroup>& groups, const Convergence& convergence) {
  // The title serves both the head and the first heading; it contains the output folder's name, so
  // it is escaped in both places.
  const std::string title = "Sweep in " + options.out + ": " + std::to_string(records.size()) +
                            (records.size() == 1 ? " run" : " runs") + SweepModelText(options.grid);
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                     analysis::MarkupText(title) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n<h1>" +
                     analysis::MarkupText(title) + "</h1>\n";
  html += "<h2>Parameters</h2>\n" + Parameters(options, heading, records);
  html += "<h2>Summary</h2>\n" + SummaryTable(records, runs);
  if (const std::string plots = LawsAgainstKeys(records, runs); !plots.empty()) {
    html += "<h2>The laws against the swept parameters</h2>\n" + plots;
  }
  // Without a study of the grid there are no points and the section is left out with its heading,
  // whereas the Matalon–Packter section always stands and says so when no group qualifies.
  if (!convergence.points.empty()) html += "<h2>Convergence with the grid</h2>\n" + ConvergenceSection(convergence);
  html += "<h2>The Matalon–Packter law</h2>\n" + MatalonPackter(groups);
  html += TotalPrecipitate(records, runs);
  html += "<h2>Band diagrams</h2>\n" + Diagrams(records, runs);
  return html + "</body>\n</html>\n";
}

// Writes the page and returns its path, or the reason the writing failed. There must be at least
// as many folders as records, in the same order, since both are read by the same index.
Result<std::string> WriteReportPage(const SweepOptions& options, const ReportHeading& heading,
                                    const std::vector<run::RunRecord>& records, const std::vector<std::string>& folders,
                                    const std::vector<MatalonPackterGroup>& groups, const Convergence& convergence) {
  std::vector<ReportRun> runs;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Logs are read only for the runs whose diagrams will be shown, which bounds the work for a
    // large sweep. Later runs still need an entry with their folder, because the tables link to
    // it.
    runs.push_back(i < kMaxReportDiagrams ? ReportRunOf((fs::path(options.out) / folders[i]).string(), folders[i],
                                                        records[i], options.FitFrom())
                                          : ReportRun{folders[i], "", ""});
  }
  const std::string path = (fs::path(options.out) / kReportPageName).string();
  // The whole page is composed in memory before the file is touched, and it is put in place in one
  // step, so a failed write does not leave half a page under the final name.
  if (Result<> written =
          analysis::WriteAtomically(path, ReportPageHtml(options, heading, records, runs, groups, convergence));
      !written) {
    return written.Failed();
  }
  return path;
}

}  // namespace quorvel::sweep
