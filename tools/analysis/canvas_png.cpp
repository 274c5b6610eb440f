#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_easy_font.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tools/analysis/canvas.h"

namespace quorvel::analysis {
namespace {

// The bitmap font has ASCII only: the figure's two other signs are spelt out.
std::string Ascii(const std::string& text) {
  std::string ascii;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch >= 32 && ch < 127) {
      ascii += text[i];
    } else if (text.compare(i, 2, "\xCE\xB8") == 0) {
      ascii += "theta";
      ++i;
    } else if (text.compare(i, 2, "\xC2\xB2") == 0) {
      ascii += "^2";
      ++i;
    } else if (ch >= 0xC0 || ch < 0x80) {
      ascii += '?';  // the first byte of any other sign, or a control character
    }
  }
  return ascii;
}

constexpr double kFontCapHeight = 7.0;  // of the bitmap font, in its units

// A coordinate kept a few pixels beyond a side of `size` pixels, where every
// place outside the picture is as good as any other, so that it converts to
// a pixel's number; NaN, which has no place, goes outside too.
double Near(double v, int size) { return std::isnan(v) ? -4.0 : std::clamp(v, -4.0, size + 4.0); }

class Png : public Canvas {
 public:
  Png(int width, int height) : _width(width), _height(height), _rgb(static_cast<std::size_t>(width) * height * 3, 255) {
    Unclip();
  }

  void Line(double x1, double y1, double x2, double y2, Colour colour, double width, bool dashed) override {
    // Only the part within the picture is painted, so that a line has as
    // many dots as the pixels it crosses, however far its ends lie.
    const double margin = std::max(1.0, width) + 1.0;
    double from = 0.0;
    double to = 1.0;
    if (!Within(x1, x2, -margin, _width + margin, from, to) || !Within(y1, y2, -margin, _height + margin, from, to)) {
      return;
    }
    if (from == 0.0 && to == 1.0) {
      Stroke(x1, y1, x2, y2, colour, width, dashed);
    } else {
      Stroke(x1 + from * (x2 - x1), y1 + from * (y2 - y1), x1 + to * (x2 - x1), y1 + to * (y2 - y1), colour, width,
             dashed);
    }
  }

  void Polyline(const std::vector<std::pair<double, double>>& points, Colour colour) override {
    for (std::size_t i = 1; i < points.size(); ++i) {
      Line(points[i - 1].first, points[i - 1].second, points[i].first, points[i].second, colour, 1.0, false);
    }
  }

  void Box(double x, double y, double width, double height, Colour colour, bool filled) override {
    if (filled) {
      Fill(x, y, x + width, y + height, colour);
      return;
    }
    Line(x, y, x + width, y, colour, 1.0, false);
    Line(x + width, y, x + width, y + height, colour, 1.0, false);
    Line(x + width, y + height, x, y + height, colour, 1.0, false);
    Line(x, y + height, x, y, colour, 1.0, false);
  }

  void Dot(double x, double y, Colour colour) override {
    const int cx = static_cast<int>(std::lround(Near(x, _width)));
    const int cy = static_cast<int>(std::lround(Near(y, _height)));
    for (int dy = -3; dy <= 3; ++dy) {
      for (int dx = -3; dx <= 3; ++dx) {
        if (dx * dx + dy * dy <= 10) Set(cx + dx, cy + dy, colour);
      }
    }
  }

  void Image(double x, double y, double width, double height, int columns, int rows,
             const std::vector<Colour>& pixels) override {
    if (columns <= 0 || rows <= 0 || width <= 0.0 || height <= 0.0) return;
    // Every pixel whose centre lies within the box takes the image's pixel under that centre.
    const int left = std::max(_clip[0], static_cast<int>(Near(std::ceil(x - 0.5), _width)));
    const int right = std::min(_clip[2], static_cast<int>(Near(std::ceil(x + width - 0.5), _width)));
    const int top = std::max(_clip[1], static_cast<int>(Near(std::ceil(y - 0.5), _height)));
    const int bottom = std::min(_clip[3], static_cast<int>(Near(std::ceil(y + height - 0.5), _height)));
    for (int py = top; py < bottom; ++py) {
      const int row = std::min(rows - 1, static_cast<int>((py + 0.5 - y) / height * rows));
      for (int px = left; px < right; ++px) {
        const int column = std::min(columns - 1, static_cast<int>((px + 0.5 - x) / width * columns));
        Set(px, py, pixels[static_cast<std::size_t>(row) * columns + column]);
      }
    }
  }

