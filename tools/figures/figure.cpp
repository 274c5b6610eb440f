#include "tools/figures/figure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "tools/analysis/column.h"
#include "tools/figures/canvas.h"
#include "tools/figures/plot.h"

namespace quorvel::analysis {
namespace {

constexpr int kPanelHeight = 380;       // the plot, its axes' labels and the gap below
constexpr double kLegendInset = 10.0;   // the band diagram's and the spacing's legends, from the plot's left edge
constexpr double kMeasuredTick = 10.0;  // a measured position without an onset, at the position axis

// The band diagram alone, small, to show many runs on one page: its axes cut
// more coarsely, short labels that fit its height and no legend.
constexpr double kSmallLeft = 56.0;
constexpr double kSmallWidth = 300.0;
constexpr double kSmallHeight = 170.0;
// Around it: above its top tick's label, below its x axis' labels, right of its last tick's.
constexpr int kSmallTop = 10;
constexpr int kSmallBottom = 44;
constexpr int kSmallRight = 14;
static_assert(kSmallBandDiagramWidth == static_cast<int>(kSmallLeft + kSmallWidth) + kSmallRight);
static_assert(kSmallBandDiagramHeight == kSmallTop + static_cast<int>(kSmallHeight) + kSmallBottom);

// Points with a NaN value break the line.
void Curve(Canvas& canvas, const Panel& panel, const std::vector<double>& x, const double* y, Colour colour) {
  std::vector<std::pair<double, double>> points;
  for (std::size_t i = 0; i <= x.size(); ++i) {
    if (i < x.size() && !std::isnan(y[i])) {
      points.emplace_back(panel.X(x[i]), panel.Y(y[i]));
    } else if (!points.empty()) {
      canvas.Polyline(points, colour);
      points.clear();
    }
  }
}

// The largest finite value of the cells shown, 0 if none is above 0.
double Highest(const double* values, int shown) {
  double highest = 0.0;
  for (int i = 0; i < shown; ++i) {
    if (std::isfinite(values[i])) highest = std::max(highest, values[i]);
  }
  return highest;
}

// The cells a profile shows: the length of column the dialog shows, or the
// whole once precipitate lies beyond it; on cells far wider than the
// dialog's, at least the two a line needs, and on far narrower ones no count
// beyond the column's. Their positions in mm.
std::vector<double> ShownPositions(const ColumnState& cd) {
  const int cells = cd.Cells();
  const double fitting = std::min(static_cast<double>(cells), kPlottedCells * kCellWidth / cd.grid.cellWidth);
  const int dialogs = std::clamp(static_cast<int>(std::lround(fitting)), std::min(2, cells), cells);
  int shown = dialogs;
  for (int i = dialogs; i < cells; ++i) {
    if (cd.p[i] != 0.0) shown = cells;
  }
  std::vector<double> x;
  for (int i = 0; i < shown; ++i) x.push_back(cd.grid.PositionOf(i) * 1e3);
  return x;
}

// The concentrations; the precipitate has an axis of its own (PrecipitateBars):
// p grows far beyond a, b and c, which its bars would otherwise squash.
void Profiles(Canvas& canvas, double top, double height, const ColumnState& cd) {
  const std::vector<double> x = ShownPositions(cd);
  const int shown = static_cast<int>(x.size());
  const std::vector<double> theta(x.size(), cd.theta);

  // Autoscaled to a, b and c; θ is drawn where it falls within them (the
  // falling threshold's 1000 of its last hours does not).
  const double most = std::max({Highest(cd.a.data(), shown), Highest(cd.b.data(), shown), Highest(cd.c.data(), shown)});
  Panel panel{top, x.front(), x.back(), 0.0, most > 0.0 ? 1.05 * most : 1.0};
  panel.height = height;
  Axes(canvas, panel, kPositionLabel,
       height < kPlotHeight ? "concentration" : std::string("concentration, ") + kConcentrationUnit);
  const bool thresholdShown = cd.theta >= panel.y0 && cd.theta <= panel.y1;
  panel.Clip(canvas);
  Curve(canvas, panel, x, cd.a.data(), kOuter);
  Curve(canvas, panel, x, cd.b.data(), kInner);
  Curve(canvas, panel, x, cd.c.data(), kIntermediate);
  if (thresholdShown) Curve(canvas, panel, x, theta.data(), kThreshold);
  canvas.Line(panel.X(0.0), panel.top, panel.X(0.0), panel.Bottom(), kSurface);
  canvas.Unclip();
  std::vector<Entry> legend{
      {kOuter, "a, outer electrolyte"}, {kInner, "b, inner electrolyte"}, {kIntermediate, "c, intermediate"}};
  if (thresholdShown) legend.push_back({kThreshold, "θ, nucleation threshold"});
  legend.push_back({kSurface, "gel surface"});
  Legend(canvas, kLeft + kPlotWidth - 220.0, top, legend);
}

void PrecipitateBars(Canvas& canvas, double top, double height, const ColumnState& cd) {
  const std::vector<double> x = ShownPositions(cd);
  const int shown = static_cast<int>(x.size());
  const double highestP = Highest(cd.p.data(), shown);
  Panel bars{top, x.front(), x.back(), 0.0, highestP > 0.0 ? 1.1 * highestP : 1.0};
  bars.height = height;
  Axes(canvas, bars, kPositionLabel,
       height < kPlotHeight ? "precipitate p" : std::string("precipitate p, ") + kConcentrationUnit);
  bars.Clip(canvas);
  for (int i = 0; i < shown; ++i) {
    if (cd.p[i] > 0.0) canvas.Line(bars.X(x[i]), bars.Y(0.0), bars.X(x[i]), bars.Y(cd.p[i]), kPrecipitate);
  }
  canvas.Line(bars.X(0.0), bars.top, bars.X(0.0), bars.Bottom(), kSurface);
  canvas.Unclip();
  Legend(canvas, kLeft + kPlotWidth - 220.0, bars.top,
         {{kPrecipitate, "p, precipitate, a bar per cell", Swatch::Bar}, {kSurface, "gel surface"}});
}

// A measured band's mark: a square, where a simulated band is a dot.
void Square(Canvas& canvas, double x, double y) { canvas.Box(x - 3.0, y - 3.0, 6.0, 6.0, kOuter, false); }

// The measured bands over the band diagram: at their onsets, or as ticks at
// the position axis where the file has none.
void MeasuredBands(Canvas& canvas, const Panel& panel, const MeasuredOverlay& measured) {
  for (const MeasuredBand& band : measured.bands) {
    const double y = panel.Y(band.position * 1e3);
    if (measured.timed) {
      Square(canvas, panel.X(std::sqrt(band.time)), y);
    } else {
      canvas.Line(panel.X(0.0), y, panel.X(0.0) + kMeasuredTick, y, kOuter, 1.5);
    }
  }
}

// The band diagram's legend, in the order its marks are drawn.
std::vector<Entry> BandDiagramLegend(const BandPattern& pattern, const Laws& laws, const MeasuredOverlay* measured) {
  std::vector<Entry> legend;
  if (pattern.zone) legend.push_back({kPrecipitate, "initial zone", Swatch::Bar});
  if (laws.used > 0) legend.push_back({kSurface, "bands in the fits, at their centres", Swatch::Dot});
  if (measured != nullptr) {
    legend.push_back({kOuter, measured->timed ? "measured bands" : "measured positions (no onsets), at the axis",
                      measured->timed ? Swatch::Dot : Swatch::Line});
  }
  if (laws.fit.first > 0) legend.push_back({kPrecipitate, "bands left out of the fits", Swatch::Dot});
  if (laws.time && laws.time->holds) {
    const TimeLaw& law = *laws.time;
    legend.push_back({kThreshold,
                      "x = A √t + x0, A = " + WithUncertainty(law.constant, law.constantUncertainty) + " m/√s, x0 = " +
                          WithUncertainty(law.offset * 1e3, law.offsetUncertainty * 1e3) + " mm (the time law holds)",
                      Swatch::Dashed});
  }
  return legend;
}

// The positions (mm) of the band diagram's marks under its legend, `width`
// pixels from the plot's left edge: the legend then keeps clear of them.
std::vector<double> UnderBandLegend(const Panel& panel, double width, const BandPattern& pattern, const Laws& laws,
                                    const MeasuredOverlay* measured) {
  const double right = panel.left + width;
  const auto under = [&panel, right](double rootTime) { return panel.X(rootTime) <= right; };
  std::vector<double> values;
  for (const Band& band : pattern.bands) {
    if (under(std::sqrt(band.onset))) values.push_back(band.Centre() * 1e3);
  }
  if (pattern.zone && under(std::sqrt(pattern.zone->onset))) values.push_back(pattern.zone->LastPosition() * 1e3);
  for (std::size_t i = 0; measured != nullptr && i < measured->bands.size(); ++i) {
    const MeasuredBand& band = measured->bands[i];
    if (!measured->timed || under(std::sqrt(band.time))) values.push_back(band.position * 1e3);
  }
  if (laws.time && laws.time->holds) {
    // The line rises or falls: its highest point under the legend is at one end.
    const double end = std::min(panel.x1, panel.x0 + (right - panel.left) / panel.width * (panel.x1 - panel.x0));
    for (const double rootTime : {0.0, end})
      values.push_back((laws.time->constant * rootTime + laws.time->offset) * 1e3);
  }
  return values;
}

void BandDiagram(Canvas& canvas, double top, const BandPattern& pattern, const Laws& laws, bool small = false,
                 double height = kPlotHeight, const MeasuredOverlay* measured = nullptr) {
  double rootTime = 0.0;
  double position = 0.0;
  for (std::size_t i = 0; measured != nullptr && i < measured->bands.size(); ++i) {
    if (measured->timed) rootTime = std::max(rootTime, std::sqrt(measured->bands[i].time));
    position = std::max(position, measured->bands[i].position);
  }
  for (const Band& band : pattern.bands) {
    rootTime = std::max(rootTime, std::sqrt(band.onset));
    position = std::max(position, band.LastPosition());
  }
  if (pattern.zone) {
    rootTime = std::max(rootTime, std::sqrt(pattern.zone->onset));
    position = std::max(position, pattern.zone->LastPosition());
  }
  const double zoneBottom = pattern.zone ? std::min(0.0, pattern.zone->FirstPosition()) : 0.0;
  Panel panel{top, 0.0, rootTime > 0.0 ? 1.05 * rootTime : 1.0, zoneBottom * 1e3,
              position > 0.0 ? 1.1 * position * 1e3 : 1.0};
  panel.height = height;
  const std::vector<Entry> legend = BandDiagramLegend(pattern, laws, measured);
  if (!small) {
    panel.y1 = TopClearOf(panel.y1, panel.y0, panel.height, LegendHeight(legend),
                          UnderBandLegend(panel, kLegendInset + LegendWidth(legend), pattern, laws, measured));
  }
  if (small) {
    panel.left = kSmallLeft;
    panel.width = kSmallWidth;
    panel.height = kSmallHeight;
    panel.xParts = 5;
    panel.yParts = 4;
    panel.yLabelGap = 42.0;
    Axes(canvas, panel, "√t, t the onset time (√s)", "band position (mm)");
  } else {
    // A plot shorter than its own size has room for the short label alone.
    Axes(canvas, panel, "√t, the square root of the onset time (√s)",
         height < kPlotHeight ? "band position (mm)" : "band position from the gel surface (mm)");
  }

  panel.Clip(canvas);
  if (pattern.zone) {
    const Band& zone = *pattern.zone;
    const double last = panel.Y(zone.LastPosition() * 1e3);
    canvas.Box(panel.X(std::sqrt(zone.onset)) - 2.0, last, 4.0, panel.Y(zone.FirstPosition() * 1e3) - last,
               kPrecipitate, true);
  }
  for (std::size_t i = 0; i < pattern.bands.size(); ++i) {
    const Band& band = pattern.bands[i];
    canvas.Dot(panel.X(std::sqrt(band.onset)), panel.Y(band.Centre() * 1e3),
               laws.fit.Fitted(i) ? kSurface : kPrecipitate);
  }
  if (measured != nullptr) MeasuredBands(canvas, panel, *measured);
  // Only a law that holds has a line worth drawing through the bands.
  if (laws.time && laws.time->holds) {
    const TimeLaw& law = *laws.time;
    canvas.Line(panel.X(0.0), panel.Y(law.offset * 1e3), panel.X(panel.x1),
                panel.Y((law.constant * panel.x1 + law.offset) * 1e3), kThreshold, 1.5, true);
  }
  canvas.Unclip();
  if (pattern.bands.empty() && !pattern.zone && measured == nullptr) {
    canvas.Text(panel.left + panel.width / 2.0, top + panel.height / 2.0, "no precipitate", Anchor::Middle);
  }
  if (!small) Legend(canvas, panel.left + kLegendInset, top, legend);
}

// x_(n+1) - x_n in mm where the spacing is equal, else x_(n+1) / x_n.
std::vector<double> Spacings(const std::vector<double>& positions, bool equal) {
  std::vector<double> values;
  for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
    values.push_back(equal ? (positions[i + 1] - positions[i]) * 1e3 : positions[i + 1] / positions[i]);
  }
  return values;
}

// The spacing panel's legend, in the order its marks are drawn.
std::vector<Entry> SpacingLegend(const Laws& laws, bool equal, bool points, bool measured) {
  std::vector<Entry> legend;
  if (points) {
    legend.push_back({kSurface,
                      equal ? "x_(n+1) - x_n, both bands in the fits" : "x_(n+1) / x_n, both bands in the fits",
                      Swatch::Dot});
  }
  if (laws.fit.first > 0 && points) legend.push_back({kPrecipitate, "either band left out of the fits", Swatch::Dot});
  if (measured) legend.push_back({kOuter, equal ? "measured x_(n+1) - x_n" : "measured x_(n+1) / x_n", Swatch::Dot});
  const SpacingFit* law = laws.spacing ? laws.spacing->Applying() : nullptr;
  if (law != nullptr) {
    const double line = equal ? law->value * 1e3 : law->value;
    char r2[40];
    std::snprintf(r2, sizeof r2, " (R² %.4f)", law->r2);
    legend.push_back({kThreshold,
                      equal ? "equal spacing, d = " + WithUncertainty(line, law->uncertainty * 1e3) + " mm" + r2
                            : "geometric spacing, 1+p = " + WithUncertainty(line, law->uncertainty) + r2,
                      Swatch::Dashed});
  } else {
    legend.push_back({kThreshold, std::string("spacing: ") + SpacingVerdict(laws) + ", no law to draw", Swatch::None});
  }
  return legend;
}

// The spacing law's panel: for equal spacing the spacings x_(n+1) - x_n
// against n with the line d, for any other pattern the ratios x_(n+1) / x_n
// with the line 1+p where the spacing is geometric; each point stands at
// the n of its first band and is grey unless both bands entered the fits.
void SpacingPanel(Canvas& canvas, double top, double height, const BandPattern& pattern, const Laws& laws,
                  const MeasuredOverlay* measured = nullptr) {
  const bool equal = laws.spacing && laws.spacing->pattern == Spacing::Equal;
  const SpacingFit* law = laws.spacing ? laws.spacing->Applying() : nullptr;
  std::vector<double> bandPositions;
  for (const Band& band : pattern.bands) bandPositions.push_back(band.Centre());
  const std::vector<double> value = Spacings(bandPositions, equal);
  // The measured spacings, or ratios, at the n of their simulated bands.
  std::vector<double> measuredPositions;
  for (std::size_t i = 0; measured != nullptr && i < measured->bands.size(); ++i) {
    measuredPositions.push_back(measured->bands[i].position);
  }
  const std::vector<double> measuredValue = Spacings(measuredPositions, equal);
  const std::size_t shift = measured != nullptr ? measured->shift : 0;
  const double line = law == nullptr ? std::nan("") : equal ? law->value * 1e3 : law->value;
  double low = std::isnan(line) ? HUGE_VAL : line;
  double high = std::isnan(line) ? -HUGE_VAL : line;
  for (const std::vector<double>* values : {&value, &measuredValue}) {
    for (const double v : *values) {
      if (!std::isfinite(v)) continue;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  if (low > high) low = high = equal ? 0.0 : 1.0;
  const double pad = high - low > 1e-9 * std::fabs(high) ? 0.08 * (high - low) : std::max(0.05 * std::fabs(high), 1e-3);
  const double count = static_cast<double>(std::max(pattern.bands.size(), measuredValue.size() + 1 + shift));
  // Room above the points for the legend.
  const double span = high - low + 2.0 * pad;
  Panel panel{top, 0.0, std::max(2.0, count), low - pad, high + pad + 0.3 * span};
  panel.height = height;

  const std::vector<Entry> legend = SpacingLegend(laws, equal, !value.empty(), !measuredValue.empty());
  // A short plot (a slide's) leaves less room above the points than the legend takes.
  const double right = panel.left + kLegendInset + LegendWidth(legend);
  const auto under = [&panel, right](double n) { return panel.X(n) <= right; };
  std::vector<double> underLegend;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (under(static_cast<double>(i + 1))) underLegend.push_back(value[i]);
  }
  for (std::size_t i = 0; i < measuredValue.size(); ++i) {
    if (under(static_cast<double>(i + 1 + shift))) underLegend.push_back(measuredValue[i]);
  }
  if (law != nullptr && under(law->first)) underLegend.push_back(line);
  panel.y1 = TopClearOf(panel.y1, panel.y0, panel.height, LegendHeight(legend), underLegend);
  Axes(canvas, panel, "band number n (no unit)", equal ? "spacing x_(n+1) - x_n (mm)" : "ratio x_(n+1) / x_n (no unit)",
       true);

  panel.Clip(canvas);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!std::isfinite(value[i])) continue;
    canvas.Dot(panel.X(static_cast<double>(i + 1)), panel.Y(value[i]), laws.fit.Fitted(i) ? kSurface : kPrecipitate);
  }
  for (std::size_t i = 0; i < measuredValue.size(); ++i) {
    if (std::isfinite(measuredValue[i]))
      Square(canvas, panel.X(static_cast<double>(i + 1 + shift)), panel.Y(measuredValue[i]));
  }
  if (law != nullptr) {
    // Over the ratios, or spacings, of the bands the law was fitted to.
    const double row = panel.Y(line);
    canvas.Line(panel.X(law->first), row, panel.X(law->last - 1), row, kThreshold, 1.5, true);
  }
  canvas.Unclip();
  if (value.empty()) {
    canvas.Text(kLeft + kPlotWidth / 2.0, top + height / 2.0, "fewer than two bands", Anchor::Middle);
  }
  Legend(canvas, kLeft + kLegendInset, top, legend);
}

