#include "tools/analysis/figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/analysis/column.h"

namespace quorvel::analysis {
namespace {

constexpr double kWidth = 960.0;
constexpr double kLeft = 80.0;
constexpr double kPlotWidth = 850.0;
constexpr double kPlotHeight = 300.0;
constexpr double kPanelHeight = 380.0;  // the plot, its axes' labels and the gap below
constexpr double kTitleHeight = 40.0;

// The dialog shows 600 pixels at cd.ymult pixels per unit, and 900 cells.
constexpr double kDialogPixels = 600.0;
constexpr int kDialogCells = 900;

const char* const kOuter = "rgb(0,0,255)";
const char* const kInner = "rgb(255,0,0)";
const char* const kIntermediate = "rgb(0,150,0)";
const char* const kPrecipitate = "rgb(120,120,120)";
const char* const kThreshold = "rgb(150,0,150)";
const char* const kSurface = "rgb(0,0,0)";

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string Label(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char ch : text) {
    switch (ch) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += ch;
    }
  }
  return escaped;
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
  std::string clip;

  double X(double x) const { return kLeft + kPlotWidth * (x - x0) / (x1 - x0); }
  // Kept within a plot's height of the frame, so that far values stay sane numbers.
  double Y(double y) const {
    const double row = top + kPlotHeight - kPlotHeight * (y - y0) / (y1 - y0);
    return std::clamp(row, top - kPlotHeight, top + 2.0 * kPlotHeight);
  }
  double Bottom() const { return top + kPlotHeight; }
};

class Svg {
 public:
  explicit Svg(double height) {
    _text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
            Number(kWidth) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(kWidth) + " " +
            Number(height) +
            "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  }

  void Text(double x, double y, const std::string& text, const char* anchor = "start", const char* extra = "") {
    _text += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
             Escaped(text) + "</text>\n";
  }

  void Line(double x1, double y1, double x2, double y2, const char* colour, const char* extra = "") {
    _text += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) +
             "\" stroke=\"" + colour + "\"" + extra + "/>\n";
  }

  // Points with a NaN value break the line.
  void Polyline(const Panel& panel, const std::vector<double>& x, const double* y, const char* colour) {
    std::string points;
    const auto flush = [&]() {
      if (!points.empty()) {
        _text += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" points=\"" + points + "\"/>\n";
      }
      points.clear();
    };
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::isnan(y[i])) {
        flush();
        continue;
      }
      if (!points.empty()) points += ' ';
      points += Number(panel.X(x[i])) + "," + Number(panel.Y(y[i]));
    }
    flush();
  }

  void Dot(double x, double y, const char* colour) {
    _text += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"3\" fill=\"" + colour + "\"/>\n";
  }

  void Raw(const std::string& text) { _text += text; }

  std::string Finish() { return _text + "</svg>\n"; }

 private:
  std::string _text;
};

void Axes(Svg& svg, const Panel& panel, const std::string& xLabel, const std::string& yLabel) {
  svg.Raw("<clipPath id=\"" + panel.clip + "\"><rect x=\"" + Number(kLeft) + "\" y=\"" + Number(panel.top) +
          "\" width=\"" + Number(kPlotWidth) + "\" height=\"" + Number(kPlotHeight) + "\"/></clipPath>\n");
  svg.Raw("<rect x=\"" + Number(kLeft) + "\" y=\"" + Number(panel.top) + "\" width=\"" + Number(kPlotWidth) +
          "\" height=\"" + Number(kPlotHeight) + "\" fill=\"none\" stroke=\"black\"/>\n");
  const double xStep = TickStep(panel.x1 - panel.x0, 10);
  for (double x = std::ceil(panel.x0 / xStep) * xStep; x <= panel.x1 + 1e-9 * xStep; x += xStep) {
    const double column = panel.X(x);
    svg.Line(column, panel.Bottom(), column, panel.Bottom() + 5.0, "black");
    svg.Text(column, panel.Bottom() + 18.0, Label(std::fabs(x) < 1e-9 * xStep ? 0.0 : x), "middle");
  }
  const double yStep = TickStep(panel.y1 - panel.y0, 6);
  for (double y = std::ceil(panel.y0 / yStep) * yStep; y <= panel.y1 + 1e-9 * yStep; y += yStep) {
    const double row = panel.Y(y);
    svg.Line(kLeft - 5.0, row, kLeft, row, "black");
    svg.Text(kLeft - 8.0, row + 4.0, Label(std::fabs(y) < 1e-9 * yStep ? 0.0 : y), "end");
  }
  svg.Text(kLeft + kPlotWidth / 2.0, panel.Bottom() + 36.0, xLabel, "middle");
  const double middle = panel.top + kPlotHeight / 2.0;
  svg.Text(22.0, middle, yLabel, "middle", (" transform=\"rotate(-90 22 " + Number(middle) + ")\"").c_str());
}

struct Entry {
  const char* colour;
  std::string text;
  bool dot = false;  // a dot instead of a line
};

