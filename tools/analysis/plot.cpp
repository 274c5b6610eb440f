/*
 * Draws the shared parts of a figure on a Canvas: the title with its warning banner, a panel's
 * frame with ticks and labels, and the legend. A caller first asks HeadHeight how much room the
 * title and warning take, then has Head draw them; both wrap the text alike, so the height kept
 * free is the height used. Axes takes its tick distances from TickStep and places ticks through
 * the Panel, whose Y keeps rows near the panel.
 */
#include "tools/analysis/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel::analysis {
namespace {

// The warning's lines: as many characters as the PNG's bitmap font fits in the width.
constexpr std::size_t kWarningLineLength = 110;
constexpr int kWarningLineHeight = 18;
constexpr Colour kWarningColour{255, 200, 200};

// Lines of at most `most` characters, broken at spaces where there are any.
std::vector<std::string> Wrapped(const std::string& text, std::size_t most) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Every pass takes at least one character, so the loop ends; an empty text gives no lines and so
  // no banner.
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + most);
    if (end < text.size()) {
      // The search includes the character at `end`, so a word that just fills the line stays
      // whole. A space at or before `at` would give an empty line, and the word is then cut at
      // `most` characters.
      const std::size_t space = text.rfind(' ', end);
      if (space != std::string::npos && space > at) end = space;
    }
    lines.push_back(text.substr(at, end - at));
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  return lines;
}

// Two lines give 8 + 36 = 44. Head's box starts 4 above kTitleHeight and is 4 lower than this,
// which leaves 8 free below it.
int WarningHeight(std::size_t lines) { return lines == 0 ? 0 : 8 + kWarningLineHeight * static_cast<int>(lines); }

}  // namespace

std::string Label(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Smallest step of the form 1, 2 or 5 times a power of ten that cuts `range` into at most `most`
// parts. Both must be positive. A range of 10 in 4 parts gives rough = 2.5 and power = 1, so the
// step is 5.
double TickStep(double range, int most) {
  const double rough = range / most;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10.0 * power;
}

double Panel::Y(double y) const {
  const double row = top + height - height * (y - y0) / (y1 - y0);
  // A value far outside the axis stays within one panel height of the frame, so no extreme
  // coordinate reaches the canvas.
  return std::clamp(row, top - height, top + 2.0 * height);
}

void Axes(Canvas& canvas, const Panel& panel, const std::string& xLabel, const std::string& yLabel, bool wholeX) {
  canvas.Box(panel.left, panel.top, panel.width, panel.height, kBlack, false);
  // From 1 upwards the steps 1, 2, 5, 10 and so on are whole, so every label is a whole number; a
  // range of 4 in 8 parts would otherwise step by 0.5.
  const double xStep = wholeX ? std::max(1.0, TickStep(panel.x1 - panel.x0, panel.xParts))
                            : TickStep(panel.x1 - panel.x0, panel.xParts);
  // Starts at the first multiple of the step inside the axis. The small allowance keeps the last
  // tick when the repeated additions round slightly past x1.
  for (double x = std::ceil(panel.x0 / xStep) * xStep; x <= panel.x1 + 1e-9 * xStep; x += xStep) {
    const double column = panel.X(x);
    canvas.Line(column, panel.Bottom(), column, panel.Bottom() + 5.0, kBlack);
    // Rounding can leave a tiny remainder where the tick at zero belongs, which would print as
    // something like 1e-17.
    canvas.Text(column, panel.Bottom() + 18.0, Label(std::fabs(x) < 1e-9 * xStep ? 0.0 : x), Anchor::Middle);
  }
  // y0 may be the larger end, for an axis that runs downwards; the ticks are still counted
  // upwards.
  const double low = std::min(panel.y0, panel.y1);
  const double high = std::max(panel.y0, panel.y1);
  const double yStep = TickStep(high - low, panel.yParts);
  for (double y = std::ceil(low / yStep) * yStep; y <= high + 1e-9 * yStep; y += yStep) {
    const double row = panel.Y(y);
    canvas.Line(panel.left - 5.0, row, panel.left, row, kBlack);
    canvas.Text(panel.left - 8.0, row + 4.0, Label(std::fabs(y) < 1e-9 * yStep ? 0.0 : y), Anchor::End);
  }
  canvas.Text(panel.left + panel.width / 2.0, panel.Bottom() + 36.0, xLabel, Anchor::Middle);
  canvas.Text(panel.left - panel.yLabelGap, panel.top + panel.height / 2.0, yLabel, Anchor::Middle, 12.0, false);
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
      // No mark, but the text keeps its indent and lines up with the other entries.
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

int HeadHeight(const std::string& warning) {
  return kTitleHeight + WarningHeight(Wrapped(warning, kWarningLineLength).size());
}

void Head(Canvas& canvas, int width, const std::string& title, const std::string& warning) {
  canvas.Text(kLeft, 26.0, title, Anchor::Start, 15.0);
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
