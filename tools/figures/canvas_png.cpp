#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tools/figures/canvas.h"
#include "tools/figures/font.h"

namespace quorvel::analysis {
namespace {

// The characters of UTF-8 text; a byte that begins none, or a sequence cut
// short, is the replacement character.
std::vector<int> CodePoints(const std::string& text) {
  constexpr int kReplacement = 0xFFFD;
  std::vector<int> codes;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (extra < 0 || lead >= 0xF8) {
      codes.push_back(kReplacement);
      ++i;
      continue;
    }
    int code = extra == 0 ? lead : lead & (0x3F >> extra);
    std::size_t next = i + 1;
    for (; next < text.size() && next <= i + static_cast<std::size_t>(extra); ++next) {
      const auto ch = static_cast<unsigned char>(text[next]);
      if ((ch & 0xC0) != 0x80) break;
      code = (code << 6) | (ch & 0x3F);
    }
    codes.push_back(next == i + 1 + static_cast<std::size_t>(extra) ? code : kReplacement);
    i = next;
  }
  return codes;
}

// The font, read once; stb_truetype only reads it after that, from any thread.
const stbtt_fontinfo& Font() {
  static const stbtt_fontinfo font = [] {
    stbtt_fontinfo info{};
    stbtt_InitFont(&info, kDejaVuSans, stbtt_GetFontOffsetForIndex(kDejaVuSans, 0));
    return info;
  }();
  return font;
}

// Where each character's pen stands along the text, its advance and the
// kerning with the next summed; the whole advance.
double Pens(const std::vector<int>& codes, float scale, std::vector<double>& pens) {
  const stbtt_fontinfo& font = Font();
  double pen = 0.0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    pens.push_back(pen);
    int advance = 0;
    int bearing = 0;
    stbtt_GetCodepointHMetrics(&font, codes[i], &advance, &bearing);
    pen += advance * static_cast<double>(scale);
    if (i + 1 < codes.size()) {
      pen += stbtt_GetCodepointKernAdvance(&font, codes[i], codes[i + 1]) * static_cast<double>(scale);
    }
  }
  return pen;
}

// A coordinate kept a few pixels beyond a side of `size` pixels, where every
// place outside the picture is as good as any other, so that it converts to
// a pixel's number; NaN, which has no place, goes outside too.
double Near(double v, int size) { return std::isnan(v) ? -4.0 : std::clamp(v, -4.0, size + 4.0); }

class Png : public Canvas {
 public:
  Png(int width, int height, double scale)
      : _scale(scale),
        _width(static_cast<int>(std::lround(width * scale))),
        _height(static_cast<int>(std::lround(height * scale))),
        _rgb(static_cast<std::size_t>(_width) * _height * 3, 255) {
    Unclip();
  }

