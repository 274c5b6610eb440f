#include "tools/analysis/figure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "tools/analysis/canvas.h"
#include "tools/analysis/column.h"

namespace quorvel::analysis {
namespace {

constexpr int kWidth = 960;
constexpr double kLeft = 80.0;
constexpr double kPlotWidth = 850.0;
constexpr double kPlotHeight = 300.0;
constexpr int kPanelHeight = 380;  // the plot, its axes' labels and the gap below
constexpr int kTitleHeight = 40;

// The dialog's colours, also for the band diagram's marks.
constexpr Colour kOuter = kPlotColours.outer;
constexpr Colour kInner = kPlotColours.inner;
constexpr Colour kIntermediate = kPlotColours.intermediate;
constexpr Colour kPrecipitate = kPlotColours.precipitate;
constexpr Colour kThreshold = kPlotColours.threshold;
constexpr Colour kSurface = kPlotColours.gel;

std::string Label(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A step of 1, 2 or 5 times a power of ten that cuts the range into at most
// `most` parts.
double TickStep(double range, int most) {
  const double rough = range / most;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10.0 * power;
}

// One plot: its place in the picture and the ranges of its two axes.
struct Panel {
  double top;
  double x0, x1, y0, y1;

  double X(double x) const { return kLeft + kPlotWidth * (x - x0) / (x1 - x0); }
  // Kept within a plot's height of the frame, so that far values stay sane numbers.
  double Y(double y) const {
    const double row = top + kPlotHeight - kPlotHeight * (y - y0) / (y1 - y0);
    return std::clamp(row, top - kPlotHeight, top + 2.0 * kPlotHeight);
  }
  double Bottom() const { return top + kPlotHeight; }
  void Clip(Canvas& canvas) const { canvas.Clip(kLeft, top, kPlotWidth, kPlotHeight); }
};

void Axes(Canvas& canvas, const Panel& panel, const std::string& xLabel, const std::string& yLabel) {
  constexpr Colour kBlack{0, 0, 0};
  canvas.Box(kLeft, panel.top, kPlotWidth, kPlotHeight, kBlack, false);
  const double xStep = TickStep(panel.x1 - panel.x0, 10);
  for (double x = std::ceil(panel.x0 / xStep) * xStep; x <= panel.x1 + 1e-9 * xStep; x += xStep) {
    const double column = panel.X(x);
    canvas.Line(column, panel.Bottom(), column, panel.Bottom() + 5.0, kBlack);
    canvas.Text(column, panel.Bottom() + 18.0, Label(std::fabs(x) < 1e-9 * xStep ? 0.0 : x), Anchor::Middle);
  }
  const double yStep = TickStep(panel.y1 - panel.y0, 6);
  for (double y = std::ceil(panel.y0 / yStep) * yStep; y <= panel.y1 + 1e-9 * yStep; y += yStep) {
    const double row = panel.Y(y);
    canvas.Line(kLeft - 5.0, row, kLeft, row, kBlack);
    canvas.Text(kLeft - 8.0, row + 4.0, Label(std::fabs(y) < 1e-9 * yStep ? 0.0 : y), Anchor::End);
  }
  canvas.Text(kLeft + kPlotWidth / 2.0, panel.Bottom() + 36.0, xLabel, Anchor::Middle);
  canvas.Text(22.0, panel.top + kPlotHeight / 2.0, yLabel, Anchor::Middle, 12.0, false);
}

struct Entry {
  Colour colour;
  std::string text;
  bool dot = false;  // a dot instead of a line
};

// From the top of a plot, at column x.
void Legend(Canvas& canvas, double x, double top, const std::vector<Entry>& entries) {
  double row = top + 18.0;
  for (const Entry& entry : entries) {
    if (entry.dot) {
      canvas.Dot(x + 12.0, row - 4.0, entry.colour);
    } else {
      canvas.Line(x, row - 4.0, x + 24.0, row - 4.0, entry.colour, 2.0);
    }
    canvas.Text(x + 30.0, row, entry.text, Anchor::Start);
    row += 16.0;
  }
}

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

void Profiles(Canvas& canvas, double top, const ConcData& cd) {
  // The cells the dialog shows, or the whole column once precipitate lies beyond them.
  int shown = kPlottedCells;
  for (int i = kPlottedCells; i < kCellCount; ++i) {
    if (cd.p[i] != 0.0) shown = kCellCount;
  }
  const double highest = cd.ymult > 0.0 && std::isfinite(cd.ymult) ? kPlotRows / cd.ymult : 1.0;
  const Panel panel{top, PositionOf(0) * 1e3, PositionOf(shown - 1) * 1e3, 0.0, highest};
  Axes(canvas, panel, "position from the gel surface (mm)", "concentration");

  std::vector<double> x;
  for (int i = 0; i < shown; ++i) x.push_back(PositionOf(i) * 1e3);
  panel.Clip(canvas);
  for (int i = 0; i < shown; ++i) {
    if (cd.p[i] > 0.0) canvas.Line(panel.X(x[i]), panel.Y(0.0), panel.X(x[i]), panel.Y(cd.p[i]), kPrecipitate);
  }
  Curve(canvas, panel, x, cd.a, kOuter);
  Curve(canvas, panel, x, cd.b, kInner);
  Curve(canvas, panel, x, cd.c, kIntermediate);
  Curve(canvas, panel, x, cd.cc, kThreshold);
  canvas.Line(panel.X(0.0), panel.top, panel.X(0.0), panel.Bottom(), kSurface);
  canvas.Unclip();
  Legend(canvas, kLeft + kPlotWidth - 220.0, top,
         {{kOuter, "a, outer electrolyte"},
          {kInner, "b, inner electrolyte"},
          {kIntermediate, "c, intermediate"},
          {kPrecipitate, "p, precipitate"},
          {kThreshold, "θ, nucleation threshold"},
          {kSurface, "gel surface"}});
}

void BandDiagram(Canvas& canvas, double top, const BandPattern& pattern, const Laws& laws) {
  double rootTime = 0.0;
  double position = 0.0;
  for (const Band& band : pattern.bands) {
    rootTime = std::max(rootTime, std::sqrt(band.onset));
    position = std::max(position, band.LastPosition());
  }
  if (pattern.zone) {
    rootTime = std::max(rootTime, std::sqrt(pattern.zone->onset));
    position = std::max(position, pattern.zone->LastPosition());
  }
  const double zoneBottom = pattern.zone ? std::min(0.0, pattern.zone->FirstPosition()) : 0.0;
  const Panel panel{top, 0.0, rootTime > 0.0 ? 1.05 * rootTime : 1.0, zoneBottom * 1e3,
                    position > 0.0 ? 1.1 * position * 1e3 : 1.0};
  Axes(canvas, panel, "square root of the onset time (s^0.5)", "band position (mm)");

  std::vector<Entry> legend;
  panel.Clip(canvas);
  if (pattern.zone) {
    const Band& zone = *pattern.zone;
    const double last = panel.Y(zone.LastPosition() * 1e3);
    canvas.Box(panel.X(std::sqrt(zone.onset)) - 2.0, last, 4.0, panel.Y(zone.FirstPosition() * 1e3) - last,
               kPrecipitate, true);
    legend.push_back({kPrecipitate, "initial zone"});
  }
  for (std::size_t i = 0; i < pattern.bands.size(); ++i) {
    const Band& band = pattern.bands[i];
    canvas.Dot(panel.X(std::sqrt(band.onset)), panel.Y(band.Centre() * 1e3),
               laws.fit.Fitted(i) ? kSurface : kPrecipitate);
  }
  if (laws.used > 0) legend.push_back({kSurface, "bands in the fits, at their centres", true});
  if (laws.fit.first > 0) legend.push_back({kPrecipitate, "bands left out of the fits", true});
  // Only a law that holds has a line worth drawing through the bands.
  if (laws.time && laws.time->holds) {
    const TimeLaw& law = *laws.time;
    canvas.Line(panel.X(0.0), panel.Y(law.offset * 1e3), panel.X(panel.x1),
                panel.Y((law.constant * panel.x1 + law.offset) * 1e3), kThreshold, 1.5, true);
    char text[200];
    std::snprintf(text, sizeof text, "x = A sqrt(t) + x0, A = %.4g m/s^0.5, x0 = %.3f mm (the time law holds)",
                  law.constant, law.offset * 1e3);
    legend.push_back({kThreshold, text});
  }
  canvas.Unclip();
  if (pattern.bands.empty() && !pattern.zone) {
    canvas.Text(kLeft + kPlotWidth / 2.0, top + kPlotHeight / 2.0, "no precipitate", Anchor::Middle);
  }
  Legend(canvas, kLeft + 10.0, top, legend);
}

// Told apart on white; a series beyond them takes the first colour again.
constexpr Colour kSeriesColours[] = {kOuter, kInner, kIntermediate, kThreshold, {230, 120, 0}, {0, 150, 170}, kSurface};

}  // namespace

Result<FigureFormat> FigureFormatOf(const std::string& path) {
  std::string end = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (end == ".svg") return FigureFormat::Svg;
  if (end == ".png") return FigureFormat::Png;
  return Fail("expected a file name ending in .svg or .png, got '" + path + "'");
}

std::string Figure(FigureFormat format, const std::string& title, const ConcData* snapshot, const BandPattern& pattern,
                   const Laws& laws) {
  const int height = kTitleHeight + (snapshot != nullptr ? 2 : 1) * kPanelHeight;
  const std::unique_ptr<Canvas> canvas =
      format == FigureFormat::Svg ? SvgCanvas(kWidth, height) : PngCanvas(kWidth, height);
  canvas->Text(kLeft, 26.0, title, Anchor::Start, 15.0);
  double top = kTitleHeight;
  if (snapshot != nullptr) {
    Profiles(*canvas, top, *snapshot);
    top += kPanelHeight;
  }
  BandDiagram(*canvas, top, pattern, laws);
  return canvas->Finish();
}

std::string SeriesFigure(FigureFormat format, const std::string& title, const std::string& xLabel,
                         const std::string& yLabel, const std::vector<FittedSeries>& series) {
  const int height = kTitleHeight + kPanelHeight;
  const std::unique_ptr<Canvas> canvas =
      format == FigureFormat::Svg ? SvgCanvas(kWidth, height) : PngCanvas(kWidth, height);
  canvas->Text(kLeft, 26.0, title, Anchor::Start, 15.0);
  // From x = 0, where each line meets its intercept, and from y = 0.
  double xHigh = 0.0;
  double yLow = 0.0;
  double yHigh = 0.0;
  for (const FittedSeries& s : series) {
    for (const double x : s.x) xHigh = std::max(xHigh, x);
  }
  xHigh = xHigh > 0.0 ? 1.1 * xHigh : 1.0;
  for (const FittedSeries& s : series) {
    for (const double y : s.y) {
      yLow = std::min(yLow, y);
      yHigh = std::max(yHigh, y);
    }
    for (const double y : {s.intercept, s.intercept + s.slope * xHigh}) {
      yLow = std::min(yLow, y);
      yHigh = std::max(yHigh, y);
    }
  }
  const double margin = yHigh > yLow ? 0.05 * (yHigh - yLow) : 1.0;
  const Panel panel{static_cast<double>(kTitleHeight), 0.0, xHigh, yLow < 0.0 ? yLow - margin : 0.0, yHigh + margin};
  Axes(*canvas, panel, xLabel, yLabel);

  std::vector<Entry> legend;
  panel.Clip(*canvas);
  for (std::size_t i = 0; i < series.size(); ++i) {
    const FittedSeries& s = series[i];
    const Colour colour = kSeriesColours[i % std::size(kSeriesColours)];
    for (std::size_t j = 0; j < s.x.size() && j < s.y.size(); ++j) {
      canvas->Dot(panel.X(s.x[j]), panel.Y(s.y[j]), colour);
    }
    canvas->Line(panel.X(0.0), panel.Y(s.intercept), panel.X(xHigh), panel.Y(s.intercept + s.slope * xHigh), colour,
                 1.5);
    legend.push_back({colour, s.name});
  }
  canvas->Unclip();
  Legend(*canvas, kLeft + 10.0, panel.top, legend);
  return canvas->Finish();
}

}  // namespace quorvel::analysis