// From y1 to y2 at x, with caps a few pixels wide.
void ErrorBar(Canvas& canvas, double x, double y1, double y2, Colour colour) {
  constexpr double kCap = 4.0;
  canvas.Line(x, y1, x, y2, colour);
  canvas.Line(x - kCap, y1, x + kCap, y1, colour);
  canvas.Line(x - kCap, y2, x + kCap, y2, colour);
}

constexpr int kLegendRow = 16;  // as Legend steps

constexpr double kStackedPlotHeight = 240.0;
// Below a plot: its ticks' numbers and its axis' label, then the legend.
constexpr double kStackedBelowPlot = 44.0;
constexpr double kStackedLegendRow = 16.0;
constexpr double kStackedPanelGap = 20.0;

double Padded(double low, double high, bool upper) {
  const double pad = high > low ? 0.05 * (high - low) : std::max(0.05 * std::abs(high), 1e-12);
  return upper ? high + pad : low - pad;
}

// Told apart on white; a series beyond them takes the first colour again.
constexpr Colour kSeriesColours[] = {kOuter, kInner, kIntermediate, kThreshold, {230, 120, 0}, {0, 150, 170}, kSurface};

Colour SeriesColour(std::size_t i) { return kSeriesColours[i % std::size(kSeriesColours)]; }