  void Line(double x1, double y1, double x2, double y2, Colour colour, double width, bool dashed) override {
    x1 *= _scale;
    y1 *= _scale;
    x2 *= _scale;
    y2 *= _scale;
    width *= _scale;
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
      Fill(x * _scale, y * _scale, (x + width) * _scale, (y + height) * _scale, colour);
      return;
    }
    Line(x, y, x + width, y, colour, 1.0, false);
    Line(x + width, y, x + width, y + height, colour, 1.0, false);
    Line(x + width, y + height, x, y + height, colour, 1.0, false);
    Line(x, y + height, x, y, colour, 1.0, false);
  }

  void Dot(double x, double y, Colour colour) override {
    const int cx = static_cast<int>(std::lround(Near(x * _scale, _width)));
    const int cy = static_cast<int>(std::lround(Near(y * _scale, _height)));
    // A disc of radius √10 (at scale 1), its rim anti-aliased.
    const double radius = std::sqrt(10.0) * _scale;
    const int reach = static_cast<int>(std::ceil(radius + 0.5));
    for (int dy = -reach; dy <= reach; ++dy) {
      for (int dx = -reach; dx <= reach; ++dx) {
        const double cover = std::clamp(radius + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
        if (cover > 0.0) Mix(cx + dx, cy + dy, colour, cover);
      }
    }
  }

  void Image(double x, double y, double width, double height, int columns, int rows,
             const std::vector<Colour>& pixels) override {
    x *= _scale;
    y *= _scale;
    width *= _scale;
    height *= _scale;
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

  // Each glyph anti-aliased, placed to a fraction of a pixel along the
  // text, its baseline on the nearest row (or column, turned); the size is
  // the em's, as an SVG's font-size.
  void Text(double x, double y, const std::string& text, Anchor anchor, double size, bool upright) override {
    x *= _scale;
    y *= _scale;
    size *= _scale;
    const stbtt_fontinfo& font = Font();
    const float scale = stbtt_ScaleForMappingEmToPixels(&font, static_cast<float>(size));
    const std::vector<int> codes = CodePoints(text);
    std::vector<double> pens;
    const double pen = Pens(codes, scale, pens);
    const double shift = anchor == Anchor::Start ? 0.0 : anchor == Anchor::Middle ? -pen / 2.0 : -pen;
    // Along the text from `origin`, down from the baseline at `baseline`.
    const double origin = upright ? Near(x, _width) : -Near(y, _height);
    const int baseline = static_cast<int>(std::lround(upright ? Near(y, _height) : Near(x, _width)));
    std::vector<unsigned char> coverage;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const double along = origin + shift + pens[i];
      const double whole = std::floor(along);
      const auto fraction = static_cast<float>(along - whole);
      int x0 = 0;
      int y0 = 0;
      int x1 = 0;
      int y1 = 0;
      stbtt_GetCodepointBitmapBoxSubpixel(&font, codes[i], scale, scale, fraction, 0.0f, &x0, &y0, &x1, &y1);
      const int columns = x1 - x0;
      const int rows = y1 - y0;
      if (columns <= 0 || rows <= 0) continue;
      coverage.assign(static_cast<std::size_t>(columns) * rows, 0);
      stbtt_MakeCodepointBitmapSubpixel(&font, coverage.data(), columns, rows, columns, scale, scale, fraction, 0.0f,
                                        codes[i]);
      const int left = static_cast<int>(whole) + x0;
      for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
          const unsigned char ink = coverage[static_cast<std::size_t>(row) * columns + column];
          if (ink == 0) continue;
          if (upright) {
            Blend(left + column, baseline + y0 + row, ink);
          } else {
            Blend(baseline + y0 + row, -(left + column) - 1, ink);
          }
        }
      }
    }
  }

  void Clip(double x, double y, double width, double height) override {
    x *= _scale;
    y *= _scale;
    width *= _scale;
    height *= _scale;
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

  // Black over what is there, by the share of the pixel the glyph covers.
  void Blend(int x, int y, unsigned char ink) {
    if (x < _clip[0] || y < _clip[1] || x >= _clip[2] || y >= _clip[3]) return;
    unsigned char* pixel = &_rgb[(static_cast<std::size_t>(y) * _width + x) * 3];
    for (int i = 0; i < 3; ++i) pixel[i] = static_cast<unsigned char>((pixel[i] * (255 - ink) + 127) / 255);
  }

  // A line within the picture, a dot of the pen every half pixel.
  // A line along a row or a column stays sharp, its pen square; a slanting
  // one is anti-aliased.
  void Stroke(double x1, double y1, double x2, double y2, Colour colour, double width, bool dashed) {
    if (x1 != x2 && y1 != y2) {
      Slanting(x1, y1, x2, y2, colour, width, dashed);
      return;
    }
    const double length = std::hypot(x2 - x1, y2 - y1);
    const int steps = std::max(1, static_cast<int>(std::ceil(2.0 * length)));
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      if (dashed && std::fmod(t * length, 10.0 * _scale) >= 6.0 * _scale) continue;
      Brush(x1 + t * (x2 - x1), y1 + t * (y2 - y1), width, colour);
    }
  }

  // Each pixel near the line takes its colour by the share of the pixel the
  // line covers, as the distance of the pixel's centre from the line's
  // middle tells; the centres where the square pen puts its pixels.
  void Slanting(double x1, double y1, double x2, double y2, Colour colour, double width, bool dashed) {
    const double half = std::max(1.0, width) / 2.0;
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double length = std::hypot(dx, dy);
    // Along the line's longer axis, pixel by pixel, and across it only as
    // far as the line, its ends included, reaches.
    const bool alongX = std::fabs(dx) >= std::fabs(dy);
    const double from = alongX ? std::min(x1, x2) : std::min(y1, y2);
    const double to = alongX ? std::max(x1, x2) : std::max(y1, y2);
    const double slope = alongX ? dy / dx : dx / dy;
    const double across = (half + 1.0) * length / (alongX ? std::fabs(dx) : std::fabs(dy));
    const int low = std::max(alongX ? _clip[0] : _clip[1], static_cast<int>(std::floor(from - half - 1.0)));
    const int high = std::min((alongX ? _clip[2] : _clip[3]) - 1, static_cast<int>(std::ceil(to + half + 1.0)));
    for (int along = low; along <= high; ++along) {
      const double centre = alongX ? y1 + (along - x1) * slope : x1 + (along - y1) * slope;
      for (int side = static_cast<int>(std::floor(centre - across));
           side <= static_cast<int>(std::ceil(centre + across)); ++side) {
        const int x = alongX ? along : side;
        const int y = alongX ? side : along;
        const double t = std::clamp(((x - x1) * dx + (y - y1) * dy) / (length * length), 0.0, 1.0);
        if (dashed && std::fmod(t * length, 10.0 * _scale) >= 6.0 * _scale) continue;
        const double cover = std::clamp(half + 0.5 - std::hypot(x - (x1 + t * dx), y - (y1 + t * dy)), 0.0, 1.0);
        if (cover > 0.0) Mix(x, y, colour, cover);
      }
    }
  }

  // The colour over what is there, by `share` (0 to 1).
  void Mix(int x, int y, Colour colour, double share) {
    if (x < _clip[0] || y < _clip[1] || x >= _clip[2] || y >= _clip[3]) return;
    unsigned char* pixel = &_rgb[(static_cast<std::size_t>(y) * _width + x) * 3];
    const unsigned char target[3] = {colour.r, colour.g, colour.b};
    for (int i = 0; i < 3; ++i) {
      pixel[i] = static_cast<unsigned char>(std::lround(pixel[i] + (target[i] - pixel[i]) * share));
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

  double _scale;  // of every coordinate and size given
  int _width;
  int _height;
  std::vector<unsigned char> _rgb;
  int _clip[4];  // left, top, right, bottom (exclusive)
};

}  // namespace

double TextAdvance(const std::string& text, double size) {
  std::vector<double> pens;
  return Pens(CodePoints(text), stbtt_ScaleForMappingEmToPixels(&Font(), static_cast<float>(size)), pens);
}

std::unique_ptr<Canvas> PngCanvas(int width, int height, double scale) {
  return std::make_unique<Png>(width, height, scale);
}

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
