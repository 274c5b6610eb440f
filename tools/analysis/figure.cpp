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
constexpr int kPanelHeight = 380;  // the plot, its axes' labels and the gap below
constexpr int kTitleHeight = 40;
// The warning's lines: as many characters as the PNG's bitmap font fits in the width.
constexpr std::size_t kWarningLineLength = 110;
constexpr int kWarningLineHeight = 18;

// The model's amounts have no unit of their own: they are in the unit of
// InConc and OutConc, whatever the user takes that to be.
constexpr const char* kConcentrationUnit = "as InConc";
constexpr const char* kPositionLabel = "position from the gel surface (mm)";

// The dialog's colours, also for the band diagram's marks.
constexpr Colour kOuter = kPlotColours.outer;
constexpr Colour kInner = kPlotColours.inner;
constexpr Colour kIntermediate = kPlotColours.intermediate;
constexpr Colour kPrecipitate = kPlotColours.precipitate;
constexpr Colour kThreshold = kPlotColours.threshold;
constexpr Colour kSurface = kPlotColours.gel;
constexpr Colour kWarningColour{255, 200, 200};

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

// The size of a plot and how finely its axes are cut. A small one, of the
// band diagram alone, shows many runs on one page; it has no legend, and
// short axis labels that fit its height.
struct Frame {
  double left;  // the plot's left edge, the room for the y axis' ticks and label
  double width;
  double height;
  int xParts;  // at most, between ticks
  int yParts;
  bool small;
};

constexpr Frame kFull{80.0, 850.0, 300.0, 10, 6, false};
constexpr Frame kSmall{56.0, 300.0, 170.0, 5, 4, true};
constexpr double kLeft = kFull.left;
constexpr double kPlotWidth = kFull.width;
constexpr double kPlotHeight = kFull.height;
// Around the small band diagram: above its top tick's label, below its x axis' labels, right of its last tick's.
constexpr int kSmallTop = 10;
constexpr int kSmallBottom = 44;
constexpr int kSmallRight = 14;
static_assert(kSmallBandDiagramWidth == static_cast<int>(kSmall.left + kSmall.width) + kSmallRight);
static_assert(kSmallBandDiagramHeight == kSmallTop + static_cast<int>(kSmall.height) + kSmallBottom);

// One plot: its place in the picture and the ranges of its two axes.
struct Panel {
  double top;
  double x0, x1, y0, y1;
  Frame frame = kFull;

  double X(double x) const { return frame.left + frame.width * (x - x0) / (x1 - x0); }
  // Kept within a plot's height of the frame, so that far values stay sane numbers.
  double Y(double y) const {
    const double row = top + frame.height - frame.height * (y - y0) / (y1 - y0);
    return std::clamp(row, top - frame.height, top + 2.0 * frame.height);
  }
  double Bottom() const { return top + frame.height; }
  double Left() const { return frame.left; }
  double Middle() const { return frame.left + frame.width / 2.0; }
  void Clip(Canvas& canvas) const { canvas.Clip(frame.left, top, frame.width, frame.height); }
};

// `wholeX`: the x axis counts, its ticks are whole numbers.
void Axes(Canvas& canvas, const Panel& panel, const std::string& xLabel, const std::string& yLabel,
          bool wholeX = false) {
  constexpr Colour kBlack{0, 0, 0};
  const Frame& frame = panel.frame;
  canvas.Box(frame.left, panel.top, frame.width, frame.height, kBlack, false);
  const double xSpan = panel.x1 - panel.x0;
  const double xStep = wholeX ? std::max(1.0, TickStep(xSpan, frame.xParts)) : TickStep(xSpan, frame.xParts);
  for (double x = std::ceil(panel.x0 / xStep) * xStep; x <= panel.x1 + 1e-9 * xStep; x += xStep) {
    const double column = panel.X(x);
    canvas.Line(column, panel.Bottom(), column, panel.Bottom() + 5.0, kBlack);
    canvas.Text(column, panel.Bottom() + 18.0, Label(std::fabs(x) < 1e-9 * xStep ? 0.0 : x), Anchor::Middle);
  }
  const double yStep = TickStep(panel.y1 - panel.y0, frame.yParts);
  for (double y = std::ceil(panel.y0 / yStep) * yStep; y <= panel.y1 + 1e-9 * yStep; y += yStep) {
    const double row = panel.Y(y);
    canvas.Line(frame.left - 5.0, row, frame.left, row, kBlack);
    canvas.Text(frame.left - 8.0, row + 4.0, Label(std::fabs(y) < 1e-9 * yStep ? 0.0 : y), Anchor::End);
  }
  canvas.Text(panel.Middle(), panel.Bottom() + 36.0, xLabel, Anchor::Middle);
  canvas.Text(frame.small ? 14.0 : 22.0, panel.top + frame.height / 2.0, yLabel, Anchor::Middle, 12.0, false);
}