// From the top of a plot, at column x.
void Legend(Svg& svg, double x, double top, const std::vector<Entry>& entries) {
  double row = top + 18.0;
  for (const Entry& entry : entries) {
    if (entry.dot) {
      svg.Dot(x + 12.0, row - 4.0, entry.colour);
    } else {
      svg.Line(x, row - 4.0, x + 24.0, row - 4.0, entry.colour, " stroke-width=\"2\"");
    }
    svg.Text(x + 30.0, row, entry.text);
    row += 16.0;
  }
}

void Profiles(Svg& svg, double top, const ConcData& cd) {
  int shown = kDialogCells;
  for (int i = kDialogCells; i < kCellCount; ++i) {
    if (cd.p[i] != 0.0) shown = kCellCount;
  }
  const double highest = cd.ymult > 0.0 && std::isfinite(cd.ymult) ? kDialogPixels / cd.ymult : 1.0;
  const Panel panel{top, PositionOf(0) * 1e3, PositionOf(shown - 1) * 1e3, 0.0, highest, "profiles"};
  Axes(svg, panel, "position from the gel surface (mm)", "concentration");

  std::vector<double> x;
  for (int i = 0; i < shown; ++i) x.push_back(PositionOf(i) * 1e3);
  svg.Raw("<g clip-path=\"url(#profiles)\">\n");
  for (int i = 0; i < shown; ++i) {
    if (cd.p[i] > 0.0) svg.Line(panel.X(x[i]), panel.Y(0.0), panel.X(x[i]), panel.Y(cd.p[i]), kPrecipitate);
  }
  svg.Polyline(panel, x, cd.a, kOuter);
  svg.Polyline(panel, x, cd.b, kInner);
  svg.Polyline(panel, x, cd.c, kIntermediate);
  svg.Polyline(panel, x, cd.cc, kThreshold);
  svg.Line(panel.X(0.0), panel.top, panel.X(0.0), panel.Bottom(), kSurface);
  svg.Raw("</g>\n");
  Legend(svg, kLeft + kPlotWidth - 200.0, top,
         {{kOuter, "a, outer electrolyte"},
          {kInner, "b, inner electrolyte"},
          {kIntermediate, "c, intermediate"},
          {kPrecipitate, "p, precipitate"},
          {kThreshold, "θ, nucleation threshold"},
          {kSurface, "gel surface"}});
}

void BandDiagram(Svg& svg, double top, const BandPattern& pattern, const Laws& laws) {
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
  const Panel panel{top,
                    0.0,
                    rootTime > 0.0 ? 1.05 * rootTime : 1.0,
                    zoneBottom * 1e3,
                    position > 0.0 ? 1.1 * position * 1e3 : 1.0,
                    "bands"};
  Axes(svg, panel, "square root of the onset time (s^0.5)", "band position (mm)");

  std::vector<Entry> legend;
  svg.Raw("<g clip-path=\"url(#bands)\">\n");
  if (pattern.zone) {
    const Band& zone = *pattern.zone;
    const double column = panel.X(std::sqrt(zone.onset));
    svg.Raw("<rect x=\"" + Number(column - 2.0) + "\" y=\"" + Number(panel.Y((zone.LastPosition()) * 1e3)) +
            "\" width=\"4\" height=\"" +
            Number(panel.Y(zone.FirstPosition() * 1e3) - panel.Y(zone.LastPosition() * 1e3)) + "\" fill=\"" +
            kPrecipitate + "\"/>\n");
    legend.push_back({kPrecipitate, "initial zone"});
  }
  for (const Band& band : pattern.bands) {
    svg.Dot(panel.X(std::sqrt(band.onset)), panel.Y(band.Centre() * 1e3), kSurface);
  }
  if (!pattern.bands.empty()) legend.push_back({kSurface, "bands, at their centres", true});
  if (laws.timeTested) {
    svg.Line(panel.X(0.0), panel.Y(0.0), panel.X(panel.x1), panel.Y(laws.timeConstant * panel.x1 * 1e3), kThreshold,
             " stroke-width=\"1.5\" stroke-dasharray=\"6 4\"");
    char text[160];
    std::snprintf(text, sizeof text, "x = A sqrt(t), A = %.4g m/s^0.5 (the time law %s)", laws.timeConstant,
                  laws.timeLawHolds ? "holds" : "does not hold");
    legend.push_back({kThreshold, text});
  }
  svg.Raw("</g>\n");
  if (pattern.bands.empty() && !pattern.zone) {
    svg.Text(kLeft + kPlotWidth / 2.0, top + kPlotHeight / 2.0, "no precipitate", "middle");
  }
  Legend(svg, kLeft + 10.0, top, legend);
}

}  // namespace

std::string FigureSvg(const std::string& title, const ConcData* snapshot, const BandPattern& pattern,
                      const Laws& laws) {
  const int panels = snapshot != nullptr ? 2 : 1;
  Svg svg(kTitleHeight + panels * kPanelHeight);
  svg.Text(kLeft, 26.0, title, "start", " font-size=\"15\"");
  double top = kTitleHeight;
  if (snapshot != nullptr) {
    Profiles(svg, top, *snapshot);
    top += kPanelHeight;
  }
  BandDiagram(svg, top, pattern, laws);
  return svg.Finish();
}

}  // namespace quorvel::analysis
