#include "tools/figures/figure.h"

#include <gtest/gtest.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "figures/picture.h"
#include "tools/figures/canvas.h"
#include "tools/figures/font.h"
#include "tools/figures/plot.h"

namespace quorvel::analysis {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Svg(const std::string& title, const ColumnState* snapshot, const BandPattern& pattern, const Laws& laws) {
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

std::unique_ptr<ColumnState> Snapshot() {
  auto cd = std::make_unique<ColumnState>();
  for (int i = 0; i < kCellCount; ++i) {
    cd->a.push_back(i < 180 ? 0.34 : 0.0);
    cd->b.push_back(i < 180 ? 0.0 : 0.036);
    cd->c.push_back(0.001);
    cd->p.push_back(i == 300 ? 0.02 : 0.0);
  }
  cd->theta = 0.018;
  cd->c[500] = std::nan("");
  cd->time = 604800.0;
  return cd;
}

using test::Decoded;
using test::Element;
using test::Elements;
using test::Image;

// Whether the label ends in one of the figure's units.
bool EndsInAUnit(const std::string& label) {
  for (const std::string unit : {"(mm)", ", in the unit of the electrolytes", "(√s)", "(no unit)"}) {
    if (label.size() >= unit.size() && label.compare(label.size() - unit.size(), unit.size(), unit) == 0) return true;
  }
  return false;
}

// The panels' tops: with a snapshot the concentrations, the precipitate, the
// band diagram and the spacing; without one the last two.
const std::vector<double> kWithSnapshot = {40.0, 420.0, 800.0, 1180.0};
const std::vector<double> kWithout = {40.0, 420.0};
constexpr double kPlotHeight = 300.0;
constexpr double kLegendDotColumn = 102.0;  // the dots of the band diagram's and the spacing's legends

std::vector<Element> InPanel(const std::vector<Element>& all, double top, const std::string& row) {
  std::vector<Element> inside;
  for (const Element& e : all) {
    if (e.Number(row) >= top && e.Number(row) <= top + kPlotHeight) inside.push_back(e);
  }
  return inside;
}

TEST(Figure, ShowsTheProfilesInTheDialogsColoursAndTheBandDiagram) {
  const BandPattern pattern = Geometric();
  const auto cd = Snapshot();
  const std::string svg = Svg("classic & <test>", cd.get(), pattern, FindLaws(pattern));
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_NE(svg.find("height=\"1560\""), std::string::npos);
  EXPECT_NE(svg.find(">classic &amp; &lt;test&gt;</text>"), std::string::npos);
  for (const char* colour : {"rgb(0,0,255)", "rgb(255,0,0)", "rgb(0,150,0)", "rgb(150,0,150)"}) {
    EXPECT_NE(svg.find("<polyline fill=\"none\" stroke=\"" + std::string(colour)), std::string::npos) << colour;
  }
  // Cell 300 is 30 mm into the 89.9 mm shown; its p of 0.02 is the highest, the panel's top is 0.022.
  EXPECT_EQ(Count(svg, "x1=\"363.65\" y1=\"720.00\" x2=\"363.65\" y2=\"447.27\" stroke=\"rgb(120,120,120)\""), 1u)
      << svg;
  EXPECT_EQ(Count(svg, "<polyline fill=\"none\" stroke=\"rgb(0,150,0)\""), 2u) << "c is broken at its NaN";
  EXPECT_EQ(Count(svg, "<circle "), 11u) << "five bands and four ratios, and a dot in each legend";
  EXPECT_NE(svg.find("x = A √t + x0, A = 4e-05 ± "), std::string::npos) << "A with its uncertainty";
  EXPECT_NE(svg.find(" mm (the time law holds)"), std::string::npos);
  EXPECT_EQ(Count(svg, "nan"), 0u);
}

TEST(Figure, WithoutASnapshotHasOnlyTheBandDiagramAndTheSpacing) {
  const BandPattern pattern = Geometric();
  const std::string svg = Svg("log", nullptr, pattern, FindLaws(pattern));
  EXPECT_EQ(Count(svg, "<polyline"), 0u);
  EXPECT_EQ(Count(svg, "<circle "), 11u);
  EXPECT_NE(svg.find("height=\"800\""), std::string::npos);
}

TEST(Figure, TooFewBandsHaveNoTimeLawLine) {
  BandPattern pattern;
  pattern.bands = {{200, 200, 1, 1000.0}};
  const std::string svg = Svg("log", nullptr, pattern, FindLaws(pattern));
  EXPECT_EQ(Count(svg, "<circle "), 2u);
  EXPECT_EQ(Count(svg, "time law"), 0u);
  EXPECT_NE(svg.find(">fewer than two bands<"), std::string::npos);
  EXPECT_NE(Svg("log", nullptr, {}, FindLaws({})).find(">no precipitate<"), std::string::npos);
}

// The fitted line is drawn only where the time law holds, dashed, and so is
// its swatch; the bands left out of the fits are grey.
TEST(Figure, DrawsTheTimeLawOnlyWhereItHoldsAndTheBandsLeftOutInGrey) {
  BandPattern holds = Geometric();
  holds.bands.insert(holds.bands.begin(), {{187, 187, 1, 900.0}, {189, 189, 1, 1000.0}});  // two cells apart
  const std::string line = Svg("log", nullptr, holds, FindLaws(holds));
  const std::vector<Element> dashed = [&] {
    std::vector<Element> found;
    for (const Element& e : InPanel(Elements(line, "line"), kWithout[0], "y1")) {
      if (e.Has("stroke-dasharray")) found.push_back(e);
    }
    return found;
  }();
  ASSERT_EQ(dashed.size(), 2u) << "the line and its swatch";
  EXPECT_EQ(dashed[1].Number("x2") - dashed[1].Number("x1"), 24.0) << "the swatch";
  EXPECT_EQ(dashed[0]["stroke"], dashed[1]["stroke"]);
  EXPECT_EQ(Count(line, "<circle cx"), 17u) << "seven bands, six ratios and two dots in each legend";
  // The band at cell 190 lies a cell beyond the alternation: at the scale of the grid too.
  EXPECT_EQ(Count(line, "r=\"3\" fill=\"rgb(120,120,120)\"/>"), 8u)
      << "three bands, three ratios and the legends' dots";
  EXPECT_NE(line.find(">bands left out of the fits<"), std::string::npos);

  BandPattern equal;  // x proportional to t
  for (int n = 1; n <= 10; ++n) equal.bands.push_back({180 + 20 * n, 180 + 20 * n, 1, 5000.0 * n});
  const Laws laws = FindLaws(equal);
  ASSERT_TRUE(laws.time);
  ASSERT_FALSE(laws.time->holds);
  const std::string none = Svg("log", nullptr, equal, laws);
  for (const Element& e : InPanel(Elements(none, "line"), kWithout[0], "y1")) EXPECT_FALSE(e.Has("stroke-dasharray"));
  EXPECT_EQ(Count(none, "time law"), 0u);
  EXPECT_EQ(Count(none, "left out"), 0u);
}

// Two series on axes from 0: x to 1.1 times the largest, 3.3, and y to the
// highest line end, 1 + 3.3, and a twentieth of that above.
std::vector<FittedSeries> TwoSeries() {
  return {{"first & <one>", {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, 0.0, 1.0, {}},
          {"second", {1.0, 2.0}, {2.0, 3.0}, 1.0, 1.0, {}}};
}

TEST(SeriesFigure, DrawsEachSeriesPointsAndLineInAColourOfItsOwnAndNamesThem) {
  const std::string svg = SeriesFigure(FigureFormat::Svg, "law", "ratio", "p", TwoSeries());
  EXPECT_NE(svg.find("height=\"460\""), std::string::npos);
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
      SeriesFigure(FigureFormat::Svg, "law", "ratio", "p", {{"low", {1.0, 2.0}, {-1.0, 1.0}, -3.0, 2.0, {}}});
  // x to 2.2, where the line reaches 1.4; y from -3 - 0.05 * 4.4 to 1.4 + 0.22: the line
  // starts 0.22 of 4.84 above the bottom.
  EXPECT_EQ(Count(svg, "x1=\"80.00\" y1=\"326.36\" x2=\"930.00\" y2=\"53.64\" stroke=\"rgb(0,0,255)\""), 1u) << svg;
  EXPECT_EQ(Count(svg, "nan"), 0u);
}

// p has a panel of its own, scaled to its highest bar whatever its size, and
// the concentrations' panel is scaled to a, b and c.
TEST(Figure, ThePanelsOfTheProfilesAreAutoscaled) {
  for (const double highest : {1e-5, 0.02, 0.95, 1.16, 40.0}) {
    const auto cd = Snapshot();
    cd->p[300] = highest;
    cd->p[400] = highest / 2.0;
    const BandPattern pattern = Geometric();
    const std::string svg = Svg("run", cd.get(), pattern, FindLaws(pattern));
    std::vector<double> tops;
    for (const Element& e : Elements(svg, "line")) {
      if (e["stroke"] == "rgb(120,120,120)" && e["y1"] == "720.00" && e["x1"] == e["x2"])
        tops.push_back(e.Number("y2"));
    }
    ASSERT_EQ(tops.size(), 2u) << highest;
    const double top = *std::min_element(tops.begin(), tops.end());
    EXPECT_GE(top, kWithSnapshot[1]) << highest << ": the tallest bar is within the panel";
    EXPECT_LE(top, kWithSnapshot[1] + 0.15 * kPlotHeight) << highest << ": and reaches near its top";
  }
  const auto cd = Snapshot();
  const BandPattern pattern = Geometric();
  const std::string svg = Svg("run", cd.get(), pattern, FindLaws(pattern));
  double highestA = HUGE_VAL;
  for (const Element& e : Elements(svg, "polyline")) {
    if (e["stroke"] != "rgb(0,0,255)") continue;
    std::istringstream points(e["points"]);
    for (std::string point; points >> point;)
      highestA = std::min(highestA, std::stod(point.substr(point.find(',') + 1)));
  }
  EXPECT_GE(highestA, kWithSnapshot[0]) << "a of the reservoir is within the panel";
  EXPECT_LE(highestA, kWithSnapshot[0] + 0.1 * kPlotHeight) << "and near its top";
}

// On cells of any width the profiles show at least two of them, the
// precipitate's cell among them, every number a number.
TEST(Figure, DrawsTheProfilesOnCellsOfAnyWidth) {
  for (const double width : {1e-12, 1e-4, 0.05, 0.2, 3.0, 1e6}) {
    const auto cd = Snapshot();
    cd->grid.cellWidth = width;
    const BandPattern pattern = Geometric();
    const std::string svg = Svg("run", cd.get(), pattern, FindLaws(pattern));
    EXPECT_EQ(Count(svg, "<polyline fill=\"none\" stroke=\"rgb(0,0,255)\""), 1u) << width;
    EXPECT_EQ(Count(svg, "nan"), 0u) << width;
    EXPECT_EQ(Count(svg, "inf"), 0u) << width;
    std::size_t bars = 0;
    for (const Element& e : Elements(svg, "line")) {
      bars += e["stroke"] == "rgb(120,120,120)" && e["y1"] == "720.00" && e["x1"] == e["x2"] ? 1 : 0;
    }
    EXPECT_EQ(bars, 1u) << width << ": the precipitate's cell";
    EXPECT_GT(Decoded(Figure(FigureFormat::Png, "run", cd.get(), pattern, FindLaws(pattern))).width, 0) << width;
  }
}

// Each axis's label ends in its unit.
TEST(Figure, EveryAxisSaysItsUnit) {
  const BandPattern pattern = Geometric();
  const auto cd = Snapshot();
  for (const ColumnState* snapshot :
       {static_cast<const ColumnState*>(cd.get()), static_cast<const ColumnState*>(nullptr)}) {
    const std::vector<double>& tops = snapshot != nullptr ? kWithSnapshot : kWithout;
    const std::vector<Element> texts = Elements(Svg("run", snapshot, pattern, FindLaws(pattern)), "text");
    std::size_t vertical = 0;
    for (const Element& e : texts) {
      if (!e.Has("transform")) continue;
      ++vertical;
      EXPECT_TRUE(EndsInAUnit(e.text)) << e.text;
    }
    EXPECT_EQ(vertical, tops.size());
    for (const double top : tops) {
      std::size_t horizontal = 0;
      for (const Element& e : texts) {
        if (e.Number("y") != top + kPlotHeight + 36.0) continue;
        ++horizontal;
        EXPECT_TRUE(EndsInAUnit(e.text)) << e.text;
      }
      EXPECT_EQ(horizontal, 1u) << "the x axis of the panel at " << top;
    }
  }
  EXPECT_EQ(Count(Svg("run", cd.get(), pattern, FindLaws(pattern)), ">concentration, in the unit of the electrolytes<"),
            1u);
}

// θ is drawn, and listed, only where it falls within the panel (0 to 1.05
// times the highest of a, b and c, here 0.357).
TEST(Figure, TheThresholdIsInTheLegendOnlyWhereItIsDrawn) {
  const struct {
    double theta;
    bool shown;
  } cases[] = {{0.018, true}, {0.3, true}, {0.5, false}, {1000.0, false}};
  for (const auto& c : cases) {
    auto cd = Snapshot();
    cd->theta = c.theta;
    const BandPattern pattern = Geometric();
    const std::string svg = Svg("run", cd.get(), pattern, FindLaws(pattern));
    EXPECT_EQ(Count(svg, "θ, nucleation threshold"), c.shown ? 1u : 0u) << c.theta;
    EXPECT_EQ(Count(svg, "<polyline fill=\"none\" stroke=\"rgb(150,0,150)\""), c.shown ? 1u : 0u) << c.theta;
  }
}

// Equal spacing shows the spacings with the line d, any other pattern the
// ratios, with the line 1+p where the spacing is geometric; in these
// patterns every spacing, or ratio, is the law's own value.
TEST(Figure, TheSpacingPanelShowsTheSpacingLaw) {
  BandPattern equal;
  for (int n = 1; n <= 10; ++n) equal.bands.push_back({180 + 20 * n, 180 + 20 * n, 1, 5000.0 * n});
  BandPattern few;
  for (int n = 1; n <= 3; ++n) few.bands.push_back({180 + 20 * n, 180 + 20 * n, 1, 5000.0 * n});
  const struct {
    const char* name;
    BandPattern pattern;
    const char* axis;
    const char* law;  // how its legend's text begins, or null for none drawn
  } cases[] = {
      {"geometric", Geometric(), "ratio x_(n+1) / x_n (no unit)", "geometric spacing, 1+p = 2 ± "},
      {"equal", equal, "spacing x_(n+1) - x_n (mm)", "equal spacing, d = 2 ± "},
      {"too few", few, "ratio x_(n+1) / x_n (no unit)", nullptr},
  };
  for (const auto& c : cases) {
    const std::string svg = Svg("log", nullptr, c.pattern, FindLaws(c.pattern));
    EXPECT_EQ(Count(svg, ">" + std::string(c.axis) + "<"), 1u) << c.name;
    std::vector<Element> dashed;
    for (const Element& e : InPanel(Elements(svg, "line"), kWithout[1], "y1")) {
      if (e.Has("stroke-dasharray")) dashed.push_back(e);
    }
    std::vector<Element> points;
    for (const Element& e : InPanel(Elements(svg, "circle"), kWithout[1], "cy")) {
      if (e.Number("cx") != kLegendDotColumn) points.push_back(e);
    }
    EXPECT_EQ(points.size(), c.pattern.bands.size() - 1) << c.name;
    if (c.law == nullptr) {
      EXPECT_TRUE(dashed.empty()) << c.name;
      EXPECT_EQ(Count(svg, ">spacing: too few bands, no law to draw<"), 1u) << c.name;
      continue;
    }
    EXPECT_EQ(Count(svg, ">" + std::string(c.law)), 1u) << c.name << "\n" << svg;
    EXPECT_EQ(Count(svg, " (R² 1.0000)<"), 1u) << c.name;
    ASSERT_EQ(dashed.size(), 2u) << c.name << ": the law and its swatch";
    for (const Element& point : points) EXPECT_EQ(point["cy"], dashed[0]["y1"]) << c.name;
    EXPECT_EQ(dashed[0]["y1"], dashed[0]["y2"]) << c.name;
  }
}

// A warning, such as that the run left the model's valid range, stands on a
// band across the figure, in lines that fit its width.
TEST(Figure, AWarningStandsAcrossTheFigure) {
  const BandPattern pattern = Geometric();
  EXPECT_EQ(Count(Svg("run", nullptr, pattern, FindLaws(pattern)), "rgb(255,200,200)"), 0u);
  const struct {
    std::string warning;
    std::size_t lines;
  } cases[] = {
      {"outside the model's valid range: not physical", 1},
      {"the run left the model's valid range at 27.5 s of simulated time, b (the inner electrolyte) is -1.23e-12 in "
       "cell 178 (-0.000200 m); its results are not physical",
       2},
  };
  for (const auto& c : cases) {
    const std::string svg = Figure(FigureFormat::Svg, "run", nullptr, pattern, FindLaws(pattern), c.warning);
    const double band = 8.0 + 18.0 * static_cast<double>(c.lines);
    std::vector<Element> boxes;
    for (const Element& e : Elements(svg, "rect")) {
      if (e.Has("fill") && e["fill"] == "rgb(255,200,200)") boxes.push_back(e);
    }
    ASSERT_EQ(boxes.size(), 1u) << c.warning;
    EXPECT_EQ(boxes[0].Number("width"), 960.0);
    EXPECT_EQ(boxes[0].Number("height"), band - 4.0);
    EXPECT_NE(svg.find("height=\"" + std::to_string(800 + static_cast<int>(band)) + "\""), std::string::npos);
    std::string shown;
    std::size_t lines = 0;
    for (const Element& e : Elements(svg, "text")) {
      if (e.Number("y") <= 40.0 || e.Number("y") >= 40.0 + band - 4.0) continue;
      EXPECT_LE(e.text.size(), 110u);
      shown += (shown.empty() ? "" : " ") + e.text;
      ++lines;
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(shown, c.warning);
  }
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

TEST(Figure, PaintsThePngInTheSameColoursAndPlaces) {
  const BandPattern pattern = Geometric();
  const auto cd = Snapshot();
  const Image image = Decoded(Figure(FigureFormat::Png, "classic θ, m²/s", cd.get(), pattern, FindLaws(pattern)));
  ASSERT_EQ(image.width, 960);
  ASSERT_EQ(image.height, 1560);
  EXPECT_GT(image.Count(0, 0, 255), 100u) << "a";
  EXPECT_GT(image.Count(255, 0, 0), 100u) << "b";
  EXPECT_GT(image.Count(150, 0, 150), 100u) << "the threshold and the laws' lines";
  // The precipitate bar of cell 300, as in the SVG: from row 720 up to row 447 at column 364.
  EXPECT_TRUE(image.Has(363, 450, 364, 715, 120, 120, 120));
  EXPECT_FALSE(image.Has(355, 450, 360, 715, 120, 120, 120)) << "one bar only there";
  // b at 0.036 of the panel's 0.357 lies at row 340 - 300 * 0.036 / 0.357, past the surface.
  EXPECT_TRUE(image.Has(700, 307, 700, 312, 255, 0, 0));
  EXPECT_FALSE(image.Has(0, 0, 959, 39, 0, 0, 255)) << "nothing coloured in the title row";
  EXPECT_TRUE(image.Has(80, 10, 300, 30, 0, 0, 0)) << "the title";
}

TEST(Figure, PngWithoutASnapshotHasOnlyTheBandDiagramAndTheSpacing) {
  const BandPattern pattern = Geometric();
  const Image image = Decoded(Figure(FigureFormat::Png, "log", nullptr, pattern, FindLaws(pattern)));
  EXPECT_EQ(image.height, 800);
  EXPECT_EQ(image.Count(0, 0, 255), 0u);
}

// Any panels alone or together, in their own order, the final state's only
// where there is one; a width and a height give a picture of exactly that
// size, its panels sharing the height, the band diagram's label short on a
// shorter plot.
TEST(Figure, DrawsTheChosenPanelsAtTheChosenSize) {
  const BandPattern pattern = Geometric();
  const auto cd = Snapshot();
  const Laws laws = FindLaws(pattern);
  using P = FigurePanel;
  const struct {
    const char* name;
    const ColumnState* snapshot;
    std::vector<FigurePanel> panels;
    FigureSize size;
    int width, height;
    bool blue;  // a's curve, of the concentrations' panel
  } cases[] = {
      {"precipitate alone", cd.get(), {P::Precipitate}, {}, 960, 420, false},
      {"bands alone", cd.get(), {P::Bands}, {}, 960, 420, false},
      {"profiles, spacing", cd.get(), {P::Profiles, P::Spacing}, {}, 960, 800, true},
      {"no snapshot: the state's panels left out", nullptr, {P::Profiles, P::Bands}, {}, 960, 420, false},
      {"a slide", cd.get(), {P::Bands, P::Spacing}, {1920, 1.0, 1080}, 1920, 1080, false},
      // Four panels at their smallest take 840 of their own pixels: the picture fits within the size.
      {"all on a slide", cd.get(), kAllPanels, {1920, 1.0, 1080}, 1234, 1080, true},
      {"a height alone", cd.get(), {P::Bands}, {0, 1.0, 840}, 1920, 840, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = Decoded(Figure(FigureFormat::Png, "run", c.snapshot, pattern, laws, "", c.size, c.panels));
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.Count(0, 0, 255) > 100u, c.blue);
  }
  const std::string slide =
      Figure(FigureFormat::Svg, "run", cd.get(), pattern, laws, "", {1920, 1.0, 1080}, {P::Bands, P::Spacing});
  EXPECT_EQ(Count(slide, ">band position (mm)<"), 1u);
  EXPECT_EQ(Count(slide, ">concentration"), 0u);
  EXPECT_EQ(Count(Svg("run", cd.get(), pattern, laws), ">band position from the gel surface (mm)<"), 1u);
}

// The panels' names, each once, drawn in their own order.
TEST(Figure, ReadsItsPanels) {
  using P = FigurePanel;
  EXPECT_EQ(ReadFigurePanels("spacing,profiles").Value(), (std::vector<FigurePanel>{P::Profiles, P::Spacing}));
  EXPECT_EQ(ReadFigurePanels("profiles,precipitate,bands,spacing").Value(), kAllPanels);
  for (const char* bad : {"", "band", "bands,", ",bands", "Bands", "bands,bands"}) {
    EXPECT_FALSE(ReadFigurePanels(bad)) << bad;
  }
}

// The y axis' label stands clear of its tick labels however wide they are
// (a digit about 0.64 em of 13 pixels, the turned label's descent 3), and
// within the picture.
TEST(SeriesFigure, TheYLabelStandsClearOfWideTickLabels) {
  for (const double scale : {1.0, 1e-5, 1e7}) {
    SCOPED_TRACE(scale);
    FittedSeries s;
    s.name = "s";
    s.x = {1.0, 2.0, 3.0};
    s.y = {3.9 * scale, 4.1 * scale, 4.4 * scale};
    s.fitted = false;
    const std::vector<Element> texts = Elements(SeriesFigure(FigureFormat::Svg, "law", "x", "y", {s}), "text");
    double labelX = -1.0;
    std::size_t widest = 0;
    for (const Element& e : texts) {
      if (e.Has("transform")) labelX = e.Number("x");
      if (e["text-anchor"] == "end" && e.Number("x") == 72.0) widest = std::max(widest, e.text.size());
    }
    ASSERT_GT(widest, 0u);
    EXPECT_LE(labelX + 3.0, 72.0 - 0.64 * 13.0 * static_cast<double>(widest) + 1.0) << widest;
    EXPECT_GE(labelX, 10.0) << "its ascent within the picture";
  }
}

TEST(SeriesFigure, PaintsThePngInTheSameColours) {
  const Image image = Decoded(SeriesFigure(FigureFormat::Png, "law", "ratio", "p", TwoSeries()));
  EXPECT_EQ(image.width, 960);
  EXPECT_EQ(image.height, 460);
  EXPECT_GT(image.Count(0, 0, 255), 500u);
  EXPECT_GT(image.Count(255, 0, 0), 500u);
  // The first line at x = 1.65, half way: y 1.65 at row 340 - 300 * 1.65 / 4.515.
  EXPECT_TRUE(image.Has(503, 228, 507, 233, 0, 0, 255));
}

// The built-in font, as stb_truetype reads it.
const stbtt_fontinfo& TestFont() {
  static const stbtt_fontinfo font = [] {
    stbtt_fontinfo info{};
    EXPECT_EQ(stbtt_InitFont(&info, kDejaVuSans, 0), 1);
    return info;
  }();
  return font;
}

// The characters of a text of one- and two-byte UTF-8 sequences.
std::vector<int> Characters(const std::string& text) {
  std::vector<int> codes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch < 0x80) {
      codes.push_back(ch);
    } else if (ch < 0xE0) {
      codes.push_back(((ch & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      codes.push_back(((ch & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                      (static_cast<unsigned char>(text[i + 2]) & 0x3F));
      i += 2;
    }
  }
  return codes;
}

// How far the pen moves from character i of the text to the next: its
// advance and the kerning of the pair, at `scale` pixels to the font unit.
double Step(const std::vector<int>& codes, std::size_t i, float scale) {
  const stbtt_fontinfo& font = TestFont();
  int advance = 0;
  int bearing = 0;
  stbtt_GetCodepointHMetrics(&font, codes[i], &advance, &bearing);
  double step = advance * static_cast<double>(scale);
  if (i + 1 < codes.size())
    step += stbtt_GetCodepointKernAdvance(&font, codes[i], codes[i + 1]) * static_cast<double>(scale);
  return step;
}

bool Inked(const Image& image, int x, int y) { return image.At(x, y) != "255,255,255"; }

// The texts the figures write, with their numbers (trailing zeros above
// all, which the old font's buffer once cut short) and their signs.
const std::vector<std::string> kTexts = {"0",
                                         "1000",
                                         "-0.2",
                                         "4.065e-05",
                                         "0123456789",
                                         "abcdefghijklmnopqrstuvwxyz",
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                         "()/^_+=,:'&<>?",
                                         "x_(n+1) / x_n (no unit)",
                                         "θ, nucleation threshold",
                                         "Dc 1e-11 m²/s",
                                         "1+p = 1.0735 ± 0.0037 (R² 1.0000)",
                                         "F = −0.0099 ± 0.0033",
                                         "√t, the square root of the onset time (√s)"};

// Every character of the PNG's text is inked within its glyph's box, where
// the font's advances and kerning put it, and nothing is inked outside the
// boxes of the text's glyphs.
TEST(PngCanvas, InksEveryGlyphWithinItsBoxAndNothingElse) {
  constexpr int kLeftEdge = 10;
  constexpr int kBaseline = 30;
  constexpr double kSize = 16.0;
  const stbtt_fontinfo& font = TestFont();
  const float scale = stbtt_ScaleForMappingEmToPixels(&font, static_cast<float>(kSize));
  for (const std::string& text : kTexts) {
    const std::unique_ptr<Canvas> canvas = PngCanvas(420, 44);
    canvas->Text(kLeftEdge, kBaseline, text, Anchor::Start, kSize);
    const Image image = Decoded(canvas->Finish());
    ASSERT_EQ(image.width, 420);
    std::vector<bool> boxed(static_cast<std::size_t>(image.width) * image.height, false);
    const std::vector<int> codes = Characters(text);
    double pen = kLeftEdge;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      ASSERT_NE(stbtt_FindGlyphIndex(&font, codes[i]), 0) << "the font has U+" << std::hex << codes[i];
      const double whole = std::floor(pen);
      int x0 = 0;
      int y0 = 0;
      int x1 = 0;
      int y1 = 0;
      stbtt_GetCodepointBitmapBoxSubpixel(&font, codes[i], scale, scale, static_cast<float>(pen - whole), 0.0f, &x0,
                                          &y0, &x1, &y1);
      std::size_t ink = 0;
      for (int y = kBaseline + y0; y < kBaseline + y1; ++y) {
        for (int x = static_cast<int>(whole) + x0; x < static_cast<int>(whole) + x1; ++x) {
          boxed[static_cast<std::size_t>(y) * image.width + x] = true;
          ink += Inked(image, x, y);
        }
      }
      if (codes[i] != ' ') {
        EXPECT_GT(ink, 0u) << "character " << i << " of \"" << text << "\"";
      }
      pen += Step(codes, i, scale);
    }
    std::size_t stray = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x)
        stray += Inked(image, x, y) && !boxed[static_cast<std::size_t>(y) * image.width + x];
    }
    EXPECT_EQ(stray, 0u) << "ink outside the glyphs of \"" << text << "\"";
  }
}

// A byte that begins no character, or a sequence cut short, is drawn as the
// replacement character, and what follows it as itself.
TEST(PngCanvas, DrawsBrokenUtf8AsTheReplacementCharacter) {
  const auto drawn = [](const std::string& text) {
    const std::unique_ptr<Canvas> canvas = PngCanvas(200, 40);
    canvas->Text(10, 28, text, Anchor::Start, 16.0);
    return Decoded(canvas->Finish()).rgb;
  };
  const std::string replacement = "\xEF\xBF\xBD";
  for (const std::string& broken :
       {std::string("\xFF"), std::string("\x80"), std::string("\xC3"), std::string("\xE2\x88"), std::string("\xF8")}) {
    EXPECT_EQ(drawn("a" + broken + "b"), drawn("a" + replacement + "b")) << "a sequence of " << broken.size();
  }
  EXPECT_EQ(drawn("\xC3"
                  "b"),
            drawn(replacement + "b"))
      << "the character after a cut sequence stays";
  EXPECT_NE(drawn("θ"), drawn(replacement));
}

// Text turned to read upwards is the upright text turned, pixel for pixel:
// its baseline a column, its first character at the bottom.
TEST(PngCanvas, TurnedTextIsTheUprightTextTurned) {
  constexpr int kSide = 440;
  for (const std::string& text : kTexts) {
    const std::unique_ptr<Canvas> upright = PngCanvas(kSide, kSide);
    const std::unique_ptr<Canvas> turned = PngCanvas(kSide, kSide);
    upright->Text(10, 30, text, Anchor::Start, 15.0);
    turned->Text(30, kSide - 10, text, Anchor::Start, 15.0, false);
    const Image a = Decoded(upright->Finish());
    const Image b = Decoded(turned->Finish());
    std::size_t ink = 0;
    std::size_t differ = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        ink += Inked(a, x, y);
        differ += a.At(x, y) != b.At(y, kSide - 1 - x);
      }
    }
    EXPECT_GT(ink, 0u) << text;
    EXPECT_EQ(differ, 0u) << text;
  }
}

// The anchors put the text's end, or middle, where the start would be.
TEST(PngCanvas, AnchorsShiftTheTextByItsWidth) {
  const std::string text = "1+p = 1.0735 ± 0.0037";
  int columns[3][2];
  const Anchor anchors[] = {Anchor::Start, Anchor::Middle, Anchor::End};
  for (int k = 0; k < 3; ++k) {
    const std::unique_ptr<Canvas> canvas = PngCanvas(600, 40);
    canvas->Text(300, 28, text, anchors[k], 14.0);
    const Image image = Decoded(canvas->Finish());
    columns[k][0] = image.width;
    columns[k][1] = -1;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        if (!Inked(image, x, y)) continue;
        columns[k][0] = std::min(columns[k][0], x);
        columns[k][1] = std::max(columns[k][1], x);
      }
    }
  }
  EXPECT_GE(columns[0][0], 300);
  EXPECT_LE(columns[0][0], 302);
  EXPECT_LE(columns[2][1], 300);
  EXPECT_GE(columns[2][1], 297);
  const int width = columns[0][1] - columns[0][0];
  EXPECT_GT(width, 130);
  EXPECT_NEAR(columns[1][0], 300 - width / 2, 2);
}

// A figure for a slide: --figure-width's pixels or --figure-scale's times
// its size, every mark and text scaled alike; an SVG says so in its width
// and height and keeps its coordinates.
TEST(Figure, IsDrawnAtTheSizeAsked) {
  const BandPattern pattern = Geometric();
  const Laws laws = FindLaws(pattern);
  const Image own = Decoded(Figure(FigureFormat::Png, "log", nullptr, pattern, laws));
  const Image wide = Decoded(Figure(FigureFormat::Png, "log", nullptr, pattern, laws, "", {1920, 1.0}));
  const Image half = Decoded(Figure(FigureFormat::Png, "log", nullptr, pattern, laws, "", {0, 0.5}));
  EXPECT_EQ(own.width, 960);
  EXPECT_EQ(own.height, 800);
  EXPECT_EQ(wide.width, 1920);
  EXPECT_EQ(wide.height, 1600);
  EXPECT_EQ(half.width, 480);
  EXPECT_EQ(half.height, 400);
  const std::size_t ink = own.width * own.height - own.Count(255, 255, 255);
  const std::size_t wideInk = wide.width * wide.height - wide.Count(255, 255, 255);
  EXPECT_GT(wideInk, 3 * ink) << "marks and text four times the pixels, not thin lines on a large page";
  EXPECT_LT(wideInk, 5 * ink);
  const std::string svg = Figure(FigureFormat::Svg, "log", nullptr, pattern, laws, "", {0, 2.0});
  EXPECT_NE(svg.find("width=\"1920\" height=\"1600\" viewBox=\"0 0 960 800\""), std::string::npos);
  EXPECT_EQ(Elements(svg, "text").size(), Elements(Svg("log", nullptr, pattern, laws), "text").size());
}

// A slanting line is anti-aliased: its pixels blend from its colour at its
// middle to white, none further than its half width and a pixel from it,
// and its path is unbroken; a line along a row stays sharp.
TEST(PngCanvas, SmoothsSlantingLinesAndKeepsStraightOnesSharp) {
  const std::unique_ptr<Canvas> canvas = PngCanvas(120, 120);
  canvas->Line(10.0, 20.0, 110.0, 80.0, {0, 0, 255}, 1.5);
  canvas->Line(10.0, 100.0, 110.0, 100.0, {255, 0, 0}, 1.0);
  const Image image = Decoded(canvas->Finish());
  std::size_t blended = 0;
  std::size_t far = 0;
  const double length = std::hypot(100.0, 60.0);
  for (int y = 0; y < 95; ++y) {
    for (int x = 0; x < 120; ++x) {
      const std::string at = image.At(x, y);
      if (at == "255,255,255") continue;
      const double distance = std::fabs(60.0 * (x - 10.0) - 100.0 * (y - 20.0)) / length;
      far += distance > 0.75 + 1.0;
      blended += at != "0,0,255";
    }
  }
  EXPECT_EQ(far, 0u);
  EXPECT_GT(blended, 100u) << "shades between the line's colour and white";
  for (int x = 10; x <= 110; ++x) {
    const int row = static_cast<int>(std::lround(20.0 + 0.6 * (x - 10)));
    EXPECT_TRUE(image.Has(x, row - 1, x, row + 1, 0, 0, 255) || image.At(x, row) != "255,255,255") << x;
  }
  EXPECT_EQ(image.Count(255, 0, 0), 101u) << "the row's line, one pixel high, in its colour only";
}

// A canvas at a scale puts every mark where the coordinates say, times the scale.
TEST(PngCanvas, ScalesEveryMarkAlike) {
  const std::unique_ptr<Canvas> canvas = PngCanvas(100, 50, 2.0);
  canvas->Box(10.0, 10.0, 20.0, 10.0, {0, 0, 255}, true);
  canvas->Dot(60.0, 25.0, {255, 0, 0});
  canvas->Line(0.0, 45.0, 100.0, 45.0, {0, 150, 0}, 1.0);
  const Image image = Decoded(canvas->Finish());
  ASSERT_EQ(image.width, 200);
  ASSERT_EQ(image.height, 100);
  EXPECT_EQ(image.Count(0, 0, 255), 40u * 20u);
  EXPECT_EQ(image.At(20, 20), "0,0,255");
  EXPECT_EQ(image.At(59, 39), "0,0,255");
  EXPECT_EQ(image.At(60, 40), "255,255,255");
  EXPECT_EQ(image.At(120, 50), "255,0,0");
  // A dot of twice the radius: four times the pixels of red on white, its rim blended.
  const auto reddened = [](const Image& picture) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
      n += picture.rgb[i] == 255 && picture.rgb[i + 1] == picture.rgb[i + 2] && picture.rgb[i + 1] < 255;
    }
    return n;
  };
  const std::unique_ptr<Canvas> plain = PngCanvas(100, 50);
  plain->Dot(60.0, 25.0, {255, 0, 0});
  const std::size_t once = reddened(Decoded(plain->Finish()));
  EXPECT_GT(once, 30u);
  EXPECT_GE(reddened(image), 3 * once);
  EXPECT_LE(reddened(image), 5 * once);
  EXPECT_EQ(image.At(120, 50), "255,0,0");
  EXPECT_EQ(image.Count(0, 150, 0), 2u * 200u) << "a line of twice the width";
}

