/*
 * Turns drawing calls into SVG markup held in one growing string. The constructor opens the root
 * element over a white ground, the drawing calls append their shapes, so that later ones lie over
 * earlier ones, and Finish adds the closing tag. Two factories choose between a standalone
 * document and a bare element for use inside a page. A Clip needs its Unclip before Finish, or the
 * tags do not balance.
 */
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/figures/canvas.h"

namespace quorvel::analysis {
namespace {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string Paint(Colour colour) {
  char text[32];
  std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", colour.r, colour.g, colour.b);
  return text;
}

// Takes three bytes at a time as 24 bits and writes them as four digits of 6 bits, padding a short
// last group with '='. The single byte 0x41 gives the group 0x410000, whose first two digits are
// both 16, so the text is QQ==.
std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Through unsigned char first: where char is signed, a byte from 0x80 up would otherwise widen
    // as a negative number and set the bits above its own.
    unsigned long group = static_cast<unsigned long>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) group |= static_cast<unsigned long>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

class Svg : public Canvas {
 public:
  Svg(int width, int height, bool element, double scale) : _element(element) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    // Only the shown size is scaled; the view box keeps the figure's own units. At a scale of 2, a
    // figure of 710 by 700 is shown at 1420 by 1400 while drawing calls keep the same coordinates.
    const std::string shownWidth = std::to_string(std::lround(width * scale));
    const std::string shownHeight = std::to_string(std::lround(height * scale));
    _text =
        std::string(element ? "<svg"
                            : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"") +
        " width=\"" + shownWidth + "\" height=\"" + shownHeight + "\" viewBox=\"0 0 " + w + " " + h +
        "\" font-family=\"sans-serif\" font-size=\"" + Number(kTextSize) +
        "\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  }

  void Line(double x1, double y1, double x2, double y2, Colour colour, double width, bool dashed) override {
    _text += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) +
             "\" stroke=\"" + Paint(colour) + "\"" + (width != 1.0 ? " stroke-width=\"" + Number(width) + "\"" : "") +
             (dashed ? " stroke-dasharray=\"6 4\"" : "") + "/>\n";
  }

  void Polyline(const std::vector<std::pair<double, double>>& points, Colour colour) override {
    std::string list;
    for (const auto& [x, y] : points) list += (list.empty() ? "" : " ") + Number(x) + "," + Number(y);
    // SVG fills a shape black unless told otherwise, which would cover the area between the curve
    // and its chord.
    _text += "<polyline fill=\"none\" stroke=\"" + Paint(colour) + "\" points=\"" + list + "\"/>\n";
  }

  void Box(double x, double y, double width, double height, Colour colour, bool filled) override {
    _text += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(width) + "\" height=\"" +
             Number(height) + "\" " +
             (filled ? "fill=\"" + Paint(colour) + "\"" : "fill=\"none\" stroke=\"" + Paint(colour) + "\"") + "/>\n";
  }

  void Dot(double x, double y, Colour colour) override {
    _text += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"3\" fill=\"" + Paint(colour) + "\"/>\n";
  }

  // Embedded as a PNG: a field of many cells is far smaller so than as a shape per cell.
  void Image(double x, double y, double width, double height, int columns, int rows,
             const std::vector<Colour>& pixels) override {
    // Without cells there is nothing to encode, so no image is written.
    if (columns <= 0 || rows <= 0) return;
    std::vector<unsigned char> rgb;
    rgb.reserve(3 * pixels.size());
    for (const Colour& colour : pixels) rgb.insert(rgb.end(), {colour.r, colour.g, colour.b});
    _text += "<image x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(width) + "\" height=\"" +
             Number(height) +
             "\" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" style=\"image-rendering:pixelated\" "
             "href=\"data:image/png;base64," +
             Base64(EncodedPng(columns, rows, rgb)) + "\"/>\n";
  }

  void Text(double x, double y, const std::string& text, Anchor anchor, double size, bool upright) override {
    // Indexed by the enumerator's value, so the order here must follow that of Anchor.
    const char* const anchors[] = {"start", "middle", "end"};
    // The size is left out where the root element's already holds. Text that is not upright turns
    // a quarter anticlockwise about its own anchor point.
    _text += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" +
             anchors[static_cast<int>(anchor)] + "\"" +
             (size != kTextSize ? " font-size=\"" + Number(size) + "\"" : "") +
             (upright ? "" : " transform=\"rotate(-90 " + Number(x) + " " + Number(y) + ")\"") + ">" +
             MarkupText(text) + "</text>\n";
  }

  void Clip(double x, double y, double width, double height) override {
    if (_element) {
      // A nested viewport clips to its box; its view box keeps the figure's coordinates.
      const std::string box = Number(x) + " " + Number(y) + " " + Number(width) + " " + Number(height);
      _text += "<svg x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(width) + "\" height=\"" +
               Number(height) + "\" viewBox=\"" + box + "\">\n";
      return;
    }
    // The group refers to its clip path by id, so each clip takes a fresh number: clip1, clip2.
    // Elements sharing a page would each start again at clip1, which the nested viewport above
    // avoids.
    const std::string id = "clip" + std::to_string(++_clips);
    _text += "<clipPath id=\"" + id + "\"><rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" +
             Number(width) + "\" height=\"" + Number(height) + "\"/></clipPath>\n<g clip-path=\"url(#" + id + ")\">\n";
  }

  // Closes whichever tag Clip opened for this kind of canvas.
  void Unclip() override { _text += _element ? "</svg>\n" : "</g>\n"; }

  // Leaves _text itself open, so a second call does not double the closing tag.
  std::string Finish() override { return _text + "</svg>\n"; }

 private:
  const bool _element;
  std::string _text;
  int _clips = 0;
};

}  // namespace

std::unique_ptr<Canvas> SvgCanvas(int width, int height, double scale) {
  return std::make_unique<Svg>(width, height, false, scale);
}

std::unique_ptr<Canvas> SvgElementCanvas(int width, int height) {
  return std::make_unique<Svg>(width, height, true, 1.0);
}

// Works byte by byte, which leaves UTF-8 intact: the bytes of a character beyond ASCII are all
// 0x80 or above and match no case. An ampersand is escaped wherever it stands, so text must pass
// through only once.
std::string MarkupText(const std::string& text) {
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
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += ch;
    }
  }
  return escaped;
}

}  // namespace quorvel::analysis
