#include "tools/figures/plot.h"
#include "tools/text/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace quorvel::analysis {
namespace {

// The warning's lines: as many characters as fit in the width at the warning's size.
constexpr std::size_t kWarningLineLength = 110;
constexpr int kWarningLineHeight = 18;
constexpr Colour kWarningColour{255, 200, 200};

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

int WarningHeight(std::size_t lines) { return lines == 0 ? 0 : 8 + kWarningLineHeight * static_cast<int>(lines); }

// Ticks, or places, a few units of the last place apart would all read alike.
constexpr double kFewUnits = 64.0 * std::numeric_limits<double>::epsilon();

// Whether a span from v0 to v1 is one that doubles of their size resolve.
bool Resolved(double v0, double v1) {
  const double half = std::fabs(v1 / 2.0 - v0 / 2.0);
  return half > 0.0 && half >= kFewUnits / 2.0 * std::max(std::fabs(v0), std::fabs(v1));
}

// A bound of an axis beyond the doubles, as a figure's headroom above the
// largest one makes it, at the largest; NaN stays NaN.
double Finite(double bound) {
  constexpr double kMost = std::numeric_limits<double>::max();
  return std::isnan(bound) ? bound : std::clamp(bound, -kMost, kMost);
}

// How far along a length of `length` pixels v lies from v0 towards v1, kept
// within a length either side; from the halves of the values where their
// span is beyond the doubles; the middle, where Ticks puts its single tick,
// for a span too small to resolve.
double Along(double length, double v, double v0, double v1) {
  v0 = Finite(v0);
  v1 = Finite(v1);
  if (!Resolved(v0, v1)) return length / 2.0;
  double along = length * (v - v0) / (v1 - v0);
  if (!std::isfinite(along)) along = length * ((v / 2.0 - v0 / 2.0) / (v1 / 2.0 - v0 / 2.0));
  if (std::isnan(along)) return length / 2.0;
  return std::clamp(along, -length, 2.0 * length);
}

}  // namespace

std::string Label(double value) { return GeneralText(value, 6); }

namespace {

// "%.*f" with a true minus sign, and none on a value that rounds to 0.
std::string Fixed(double value, int decimals) {
  std::string fixed = FixedText(value, decimals);
  if (fixed[0] != '-') return fixed;
  if (fixed.find_first_of("123456789") == std::string::npos) return fixed.substr(1);
  return "−" + fixed.substr(1);
}

}  // namespace

std::string WithUncertainty(double value, double uncertainty) {
  if (!(uncertainty > 0.0) || !std::isfinite(uncertainty) || !std::isfinite(value)) {
    char text[80];
    std::snprintf(text, sizeof text, "%.4g ± %.2g", value, uncertainty);
    std::string written = text;
    if (written[0] == '-') written = "−" + written.substr(1);
    return written;
  }
  // The place of the uncertainty's second digit, after it is rounded there (0.0996 is 0.10).
  int place = static_cast<int>(std::floor(std::log10(uncertainty))) - 1;
  if (std::round(uncertainty / std::pow(10.0, place)) >= 100.0) ++place;
  // The power of ten of the larger of the two.
  const int magnitude = static_cast<int>(std::floor(std::log10(std::max(std::fabs(value), uncertainty))));
  if (magnitude - place > 6) {
    // An uncertainty below the value's seventh digit: more digits would tell nothing to a reader.
    char text[80];
    std::snprintf(text, sizeof text, "%.6g ± %.2g", value, uncertainty);
    std::string written = text;
    return written[0] == '-' ? "−" + written.substr(1) : written;
  }
  if (magnitude >= -3 && magnitude < 5) {
    if (place <= 0) return Fixed(value, -place) + " ± " + Fixed(uncertainty, -place);
    // Whole numbers, rounded to the tens, hundreds... of the uncertainty's second digit.
    const double step = std::pow(10.0, place);
    return Fixed(std::round(value / step) * step, 0) + " ± " + Fixed(std::round(uncertainty / step) * step, 0);
  }
  const double unit = std::pow(10.0, magnitude);
  const int decimals = std::max(0, magnitude - place);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "e%+03d", magnitude);
  return "(" + Fixed(value / unit, decimals) + " ± " + Fixed(uncertainty / unit, decimals) + ")" + exponent;
}

std::vector<std::string> TickLabels(const std::vector<double>& ticks) {
  std::vector<std::string> labels;
  for (int digits = 6; digits <= 17; ++digits) {
    labels.clear();
    bool distinct = true;
    for (const double tick : ticks) {
      char text[40];
      std::snprintf(text, sizeof text, "%.*g", digits, tick);
      distinct = distinct && (labels.empty() || labels.back() != text);
      labels.emplace_back(text);
    }
    if (distinct) break;
  }
  return labels;
}

double TickStep(double range, int most) {
  const double rough = range / std::max(1, most);
  if (!(rough >= std::numeric_limits<double>::min()) || !std::isfinite(rough)) return 0.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    const double step = factor * power;
    if (step >= rough) return std::isfinite(step) ? step : 0.0;
  }
  return 0.0;
}

std::vector<double> Ticks(double low, double high, int most, bool wholeStep) {
  low = Finite(low);
  high = Finite(high);
  if (std::isnan(low) || std::isnan(high)) return {};
  if (low > high) std::swap(low, high);
  most = std::max(1, most);
  // The span of two far bounds of opposite sign is beyond the doubles; the
  // span of their parts is not.
  double step = std::isfinite(high - low) ? TickStep(high - low, most) : TickStep(high / most - low / most, 1);
  if (wholeStep && step > 0.0) step = std::max(1.0, step);
  // A tick a hair beyond an end, by the rounding of the division, is at that end.
  const double first = step > 0.0 ? std::ceil(low / step - 1e-9) : 0.0;
  const double last = step > 0.0 ? std::floor(high / step + 1e-9) : -1.0;
  const double size = std::max(std::fabs(low), std::fabs(high));
  if (!Resolved(low, high) || !(step >= kFewUnits * size) || !(last >= first) || last - first > most + 1.0) {
    return {low / 2.0 + high / 2.0};
  }
  std::vector<double> ticks;
  // first + k is +0, never -0, where it is 0: the tick reads "0".
  for (int k = 0; k <= static_cast<int>(last - first); ++k) ticks.push_back((first + k) * step);
  return ticks;
}