// Under the plot, which the lines cross anywhere; a name's further lines
// stand under its first, without a swatch.
std::vector<Entry> SeriesLegend(const std::vector<FittedSeries>& series) {
  std::vector<Entry> legend;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const std::string& name = series[i].name;
    std::size_t start = 0;
    for (std::size_t end = name.find('\n'); start <= name.size(); end = name.find('\n', start)) {
      if (end == std::string::npos) end = name.size();
      legend.push_back({SeriesColour(i), name.substr(start, end - start), start == 0 ? Swatch::Line : Swatch::None});
      start = end + 1;
    }
  }
  return legend;
}

// The plot of the series: from x = 0, where each line meets its intercept,
// and from y = 0 where any series has a line; else around the points.
Panel SeriesPanel(const std::vector<FittedSeries>& series) {
  const bool lines = std::any_of(series.begin(), series.end(), [](const FittedSeries& s) { return s.fitted; });
  double xLow = lines ? 0.0 : HUGE_VAL;
  double xHigh = lines ? 0.0 : -HUGE_VAL;
  double yLow = lines ? 0.0 : HUGE_VAL;
  double yHigh = lines ? 0.0 : -HUGE_VAL;
  for (const FittedSeries& s : series) {
    for (const double x : s.x) {
      xLow = std::min(xLow, x);
      xHigh = std::max(xHigh, x);
    }
  }
  if (lines) {
    xHigh = xHigh > 0.0 ? 1.1 * xHigh : 1.0;
  } else if (!(xLow <= xHigh)) {
    xLow = 0.0;
    xHigh = 1.0;
  } else {
    const double pad = xHigh > xLow ? 0.05 * (xHigh - xLow) : std::max(0.05 * std::fabs(xHigh), 1e-12);
    xLow -= pad;
    xHigh += pad;
  }
  for (const FittedSeries& s : series) {
    for (std::size_t j = 0; j < s.y.size(); ++j) {
      const double error = j < s.error.size() ? s.error[j] : 0.0;
      yLow = std::min(yLow, s.y[j] - error);
      yHigh = std::max(yHigh, s.y[j] + error);
    }
    if (!s.fitted) continue;
    for (const double y : {s.intercept, s.intercept + s.slope * xHigh}) {
      yLow = std::min(yLow, y);
      yHigh = std::max(yHigh, y);
    }
  }
  if (!(yLow <= yHigh)) yLow = yHigh = 0.0;
  const double margin = yHigh > yLow ? 0.05 * (yHigh - yLow) : std::max(0.05 * std::fabs(yHigh), 1e-12);
  return Panel{static_cast<double>(kTitleHeight), xLow, xHigh,
               lines ? (yLow < 0.0 ? yLow - margin : 0.0) : yLow - margin, yHigh + margin};
}

