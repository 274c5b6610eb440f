/*
 * Checks the drawn figure twice, as SVG text and as decoded PNG pixels, and the canvas's lettering
 * glyph by glyph. The figure tests build a band pattern by hand, some with a concentration
 * snapshot, run FindLaws on it and pass both to Figure. SVG output is then searched for exact
 * fragments and counts of elements, while PNG output goes through stb_image into an Image that is
 * asked for colours by number or by box. The two synthetic inputs are shared, so the same bar and
 * curves are looked for in both formats.
 */
#include "tools/analysis/figure.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include <stb/stb_easy_font.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/analysis/canvas.h"

namespace quorvel::analysis {
namespace {

// Each search resumes one character after the last match, so overlapping matches count separately.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Svg(const std::string& title, const ConcData* snapshot, const BandPattern& pattern, const Laws& laws) {
  return Figure(FigureFormat::Svg, title, snapshot, pattern, laws);
}

// Bands lying exactly on x = 4e-5 sqrt(t), each twice as far from the surface as the one before.
// Offset 10 is 1 mm, and (1e-3 / 4e-5)² = 25² gives 625 s; offset 160 is 16 mm and gives 400² =
// 160000 s. The fit should therefore return A = 4e-05.
BandPattern Geometric() {
  BandPattern pattern;
  pattern.zone = Band{178, 185, 8, 60.0};
  for (const int offset : {10, 20, 40, 80, 160}) {
    const double x = 1e-4 * offset;
    pattern.bands.push_back({180 + offset, 180 + offset, 1, (x / 4e-5) * (x / 4e-5)});
  }
  return pattern;
}

// A step profile with a only in the reservoir, cells 0 to 179, and b only in the gel. One
// precipitated cell, 300, yields a single bar whose position can be worked out by hand.
std::unique_ptr<ConcData> Snapshot() {
  auto cd = std::make_unique<ConcData>();
  for (int i = 0; i < kCellCount; ++i) {
    cd->a[i] = i < 180 ? 0.34 : 0.0;
    cd->b[i] = i < 180 ? 0.0 : 0.036;
    cd->c[i] = 0.001;
    cd->p[i] = i == 300 ? 0.02 : 0.0;
    cd->cc[i] = 0.018;
  }
  // One undefined value inside an otherwise flat curve, to show that the line is interrupted there
  // and that no "nan" reaches the coordinates.
  cd->c[500] = std::nan("");
  cd->ymult = 9375.0;
  cd->time = 604800.0;
  cd->gelpos = 180.0;
  return cd;
}

TEST(Figure, ShowsTheProfilesInTheDialogsColoursAndTheBandDiagram) {
  const BandPattern pattern = Geometric();
  const auto cd = Snapshot();
  const std::string svg = Svg("classic & <test>", cd.get(), pattern, FindLaws(pattern));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_NE(svg.find(">classic &amp; &lt;test&gt;</text>"), std::string::npos);
  for (const char* colour : {"rgb(0,0,255)", "rgb(255,0,0)", "rgb(0,150,0)", "rgb(150,0,150)"}) {
    EXPECT_NE(svg.find("<polyline fill=\"none\" stroke=\"" + std::string(colour)), std::string::npos) << colour;
  }
  // Cell 300 is 30 mm into the 89.9 mm shown; its p of 0.02 is 0.02 of the dialog's 0.064.
  EXPECT_EQ(Count(svg, "y1=\"340.00\" x2=\"363.65\" y2=\"246.25\" stroke=\"rgb(120,120,120)\""), 1u) << svg;
  EXPECT_EQ(Count(svg, "stroke=\"rgb(120,120,120)\""), 3u) << "one bar and the lines of the two legends";
  EXPECT_EQ(Count(svg, "<polyline fill=\"none\" stroke=\"rgb(0,150,0)\""), 2u) << "c is broken at its NaN";
  EXPECT_EQ(Count(svg, "<circle "), 6u) << "five bands and the legend's dot";
  // The pattern stops before the digits of x0: the bands lie on a line through the origin, so what
  // the fit leaves there is rounding residue.
  EXPECT_NE(svg.find("x = A sqrt(t) + x0, A = 4e-05 m/s^0.5, x0 = "), std::string::npos);
  EXPECT_NE(svg.find(" mm (the time law holds)"), std::string::npos);
  EXPECT_EQ(Count(svg, "nan"), 0u);
}

TEST(Figure, WithoutASnapshotHasOnlyTheBandDiagram) {
  const BandPattern pattern = Geometric();
  const std::string svg = Svg("log", nullptr, pattern, FindLaws(pattern));
  EXPECT_EQ(Count(svg, "<polyline"), 0u);
  EXPECT_EQ(Count(svg, "<circle "), 6u);
  EXPECT_NE(svg.find("height=\"420\""), std::string::npos);
}

// A single band gives no line to fit, yet it is still drawn: one circle for it and one in the
// legend. A pattern without zone or bands gets a text in place of the diagram's points.
TEST(Figure, TooFewBandsHaveNoTimeLawLine) {
  BandPattern pattern;
  pattern.bands = {{200, 200, 1, 1000.0}};
  const std::string svg = Svg("log", nullptr, pattern, FindLaws(pattern));
  EXPECT_EQ(Count(svg, "<circle "), 2u);
  EXPECT_EQ(Count(svg, "time law"), 0u);
  EXPECT_NE(Svg("log", nullptr, {}, FindLaws({})).find(">no precipitate<"), std::string::npos);
}

// The fitted line is drawn only where the time law holds; the bands left out
// of the fits are grey.
TEST(Figure, DrawsTheTimeLawOnlyWhereItHoldsAndTheBandsLeftOutInGrey) {
  BandPattern holds = Geometric();
  // On the law these two would precipitate at about 306 s and 506 s. The later times put them off
  // the line, so a fit that took them in would be disturbed. They go in front because bands are
  // ordered from the surface outwards.
  holds.bands.insert(holds.bands.begin(), {{187, 187, 1, 900.0}, {189, 189, 1, 1000.0}});  // two cells apart
  const std::string line = Svg("log", nullptr, holds, FindLaws(holds));
  EXPECT_EQ(Count(line, "stroke-dasharray"), 1u);
  EXPECT_EQ(Count(line, "<circle cx"), 9u) << "seven bands and two dots in the legend";
  EXPECT_EQ(Count(line, "r=\"3\" fill=\"rgb(120,120,120)\"/>"), 3u) << "two bands and the legend's dot";
  EXPECT_NE(line.find(">bands left out of the fits<"), std::string::npos);

  BandPattern equal;  // x proportional to t
  // Bands 2 mm apart, clear of the grid-scale front. From the first to the last both x and t grow
  // tenfold, where a square-root law would let x grow only about 3.2 times, so a fit exists but
  // does not hold.
  for (int n = 1; n <= 10; ++n) equal.bands.push_back({180 + 20 * n, 180 + 20 * n, 1, 5000.0 * n});
  const Laws laws = FindLaws(equal);
  ASSERT_TRUE(laws.time);
  ASSERT_FALSE(laws.time->holds);
  const std::string none = Svg("log", nullptr, equal, laws);
  EXPECT_EQ(Count(none, "stroke-dasharray"), 0u);
  EXPECT_EQ(Count(none, "time law"), 0u);
  EXPECT_EQ(Count(none, "left out"), 0u);
}

TEST(FigureFormat, ComesFromTheFileName) {
  const Result<FigureFormat> svg = FigureFormatOf("out/bands.svg");
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg.Value(), FigureFormat::Svg);
  const Result<FigureFormat> png = FigureFormatOf("BANDS.PNG");
  ASSERT_TRUE(png);
  EXPECT_EQ(png.Value(), FigureFormat::Png);
  // The last extension decides, whatever stands before it, and a bare "svg" without its dot is no
  // extension. The message quotes the name as given, even when empty.
  for (const char* name : {"bands.pdf", "svg", "bands.svg.txt", ""}) {
    const Result<FigureFormat> other = FigureFormatOf(name);
    ASSERT_FALSE(other) << name;
    EXPECT_EQ(other.Error(), std::string("expected a file name ending in .svg or .png, got '") + name + "'");
  }
}