// An SVG element for a page of many figures draws what the file does, but
// needs no namespace (the page gives it) and refers to no id, which would
// clash among the page's figures: it clips with nested viewports.
TEST(Figure, AsAnSvgElementDrawsTheSameWithoutIdsOrANamespace) {
  const BandPattern pattern = Geometric();
  const auto cd = Snapshot();
  const Laws laws = FindLaws(pattern);
  const std::string file = Figure(FigureFormat::Svg, "run", cd.get(), pattern, laws);
  const std::string element = Figure(FigureFormat::SvgElement, "run", cd.get(), pattern, laws);
  EXPECT_EQ(element.rfind("<svg width=\"960\" height=\"1560\" ", 0), 0u) << element.substr(0, 80);
  EXPECT_EQ(element.substr(element.size() - 7), "</svg>\n");
  for (const char* part : {"<?xml", "xmlns", " id=", "url(", "clip"}) EXPECT_EQ(Count(element, part), 0u) << part;
  EXPECT_EQ(Count(element, "<svg "), 1 + Count(file, "<clipPath ")) << "a viewport for each clipped part";
  EXPECT_EQ(Count(element, "<svg "), Count(element, "</svg>"));
  for (const char* name : {"line", "polyline", "circle", "text"}) {
    const std::vector<Element> inFile = Elements(file, name);
    const std::vector<Element> inElement = Elements(element, name);
    ASSERT_EQ(inElement.size(), inFile.size()) << name;
    for (std::size_t i = 0; i < inFile.size(); ++i) {
      EXPECT_EQ(inElement[i].attributes, inFile[i].attributes) << name << " " << i;
      EXPECT_EQ(inElement[i].text, inFile[i].text) << name << " " << i;
    }
  }
  // Each nested viewport shows the figure's own coordinates within its box.
  for (const Element& viewport : Elements(element, "svg")) {
    if (!viewport.Has("x")) continue;
    EXPECT_EQ(viewport["viewBox"],
              viewport["x"] + " " + viewport["y"] + " " + viewport["width"] + " " + viewport["height"]);
  }
}

