/*
 * Draws a radially symmetric state as a round dish seen from above. Dish first finds the largest
 * value, which sets the shades, then the farthest cell that shows a shade, which sets how much of
 * the dish is in view. DishPixels turns the cells into a square of values, which Dish colours and
 * places as one image. Circles, scale bar, legend and shade scale are drawn over and around it,
 * all from the same pixels per metre.
 */
#include "tools/figures/dish.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/figures/plot.h"

namespace quorvel::analysis {
namespace {

constexpr int kPixels = 560;  // the dish's square, a side
constexpr double kMargin = 20.0;
constexpr double kHead = 44.0;  // the title's rows
constexpr double kFoot = 96.0;  // the scale bar, the shades and the legend
constexpr double kBarGap = 24.0;
constexpr double kBarWidth = 16.0;
constexpr double kBarTicks = 70.0;  // room for the shades' numbers
constexpr int kCircleSegments = 360;

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kOutside{236, 236, 236};
constexpr Colour kNoValue{255, 0, 255};
constexpr Colour kWell{0, 110, 255};
constexpr Colour kEdge{120, 120, 120};

// Refers into `state`, which must outlive the reference.
const std::vector<double>& Values(const ColumnState& state, KymographSpecies species) {
  return species == KymographSpecies::Precipitate ? state.p : state.c;
}

// A length of 1, 2 or 5 times a power of ten, of about a fifth of `span`.
double RoundLength(double span) {
  // The first step of at least two thirds of a fifth of the span wins. A span of 0.046 m gives
  // 0.0092 here and a power of 0.001; even 5 mm falls short of 6.1 mm, so the result is 10 mm. The
  // span must be above 0 for the logarithm.
  const double rough = span / 5.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double step : {1.0, 2.0, 5.0}) {
    if (step * power >= rough / 1.5) return step * power;
  }
  return 10.0 * power;
}

void Circle(Canvas& canvas, double x, double y, double radius, Colour colour) {
  std::vector<std::pair<double, double>> points;
  // The last point repeats the first, which closes the ring.
  for (int k = 0; k <= kCircleSegments; ++k) {
    const double angle = 2.0 * 3.14159265358979323846 * k / kCircleSegments;
    points.emplace_back(x + radius * std::cos(angle), y + radius * std::sin(angle));
  }
  canvas.Polyline(points, colour);
}

std::string Millimetres(double metres) {
  char text[40];
  std::snprintf(text, sizeof text, "%g mm", metres * 1e3);
  return text;
}

// A bar of `length` metres at `perMetre` pixels, its ends ticked and its length written after it.
void ScaleBar(Canvas& canvas, double left, double y, double length, double perMetre) {
  const double right = left + length * perMetre;
  canvas.Line(left, y, right, y, kBlack, 3.0);
  canvas.Line(left, y - 6.0, left, y + 6.0, kBlack);
  canvas.Line(right, y - 6.0, right, y + 6.0, kBlack);
  canvas.Text(right + 8.0, y + 5.0, Millimetres(length), Anchor::Start);
}

}  // namespace

std::vector<double> DishPixels(const ColumnState& state, KymographSpecies species, int side, double shown) {
  const std::vector<double>& values = Values(state, species);
  // The first and last values belong to mirror cells, so the dish's own cells run from 1 to
  // `last`.
  const int last = std::max(1, static_cast<int>(values.size()) - 2);
  const double h = state.grid.cellWidth;
  const double dishRadius = last * h;
  const double pixel = 2.0 * shown / side;  // m
  const double reach = pixel * 0.70710678;  // from a pixel's centre to its corners
  std::vector<double> pixels(static_cast<std::size_t>(side) * side, -HUGE_VAL);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double r = std::hypot((x + 0.5) * pixel - shown, (y + 0.5) * pixel - shown);
      // A pixel wholly beyond the edge keeps -HUGE_VAL, which Dish tells apart from a value.
      if (!(r - reach < dishRadius)) continue;
      // Radius r lies in cell floor(r / h) + 1. With cells of 0.1 mm, a pixel at 1.0 mm reaching
      // 0.14 mm covers 0.86 to 1.14 mm, cells 9 to 12. The clamp matters at the edge, where the
      // formula gives last + 1.
      const int from = std::clamp(static_cast<int>(std::floor(std::max(0.0, r - reach) / h)) + 1, 1, last);
      const int to = std::clamp(static_cast<int>(std::floor(std::min(dishRadius, r + reach) / h)) + 1, from, last);
      double most = -HUGE_VAL;
      for (int i = from; i <= to; ++i) {
        const double value = values[static_cast<std::size_t>(i)];
        // std::max would silently pass over a NaN, so one such cell marks the whole pixel, and the
        // loop stops before a later value can replace the mark.
        if (!std::isfinite(value)) {
          most = std::nan("");
          break;
        }
        most = std::max(most, value);
      }
      pixels[static_cast<std::size_t>(y) * side + x] = most;
    }
  }
  return pixels;
}

