#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/plot_style.h"

namespace quorvel::analysis {

using Colour = Rgb;

enum class Anchor { Start, Middle, End };

// The figures' text, in pixels to the em: its capitals some 9.5 pixels high,
// as a projector shows them to the back of a room.
inline constexpr double kTextSize = 13.0;

// Where a figure is drawn, in pixels from the top left corner. One
// implementation writes SVG, the other paints pixels and writes PNG.
class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void Line(double x1, double y1, double x2, double y2, Colour colour, double width = 1.0,
                    bool dashed = false) = 0;
  virtual void Polyline(const std::vector<std::pair<double, double>>& points, Colour colour) = 0;
  virtual void Box(double x, double y, double width, double height, Colour colour, bool filled) = 0;
  virtual void Dot(double x, double y, Colour colour) = 0;
  // `columns` × `rows` pixels, row after row from the top left, stretched
  // over the box without smoothing: each pixel stays a sharp block.
  virtual void Image(double x, double y, double width, double height, int columns, int rows,
                     const std::vector<Colour>& pixels) = 0;
  // At its baseline y; `upright` false turns it a quarter left, to read upwards.
  virtual void Text(double x, double y, const std::string& text, Anchor anchor, double size = kTextSize,
                    bool upright = true) = 0;
  // What is drawn until Unclip shows only within the box.
  virtual void Clip(double x, double y, double width, double height) = 0;
  virtual void Unclip() = 0;

  // The file's content.
  virtual std::string Finish() = 0;
};

// How far a text of `size` pixels to the em runs along its baseline in the
// figures' font, its advances and kerning summed as the PNG canvas places it.
double TextAdvance(const std::string& text, double size = kTextSize);

// Text as SVG and HTML show it, in an element or an attribute: & < > " and '
// as entities.
std::string MarkupText(const std::string& text);

// `scale` times the figure's size in pixels: an SVG says so in its width and
// height, a PNG has that many more pixels, every mark and text scaled alike.
std::unique_ptr<Canvas> SvgCanvas(int width, int height, double scale = 1.0);
// An <svg> element for a page of many figures: the page gives the namespace,
// and clipping needs no ids, which would clash among the figures.
std::unique_ptr<Canvas> SvgElementCanvas(int width, int height);
std::unique_ptr<Canvas> PngCanvas(int width, int height, double scale = 1.0);

// A PNG file of the pixels, three bytes (red, green, blue) each, row after row from the top.
std::string EncodedPng(int width, int height, const std::vector<unsigned char>& rgb);

}  // namespace quorvel::analysis