// Pixels are stored row by row from the top, three bytes each without padding, which is what the
// index in Has relies on.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  std::size_t Count(unsigned char r, unsigned char g, unsigned char b) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
    return n;
  }
  // Whether any pixel of the box (inclusive) has the colour.
  bool Has(int left, int top, int right, int bottom, unsigned char r, unsigned char g, unsigned char b) const {
    // The box is not clipped to the image, so callers must keep it inside; a coordinate outside
    // would read another row's pixel or beyond the buffer.
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        if (p[0] == r && p[1] == g && p[2] == b) return true;
      }
    }
    return false;
  }
};

Image Decoded(const std::string& png) {
  Image image;
  int channels = 0;
  // The final 3 asks for RGB whatever the file holds; `channels` receives the file's own count and
  // is not used.
  unsigned char* pixels =
      stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()), static_cast<int>(png.size()),
                            &image.width, &image.height, &channels, 3);
  // ASSERT_NE would not compile in a function that returns a value, hence the expectation followed
  // by an early return with no pixels.
  EXPECT_NE(pixels, nullptr) << "not a PNG";
  if (pixels == nullptr) return image;
  image.rgb.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height * 3);
  stbi_image_free(pixels);
  return image;
}

TEST(Figure, PaintsThePngInTheSameColoursAndPlaces) {
  const BandPattern pattern = Geometric();
  const auto cd = Snapshot();
  const Image image = Decoded(Figure(FigureFormat::Png, "classic θ, m²/s", cd.get(), pattern, FindLaws(pattern)));
  ASSERT_EQ(image.width, 960);
  ASSERT_EQ(image.height, 800);
  EXPECT_GT(image.Count(0, 0, 255), 100u) << "a";
  EXPECT_GT(image.Count(255, 0, 0), 100u) << "b";
  EXPECT_GT(image.Count(150, 0, 150), 100u) << "the threshold and the time law";
  // The precipitate bar of cell 300, as in the SVG: from row 340 up to row 246 at column 364.
  EXPECT_TRUE(image.Has(363, 250, 364, 335, 120, 120, 120));
  // Columns just left of the bar must be free of its grey, which pins its horizontal place as well
  // as its presence.
  EXPECT_FALSE(image.Has(355, 250, 360, 335, 120, 120, 120)) << "one bar only there";
  // b at 0.036 of the dialog's 0.064 lies at row 340 - 300 * 0.036 / 0.064, past the surface.
  EXPECT_TRUE(image.Has(700, 168, 700, 172, 255, 0, 0));
  EXPECT_FALSE(image.Has(0, 0, 959, 39, 0, 0, 255)) << "nothing coloured in the title row";
  EXPECT_TRUE(image.Has(80, 10, 300, 30, 0, 0, 0)) << "the title";
}