// A series' points with their error bars, and its line, or the points joined.
void DrawSeries(Canvas& canvas, const Panel& panel, const FittedSeries& s, Colour colour) {
  for (std::size_t j = 0; j < s.x.size() && j < s.y.size(); ++j) {
    canvas.Dot(panel.X(s.x[j]), panel.Y(s.y[j]), colour);
    if (j < s.error.size()) {
      ErrorBar(canvas, panel.X(s.x[j]), panel.Y(s.y[j] - s.error[j]), panel.Y(s.y[j] + s.error[j]), colour);
    }
  }
  if (s.fitted) {
    canvas.Line(panel.X(0.0), panel.Y(s.intercept), panel.X(panel.x1), panel.Y(s.intercept + s.slope * panel.x1),
                colour, 1.5);
    return;
  }
  std::vector<std::pair<double, double>> points;
  for (std::size_t j = 0; j < s.x.size() && j < s.y.size(); ++j) points.emplace_back(panel.X(s.x[j]), panel.Y(s.y[j]));
  if (points.size() > 1) canvas.Polyline(points, colour);
}

}  // namespace

std::unique_ptr<Canvas> CanvasFor(FigureFormat format, int width, int height, const FigureSize& size) {
  const double scale = size.ScaleOf(width, height);
  switch (format) {
    case FigureFormat::Svg:
      return SvgCanvas(width, height, scale);
    case FigureFormat::SvgElement:
      return SvgElementCanvas(width, height);
    case FigureFormat::Png:
      break;
  }
  return PngCanvas(width, height, scale);
}

