#include "tools/analysis/figure.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::analysis {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Svg(const std::string& title, const ConcData* snapshot, const BandPattern& pattern, const Laws& laws) {
  return Figure(FigureFormat::Svg, title, snapshot, pattern, laws);
}

BandPattern Geometric() {
  BandPattern pattern;
  pattern.zone = Band{178, 185, 8, 60.0};
  for (const int offset : {10, 20, 40, 80, 160}) {
    const double x = 1e-4 * offset;
    pattern.bands.push_back({180 + offset, 180 + offset, 1, (x / 4e-5) * (x / 4e-5)});
  }
  return pattern;
}

std::unique_ptr<ConcData> Snapshot() {
  auto cd = std::make_unique<ConcData>();
  for (int i = 0; i < kCellCount; ++i) {
    cd->a[i] = i < 180 ? 0.34 : 0.0;
    cd->b[i] = i < 180 ? 0.0 : 0.036;
    cd->c[i] = 0.001;
    cd->p[i] = i == 300 ? 0.02 : 0.0;
    cd->cc[i] = 0.018;
  }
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
  holds.bands.insert(holds.bands.begin(), {{187, 187, 1, 900.0}, {189, 189, 1, 1000.0}});  // two cells apart
  const std::string line = Svg("log", nullptr, holds, FindLaws(holds));
  EXPECT_EQ(Count(line, "stroke-dasharray"), 1u);
  EXPECT_EQ(Count(line, "<circle cx"), 9u) << "seven bands and two dots in the legend";
  EXPECT_EQ(Count(line, "r=\"3\" fill=\"rgb(120,120,120)\"/>"), 3u) << "two bands and the legend's dot";
  EXPECT_NE(line.find(">bands left out of the fits<"), std::string::npos);

  BandPattern equal;  // x proportional to t
  for (int n = 1; n <= 10; ++n) equal.bands.push_back({180 + 20 * n, 180 + 20 * n, 1, 5000.0 * n});
  const Laws laws = FindLaws(equal);
  ASSERT_TRUE(laws.time);
  ASSERT_FALSE(laws.time->holds);
  const std::string none = Svg("log", nullptr, equal, laws);
  EXPECT_EQ(Count(none, "stroke-dasharray"), 0u);
  EXPECT_EQ(Count(none, "time law"), 0u);
  EXPECT_EQ(Count(none, "left out"), 0u);
}

// Two series on axes from 0: x to 1.1 times the largest, 3.3, and y to the
// highest line end, 1 + 3.3, and a twentieth of that above.
std::vector<FittedSeries> TwoSeries() {
  return {{"first & <one>", {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, 0.0, 1.0}, {"second", {1.0, 2.0}, {2.0, 3.0}, 1.0, 1.0}};
}

TEST(SeriesFigure, DrawsEachSeriesPointsAndLineInAColourOfItsOwnAndNamesThem) {
  const std::string svg = SeriesFigure(FigureFormat::Svg, "law", "ratio", "p", TwoSeries());
  EXPECT_NE(svg.find("height=\"420\""), std::string::npos);
  EXPECT_EQ(Count(svg, "<circle "), 5u);
  EXPECT_EQ(Count(svg, "r=\"3\" fill=\"rgb(0,0,255)\"/>"), 3u);
  EXPECT_EQ(Count(svg, "r=\"3\" fill=\"rgb(255,0,0)\"/>"), 2u);
  // Across the plot from x = 0 to 3.3: y 0 to 3.3 and 1 to 4.3 of 4.515 over 300 rows from row 340.
  EXPECT_EQ(Count(svg, "x1=\"80.00\" y1=\"340.00\" x2=\"930.00\" y2=\"120.73\" stroke=\"rgb(0,0,255)\""), 1u) << svg;
  EXPECT_EQ(Count(svg, "x1=\"80.00\" y1=\"273.55\" x2=\"930.00\" y2=\"54.29\" stroke=\"rgb(255,0,0)\""), 1u) << svg;
  EXPECT_NE(svg.find(">first &amp; &lt;one&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">second</text>"), std::string::npos);
  EXPECT_NE(svg.find(">ratio</text>"), std::string::npos);
  EXPECT_NE(svg.find(">p</text>"), std::string::npos);
}

TEST(SeriesFigure, BelowZeroTheAxisReachesTheLowestPointOrLine) {
  const std::string svg =
      SeriesFigure(FigureFormat::Svg, "law", "ratio", "p", {{"low", {1.0, 2.0}, {-1.0, 1.0}, -3.0, 2.0}});
  // x to 2.2, where the line reaches 1.4; y from -3 - 0.05 * 4.4 to 1.4 + 0.22: the line
  // starts 0.22 of 4.84 above the bottom.
  EXPECT_EQ(Count(svg, "x1=\"80.00\" y1=\"326.36\" x2=\"930.00\" y2=\"53.64\" stroke=\"rgb(0,0,255)\""), 1u) << svg;
  EXPECT_EQ(Count(svg, "nan"), 0u);
}

TEST(FigureFormat, ComesFromTheFileName) {
  const Result<FigureFormat> svg = FigureFormatOf("out/bands.svg");
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg.Value(), FigureFormat::Svg);
  const Result<FigureFormat> png = FigureFormatOf("BANDS.PNG");
  ASSERT_TRUE(png);
  EXPECT_EQ(png.Value(), FigureFormat::Png);
  for (const char* name : {"bands.pdf", "svg", "bands.svg.txt", ""}) {
    const Result<FigureFormat> other = FigureFormatOf(name);
    ASSERT_FALSE(other) << name;
    EXPECT_EQ(other.Error(), std::string("expected a file name ending in .svg or .png, got '") + name + "'");
  }
}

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
  unsigned char* pixels =
      stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()), static_cast<int>(png.size()),
                            &image.width, &image.height, &channels, 3);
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

TEST(SeriesFigure, PaintsThePngInTheSameColours) {
  const Image image = Decoded(SeriesFigure(FigureFormat::Png, "law", "ratio", "p", TwoSeries()));
  EXPECT_EQ(image.width, 960);
  EXPECT_EQ(image.height, 420);
  EXPECT_GT(image.Count(0, 0, 255), 500u);
  EXPECT_GT(image.Count(255, 0, 0), 500u);
  // The first line at x = 1.65, half way: y 1.65 at row 340 - 300 * 1.65 / 4.515.
  EXPECT_TRUE(image.Has(503, 228, 507, 233, 0, 0, 255));
}

}  // namespace
}  // namespace quorvel::analysis