constexpr double kMost = std::numeric_limits<double>::max();
constexpr double kLeast = std::numeric_limits<double>::denorm_min();

// Ticks come from their index, so that every finite range has a bounded
// number of them, in order, each a value within it that reads as itself;
// where doubles cannot tell steps apart, one tick in the middle.
// The uncertainty to two significant digits, the value to its last place,
// with a true minus sign; a power of ten of their own far from 1.
TEST(WithUncertainty, RoundsTheUncertaintyToTwoDigitsAndTheValueToMatch) {
  const struct {
    double value;
    double uncertainty;
    const char* text;
  } cases[] = {
      {-0.009935, 0.0033, "−0.0099 ± 0.0033"},
      {1.07352, 0.003712, "1.0735 ± 0.0037"},
      {0.9081, 0.056, "0.908 ± 0.056"},
      {2.04, 0.13, "2.04 ± 0.13"},
      {1.0736, 0.00996, "1.074 ± 0.010"},  // 0.00996 rounds up to a digit more
      {152.3, 14.7, "152 ± 15"},
      {15234.0, 1470.0, "15200 ± 1500"},
      {-0.00004, 0.0033, "0.0000 ± 0.0033"},  // no minus sign on a value that reads 0
      {3.954e-05, 4.7e-07, "(3.954 ± 0.047)e-05"},
      {-2.5e7, 3.1e5, "(−2.500 ± 0.031)e+07"},
      {2.0, 6.8e-16, "2 ± 6.8e-16"},
      {-1.5, 0.0, "−1.5 ± 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithUncertainty(c.value, c.uncertainty), c.text) << c.value;
  EXPECT_EQ(WithUncertainty(1.0, std::nan("")), "1 ± nan");
}

TEST(Ticks, AreFewAndInOrderForAnyFiniteRange) {
  const struct {
    const char* name;
    double low, high;
    int most;
    bool whole;
    std::vector<double> expected;  // empty: only the general rules
  } cases[] = {
      {"tenths", 0.0, 1.0, 10, false, {}},
      {"across zero", -0.3, 0.3, 6, false, {-0.3, -0.2, -0.1, 0.0, 0.1, 0.2, 0.3}},
      {"reversed", 72.0, -18.0, 6, false, {0.0, 20.0, 40.0, 60.0}},
      {"counting", 0.0, 2.0, 10, true, {0.0, 1.0, 2.0}},
      {"no span", 5.0, 5.0, 6, false, {5.0}},
      {"zero", 0.0, 0.0, 6, false, {0.0}},
      {"subnormal", 0.0, 2 * kLeast, 6, false, {kLeast}},
      {"least", 0.0, kLeast, 6, false, {0.0}},
      {"to the largest", 0.0, kMost, 6, false, {0.0, 5e307, 1e308, 1.5e308}},
      {"all of the doubles", -kMost, kMost, 10, false, {}},
      {"a span that rounds away", -1e25 / 3600.0, std::nextafter(-1e25, 0.0) / 3600.0, 10, false, {}},
      {"two neighbours", 1.0, std::nextafter(1.0, 2.0), 10, false, {1.0}},
      {"far from zero", 1e300, 1.0000001e300, 10, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> ticks = Ticks(c.low, c.high, c.most, c.whole);
    ASSERT_FALSE(ticks.empty());
    EXPECT_LE(ticks.size(), static_cast<std::size_t>(c.most) + 2);
    if (!c.expected.empty()) {
      ASSERT_EQ(ticks.size(), c.expected.size());
      for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.expected[i], 1e-12 * c.expected.back());
    }
    std::set<std::string> labels;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_TRUE(std::isfinite(ticks[i]));
      const double hair = 1e-9 * (std::max(c.low, c.high) / 2.0 - std::min(c.low, c.high) / 2.0);
      EXPECT_GE(ticks[i], std::min(c.low, c.high) - hair);
      EXPECT_LE(ticks[i], std::max(c.low, c.high) + hair);
      if (i > 0) {
        EXPECT_LT(ticks[i - 1], ticks[i]);
      }
    }
    for (const std::string& label : TickLabels(ticks)) {
      EXPECT_NE(label, "-0");
      labels.insert(label);
    }
    EXPECT_EQ(labels.size(), ticks.size()) << "every tick reads otherwise";
  }
  EXPECT_EQ(Ticks(0.0, HUGE_VAL, 6), Ticks(0.0, kMost, 6)) << "headroom above the largest double";
  EXPECT_EQ(Ticks(-HUGE_VAL, HUGE_VAL, 6), Ticks(-kMost, kMost, 6));
  EXPECT_TRUE(Ticks(std::nan(""), 1.0, 6).empty());
  EXPECT_EQ(TickStep(kLeast, 6), 0.0) << "no step among the normal doubles";
  EXPECT_EQ(TickStep(kMost, 1), 0.0) << "ten times the largest power of ten is beyond the doubles";
}

// Where the doubles cannot tell the ends of an axis apart, its single tick
// stands in the middle, and every value on it too.
TEST(Ticks, AnAxisWithoutASpanHasItsTickInTheMiddle) {
  for (const double high : {5.0, std::nextafter(5.0, 6.0)}) {
    const Panel panel{0.0, 5.0, high, 5.0, high};
    EXPECT_EQ(panel.X(5.0), kLeft + kPlotWidth / 2.0);
    EXPECT_EQ(panel.Y(high), kPlotHeight / 2.0);
  }
  const Panel wide{0.0, -kMost, kMost, 0.0, 1.0};
  EXPECT_EQ(wide.X(0.0), kLeft + kPlotWidth / 2.0) << "a span beyond the doubles";
  EXPECT_EQ(wide.X(kMost), kLeft + kPlotWidth);
  EXPECT_EQ(wide.Y(1e300), -kPlotHeight) << "a far value is kept a plot's height from the frame";
}

// Whatever finite values a run, a record or a log hold, every figure is drawn
// in bounded time and size, its ticks few and readable: in SVG, and in PNG
// (long to encode in the sanitized builds) where the curves reach far beyond
// the picture and where the ends of an axis round into one.
TEST(Figure, AnyFiniteValuesDrawABoundedFigureWithSaneTicks) {
  struct Case {
    const char* name;
    double value;    // in a, b, c and p of cell 200
    double onset;    // of the last band, s
    double seriesY;  // a point of the series
    bool png;        // as PNG too
  };
  const Case cases[] = {
      {"subnormal", 1e-323, 1e-323, 1e-323, false},
      {"the largest", kMost, kMost, kMost, true},
      {"below the largest", -kMost, 1e25, -kMost, false},
      {"a span that rounds away", -1e25, std::nextafter(1e25, 0.0), std::nextafter(-1e25, 0.0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ColumnState> snapshot = Snapshot();
    for (std::vector<double>* field : {&snapshot->a, &snapshot->b, &snapshot->c, &snapshot->p}) (*field)[200] = c.value;
    snapshot->theta = c.value;
    BandPattern pattern = Geometric();
    pattern.bands.back().onset = c.onset;
    const Laws laws = FindLaws(pattern);
    FittedSeries hostile;
    hostile.name = "hostile";
    hostile.x = {c.value, 1.0, c.onset};
    hostile.y = {c.seriesY, -c.seriesY, 1.0};
    hostile.intercept = c.seriesY;
    hostile.slope = c.value;
    const std::vector<FittedSeries> series = {hostile};
    const std::string svgs[] = {Svg("run", snapshot.get(), pattern, laws),
                                SmallBandDiagram(FigureFormat::Svg, pattern, laws),
                                SeriesFigure(FigureFormat::Svg, "law", "x", "y", series)};
    for (const std::string& svg : svgs) {
      EXPECT_LT(svg.size(), 200000u);
      EXPECT_TRUE(test::Sane(svg, 120));
    }
    if (!c.png) continue;
    const std::string pngs[] = {Figure(FigureFormat::Png, "run", snapshot.get(), pattern, laws),
                                SmallBandDiagram(FigureFormat::Png, pattern, laws),
                                SeriesFigure(FigureFormat::Png, "law", "x", "y", series)};
    for (const std::string& png : pngs) {
      EXPECT_LT(png.size(), 200000u);
      EXPECT_EQ(png.rfind("\x89PNG\r\n", 0), 0u);
    }
  }
}

// The small band diagram: the bands, the zone and the time law's line of the
// big one, within its own size, with short labels and no legend, its marks
// kept in the plot.
TEST(SmallBandDiagram, IsTheBandDiagramAloneWithinItsSize) {
  BandPattern pattern = Geometric();
  pattern.bands.insert(pattern.bands.begin(), {{187, 187, 1, 900.0}, {189, 189, 1, 1000.0}});  // left out
  const Laws laws = FindLaws(pattern);
  ASSERT_TRUE(laws.time && laws.time->holds);
  for (const FigureFormat format : {FigureFormat::Svg, FigureFormat::SvgElement}) {
    const std::string svg = SmallBandDiagram(format, pattern, laws);
    EXPECT_NE(
        svg.find("<svg " + std::string(format == FigureFormat::Svg ? "xmlns=\"http://www.w3.org/2000/svg\" " : "") +
                 "width=\"370\" height=\"224\" viewBox=\"0 0 370 224\""),
        std::string::npos)
        << svg.substr(0, 120);
    const std::vector<Element> dots = Elements(svg, "circle");
    EXPECT_EQ(dots.size(), 7u) << "a dot per band, none for a legend";
    EXPECT_EQ(Count(svg, "r=\"3\" fill=\"rgb(120,120,120)\"/>"), 3u) << "the bands left out, cell 190's with them";
    for (const Element& dot : dots) {
      EXPECT_GE(dot.Number("cx"), 56.0);
      EXPECT_LE(dot.Number("cx"), 356.0);
      EXPECT_GE(dot.Number("cy"), 10.0);
      EXPECT_LE(dot.Number("cy"), 180.0);
    }
    std::size_t dashed = 0;
    for (const Element& e : Elements(svg, "line")) dashed += e.Has("stroke-dasharray");
    EXPECT_EQ(dashed, 1u) << "the time law's line, no swatch";
    std::size_t boxes = 0;
    for (const Element& e : Elements(svg, "rect")) boxes += e.Has("x") && e.Has("fill");
    EXPECT_EQ(boxes, 2u) << "the frame and the initial zone";
    std::vector<std::string> texts;
    for (const Element& e : Elements(svg, "text")) {
      EXPECT_GE(e.Number("x"), 0.0);
      EXPECT_LE(e.Number("x"), 370.0);
      EXPECT_GE(e.Number("y"), 0.0);
      EXPECT_LE(e.Number("y"), 224.0);
      texts.push_back(e.text);
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "band position (mm)"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "√t, t the onset time (√s)"), texts.end());
    EXPECT_LE(texts.size(), 2u + 6u + 5u) << "the labels and at most 6 ticks on x, 5 on y";
  }
  EXPECT_NE(SmallBandDiagram(FigureFormat::SvgElement, {}, FindLaws({})).find(">no precipitate<"), std::string::npos);
  const Image image = Decoded(SmallBandDiagram(FigureFormat::Png, pattern, laws));
  EXPECT_EQ(image.width, 370);
  EXPECT_EQ(image.height, 224);
  EXPECT_GT(image.Count(150, 0, 150), 50u) << "the time law's line";
}

// How far a text runs in the built-in font at the figures' size.
double Advance(const std::string& text) {
  const stbtt_fontinfo& font = TestFont();
  const float scale = stbtt_ScaleForMappingEmToPixels(&font, static_cast<float>(kTextSize));
  const std::vector<int> codes = Characters(text);
  double pen = 0.0;
  for (std::size_t i = 0; i < codes.size(); ++i) pen += Step(codes, i, scale);
  return pen;
}

// The first bands the farthest, their points high up on the left, where
// the band diagram's and the spacing's legends stand: at the figure's own
// size and on a slide, whose plots are shorter, no point lies under a
// legend's line.
TEST(Figure, TheLegendsKeepClearOfThePoints) {
  BandPattern flat;
  for (int i = 0; i < 12; ++i) {
    const int cell = 435 - 5 * i;  // 25.5 mm down to 20 mm
    const double root = 50.0 + 55.0 * i;
    flat.bands.push_back({cell, cell, 1, root * root});
  }
  const Laws laws = FindLaws(flat);
  constexpr double kLegendText = kLegendDotColumn + 18.0;
  for (const FigureSize& size : {FigureSize{}, FigureSize{1920, 1.0, 1080}}) {
    SCOPED_TRACE(size.height);
    const std::string svg =
        Figure(FigureFormat::Svg, "run", nullptr, flat, laws, "", size, {FigurePanel::Bands, FigurePanel::Spacing});
    std::vector<Element> points;
    for (const Element& e : Elements(svg, "circle")) {
      if (e.Number("cx") != kLegendDotColumn) points.push_back(e);
    }
    ASSERT_EQ(points.size(), 2 * flat.bands.size() - 1);
    std::size_t lines = 0;
    for (const Element& text : Elements(svg, "text")) {
      if (text.Number("x") != kLegendText) continue;
      ++lines;
      // The line's box, from its swatch to its end, its capitals to its descenders; a point's radius is 3.
      const double left = kLegendText - 30.0 - 3.0;
      const double right = kLegendText + Advance(text.text) + 3.0;
      const double top = text.Number("y") - 13.0 - 3.0;
      const double bottom = text.Number("y") + 4.0 + 3.0;
      for (const Element& point : points) {
        const double x = point.Number("cx");
        const double y = point.Number("cy");
        EXPECT_FALSE(x >= left && x <= right && y >= top && y <= bottom)
            << "\"" << text.text << "\" over the point at " << x << ", " << y;
      }
    }
    EXPECT_GE(lines, 4u);
  }
}

}  // namespace
}  // namespace quorvel::analysis