Result<FigureFormat> FigureFormatOf(const std::string& path) {
  std::string end = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (end == ".svg") return FigureFormat::Svg;
  if (end == ".png") return FigureFormat::Png;
  return Fail("expected a file name ending in .svg or .png, got '" + path + "'");
}

Result<std::vector<FigurePanel>> ReadFigurePanels(const std::string& text) {
  static const char* const names[] = {"profiles", "precipitate", "bands", "spacing"};
  std::vector<bool> chosen(std::size(names), false);
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string name = text.substr(start, end - start);
    const auto found = std::find(std::begin(names), std::end(names), name);
    if (found == std::end(names)) {
      return Fail("expected profiles, precipitate, bands or spacing, or several of them joined by commas, got '" +
                  name + "'" + (name == text ? "" : " in '" + text + "'"));
    }
    const std::size_t index = static_cast<std::size_t>(found - std::begin(names));
    if (chosen[index]) return Fail("the panel " + name + " is named twice in '" + text + "'");
    chosen[index] = true;
    start = end + 1;
  }
  std::vector<FigurePanel> panels;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (chosen[i]) panels.push_back(kAllPanels[i]);
  }
  return panels;
}

std::string Figure(FigureFormat format, const std::string& title, const ColumnState* snapshot,
                   const BandPattern& pattern, const Laws& laws, const std::string& warning, const FigureSize& size,
                   const std::vector<FigurePanel>& chosen, const MeasuredOverlay* measured) {
  std::vector<FigurePanel> panels;
  for (const FigurePanel panel : chosen) {
    if (snapshot != nullptr || !ShowsState(panel)) panels.push_back(panel);
  }
  const int head = HeadHeight(warning);
  const int count = std::max<int>(1, static_cast<int>(panels.size()));
  // Given both a width and a height, the panels share what the width's scale leaves of the height.
  double panelHeight = kPanelHeight;
  if (size.width > 0 && size.height > 0) {
    const double own = size.height / size.ScaleOf(kWidth);
    panelHeight = std::max<double>(kSmallestPanelHeight, (own - head) / count);
  }
  const double plotHeight = panelHeight - (kPanelHeight - kPlotHeight);
  const int height = head + static_cast<int>(std::lround(count * panelHeight));
  const std::unique_ptr<Canvas> canvas = CanvasFor(format, kWidth, height, size);
  Head(*canvas, kWidth, title, warning);
  double top = head;
  for (const FigurePanel panel : panels) {
    switch (panel) {
      case FigurePanel::Profiles:
        Profiles(*canvas, top, plotHeight, *snapshot);
        break;
      case FigurePanel::Precipitate:
        PrecipitateBars(*canvas, top, plotHeight, *snapshot);
        break;
      case FigurePanel::Bands:
        BandDiagram(*canvas, top, pattern, laws, false, plotHeight, measured);
        break;
      case FigurePanel::Spacing:
        SpacingPanel(*canvas, top, plotHeight, pattern, laws, measured);
        break;
    }
    top += panelHeight;
  }
  return canvas->Finish();
}