  void Text(double x, double y, const std::string& text, Anchor anchor, double size, bool upright) override {
    std::string ascii = Ascii(text);
    const double scale = size / 10.0;
    const double width = stb_easy_font_width(ascii.data()) * scale;
    const double shift = anchor == Anchor::Start ? 0.0 : anchor == Anchor::Middle ? -width / 2.0 : -width;
    constexpr std::size_t kVertex = 16;  // x, y, z as floats and a colour of four bytes
    constexpr std::size_t kQuad = 4 * kVertex;
    // The font drops, without a word, every quad that does not fit the
    // buffer, and a glyph takes up to 11 of them: the buffer grows until one
    // quad's room is left over, so that none was dropped.
    std::vector<char> quads(kQuad * (8 * ascii.size() + 1));
    int count = 0;
    for (;;) {
      count = stb_easy_font_print(0.0f, 0.0f, ascii.data(), nullptr, quads.data(), static_cast<int>(quads.size()));
      if (kQuad * (static_cast<std::size_t>(count) + 1) <= quads.size()) break;
      quads.resize(2 * quads.size());
    }
    for (int q = 0; q < count; ++q) {
      float corner[2][2];
      for (int c = 0; c < 2; ++c) {
        std::copy_n(quads.data() + (4 * static_cast<std::size_t>(q) + 2 * c) * kVertex, 2 * sizeof(float),
                    reinterpret_cast<char*>(corner[c]));
      }
      // Along the text and down from its baseline, in pixels.
      const double along0 = shift + corner[0][0] * scale;
      const double along1 = shift + corner[1][0] * scale;
      const double down0 = (corner[0][1] - kFontCapHeight) * scale;
      const double down1 = (corner[1][1] - kFontCapHeight) * scale;
      if (upright) {
        Fill(x + along0, y + down0, x + along1, y + down1, {0, 0, 0});
      } else {
        Fill(x + down0, y - along1, x + down1, y - along0, {0, 0, 0});
      }
    }
  }

  void Clip(double x, double y, double width, double height) override {
    _clip[0] = std::max(0, static_cast<int>(std::lround(Near(x, _width))));
    _clip[1] = std::max(0, static_cast<int>(std::lround(Near(y, _height))));
    _clip[2] = std::min(_width, static_cast<int>(std::lround(Near(x + width, _width))) + 1);
    _clip[3] = std::min(_height, static_cast<int>(std::lround(Near(y + height, _height))) + 1);
  }

  void Unclip() override {
    _clip[0] = 0;
    _clip[1] = 0;
    _clip[2] = _width;
    _clip[3] = _height;
  }

  std::string Finish() override { return EncodedPng(_width, _height, _rgb); }

 private:
  void Set(int x, int y, Colour colour) {
    if (x < _clip[0] || y < _clip[1] || x >= _clip[2] || y >= _clip[3]) return;
    unsigned char* pixel = &_rgb[(static_cast<std::size_t>(y) * _width + x) * 3];
    pixel[0] = colour.r;
    pixel[1] = colour.g;
    pixel[2] = colour.b;
  }

  // A line within the picture, a dot of the pen every half pixel.
  void Stroke(double x1, double y1, double x2, double y2, Colour colour, double width, bool dashed) {
    const double length = std::hypot(x2 - x1, y2 - y1);
    const int steps = std::max(1, static_cast<int>(std::ceil(2.0 * length)));
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      if (dashed && std::fmod(t * length, 10.0) >= 6.0) continue;
      Brush(x1 + t * (x2 - x1), y1 + t * (y2 - y1), width, colour);
    }
  }

  // Narrows [from, to] to the part of the segment from a (0) to b (1) that
  // lies from low to high along one axis; false where none does.
  static bool Within(double a, double b, double low, double high, double& from, double& to) {
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    const double span = b - a;
    if (span == 0.0) return a >= low && a <= high;
    double enter = (low - a) / span;
    double leave = (high - a) / span;
    if (enter > leave) std::swap(enter, leave);
    from = std::max(from, enter);
    to = std::min(to, leave);
    return from <= to;
  }

  // Every pixel whose centre lies within the box.
  void Fill(double x0, double y0, double x1, double y1, Colour colour) {
    const int left = static_cast<int>(Near(std::ceil(std::min(x0, x1) - 0.5), _width));
    const int right = static_cast<int>(Near(std::ceil(std::max(x0, x1) - 0.5), _width));
    const int top = static_cast<int>(Near(std::ceil(std::min(y0, y1) - 0.5), _height));
    const int bottom = static_cast<int>(Near(std::ceil(std::max(y0, y1) - 0.5), _height));
    for (int y = std::max(top, _clip[1]); y < std::min(bottom, _clip[3]); ++y) {
      for (int x = std::max(left, _clip[0]); x < std::min(right, _clip[2]); ++x) Set(x, y, colour);
    }
  }

  // A square pen of the line's width, at least one pixel.
  void Brush(double x, double y, double width, Colour colour) {
    const double half = std::max(1.0, width) / 2.0;
    const int left = static_cast<int>(std::lround(Near(x - half + 0.5, _width)));
    const int top = static_cast<int>(std::lround(Near(y - half + 0.5, _height)));
    const int side = std::max(1, static_cast<int>(std::lround(width)));
    for (int dy = 0; dy < side; ++dy) {
      for (int dx = 0; dx < side; ++dx) Set(left + dx, top + dy, colour);
    }
  }

  int _width;
  int _height;
  std::vector<unsigned char> _rgb;
  int _clip[4];  // left, top, right, bottom (exclusive)
};

}  // namespace

std::unique_ptr<Canvas> PngCanvas(int width, int height) { return std::make_unique<Png>(width, height); }

std::string EncodedPng(int width, int height, const std::vector<unsigned char>& rgb) {
  std::string png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
      },
      &png, width, height, 3, rgb.data(), width * 3);
  return png;
}

}  // namespace quorvel::analysis
