#pragma once

#include <string>
#include <vector>

#include "tools/figures/canvas.h"

namespace quorvel::analysis {

// The parts the figures share: the title and the warning band at the head,
// plots with their axes and ticks, and legends.

inline constexpr int kWidth = 960;
inline constexpr double kLeft = 80.0;
inline constexpr double kPlotWidth = 850.0;
inline constexpr double kPlotHeight = 300.0;
inline constexpr int kTitleHeight = 40;

// The model's amounts have no unit of their own: they are in the unit of
// InConc and OutConc, whatever the user takes that to be.
inline constexpr const char* kConcentrationUnit = "in the unit of the electrolytes";
inline constexpr const char* kPositionLabel = "position from the gel surface (mm)";

// The dialog's colours, also for the figures' marks.
inline constexpr Colour kOuter = kPlotColours.outer;
inline constexpr Colour kInner = kPlotColours.inner;
inline constexpr Colour kIntermediate = kPlotColours.intermediate;
inline constexpr Colour kPrecipitate = kPlotColours.precipitate;
inline constexpr Colour kThreshold = kPlotColours.threshold;
inline constexpr Colour kSurface = kPlotColours.gel;
inline constexpr Colour kBlack{0, 0, 0};

// The value as a tick's or a legend's text, "%g".
std::string Label(double value);

// A measured value and its uncertainty as a figure writes them: the
// uncertainty to two significant digits, the value to the same last place,
// "−0.0099 ± 0.0033" (with a true minus sign); far from 1 in a power of ten
// of their own, "(3.954 ± 0.047)e-05". Where the uncertainty is 0 or not
// finite, the value to four digits and the uncertainty as it is.
std::string WithUncertainty(double value, double uncertainty);

// A step of 1, 2 or 5 times a power of ten that cuts the range into at most
// `most` parts; 0 where there is no such step among the normal doubles (a
// range of 0, or one so small or so large that the step would not be one).
double TickStep(double range, int most);

// The ticks of an axis from `low` to `high`: the whole multiples k·step of
// TickStep's step within them, each computed from its k, so at most most + 2
// of them however the range lies (`wholeStep`: a step of at least 1, for an
// axis that counts). Where there is no step that doubles at those values can
// tell apart (no span, a span that rounds away beside their size, one below
// the normal doubles or beyond them), the single value in the middle. A
// bound beyond the doubles counts as the largest double; none for NaN.
std::vector<double> Ticks(double low, double high, int most, bool wholeStep = false);

// The ticks' texts: as Label writes them, or with as many more digits as
// it takes to tell each from the next (up to the 17 that tell any two
// doubles apart).
std::vector<std::string> TickLabels(const std::vector<double>& ticks);

// One plot: its place in the picture and the ranges of its two axes. The y
// axis runs from y0 at the bottom to y1 at the top; y0 above y1 turns it
// upside down, to read downwards.
struct Panel {
  double top;
  double x0, x1, y0, y1;
  double left = kLeft;
  double width = kPlotWidth;
  double height = kPlotHeight;
  int xParts = 10;  // at most, between ticks
  int yParts = 6;
  double yLabelGap = 58.0;  // from the y axis back to the baseline of its label

  // Kept within a plot's width or height of the frame, so that far values
  // stay sane numbers; the middle for an axis without a span. Bounds beyond
  // the doubles count as the largest ones, as in Ticks.
  double X(double x) const;
  double Y(double y) const;
  double Bottom() const { return top + height; }
  void Clip(Canvas& canvas) const { canvas.Clip(left, top, width, height); }
};

// The frame, the ticks with their numbers and the two axes' labels.
// `wholeX`: the x axis counts, its ticks are whole numbers.
void Axes(Canvas& canvas, const Panel& panel, const std::string& xLabel, const std::string& yLabel,
          bool wholeX = false);

// How an entry's swatch is drawn: as the mark it stands for.
enum class Swatch { Line, Dashed, Dot, Bar, None };

struct Entry {
  Colour colour;
  std::string text;
  Swatch swatch = Swatch::Line;
};

// White at 0 (and below, which only a run outside the model's valid range
// has) to black at 1: dark bands on a light column, as the dialog draws p in
// grey on white, and a scale that stays in order in print.
Colour Grey(double level);

// The shades of Grey from `highest` at the top of the box down to 0 at its
// bottom, framed, with ticks on its right and their numbers `numberGap`
// pixels from the bar.
void ShadeScale(Canvas& canvas, double left, double top, double width, double height, double highest, double numberGap);

// From `top`, at column x, one entry under the other.
void Legend(Canvas& canvas, double x, double top, const std::vector<Entry>& entries);

// The box a legend of these entries takes from its top left, in pixels: its
// height, and its width, the swatch and the widest text.
double LegendHeight(const std::vector<Entry>& entries);
double LegendWidth(const std::vector<Entry>& entries);

// The top of a y range from y0 that keeps a box `boxHeight` pixels high, at
// the top of a plot `plotHeight` pixels high, clear of the marks at these
// values (those under the box): `top`, or more where a mark would reach the
// box. A box over most of the plot is left where it falls.
double TopClearOf(double top, double y0, double plotHeight, double boxHeight, const std::vector<double>& under);

// How far below the top the head, the title and any warning, reaches.
int HeadHeight(const std::string& warning);

// The title, and a `warning` on a light red band across the picture below it.
void Head(Canvas& canvas, int width, const std::string& title, const std::string& warning);

}  // namespace quorvel::analysis