std::string Dish(FigureFormat format, const std::string& title, const ColumnState& state, Geometry geometry,
                 KymographSpecies species, const FigureSize& size) {
  const ColumnGrid& grid = state.grid;
  const std::vector<double>& values = Values(state, species);
  const int cells = static_cast<int>(values.size());
  const double h = grid.cellWidth;
  // Cell i (from 1) spans the radii (i - 1) h to i h; the mirror cells are no part of the dish.
  const int last = std::max(1, cells - 2);
  const double dishRadius = last * h;
  // The inner edge of cell gelStart: 51 with cells of 0.1 mm gives 5 mm.
  const double wellRadius = (grid.gelStart - 1) * h;

  double highest = 0.0;
  int farthest = std::min(grid.gelStart, last);
  for (int i = 1; i <= last; ++i) {
    const double value = values[static_cast<std::size_t>(i)];
    if (!std::isfinite(value)) continue;
    highest = std::max(highest, value);
  }
  // With nothing above 0 the division by `highest` still works, and zeros come out white.
  if (!(highest > 0.0)) highest = 1.0;
  // A second pass, since the shades depend on the final `highest`. Values too faint to differ from
  // white do not widen the view, but cells that are not finite do, as they get a colour of their
  // own.
  for (int i = 1; i <= last; ++i) {
    const double value = values[static_cast<std::size_t>(i)];
    if (!std::isfinite(value) || Grey(value / highest).r != kWhite.r) farthest = std::max(farthest, i);
  }
  // With the farthest cell ending at 20 mm the view reaches 23 mm, or the dish's edge if that is
  // nearer.
  const double shown = std::min(dishRadius, 1.15 * farthest * h);

  const int width = static_cast<int>(2 * kMargin + kPixels + kBarGap + kBarWidth + kBarTicks);
  const int height = static_cast<int>(kHead + kPixels + kFoot);
  std::unique_ptr<Canvas> canvas = CanvasFor(format, width, height, size);
  canvas->Text(kMargin, 18.0, title, Anchor::Start);
  char when[120];
  std::snprintf(when, sizeof when, "%s from above at %g s (%.2f days), %s",
                geometry == Geometry::Sphere ? "a sphere's section" : "the dish", state.time, state.time / 86400.0,
                species == KymographSpecies::Precipitate ? "precipitate p" : "intermediate c");
  canvas->Text(kMargin, 36.0, when, Anchor::Start);

  const std::vector<double> shades = DishPixels(state, species, kPixels, shown);
  std::vector<Colour> pixels(shades.size());
  for (std::size_t k = 0; k < shades.size(); ++k) {
    const double value = shades[k];
    // The test for outside comes first and is false for NaN, which then takes the second branch;
    // Grey sees only finite values.
    pixels[k] = value == -HUGE_VAL ? kOutside : std::isnan(value) ? kNoValue : Grey(value / highest);
  }
  const double left = kMargin;
  const double top = kHead;
  canvas->Image(left, top, kPixels, kPixels, kPixels, kPixels, pixels);
  canvas->Box(left, top, kPixels, kPixels, kBlack, false);
  const double centre = kPixels / 2.0;
  // A view of 23 mm each way gives 560 / 0.046, about 12174 pixels per metre or 12.2 per mm.
  const double perMetre = kPixels / (2.0 * shown);
  canvas->Clip(left, top, kPixels, kPixels);
  Circle(*canvas, left + centre, top + centre, wellRadius * perMetre, kWell);
  // The square's corners lie √2 times `shown` from the centre, so a larger circle would be wholly
  // out of view. One between the two shows only as arcs in the corners, and the clip cuts off the
  // rest.
  if (dishRadius <= shown * 1.4142) Circle(*canvas, left + centre, top + centre, dishRadius * perMetre, kEdge);
  canvas->Unclip();

  ScaleBar(*canvas, left, top + kPixels + 24.0, RoundLength(2.0 * shown), perMetre);
  canvas->Line(left, top + kPixels + 54.0, left + 24.0, top + kPixels + 54.0, kWell, 2.0);
  canvas->Text(left + 30.0, top + kPixels + 59.0,
               "the well's edge, r = " + Millimetres(wellRadius) +
                   (geometry == Geometry::Sphere ? "; the sphere's radius " : "; the dish's radius ") +
                   Millimetres(dishRadius) + "; rings at distances from the well's edge",
               Anchor::Start);
  ShadeScale(*canvas, left + kPixels + kBarGap, top, kBarWidth, kPixels, highest, 6.0);
  return canvas->Finish();
}

}  // namespace quorvel::analysis