std::string SmallBandDiagram(FigureFormat format, const BandPattern& pattern, const Laws& laws) {
  const std::unique_ptr<Canvas> canvas = CanvasFor(format, kSmallBandDiagramWidth, kSmallBandDiagramHeight);
  BandDiagram(*canvas, kSmallTop, pattern, laws, true);
  return canvas->Finish();
}

std::string SeriesFigure(FigureFormat format, const std::string& title, const std::string& xLabel,
                         const std::string& yLabel, const std::vector<FittedSeries>& series, const FigureSize& size) {
  const std::vector<Entry> legend = SeriesLegend(series);
  const int height = kTitleHeight + kPanelHeight + kLegendRow * static_cast<int>(legend.size()) + kLegendRow / 2;
  const std::unique_ptr<Canvas> canvas = CanvasFor(format, kWidth, height, size);
  Head(*canvas, kWidth, title, "");
  const Panel panel = SeriesPanel(series);
  Axes(*canvas, panel, xLabel, yLabel);
  panel.Clip(*canvas);
  for (std::size_t i = 0; i < series.size(); ++i) DrawSeries(*canvas, panel, series[i], SeriesColour(i));
  canvas->Unclip();
  Legend(*canvas, kLeft, kTitleHeight + kPanelHeight - kLegendRow, legend);
  return canvas->Finish();
}

