#include "tools/analysis/figure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace quorvel::analysis {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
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
  const std::string svg = FigureSvg("classic & <test>", cd.get(), pattern, FindLaws(pattern));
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
  EXPECT_NE(svg.find("A = 4e-05 m/s^0.5 (the time law holds)"), std::string::npos);
  EXPECT_EQ(Count(svg, "nan"), 0u);
}

TEST(Figure, WithoutASnapshotHasOnlyTheBandDiagram) {
  const BandPattern pattern = Geometric();
  const std::string svg = FigureSvg("log", nullptr, pattern, FindLaws(pattern));
  EXPECT_EQ(Count(svg, "<polyline"), 0u);
  EXPECT_EQ(Count(svg, "<circle "), 6u);
  EXPECT_NE(svg.find("height=\"420.00\""), std::string::npos);
}

TEST(Figure, TooFewBandsHaveNoTimeLawLine) {
  BandPattern pattern;
  pattern.bands = {{200, 200, 1, 1000.0}};
  const std::string svg = FigureSvg("log", nullptr, pattern, FindLaws(pattern));
  EXPECT_EQ(Count(svg, "<circle "), 2u);
  EXPECT_EQ(Count(svg, "time law"), 0u);
  EXPECT_NE(FigureSvg("log", nullptr, {}, FindLaws({})).find(">no precipitate<"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::analysis