double Panel::X(double x) const { return left + Along(width, x, x0, x1); }

double Panel::Y(double y) const { return top + height - Along(height, y, y0, y1); }

void Axes(Canvas& canvas, const Panel& panel, const std::string& xLabel, const std::string& yLabel, bool wholeX) {
  canvas.Box(panel.left, panel.top, panel.width, panel.height, kBlack, false);
  const std::vector<double> xTicks = Ticks(panel.x0, panel.x1, panel.xParts, wholeX);
  const std::vector<std::string> xLabels = TickLabels(xTicks);
  for (std::size_t i = 0; i < xTicks.size(); ++i) {
    const double column = panel.X(xTicks[i]);
    canvas.Line(column, panel.Bottom(), column, panel.Bottom() + 5.0, kBlack);
    canvas.Text(column, panel.Bottom() + 18.0, xLabels[i], Anchor::Middle);
  }
  const std::vector<double> yTicks = Ticks(panel.y0, panel.y1, panel.yParts);
  const std::vector<std::string> yLabels = TickLabels(yTicks);
  std::size_t widest = 0;
  for (std::size_t i = 0; i < yTicks.size(); ++i) {
    const double row = panel.Y(yTicks[i]);
    canvas.Line(panel.left - 5.0, row, panel.left, row, kBlack);
    canvas.Text(panel.left - 8.0, row + 4.0, yLabels[i], Anchor::End);
    widest = std::max(widest, yLabels[i].size());
  }
  canvas.Text(panel.left + panel.width / 2.0, panel.Bottom() + 36.0, xLabel, Anchor::Middle);
  // Clear of the widest tick label (a digit is about 0.64 em, the turned
  // label's descent 3 pixels), within the picture's left edge.
  constexpr double kDigitWidth = 0.64 * kTextSize;
  const double clear = 8.0 + kDigitWidth * static_cast<double>(widest) + 4.0;
  const double gap = std::min(std::max(panel.yLabelGap, clear), panel.left - 10.0);
  canvas.Text(panel.left - gap, panel.top + panel.height / 2.0, yLabel, Anchor::Middle, kTextSize, false);
}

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

Colour Grey(double level) {
  const auto grey = static_cast<unsigned char>(255 - std::lround(255.0 * std::clamp(level, 0.0, 1.0)));
  return {grey, grey, grey};
}

void ShadeScale(Canvas& canvas, double left, double top, double width, double height, double highest,
                double numberGap) {
  constexpr int kShades = 256;
  std::vector<Colour> ramp;
  // By level, not by value: a highest near the end of the doubles, or among the subnormal ones, has all shades too.
  for (int i = 0; i < kShades; ++i) ramp.push_back(Grey(static_cast<double>(kShades - 1 - i) / (kShades - 1)));
  canvas.Image(left, top, width, height, 1, kShades, ramp);
  canvas.Box(left, top, width, height, kBlack, false);
  const Panel bar{top, 0.0, 1.0, 0.0, highest, left, width, height};
  const std::vector<double> ticks = Ticks(0.0, highest, 6);
  const std::vector<std::string> labels = TickLabels(ticks);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const double row = bar.Y(ticks[i]);
    canvas.Line(left + width, row, left + width + 4.0, row, kBlack);
    canvas.Text(left + width + numberGap, row + 4.0, labels[i], Anchor::Start);
  }
}

double LegendHeight(const std::vector<Entry>& entries) {
  // The first baseline 18 below the top, 16 a row, and the descenders.
  return entries.empty() ? 0.0 : 18.0 + 16.0 * static_cast<double>(entries.size() - 1) + 5.0;
}

double LegendWidth(const std::vector<Entry>& entries) {
  double widest = 0.0;
  for (const Entry& entry : entries) widest = std::max(widest, TextAdvance(entry.text));
  return 30.0 + widest;
}

double TopClearOf(double top, double y0, double plotHeight, double boxHeight, const std::vector<double>& under) {
  // A mark's own half height and a little air below the box.
  const double share = (boxHeight + 6.0) / plotHeight;
  if (!(share < 0.6)) return top;
  double clear = top;
  for (const double value : under) {
    if (std::isfinite(value)) clear = std::max(clear, (value - share * y0) / (1.0 - share));
  }
  return clear;
}

int HeadHeight(const std::string& warning) {
  return kTitleHeight + WarningHeight(Wrapped(warning, kWarningLineLength).size());
}

void Head(Canvas& canvas, int width, const std::string& title, const std::string& warning) {
  canvas.Text(kLeft, 27.0, title, Anchor::Start, 17.0);
  const std::vector<std::string> lines = Wrapped(warning, kWarningLineLength);
  if (lines.empty()) return;
  // Across the whole width, in the colour of no curve: nobody takes such a figure for a result.
  canvas.Box(0.0, kTitleHeight - 4.0, width, WarningHeight(lines.size()) - 4.0, kWarningColour, true);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    canvas.Text(width / 2.0, kTitleHeight + 14.0 + kWarningLineHeight * static_cast<double>(i), lines[i],
                Anchor::Middle, 13.0);
  }
}

}  // namespace quorvel::analysis
