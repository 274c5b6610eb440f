/*
 * Studies how the figures of fitted laws change as the grid gets finer. StudyBands reads the runs'
 * bands back from their logs; StudyConvergence then gathers runs that differ only in refinement
 * into points and gives each figure its values per grid, a grid uncertainty and a status. The
 * table, the drawing and WithGridUncertainty work from that result. Records, folders and bands
 * share one index, and a point's `runs` holds such indices, so WithGridUncertainty must get the
 * same records in the same order as the study did.
 */
#include "tools/sweep/convergence.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>

#include "model/grid.h"
#include "model/logfile.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/onsets.h"
#include "tools/figures/canvas.h"
#include "tools/figures/plot.h"
#include "tools/run/rules.h"
#include "tools/text/number_text.h"

namespace quorvel::sweep {
namespace {

using analysis::Colour;

std::string Figure(const std::optional<double>& value) { return value ? ShortestText(*value) : ""; }

// A text field, quoted as CSV has it where it holds a comma, a quote or a line break.
std::string CsvText(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  // Inner quotes are doubled, so a"b becomes "a""b".
  for (const char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

// The figure's uncertainty all told in a record's figures; none for the figures that have none.
using Field = std::optional<double> run::LawFigures::*;
// A pointer to member lets a caller read the field from one record and also write it in a copy, as
// WithGridUncertainty does. Null stands for the width exponent and the band count.
Field UncertaintyField(LawFigure figure) {
  switch (figure) {
    case LawFigure::OnePlusP:
      return &run::LawFigures::onePlusPUncertainty;
    case LawFigure::Spacing:
      return &run::LawFigures::spacingUncertainty;
    case LawFigure::TimeConstant:
      return &run::LawFigures::timeConstantUncertainty;
    case LawFigure::TimeExponent:
      return &run::LawFigures::timeExponentUncertainty;
    case LawFigure::WidthExponent:
    case LawFigure::Bands:
      break;
  }
  return nullptr;
}

// The width law's uncertainty all told, from the laws' document: the
// summary has no column of it. None where the law was not fitted, and in the
// records of versions that did not fit it.
std::optional<double> WidthExponentUncertainty(const std::string& laws) {
  // With exceptions turned off, malformed text gives a discarded value, so a damaged or empty
  // document means no uncertainty rather than a failed study.
  const nlohmann::json j = nlohmann::json::parse(laws, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto width = j.find("width_law");
  if (width == j.end() || !width->is_object()) return std::nullopt;
  const auto uncertainty = width->find("exponent_uncertainty");
  if (uncertainty == width->end() || !uncertainty->is_number()) return std::nullopt;
  return uncertainty->get<double>();
}

// The place in kLawFigures is also the index into a point's `figures`, which StudyConvergence
// fills in that order. A figure absent from the list would yield an index past the end.
std::size_t PlaceOf(LawFigure figure) {
  return static_cast<std::size_t>(std::find(std::begin(kLawFigures), std::end(kLawFigures), figure) -
                                  std::begin(kLawFigures));
}

// As the figure's axis shows it: lengths in mm, as one reads the gel.
double Shown(LawFigure figure, double value) { return figure == LawFigure::Spacing ? value * 1e3 : value; }

// The units here must match Shown: only the spacing is converted, from m to mm.
const char* AxisLabel(LawFigure figure) {
  switch (figure) {
    case LawFigure::OnePlusP:
      return "1+p (x_(n+1)/x_n), error bars all told";
    case LawFigure::Spacing:
      return "spacing d (mm), error bars all told";
    case LawFigure::TimeConstant:
      return "A of x = A sqrt(t) + x0 (m/s^0.5)";
    case LawFigure::TimeExponent:
      return "k of x ~ t^k, error bars all told";
    case LawFigure::WidthExponent:
      return "alpha of w ~ x^alpha";
    case LawFigure::Bands:
      break;
  }
  return "bands";
}

// The panel with its axes' labels and the gap below, as the other figures have it.
constexpr int kPanelHeight = 380;
constexpr int kLegendRow = 16;  // as Legend steps
constexpr Colour kSeriesColours[] = {analysis::kOuter, analysis::kInner, analysis::kIntermediate, analysis::kThreshold,
                                     {230, 120, 0},    {0, 150, 170},    analysis::kSurface};

// With an uncertainty of zero both ends meet and the bar shrinks to a short horizontal stroke
// through the dot.
void ErrorBar(analysis::Canvas& canvas, double x, double y1, double y2, Colour colour) {
  constexpr double kCap = 4.0;
  canvas.Line(x, y1, x, y2, colour);
  canvas.Line(x - kCap, y1, x + kCap, y1, colour);
  canvas.Line(x - kCap, y2, x + kCap, y2, colour);
}

}  // namespace

// Numbers are compared exactly, with no tolerance, so values that differ in the last digit make
// separate points in StudyConvergence.
bool SameBut(const RunParameters& x, const RunParameters& y, std::string_view except) {
  if (x.threshold != y.threshold || x.reservoir != y.reservoir) return false;
  for (const ModelKey& key : NumberKeys()) {
    if (key.name != except && key.get(x) != key.get(y)) return false;
  }
  return true;
}

std::vector<const ModelKey*> DifferingKeys(const std::vector<run::RunRecord>& records,
                                           std::initializer_list<std::string_view> excluded) {
  std::vector<const ModelKey*> keys;
  if (records.empty()) return keys;
  for (const ModelKey& key : NumberKeys()) {
    if (std::find(excluded.begin(), excluded.end(), key.name) != excluded.end()) continue;
    const double first = key.get(records.front().parameters);
    // Comparing with the first record is enough: if no record differs from it, they are all equal.
    // The result keeps the order of NumberKeys.
    if (std::any_of(records.begin(), records.end(),
                    [&key, first](const run::RunRecord& r) { return key.get(r.parameters) != first; })) {
      keys.push_back(&key);
    }
  }
  return keys;
}

const char* LawFigureName(LawFigure figure) {
  switch (figure) {
    case LawFigure::OnePlusP:
      return "one_plus_p";
    case LawFigure::Spacing:
      return "spacing_m";
    case LawFigure::TimeConstant:
      return "time_law_constant";
    case LawFigure::TimeExponent:
      return "time_exponent";
    case LawFigure::WidthExponent:
      return "width_exponent";
    case LawFigure::Bands:
      break;
  }
  return "bands";
}

std::optional<double> FigureOf(const run::RunRecord& record, LawFigure figure) {
  // Only a verdict of false drops the figure here, whereas StudyBands reads a log only where the
  // verdict is true.
  if (record.valid == false) return std::nullopt;
  const run::LawFigures& f = record.figures;
  switch (figure) {
    case LawFigure::OnePlusP:
      return f.onePlusP;
    case LawFigure::Spacing:
      return f.spacing;
    case LawFigure::TimeConstant:
      return f.timeConstant;
    case LawFigure::TimeExponent:
      return f.timeExponent;
    case LawFigure::WidthExponent:
      return f.widthExponent;
    case LawFigure::Bands:
      break;
  }
  return static_cast<double>(record.bands);
}

std::optional<double> UncertaintyOf(const run::RunRecord& record, LawFigure figure) {
  if (record.valid == false) return std::nullopt;
  // Answered before the field lookup, which has no field for this figure and would report none.
  if (figure == LawFigure::WidthExponent) return WidthExponentUncertainty(record.laws);
  const Field field = UncertaintyField(figure);
  if (!field) return std::nullopt;
  return record.figures.*field;
}

bool HasRefinements(const std::vector<run::RunRecord>& records) {
  // With no records the lambda is not called, so front() is not reached on an empty vector.
  return std::any_of(records.begin(), records.end(), [&records](const run::RunRecord& r) {
    return r.parameters.refine != records.front().parameters.refine;
  });
}

namespace {

// A figure of a run's fit over the common window, or why it has none.
struct WindowFigure {
  // FromWindow sets `reason` where the fit offers no such figure; Status then quotes it.
  std::optional<double> value;
  std::optional<double> uncertainty;
  std::string reason;
};

WindowFigure FromWindow(const analysis::Laws& laws, LawFigure figure) {
  using analysis::Spacing;
  WindowFigure f;
  switch (figure) {
    case LawFigure::OnePlusP:
    case LawFigure::Spacing: {
      const Spacing law = figure == LawFigure::OnePlusP ? Spacing::Geometric : Spacing::Equal;
      // The two spacing figures exclude each other: a geometric pattern gives 1+p and leaves the
      // spacing d with a reason, an equal one the other way round. A run without a spacing fit
      // gives neither.
      if (laws.spacing && laws.spacing->pattern == law) {
        const analysis::SpacingFit& fit = law == Spacing::Geometric ? laws.spacing->geometric : laws.spacing->equal;
        f.value = fit.value;
        f.uncertainty = fit.uncertainty;
      } else {
        f.reason = std::string("spacing ") + analysis::SpacingVerdict(laws);
      }
      return f;
    }
    case LawFigure::TimeConstant:
    case LawFigure::TimeExponent:
      if (laws.time) {
        const bool constant = figure == LawFigure::TimeConstant;
        f.value = constant ? laws.time->constant : laws.time->exponent;
        f.uncertainty = constant ? laws.time->constantUncertainty : laws.time->exponentUncertainty;
      } else {
        // Separates a time law that was tried or ruled out, which has its own reason, from a run
        // whose bands were too few for any test.
        f.reason = laws.Tested() ? laws.timeNotTested : "too few bands";
      }
      return f;
    case LawFigure::WidthExponent:
      if (laws.width) {
        f.value = laws.width->exponent;
        f.uncertainty = laws.width->exponentUncertainty;
      } else {
        f.reason = analysis::WidthLawNotFitted(laws);
      }
      return f;
    case LawFigure::Bands:
      break;
  }
  // The band count is the number used in the window. It has a value even when no law was fitted,
  // and carries no uncertainty; Status allows it a fixed tolerance instead.
  f.value = static_cast<double>(laws.used);
  return f;
}

// Why a record has no figure where it has none.
std::string RecordReason(const run::RunRecord& record, LawFigure figure) {
  if (record.valid == false) return "left the valid range";
  if (figure == LawFigure::OnePlusP || figure == LawFigure::Spacing) return "spacing " + record.figures.pattern;
  return "not fitted";
}

// Missing figures outrank the other verdicts, and all the grids lacking one are named: values
// absent at R = 1 and R = 4 give "no law at R = 1: not fitted; R = 4: not fitted". Then a single
// grid is reported as such, and only after that are values compared. `reasons` must run parallel
// to the values.
std::string Status(const ConvergencePoint& point, LawFigure figure, const FigureOverGrids& over,
                   const std::vector<std::string>& reasons) {
  std::string missing;
  for (std::size_t j = 0; j < over.value.size(); ++j) {
    if (over.value[j]) continue;
    missing += std::string(missing.empty() ? "no law at " : "; ") + "R = " + std::to_string(point.refine[j]);
    if (!reasons[j].empty()) missing += ": " + reasons[j];
  }
  if (!missing.empty()) return missing;
  if (over.value.size() < 2) return "one grid";
  // The last value is the finest grid's, since a point's runs are sorted by refinement. Each
  // coarser value must lie within its own uncertainty of it: 1.20 ± 0.03 on a coarse grid against
  // 1.25 on the finest differs by 0.05, so the figure is not converged. A missing uncertainty
  // counts as zero and demands equality.
  const double finest = *over.value.back();
  for (std::size_t j = 0; j + 1 < over.value.size(); ++j) {
    // A window's ends may take in or leave out one band more on one grid.
    const double allowed = figure == LawFigure::Bands ? 1.0 : over.uncertainty[j].value_or(0.0);
    if (std::fabs(*over.value[j] - finest) > allowed) return "not converged";
  }
  return "converged";
}

// The point's runs fitted again over one window; false where a run has no
// bands or the window holds none.
bool FitOverCommonWindow(const std::vector<run::RunRecord>& records,
                         const std::vector<std::optional<analysis::BandPattern>>& bands, ConvergencePoint& point,
                         std::vector<std::vector<WindowFigure>>& figures) {
  // The common window is the overlap of the runs' ranges: the largest start and the smallest last
  // band. Fits starting at 0.010 and 0.012 m with last bands at 0.050 and 0.047 m give 0.012 to
  // 0.047 m. Taking back() as the outermost band relies on bands in ascending order, as does the
  // trimming below.
  double from = 0.0;
  double to = HUGE_VAL;
  for (const std::size_t k : point.runs) {
    if (k >= bands.size() || !bands[k] || bands[k]->bands.empty() || !records[k].figures.fitFrom) return false;
    from = std::max(from, *records[k].figures.fitFrom);
    to = std::min(to, bands[k]->bands.back().Centre());
  }
  // The refusals all come before the output is touched, so a false return leaves `figures` and the
  // point's window as they were, and StudyConvergence can fall back to the records.
  if (!(to >= from)) return false;
  for (const std::size_t k : point.runs) {
    // A copy, because trimming its far bands must not shorten the caller's pattern. The near end
    // of the window goes to FindLaws instead.
    analysis::BandPattern pattern = *bands[k];
    while (!pattern.bands.empty() && pattern.bands.back().Centre() > to) pattern.bands.pop_back();
    const analysis::Laws laws = analysis::FindLaws(pattern, from);
    std::vector<WindowFigure> run;
    // One row per run, in the order of point.runs, with its columns in the order of kLawFigures;
    // StudyConvergence reads it as window[j][f].
    for (const LawFigure figure : kLawFigures) run.push_back(FromWindow(laws, figure));
    figures.push_back(std::move(run));
  }
  point.fromM = from;
  point.toM = to;
  return true;
}

}  // namespace

std::vector<std::optional<analysis::BandPattern>> StudyBands(const std::string& out,
                                                             const std::vector<run::RunRecord>& records,
                                                             const std::vector<std::string>& folders) {
  // One slot per record keeps the indices aligned. A slot stays empty for a run not marked valid,
  // without a folder or with an unreadable log, and one empty slot makes FitOverCommonWindow
  // refuse the whole point.
  std::vector<std::optional<analysis::BandPattern>> bands(records.size());
  for (std::size_t i = 0; i < records.size() && i < folders.size(); ++i) {
    if (records[i].valid != true) continue;
    const ColumnGrid grid = GridOf(records[i].parameters);
    const Result<std::vector<analysis::Onset>> onsets = analysis::ReadOnsetLog(
        (std::filesystem::path(out) / folders[i] / kLogFileName).string(), grid, analysis::Readable::RegularOnly);
    if (onsets) bands[i] = analysis::GroupBands(onsets.Value(), grid);
  }
  return bands;
}

Convergence StudyConvergence(const std::vector<run::RunRecord>& records,
                             const std::vector<std::optional<analysis::BandPattern>>& bands) {
  // What is left labels a point's `set`. The first four excluded keys have their own columns in
  // the table and their own words in PointName, and refinement is the axis of the study.
  const std::vector<const ModelKey*> setKeys =
      DifferingKeys(records, {"inconc", "outconc", "dc", "timelimit_s", "refine"});
  Convergence study;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RunParameters& run = records[i].parameters;
    // Kept sorted without duplicates: with 1 and 4 present, 2 goes between them and a second 4 is
    // not inserted.
    const auto r = std::lower_bound(study.refine.begin(), study.refine.end(), run.refine);
    if (r == study.refine.end() || *r != run.refine) study.refine.insert(r, run.refine);
    auto point = std::find_if(study.points.begin(), study.points.end(),
                              [&run](const ConvergencePoint& p) { return SameBut(p.parameters, run, "refine"); });
    if (point == study.points.end()) {
      study.points.push_back({run, KeysText(run, setKeys), {}, {}, {}, {}, std::nullopt, std::nullopt});
      // The push may have moved the vector's storage, so the iterator is taken afresh.
      point = study.points.end() - 1;
    }
    const auto at = std::lower_bound(point->refine.begin(), point->refine.end(), run.refine);
    if (at != point->refine.end() && *at == run.refine) continue;  // the same run twice: the first stands
    // The run goes in at the place its refinement will take, so both vectors stay parallel and
    // ascending. This must precede the next insertion, which invalidates `at`.
    point->runs.insert(point->runs.begin() + (at - point->refine.begin()), i);
    point->refine.insert(at, run.refine);
  }
  for (ConvergencePoint& point : study.points) {
    for (const std::size_t k : point.runs) point.cellWidth.push_back(GridOf(records[k].parameters).cellWidth);
    std::vector<std::vector<WindowFigure>> window;
    // Fits over different lengths of the column would mix the effect of the window with that of
    // the grid, hence the refit. A lone run, or a point whose window fails, keeps the figures of
    // its records.
    const bool refitted = point.runs.size() >= 2 && FitOverCommonWindow(records, bands, point, window);
    for (std::size_t f = 0; f < std::size(kLawFigures); ++f) {
      const LawFigure figure = kLawFigures[f];
      FigureOverGrids over;
      std::vector<std::string> reasons;
      for (std::size_t j = 0; j < point.runs.size(); ++j) {
        const run::RunRecord& record = records[point.runs[j]];
        if (refitted) {
          over.value.push_back(window[j][f].value);
          over.uncertainty.push_back(window[j][f].uncertainty);
          reasons.push_back(window[j][f].reason);
        } else {
          over.value.push_back(FigureOf(record, figure));
          over.uncertainty.push_back(UncertaintyOf(record, figure));
          // Filled for every run, even one that has the figure; Status looks at a reason only
          // where the value is missing.
          reasons.push_back(RecordReason(record, figure));
        }
      }
      const std::size_t n = over.value.size();
      // The grid uncertainty is the difference between the two finest grids only: 1.20, 1.26 and
      // 1.25 give 0.01. If either of those two lacks the figure there is none, even where coarser
      // grids have it.
      if (n >= 2 && over.value[n - 1] && over.value[n - 2]) {
        over.grid = std::fabs(*over.value[n - 1] - *over.value[n - 2]);
      }
      over.status = Status(point, figure, over, reasons);
      point.figures.push_back(std::move(over));
    }
  }
  return study;
}

// The reference points into `point`, which must outlive it and must have had its figures filled by
// StudyConvergence.
const FigureOverGrids& FigureOfPoint(const ConvergencePoint& point, LawFigure figure) {
  return point.figures[PlaceOf(figure)];
}

std::string ConvergenceCsv(const Convergence& convergence) {
  std::string csv =
      "threshold,inconc,outconc,dc,timelimit,set,figure,refine,value,uncertainty,grid_uncertainty,from_m,to_m,"
      "status\n";
  for (const ConvergencePoint& point : convergence.points) {
    const RunParameters& p = point.parameters;
    const std::string head = std::string(VariantName(p.threshold)) + "," + ShortestText(p.inConc) + "," +
                             ShortestText(p.outConc) + "," + ShortestText(p.dc) + "," + ShortestText(p.timelimit) +
                             "," + point.set + ",";
    for (const LawFigure figure : kLawFigures) {
      const FigureOverGrids& over = FigureOfPoint(point, figure);
      // One row for each figure on each grid. The grid uncertainty, window and status belong to
      // the figure or point as a whole and repeat on these rows; an absent number leaves its field
      // empty, as the window does where no refit took place.
      for (std::size_t j = 0; j < point.refine.size(); ++j) {
        csv += head + LawFigureName(figure) + "," + std::to_string(point.refine[j]) + "," + Figure(over.value[j]) +
               "," + Figure(over.uncertainty[j]) + "," + Figure(over.grid) + "," + Figure(point.fromM) + "," +
               Figure(point.toM) + "," + CsvText(over.status) + "\n";
      }
    }
  }
  return csv;
}

std::vector<run::RunRecord> WithGridUncertainty(const std::vector<run::RunRecord>& records,
                                                const Convergence& convergence) {
  // The changes go into a copy, and only to the finest run of a point with at least two grids; the
  // other records come back as they were.
  std::vector<run::RunRecord> carried = records;
  for (const ConvergencePoint& point : convergence.points) {
    if (point.runs.size() < 2) continue;
    run::RunRecord& finest = carried[point.runs.back()];
    run::LawFigures& figures = finest.figures;
    std::string unmeasured;
    for (const LawFigure figure : kLawFigures) {
      const Field field = UncertaintyField(figure);
      const FigureOverGrids& over = FigureOfPoint(point, figure);
      const std::optional<double>& grid = over.grid;
      // Where the finest run has the figure and the study could not compare it.
      if (field && (figures.*field) && !grid) {
        // The test is on the record's own uncertainty field, so the width exponent and the band
        // count, which have none, are not listed here.
        unmeasured += std::string(unmeasured.empty() ? "" : "; ") + LawFigureName(figure) + " (" + over.status + ")";
      }
      if (!field || !(figures.*field) || !grid) continue;
      const double own = *(figures.*field);
      // The two are added in quadrature, as independent errors: an own 0.03 and a grid 0.04 give
      // 0.05. Applying this to records already carried would count the grid twice.
      figures.*field = std::sqrt(own * own + *grid * *grid);
    }
    finest.grid = unmeasured.empty() ? "measured" : "not measured: " + unmeasured;
  }
  return carried;
}

std::string PointName(const ConvergencePoint& point) {
  const RunParameters& p = point.parameters;
  std::string name = std::string(VariantName(p.threshold)) + ", b0 " + ShortestText(p.inConc) + ", a0 " +
                     ShortestText(p.outConc) + ", Dc " + ShortestText(p.dc) + ", " + ShortestText(p.timelimit) + " s";
  // The set is empty when no other key differs among the records, and then no trailing comma is
  // wanted.
  return point.set.empty() ? name : name + ", " + point.set;
}

std::string ConvergenceFigure(analysis::FigureFormat format, const Convergence& convergence, LawFigure figure) {
  struct Series {
    std::vector<double> h;  // mm
    std::vector<double> y;
    std::vector<double> error;
  };
  std::vector<Series> series;
  std::vector<analysis::Entry> legend;
  double hHigh = 0.0;
  double yLow = HUGE_VAL;
  double yHigh = -HUGE_VAL;
  for (std::size_t i = 0; i < convergence.points.size(); ++i) {
    const ConvergencePoint& point = convergence.points[i];
    const FigureOverGrids& over = FigureOfPoint(point, figure);
    Series s;
    for (std::size_t j = 0; j < point.refine.size(); ++j) {
      // A grid without the figure is left out of the series. A series may end up empty but is
      // still stored, so that its index goes on matching its legend entry and colour.
      if (!over.value[j]) continue;
      const double error = Shown(figure, over.uncertainty[j].value_or(0.0));
      s.h.push_back(point.cellWidth[j] * 1e3);
      s.y.push_back(Shown(figure, *over.value[j]));
      s.error.push_back(error);
      hHigh = std::max(hHigh, s.h.back());
      yLow = std::min(yLow, s.y.back() - error);
      yHigh = std::max(yHigh, s.y.back() + error);
    }
    // Seven colours are used in turn, so the eighth point has the first one's colour again; the
    // drawing loop below must pick by the same index.
    legend.push_back({kSeriesColours[i % std::size(kSeriesColours)],
                      PointName(point) + ": grid uncertainty " +
                          (over.grid ? GeneralText(Shown(figure, *over.grid), 3) : std::string("none"))});
    series.push_back(std::move(s));
  }
  // Nothing was plotted, so the y range is still infinite and no axes can be drawn; the caller
  // gets an empty text.
  if (hHigh == 0.0) return "";
  // The height grows with the legend, one row for each point: three points add 48 to the panel,
  // plus half a row below.
  const int height =
      analysis::kTitleHeight + kPanelHeight + kLegendRow * static_cast<int>(legend.size()) + kLegendRow / 2;
  const std::unique_ptr<analysis::Canvas> canvas = analysis::CanvasFor(format, analysis::kWidth, height);
  analysis::Head(*canvas, analysis::kWidth,
                 std::string("Convergence with the grid: ") + LawFigureName(figure) + " against the cell width h", "");
  // From h = 0, the limit the finer grids approach.
  const double margin = yHigh > yLow ? 0.05 * (yHigh - yLow) : std::max(1e-3 * std::fabs(yHigh), 1e-12);
  const analysis::Panel panel{static_cast<double>(analysis::kTitleHeight), 0.0, 1.1 * hHigh, yLow - margin,
                              yHigh + margin};
  analysis::Axes(*canvas, panel, "cell width h (mm)", AxisLabel(figure));
  panel.Clip(*canvas);
  for (std::size_t i = 0; i < series.size(); ++i) {
    const Series& s = series[i];
    const Colour colour = kSeriesColours[i % std::size(kSeriesColours)];
    std::vector<std::pair<double, double>> line;
    for (std::size_t j = 0; j < s.h.size(); ++j) {
      line.emplace_back(panel.X(s.h[j]), panel.Y(s.y[j]));
      canvas->Dot(panel.X(s.h[j]), panel.Y(s.y[j]), colour);
      ErrorBar(*canvas, panel.X(s.h[j]), panel.Y(s.y[j] - s.error[j]), panel.Y(s.y[j] + s.error[j]), colour);
    }
    // The points run from the coarsest grid to the finest, so the line follows the refinement. A
    // single grid shows only its dot and bar.
    if (line.size() >= 2) canvas->Polyline(line, colour);
  }
  // Lifted before the legend, which would otherwise be cut to the panel's area.
  canvas->Unclip();
  analysis::Legend(*canvas, analysis::kLeft, analysis::kTitleHeight + kPanelHeight - kLegendRow, legend);
  return canvas->Finish();
}

}  // namespace quorvel::sweep
