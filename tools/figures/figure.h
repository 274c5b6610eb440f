#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/result.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/measured.h"
#include "tools/analysis/snapshot_sink.h"
#include "tools/figures/canvas.h"
#include "tools/figures/plot.h"

namespace quorvel::analysis {

// An SVG file, a PNG file, or an <svg> element for an HTML page that shows
// many figures (SvgElementCanvas).
enum class FigureFormat { Svg, Png, SvgElement };

// How large a figure is drawn, for a page or a slide: `width` pixels wide
// where it is given (above 0), `height` pixels high where it is given, both
// where both are (the run's figure lays its panels out to fill them, a
// picture of fixed proportions is scaled to fit within them), else `scale`
// times its own size.
struct FigureSize {
  int width = 0;
  double scale = 1.0;
  int height = 0;

  double ScaleOf(int ownWidth) const { return width > 0 ? static_cast<double>(width) / ownWidth : scale; }
  double ScaleOf(int ownWidth, int ownHeight) const {
    const double byHeight = static_cast<double>(height) / ownHeight;
    if (height > 0 && width > 0) return std::min(ScaleOf(ownWidth), byHeight);
    return height > 0 ? byHeight : ScaleOf(ownWidth);
  }
};

// The panels of a run's figure, each on its own or with others, in the order
// drawn: the final concentrations, the final precipitate, the band diagram,
// the spacing.
enum class FigurePanel { Profiles, Precipitate, Bands, Spacing };
inline const std::vector<FigurePanel> kAllPanels{FigurePanel::Profiles, FigurePanel::Precipitate, FigurePanel::Bands,
                                                 FigurePanel::Spacing};
// The smallest height of a panel, its plot and its axes' labels, at the figure's own size.
inline constexpr int kSmallestPanelHeight = 200;

// "profiles,precipitate,bands,spacing" or any of them, each once, drawn in
// the order of kAllPanels.
Result<std::vector<FigurePanel>> ReadFigurePanels(const std::string& text);
// Whether a panel shows the final state, which a log alone has not.
inline bool ShowsState(FigurePanel panel) {
  return panel == FigurePanel::Profiles || panel == FigurePanel::Precipitate;
}

// The element of a page is drawn at its own size: the page scales it.
std::unique_ptr<Canvas> CanvasFor(FigureFormat format, int width, int height, const FigureSize& size = {});

// From the file name's ending, .svg or .png in either case; fails with
// "expected a file name ending in .svg or .png, got 'PATH'" for any other.
Result<FigureFormat> FigureFormatOf(const std::string& path);

// A picture of, when there is a snapshot, the final profiles in the
// dialog's colours (a blue, b red, c green, θ purple where it falls within
// the range of a, b and c, the gel surface black) and below them the
// precipitate p as grey bars on an axis of its own, both autoscaled; then
// the band diagram, each band's position against the square root of its
// onset time (the bands left out of the fits in grey), with the fitted line
// x = A sqrt(t) + x0 where the time law holds; and the spacing panel, the
// spacings x_(n+1) - x_n against n with the line d for equal spacing, else
// the ratios x_(n+1) / x_n with the line 1+p where the spacing is geometric.
// A self-contained SVG file, or a PNG file with the same text in the
// built-in font. A `warning`, such as that the run left the model's valid range, is
// written on a light red band across the figure below the title.
//
// With `measured`, the measured bands are drawn over the band diagram (blue
// squares at their onsets, or blue ticks at the axis where the file has no
// onsets) and over the spacing panel (their spacings or ratios, each at the
// n of the simulated band it corresponds to: measured band i is simulated
// band i + shift).
struct MeasuredOverlay {
  std::vector<MeasuredBand> bands;  // ordered by position
  bool timed = false;
  std::size_t shift = 0;
};
// `panels` chooses which are drawn (those of the final state only where
// there is a snapshot); with a size of both width and height, the panels
// share the height, each at least kSmallestPanelHeight at the figure's own
// size.
std::string Figure(FigureFormat format, const std::string& title, const ColumnState* snapshot,
                   const BandPattern& pattern, const Laws& laws, const std::string& warning = "",
                   const FigureSize& size = {}, const std::vector<FigurePanel>& panels = kAllPanels,
                   const MeasuredOverlay* measured = nullptr);

// The band diagram of Figure alone, small, without a title or a legend: for
// a page that shows the runs of a sweep side by side and says once what its
// marks are (bands in the fits black, the others grey, the initial zone a
// grey bar, the time law's line dashed purple where it holds).
inline constexpr int kSmallBandDiagramWidth = 370;
inline constexpr int kSmallBandDiagramHeight = 224;
std::string SmallBandDiagram(FigureFormat format, const BandPattern& pattern, const Laws& laws);

// Points of one series and the line fitted through them, y = intercept + slope x;
// where `error` is given, each point's error bar reaches that far above and below it.
struct FittedSeries {
  std::string name;
  std::vector<double> x;
  std::vector<double> y;
  double intercept = 0.0;
  double slope = 0.0;
  std::vector<double> error;
  bool fitted = true;  // without a line, its points alone, joined in their order
};

// A plot of the series, each in a colour of its own, its points as dots and
// its fitted line drawn across the plot from x = 0 (where the line meets the
// intercept), its error bars as vertical lines with short caps, named in the
// legend under the plot with the text of its `name` (its lines one under the other).
// Where no series has a fitted line, the axes span the points alone and
// each series' points are joined in their order.
std::string SeriesFigure(FigureFormat format, const std::string& title, const std::string& xLabel,
                         const std::string& yLabel, const std::vector<FittedSeries>& series,
                         const FigureSize& size = {});

// One panel of a figure of panels stacked one under the other: its series'
// points, each with its bar where it has one, joined in their order where
// `joined`, and level lines across it; its legend under it.
struct MarkSeries {
  std::string name;
  Colour colour;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> error;
  bool joined = false;
};
struct LevelLine {
  double y;
  Colour colour;
  bool dashed;
};
struct StackedPanel {
  std::string xLabel;
  std::string yLabel;
  std::vector<MarkSeries> marks;
  std::vector<LevelLine> levels;
  std::vector<Entry> notes;  // legend entries beyond the marks'
  bool counts = false;       // the x axis is n: whole ticks
};
std::string StackedFigure(FigureFormat format, const std::string& title, const std::vector<StackedPanel>& panels);

}  // namespace quorvel::analysis