// The panels one under the other, each with its legend under it.
std::string StackedFigure(FigureFormat format, const std::string& title, const std::vector<StackedPanel>& panels) {
  double height = kTitleHeight;
  for (const StackedPanel& panel : panels) {
    height += kStackedPlotHeight + kStackedBelowPlot +
              kStackedLegendRow * static_cast<double>(panel.marks.size() + panel.notes.size()) + kStackedPanelGap;
  }
  const std::unique_ptr<Canvas> canvas = CanvasFor(format, kWidth, static_cast<int>(std::ceil(height)));
  Head(*canvas, kWidth, title, "");
  double top = kTitleHeight;
  for (const StackedPanel& panel : panels) {
    double xLow = HUGE_VAL;
    double xHigh = -HUGE_VAL;
    double yLow = HUGE_VAL;
    double yHigh = -HUGE_VAL;
    for (const MarkSeries& marks : panel.marks) {
      for (std::size_t j = 0; j < marks.x.size(); ++j) {
        const double error = j < marks.error.size() ? marks.error[j] : 0.0;
        xLow = std::min(xLow, marks.x[j]);
        xHigh = std::max(xHigh, marks.x[j]);
        yLow = std::min(yLow, marks.y[j] - error);
        yHigh = std::max(yHigh, marks.y[j] + error);
      }
    }
    for (const LevelLine& level : panel.levels) {
      yLow = std::min(yLow, level.y);
      yHigh = std::max(yHigh, level.y);
    }
    if (!(xLow <= xHigh)) xLow = 0.0, xHigh = 1.0;
    if (!(yLow <= yHigh)) yLow = 0.0, yHigh = 1.0;
    Panel plot{top, Padded(xLow, xHigh, false), Padded(xLow, xHigh, true), Padded(yLow, yHigh, false),
               Padded(yLow, yHigh, true)};
    plot.height = kStackedPlotHeight;
    Axes(*canvas, plot, panel.xLabel, panel.yLabel, panel.counts);
    plot.Clip(*canvas);
    for (const LevelLine& level : panel.levels) {
      canvas->Line(plot.left, plot.Y(level.y), plot.left + plot.width, plot.Y(level.y), level.colour, 1.0,
                   level.dashed);
    }
    for (const MarkSeries& marks : panel.marks) {
      std::vector<std::pair<double, double>> joined;
      for (std::size_t j = 0; j < marks.x.size(); ++j) {
        const double x = plot.X(marks.x[j]);
        canvas->Dot(x, plot.Y(marks.y[j]), marks.colour);
        if (j < marks.error.size()) {
          ErrorBar(*canvas, x, plot.Y(marks.y[j] - marks.error[j]), plot.Y(marks.y[j] + marks.error[j]), marks.colour);
        }
        joined.emplace_back(x, plot.Y(marks.y[j]));
      }
      if (marks.joined && joined.size() > 1) canvas->Polyline(joined, marks.colour);
    }
    canvas->Unclip();
    std::vector<Entry> legend;
    for (const MarkSeries& marks : panel.marks) {
      legend.push_back({marks.colour, marks.name, marks.joined ? Swatch::Line : Swatch::Dot});
    }
    legend.insert(legend.end(), panel.notes.begin(), panel.notes.end());
    Legend(*canvas, plot.left, plot.Bottom() + kStackedBelowPlot - 14.0, legend);
    top = plot.Bottom() + kStackedBelowPlot + kStackedLegendRow * static_cast<double>(legend.size()) + kStackedPanelGap;
  }
  return canvas->Finish();
}

}  // namespace quorvel::analysis
