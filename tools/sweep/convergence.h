#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/run.h"
#include "tools/analysis/bands.h"
#include "tools/figures/figure.h"
#include "tools/run/model_keys.h"
#include "tools/run/record.h"

namespace quorvel::sweep {

// A sweep over refinements: how each law's figure moves as the same column
// is stepped on ever finer grids, in DIR/convergence.csv.
inline constexpr char kConvergenceName[] = "convergence.csv";

// Whether two runs are alike in their threshold, their reservoir and every
// number key of the model but `except` (a name of NumberKeys(), or none).
bool SameBut(const RunParameters& x, const RunParameters& y, std::string_view except = {});

// The number keys, in NumberKeys() order, in which the runs differ, but for
// those named in `excluded`.
std::vector<const ModelKey*> DifferingKeys(const std::vector<run::RunRecord>& records,
                                           std::initializer_list<std::string_view> excluded);

// The figures of a run's laws that the study follows, as convergence.csv names them.
enum class LawFigure { OnePlusP, Spacing, TimeConstant, TimeExponent, WidthExponent, Bands };
inline constexpr LawFigure kLawFigures[] = {LawFigure::OnePlusP,     LawFigure::Spacing,       LawFigure::TimeConstant,
                                            LawFigure::TimeExponent, LawFigure::WidthExponent, LawFigure::Bands};
// "one_plus_p", "spacing_m", "time_law_constant", "time_exponent", "width_exponent", "bands"
const char* LawFigureName(LawFigure figure);

// A run's figure with its uncertainty all told, where the run has them: a
// run outside the valid range has none, not even its count of bands.
std::optional<double> FigureOf(const run::RunRecord& record, LawFigure figure);
std::optional<double> UncertaintyOf(const run::RunRecord& record, LawFigure figure);

// One figure of a point over its refinements, with the grid uncertainty
// |value at the finest R - value at the next coarser R|, none where either
// has no value.
struct FigureOverGrids {
  std::vector<std::optional<double>> value;        // beside the point's `refine`
  std::vector<std::optional<double>> uncertainty;  // the run's own, all told
  std::optional<double> grid;
  // "converged" where every coarser grid's value lies within its own
  // uncertainty all told of the finest one's (bands: within one band), "not
  // converged" where one does not, "no law at R = 4: transition" (each R
  // without the figure, and why) where a grid lacks it: then the grid term
  // is not measured. "one grid" for a point of one refinement.
  std::string status;
};

// One parameter point of the sweep, alike in everything but the refinement:
// its runs from the coarsest grid to the finest.
struct ConvergencePoint {
  RunParameters parameters;              // of its first run
  std::string set;                       // the other swept keys, KeysText
  std::vector<int> refine;               // ascending
  std::vector<std::size_t> runs;         // beside `refine`: the index of its run among the records
  std::vector<double> cellWidth;         // beside `refine`: m, of the grid the run stepped on
  std::vector<FigureOverGrids> figures;  // beside kLawFigures
  // The window every run of the point was fitted over, m from the gel
  // surface: from the largest of the runs' first fitted bands (the rule's,
  // beyond the front the grid locks, or --fit-from) to the smallest of their
  // last bands. None where the figures are the runs' own, over their own
  // windows (no bands to fit again).
  std::optional<double> fromM;
  std::optional<double> toM;
};

struct Convergence {
  std::vector<ConvergencePoint> points;  // in the order of their first run
  std::vector<int> refine;               // every refinement of the runs, ascending
};

// Whether the runs were stepped on more than one refinement.
bool HasRefinements(const std::vector<run::RunRecord>& records);

// The points of the records; `set` names the keys in which the runs differ
// other than threshold, inconc, outconc, dc, timelimit_s and refine.
//
// The window the rule gives a run moves with its grid (it counts cells), and
// the laws' figures move with the window: compared over their own windows,
// runs differ by more than their uncertainties. So, given the runs' bands
// (`bands[i]` of `records[i]`, none where they could not be read), every run
// of a point is fitted again over the point's common window (fromM, toM) and
// the figures are those fits'; a point with a run without bands keeps the
// records' own figures, as does every point without `bands`.
Convergence StudyConvergence(const std::vector<run::RunRecord>& records,
                             const std::vector<std::optional<analysis::BandPattern>>& bands = {});

// The bands of each record's run that stayed within the valid range, from
// the log in its folder under `out` (a plain file only); none for the others
// and where the log cannot be read.
std::vector<std::optional<analysis::BandPattern>> StudyBands(const std::string& out,
                                                             const std::vector<run::RunRecord>& records,
                                                             const std::vector<std::string>& folders);

// threshold,inconc,outconc,dc,timelimit,set,figure,refine,value,uncertainty,grid_uncertainty,from_m,to_m,status:
// a header, then a row per point, figure and refinement, every number in the
// shortest form that reads back as the same double, one that does not apply
// empty; from_m and to_m the point's common window, status the figure's.
std::string ConvergenceCsv(const Convergence& convergence);

// The records with the finest run of each point carrying the grid
// uncertainty of its one_plus_p, spacing_m, time_law_constant and
// time_exponent in their uncertainty all told: √(U² + grid²). A figure
// without an uncertainty or a grid uncertainty keeps its own, and the
// finest run's `grid` names each figure it has whose grid term the study
// did not measure, with the figure's status ("measured" where none).
std::vector<run::RunRecord> WithGridUncertainty(const std::vector<run::RunRecord>& records,
                                                const Convergence& convergence);

// A point as a reader names it: "classic, b0 0.036, a0 0.34, Dc 1e-11, 86400 s", then its set.
std::string PointName(const ConvergencePoint& point);

// The figure of every point against the cell width h of its runs (µm), the
// points joined coarse to fine, each with its run's uncertainty all told as
// error bars, named in the legend with its grid uncertainty. Empty where no
// run has the figure.
std::string ConvergenceFigure(analysis::FigureFormat format, const Convergence& convergence, LawFigure figure);

// The point's figure over its grids.
const FigureOverGrids& FigureOfPoint(const ConvergencePoint& point, LawFigure figure);

}  // namespace quorvel::sweep