TEST(Figure, PngWithoutASnapshotHasOnlyTheBandDiagram) {
  const BandPattern pattern = Geometric();
  const Image image = Decoded(Figure(FigureFormat::Png, "log", nullptr, pattern, FindLaws(pattern)));
  EXPECT_EQ(image.height, 420);
  EXPECT_EQ(image.Count(0, 0, 255), 0u);
}

using Pixel = std::pair<int, int>;  // column, row

// The pixels of one glyph as the font's own table has it, drawn at size 10
// (the font's scale) from column `left` with its baseline, 7 below the
// top of a capital, on row `baseline`.
std::set<Pixel> Glyph(char ch, int left, int baseline) {
  char text[2] = {ch, 0};
  std::vector<char> quads(1 << 16);
  // Returns the number of quads, each four vertices of 16 bytes, so the buffer has room for 1024.
  const int count = stb_easy_font_print(0.0f, 0.0f, text, nullptr, quads.data(), static_cast<int>(quads.size()));
  std::set<Pixel> pixels;
  for (int q = 0; q < count; ++q) {
    float corner[2][2];  // the first and the third of the quad's vertices, 16 bytes each
    // Quad q starts at byte 64q and its third vertex 32 bytes later. Those two are opposite
    // corners, and the first two floats of a vertex are its x and y.
    for (int c = 0; c < 2; ++c) std::memcpy(corner[c], quads.data() + 64 * q + 32 * c, sizeof corner[c]);
    // The far corner is exclusive: a quad from 2 to 3 covers row 2 alone.
    for (int y = static_cast<int>(corner[0][1]); y < static_cast<int>(corner[1][1]); ++y) {
      for (int x = static_cast<int>(corner[0][0]); x < static_cast<int>(corner[1][0]); ++x) {
        // With the baseline on row 20 the font's row 0 lands on row 13. The set keeps a pixel once
        // where strokes cross.
        pixels.insert({left + x, baseline - 7 + y});
      }
    }
  }
  return pixels;
}

// Every character of the PNG's text is its glyph, in its place: the figure's
// numbers (trailing zeros above all, which the font's buffer once cut short)
// and the letters and signs of its labels.
TEST(PngCanvas, DrawsEveryCharacterAsTheFontsGlyph) {
  const std::vector<std::string> texts = {"0", "20", "200", "1000", "0.05", "-0.2", "1e-05", "4.065e-05",
                                          "0123456789", "9876543210.-e", "abcdefghijklmnopqrstuvwxyz",
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "()/^_+=,:'&<>?", "x_(n+1) / x_n (no unit)"};
  constexpr int kLeftEdge = 10;
  constexpr int kBaseline = 20;
  for (const std::string& text : texts) {
    const std::unique_ptr<Canvas> canvas = PngCanvas(400, 32);
    canvas->Text(kLeftEdge, kBaseline, text, Anchor::Start, 10.0);
    const Image image = Decoded(canvas->Finish());
    ASSERT_EQ(image.width, 400);
    std::set<Pixel> expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::string before = text.substr(0, i);
      // The width of the text before a character is where its glyph starts, so an error in advance
      // shows up as missing pixels in every later glyph that is displaced.
      const std::set<Pixel> glyph = Glyph(text[i], kLeftEdge + stb_easy_font_width(before.data()), kBaseline);
      std::size_t missing = 0;
      for (const auto& [x, y] : glyph) missing += !image.Has(x, y, x, y, 0, 0, 0);
      EXPECT_EQ(missing, 0u) << "'" << text[i] << "' at " << i << " of \"" << text << "\"";
      expected.insert(glyph.begin(), glyph.end());
    }
    // All expected pixels were found black above, so an equal total means that the black pixels
    // are exactly the glyphs'. Comparing with the union avoids counting shared pixels twice.
    EXPECT_EQ(image.Count(0, 0, 0), expected.size()) << "nothing else is black in \"" << text << "\"";
  }
}

}  // namespace
}  // namespace quorvel::analysis