// How an entry's swatch is drawn: as the mark it stands for.
enum class Swatch { Line, Dashed, Dot, Bar, None };

struct Entry {
  Colour colour;
  std::string text;
  Swatch swatch = Swatch::Line;
};

// From the top of a plot, at column x.
void Legend(Canvas& canvas, double x, double top, const std::vector<Entry>& entries) {
  double row = top + 18.0;
  for (const Entry& entry : entries) {
    switch (entry.swatch) {
      case Swatch::Dot:
        canvas.Dot(x + 12.0, row - 4.0, entry.colour);
        break;
      case Swatch::Bar:
        canvas.Line(x + 12.0, row + 1.0, x + 12.0, row - 10.0, entry.colour);
        break;
      case Swatch::None:
        break;
      case Swatch::Line:
      case Swatch::Dashed:
        canvas.Line(x, row - 4.0, x + 24.0, row - 4.0, entry.colour, 2.0, entry.swatch == Swatch::Dashed);
        break;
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

// The largest finite value of the cells shown, 0 if none is above 0.
double Highest(const double* values, int shown) {
  double highest = 0.0;
  for (int i = 0; i < shown; ++i) {
    if (std::isfinite(values[i])) highest = std::max(highest, values[i]);
  }
  return highest;
}

// The concentrations, and below them the precipitate on an axis of its own:
// p grows far beyond a, b and c, which its bars would otherwise squash.
void Profiles(Canvas& canvas, double top, const ConcData& cd) {
  // The cells the dialog shows, or the whole column once precipitate lies beyond them.
  int shown = kPlottedCells;
  for (int i = kPlottedCells; i < kCellCount; ++i) {
    if (cd.p[i] != 0.0) shown = kCellCount;
  }
  std::vector<double> x;
  for (int i = 0; i < shown; ++i) x.push_back(PositionOf(i) * 1e3);

  // Autoscaled to a, b and c; θ is drawn where it falls within them (the
  // falling threshold's 1000 of its last hours does not).
  const double most = std::max({Highest(cd.a, shown), Highest(cd.b, shown), Highest(cd.c, shown)});
  const Panel panel{top, x.front(), x.back(), 0.0, most > 0.0 ? 1.05 * most : 1.0};
  Axes(canvas, panel, kPositionLabel, "concentration (" + std::string(kConcentrationUnit) + ")");
  bool thresholdShown = false;
  for (int i = 0; i < shown; ++i) thresholdShown = thresholdShown || (cd.cc[i] >= panel.y0 && cd.cc[i] <= panel.y1);
  panel.Clip(canvas);
  Curve(canvas, panel, x, cd.a, kOuter);
  Curve(canvas, panel, x, cd.b, kInner);
  Curve(canvas, panel, x, cd.c, kIntermediate);
  if (thresholdShown) Curve(canvas, panel, x, cd.cc, kThreshold);
  canvas.Line(panel.X(0.0), panel.top, panel.X(0.0), panel.Bottom(), kSurface);
  canvas.Unclip();
  std::vector<Entry> legend{
      {kOuter, "a, outer electrolyte"}, {kInner, "b, inner electrolyte"}, {kIntermediate, "c, intermediate"}};
  if (thresholdShown) legend.push_back({kThreshold, "θ, nucleation threshold"});
  legend.push_back({kSurface, "gel surface"});
  Legend(canvas, kLeft + kPlotWidth - 220.0, top, legend);

  const double highestP = Highest(cd.p, shown);
  const Panel bars{top + kPanelHeight, x.front(), x.back(), 0.0, highestP > 0.0 ? 1.1 * highestP : 1.0};
  Axes(canvas, bars, kPositionLabel, "precipitate p (" + std::string(kConcentrationUnit) + ")");
  bars.Clip(canvas);
  for (int i = 0; i < shown; ++i) {
    if (cd.p[i] > 0.0) canvas.Line(bars.X(x[i]), bars.Y(0.0), bars.X(x[i]), bars.Y(cd.p[i]), kPrecipitate);
  }
  canvas.Line(bars.X(0.0), bars.top, bars.X(0.0), bars.Bottom(), kSurface);
  canvas.Unclip();
  Legend(canvas, kLeft + kPlotWidth - 220.0, bars.top,
         {{kPrecipitate, "p, precipitate, a bar per cell", Swatch::Bar}, {kSurface, "gel surface"}});
}

void BandDiagram(Canvas& canvas, double top, const BandPattern& pattern, const Laws& laws, const Frame& frame = kFull) {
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
  const double rootTimeEnd = rootTime > 0.0 ? 1.05 * rootTime : 1.0;
  const double positionEnd = position > 0.0 ? 1.1 * position * 1e3 : 1.0;
  const Panel panel{top, 0.0, rootTimeEnd, zoneBottom * 1e3, positionEnd, frame};
  if (frame.small) {
    Axes(canvas, panel, "sqrt of the onset time (s^0.5)", "band position (mm)");
  } else {
    Axes(canvas, panel, "square root of the onset time (s^0.5)", "band position from the gel surface (mm)");
  }

  std::vector<Entry> legend;
  panel.Clip(canvas);
  if (pattern.zone) {
    const Band& zone = *pattern.zone;
    const double last = panel.Y(zone.LastPosition() * 1e3);
    canvas.Box(panel.X(std::sqrt(zone.onset)) - 2.0, last, 4.0, panel.Y(zone.FirstPosition() * 1e3) - last,
               kPrecipitate, true);
    legend.push_back({kPrecipitate, "initial zone", Swatch::Bar});
  }
  for (std::size_t i = 0; i < pattern.bands.size(); ++i) {
    const Band& band = pattern.bands[i];
    canvas.Dot(panel.X(std::sqrt(band.onset)), panel.Y(band.Centre() * 1e3),
               laws.fit.Fitted(i) ? kSurface : kPrecipitate);
  }
  if (laws.used > 0) legend.push_back({kSurface, "bands in the fits, at their centres", Swatch::Dot});
  if (laws.fit.first > 0) legend.push_back({kPrecipitate, "bands left out of the fits", Swatch::Dot});
  // Only a law that holds has a line worth drawing through the bands.
  if (laws.time && laws.time->holds) {
    const TimeLaw& law = *laws.time;
    canvas.Line(panel.X(0.0), panel.Y(law.offset * 1e3), panel.X(panel.x1),
                panel.Y((law.constant * panel.x1 + law.offset) * 1e3), kThreshold, 1.5, true);
    char text[200];
    std::snprintf(text, sizeof text, "x = A sqrt(t) + x0, A = %.4g m/s^0.5, x0 = %.3f mm (the time law holds)",
                  law.constant, law.offset * 1e3);
    legend.push_back({kThreshold, text, Swatch::Dashed});
  }
  canvas.Unclip();
  if (pattern.bands.empty() && !pattern.zone) {
    canvas.Text(panel.Middle(), top + frame.height / 2.0, "no precipitate", Anchor::Middle);
  }
  if (!frame.small) Legend(canvas, panel.Left() + 10.0, top, legend);
}

// The spacing law's panel: for equal spacing the spacings x_(n+1) - x_n
// against n with the line d, for any other pattern the ratios x_(n+1) / x_n
// with the line 1+p where the spacing is geometric; each point stands at
// the n of its first band and is grey unless both bands entered the fits.
void SpacingPanel(Canvas& canvas, double top, const BandPattern& pattern, const Laws& laws) {
  const bool equal = laws.spacing && laws.spacing->pattern == Spacing::Equal;
  const SpacingFit* law = laws.spacing ? laws.spacing->Applying() : nullptr;
  std::vector<double> value;
  for (std::size_t i = 0; i + 1 < pattern.bands.size(); ++i) {
    const double x = pattern.bands[i].Centre();
    const double next = pattern.bands[i + 1].Centre();
    value.push_back(equal ? (next - x) * 1e3 : next / x);
  }
  const double line = law == nullptr ? std::nan("") : equal ? law->value * 1e3 : law->value;
  double low = std::isnan(line) ? HUGE_VAL : line;
  double high = std::isnan(line) ? -HUGE_VAL : line;
  for (const double v : value) {
    if (!std::isfinite(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  if (low > high) low = high = equal ? 0.0 : 1.0;
  const double pad = high - low > 1e-9 * std::fabs(high) ? 0.08 * (high - low) : std::max(0.05 * std::fabs(high), 1e-3);
  const double count = static_cast<double>(pattern.bands.size());
  // Room above the points for the legend.
  const double span = high - low + 2.0 * pad;
  const Panel panel{top, 0.0, std::max(2.0, count), low - pad, high + pad + 0.3 * span};
  Axes(canvas, panel, "band number n (no unit)", equal ? "spacing x_(n+1) - x_n (mm)" : "ratio x_(n+1) / x_n (no unit)",
       true);

  std::vector<Entry> legend;
  panel.Clip(canvas);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!std::isfinite(value[i])) continue;
    canvas.Dot(panel.X(static_cast<double>(i + 1)), panel.Y(value[i]), laws.fit.Fitted(i) ? kSurface : kPrecipitate);
  }
  if (!value.empty()) {
    legend.push_back({kSurface,
                      equal ? "x_(n+1) - x_n, both bands in the fits" : "x_(n+1) / x_n, both bands in the fits",
                      Swatch::Dot});
  }
  if (laws.fit.first > 0 && !value.empty())
    legend.push_back({kPrecipitate, "either band left out of the fits", Swatch::Dot});
  if (law != nullptr) {
    // Over the ratios, or spacings, of the bands the law was fitted to.
    const double row = panel.Y(line);
    canvas.Line(panel.X(law->first), row, panel.X(law->last - 1), row, kThreshold, 1.5, true);
    char text[200];
    if (equal) {
      std::snprintf(text, sizeof text, "equal spacing, d = %.4g mm (R^2 %.4f)", line, law->r2);
    } else {
      std::snprintf(text, sizeof text, "geometric spacing, 1+p = %.4f (R^2 %.4f)", line, law->r2);
    }
    legend.push_back({kThreshold, text, Swatch::Dashed});
  } else {
    legend.push_back({kThreshold, std::string("spacing: ") + SpacingVerdict(laws) + ", no law to draw", Swatch::None});
  }
  canvas.Unclip();
  if (value.empty()) {
    canvas.Text(kLeft + kPlotWidth / 2.0, top + kPlotHeight / 2.0, "fewer than two bands", Anchor::Middle);
  }
  Legend(canvas, kLeft + 10.0, top, legend);
}

// Lines of at most `most` characters, broken at spaces where there are any.
std::vector<std::string> Wrapped(const std::string& text, std::size_t most) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + most);
    if (end < text.size()) {
      const std::size_t space = text.rfind(' ', end);
      if (space != std::string::npos && space > at) end = space;
    }
    lines.push_back(text.substr(at, end - at));
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  return lines;
}
// Told apart on white; a series beyond them takes the first colour again.
constexpr Colour kSeriesColours[] = {kOuter, kInner, kIntermediate, kThreshold, {230, 120, 0}, {0, 150, 170}, kSurface};

std::unique_ptr<Canvas> CanvasFor(FigureFormat format, int width, int height) {
  switch (format) {
    case FigureFormat::Svg:
      return SvgCanvas(width, height);
    case FigureFormat::SvgElement:
      return SvgElementCanvas(width, height);
    case FigureFormat::Png:
      break;
  }
  return PngCanvas(width, height);
}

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
                   const Laws& laws, const std::string& warning) {
  const std::vector<std::string> warningLines = Wrapped(warning, kWarningLineLength);
  const int warningHeight = warningLines.empty() ? 0 : 8 + kWarningLineHeight * static_cast<int>(warningLines.size());
  const int head = kTitleHeight + warningHeight;
  const int height = head + (snapshot != nullptr ? 4 : 2) * kPanelHeight;
  const std::unique_ptr<Canvas> canvas = CanvasFor(format, kWidth, height);
  canvas->Text(kLeft, 26.0, title, Anchor::Start, 15.0);
  if (!warningLines.empty()) {
    // Across the whole width, in the colour of no curve: nobody takes such a figure for a result.
    canvas->Box(0.0, kTitleHeight - 4.0, kWidth, warningHeight - 4.0, kWarningColour, true);
    for (std::size_t i = 0; i < warningLines.size(); ++i) {
      canvas->Text(kWidth / 2.0, kTitleHeight + 14.0 + kWarningLineHeight * static_cast<double>(i), warningLines[i],
                   Anchor::Middle, 13.0);
    }
  }
  double top = head;
  if (snapshot != nullptr) {
    Profiles(*canvas, top, *snapshot);
    top += 2 * kPanelHeight;
  }
  BandDiagram(*canvas, top, pattern, laws);
  SpacingPanel(*canvas, top + kPanelHeight, pattern, laws);
  return canvas->Finish();
}

std::string SmallBandDiagram(FigureFormat format, const BandPattern& pattern, const Laws& laws) {
  const std::unique_ptr<Canvas> canvas = CanvasFor(format, kSmallBandDiagramWidth, kSmallBandDiagramHeight);
  BandDiagram(*canvas, kSmallTop, pattern, laws, kSmall);
  return canvas->Finish();
}

std::string SeriesFigure(FigureFormat format, const std::string& title, const std::string& xLabel,
                         const std::string& yLabel, const std::vector<FittedSeries>& series) {
  const int height = kTitleHeight + kPanelHeight;
  const std::unique_ptr<Canvas> canvas = CanvasFor(format, kWidth, height);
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
