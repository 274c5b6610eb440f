#include "tools/figures/kymograph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "figures/picture.h"
#include "model/grid.h"

namespace quorvel::analysis {
namespace {

using test::Decoded;
using test::Element;
using test::Elements;
using test::Embedded;
using test::Image;
using test::Sane;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A row every 10 minutes for 20 hours: p is 1 in the band of cells 300 to 309
// from 10 h on, 0.5 in cell 200 from 5 h on, 0 elsewhere. Without a warning
// the plot's frame has its top left corner at (80, 50) and is 720 by 900
// pixels: the time is at column 80 + 36 h, cell i fills row 50 + i.
SpaceTime Field(std::size_t capacity = kKymographRows) {
  SpaceTime data(capacity);
  std::vector<double> p(kCellCount, 0.0);
  for (int step = 0; step <= 120; ++step) {
    const double time = 600.0 * step;
    if (time >= 36000.0) std::fill(p.begin() + 300, p.begin() + 310, 1.0);
    if (time >= 18000.0) p[200] = 0.5;
    data.Add(time, p.data());
  }
  return data;
}

const std::vector<Onset> kOnsets = {{300, 36000.0, 1}, {200, 18000.0, 2}};

// The column as the dialog shows it, or whole: the view these tests draw
// unless they name another (the default crops to the banded zone).
const KymographView kColumn{KymographView::Crop::Column};

std::vector<Element> Markers(const std::string& svg) {
  std::vector<Element> found;
  for (const Element& e : Elements(svg, "circle")) {
    // The legend's swatch stands below the plot.
    if (e["fill"] == "rgb(230,0,0)" && e.Number("cy") < 950.0) found.push_back(e);
  }
  return found;
}

// The field's image and the colour bar's, in that order.
std::vector<Element> Images(const std::string& svg) { return Elements(svg, "image"); }

// The colour bar's ticks (at 0, 0.2, ... 1 of the field's highest, 1) stand
// clear of their numbers, lest a tick read as a minus sign: a white gap of
// a few columns between the tick's end and the number's first ink.
TEST(Kymograph, TheColourBarsTicksStandClearOfTheirNumbers) {
  const Image png =
      Decoded(Kymograph(FigureFormat::Png, "run", Field(), {}, KymographSpecies::Precipitate, "", kColumn));
  constexpr int kTickStart = 846;  // the bar's right side, 80 + 720 + 30 + 16
  for (int k = 0; k <= 5; ++k) {
    const int row = 950 - 180 * k;
    EXPECT_EQ(png.At(kTickStart + 2, row), "0,0,0") << "the tick at " << row;
    int firstInk = 0;
    for (int x = kTickStart + 1; x < 900 && firstInk == 0; ++x) {
      for (int y = row - 10; y <= row + 6; ++y) {
        if (y != row && png.At(x, y) != "255,255,255") firstInk = x;
      }
    }
    int tickEnd = kTickStart;
    while (png.At(tickEnd + 1, row) == "0,0,0") ++tickEnd;
    EXPECT_GE(firstInk - tickEnd, 5) << "the number beside the tick at row " << row << " begins at " << firstInk;
  }
}

TEST(Kymograph, HasItsTitleAxesWithUnitsAndLegend) {
  const std::string svg =
      Kymograph(FigureFormat::Svg, "run & <1>.svg", Field(), kOnsets, KymographSpecies::Precipitate, "", kColumn);
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_NE(svg.find("width=\"960\" height=\"1090\""), std::string::npos);
  EXPECT_NE(svg.find(">run &amp; &lt;1&gt;.svg</text>"), std::string::npos);
  std::vector<std::string> vertical;
  std::vector<std::string> belowThePlot;
  for (const Element& e : Elements(svg, "text")) {
    if (e.Has("transform")) vertical.push_back(e.text);
    if (e.Number("y") == 986.0) belowThePlot.push_back(e.text);
  }
  EXPECT_EQ(vertical, (std::vector<std::string>{"position from the gel surface (mm)",
                                                "p, precipitate, in the unit of the electrolytes"}));
  EXPECT_EQ(belowThePlot, std::vector<std::string>{"time (h)"});
  // The ticks' numbers: hours below the plot, mm beside it, the shades' scale beside the bar.
  const struct {
    const char* text;
    const char* x;
    const char* y;
  } ticks[] = {{"0", "80.00", "968.00"},    {"10", "440.00", "968.00"}, {"20", "800.00", "968.00"},
               {"0", "72.00", "234.00"},    {"60", "72.00", "834.00"},  {"0", "856.00", "954.00"},
               {"0.6", "856.00", "414.00"}, {"1", "856.00", "54.00"}};
  const std::vector<Element> texts = Elements(svg, "text");
  for (const auto& tick : ticks) {
    std::size_t found = 0;
    for (const Element& e : texts) found += e.text == tick.text && e["x"] == tick.x && e["y"] == tick.y;
    EXPECT_EQ(found, 1u) << tick.text << " at " << tick.x << ", " << tick.y;
  }
  EXPECT_EQ(Count(svg, ">-0</text>"), 0u);
  EXPECT_EQ(Count(svg, ">band onset in the log, at its cell and the time of its step (2 cells)</text>"), 1u);
  EXPECT_EQ(Count(svg, ">gel surface</text>"), 1u);
  EXPECT_EQ(Count(svg, "x1=\"80.00\" y1=\"230.00\" x2=\"800.00\" y2=\"230.00\" stroke=\"rgb(0,110,255)\""), 1u)
      << "the gel surface, dashed across the plot";
  EXPECT_EQ(Count(svg, "no value"), 0u);
  EXPECT_EQ(Count(svg, "nan"), 0u);
  // The field is one embedded image, not a shape per cell and time.
  EXPECT_LT(svg.size(), 100000u);
  EXPECT_LE(Count(svg, "<rect "), 5u);
}

// Each onset is a dot at the centre of its cell and at the time of its step;
// an onset beyond the dialog's cells shows the whole column, two cells a
// pixel row.
TEST(Kymograph, MarksEachOnsetAtItsCellAndTime) {
  const struct {
    const char* name;
    std::vector<Onset> onsets;
    std::vector<std::pair<std::string, std::string>> at;  // cx, cy
  } cases[] = {
      {"bands", kOnsets, {{"440.00", "350.50"}, {"260.00", "250.50"}}},
      {"reservoir and first gel cell",
       {{170, 3600.0, 1}, {180, 7200.0, 2}},
       {{"116.00", "220.50"}, {"152.00", "230.50"}}},
      {"whole column", {{1000, 72000.0, 1}, {300, 36000.0, 2}}, {{"800.00", "550.25"}, {"440.00", "200.25"}}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    const std::string svg =
        Kymograph(FigureFormat::Svg, "run", Field(), c.onsets, KymographSpecies::Precipitate, "", kColumn);
    std::vector<std::pair<std::string, std::string>> at;
    for (const Element& e : Markers(svg)) at.emplace_back(e["cx"], e["cy"]);
    EXPECT_EQ(at, c.at) << c.name;
    EXPECT_EQ(Count(svg, "band onset"), c.onsets.empty() ? 0u : 1u) << c.name;
  }
}

// The shades of known cells at known times, in the PNG and in the SVG's
// embedded image alike: from 10 h (pixel column 357 of the field, the first
// nearer to the row at 10 h than to the one before) the band is black, cell
// 200 is half grey from 5 h, the rest white.
TEST(Kymograph, ShadesEachCellByItsValue) {
  const struct {
    int column;  // of the field, 0 to 719
    int cell;
    const char* rgb;
  } cases[] = {
      {540, 305, "0,0,0"},      {357, 305, "0,0,0"},       {356, 305, "255,255,255"}, {719, 300, "0,0,0"},
      {719, 309, "0,0,0"},      {540, 310, "255,255,255"}, {540, 299, "255,255,255"}, {540, 200, "127,127,127"},
      {60, 200, "255,255,255"}, {540, 400, "255,255,255"}, {1, 305, "255,255,255"},   {540, 1, "255,255,255"},
  };
  const Image png =
      Decoded(Kymograph(FigureFormat::Png, "run", Field(), {}, KymographSpecies::Precipitate, "", kColumn));
  ASSERT_EQ(png.width, 960);
  ASSERT_EQ(png.height, 1090);
  const std::vector<Element> images =
      Images(Kymograph(FigureFormat::Svg, "run", Field(), {}, KymographSpecies::Precipitate, "", kColumn));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]["x"], "80.00");
  EXPECT_EQ(images[0]["y"], "50.00");
  EXPECT_EQ(images[0]["width"], "720.00");
  EXPECT_EQ(images[0]["height"], "900.00");
  const Image field = Embedded(images[0]);
  ASSERT_EQ(field.width, 720);
  ASSERT_EQ(field.height, 900);
  for (const auto& c : cases) {
    EXPECT_EQ(png.At(80 + c.column, 50 + c.cell), c.rgb) << "PNG: cell " << c.cell << " at column " << c.column;
    EXPECT_EQ(field.At(c.column, c.cell), c.rgb) << "SVG: cell " << c.cell << " at column " << c.column;
  }
  // The colour bar, 1 by 256 shades stretched over 16 by 900 pixels: black at the top, white at the bottom.
  EXPECT_EQ(png.At(838, 51), "0,0,0");
  EXPECT_EQ(png.At(838, 948), "255,255,255");
  EXPECT_EQ(png.At(838, 500), "128,128,128");
  EXPECT_EQ(Embedded(images[1]).height, 256);
  // The markers are drawn over the field.
  EXPECT_EQ(Decoded(Kymograph(FigureFormat::Png, "run", Field(), kOnsets, KymographSpecies::Precipitate, "", kColumn))
                .At(440, 350),
            "230,0,0");
}

// The rows of the embedded field that are black in its last column.
std::vector<int> BlackRows(const Image& field) {
  std::vector<int> rows;
  for (int y = 0; y < field.height; ++y) {
    if (field.At(field.width - 1, y) == "0,0,0") rows.push_back(y);
  }
  return rows;
}

// A crop shows only its cells, each on as many pixel rows as the plot's
// height gives it: "auto" the cells that show a shade (200, and 300 to 309:
// 2 to 13 mm) with a tenth of their length either side, 0.9 to 14.1 mm; a
// range its own cells, and no onset beyond them (of cell 200, 2 mm).
TEST(Kymograph, ACropShowsOnlyItsCellsOverThePlotsHeight) {
  KymographView banded;
  banded.crop = KymographView::Crop::Banded;
  KymographView range;
  range.crop = KymographView::Crop::Range;
  range.fromMm = 10.0;
  range.toMm = 12.5;
  const struct {
    const char* name;
    KymographView view;
    double top;     // mm at the plot's top
    double bottom;  // and at its bottom
    std::size_t markers;
  } cases[] = {
      {"column", kColumn, -18.0, 72.0, 2},
      {"no view given", {}, 0.9, 14.1, 2},
      {"auto", banded, 0.9, 14.1, 2},
      {"10:12.5", range, 10.0, 12.5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg =
        Kymograph(FigureFormat::Svg, "run", Field(), kOnsets, KymographSpecies::Precipitate, "", c.view);
    const Image field = Embedded(Images(svg)[0]);
    ASSERT_EQ(field.height, 900);
    // The band of cells 300 to 309, 12 to 13 mm, on the rows of those mm.
    const double perMm = 900.0 / (c.bottom - c.top);
    const std::vector<int> black = BlackRows(field);
    const double from = std::max(0.0, (12.0 - c.top) * perMm);
    const double to = std::min(900.0, (13.0 - c.top) * perMm);
    ASSERT_FALSE(black.empty());
    EXPECT_NEAR(black.front(), from, 1.0);
    EXPECT_NEAR(black.back() + 1, to, 1.0);
    EXPECT_EQ(black.size(), static_cast<std::size_t>(black.back() - black.front() + 1)) << "one band, unbroken";
    EXPECT_EQ(Markers(svg).size(), c.markers);
    EXPECT_TRUE(Sane(svg, 200));
  }
  // Nothing to show: as without a crop.
  SpaceTime empty;
  std::vector<double> p(kCellCount, 0.0);
  empty.Add(0.0, p.data());
  empty.Add(3600.0, p.data());
  EXPECT_EQ(Kymograph(FigureFormat::Svg, "run", empty, {}, KymographSpecies::Precipitate, "", banded),
            Kymograph(FigureFormat::Svg, "run", empty, {}, KymographSpecies::Precipitate, "", kColumn));
}

// On an axis of root time an onset stands at √t of its time, and each
// pixel column shows the row nearest to the time at its root: the band that
// begins at 36000 s (√s 189.7 of 268.3) from about column 509 of 720.
TEST(Kymograph, RootTimePutsEachTimeAtItsSquareRoot) {
  KymographView view = kColumn;
  view.rootTime = true;
  const std::string svg =
      Kymograph(FigureFormat::Svg, "run", Field(), kOnsets, KymographSpecies::Precipitate, "", view);
  EXPECT_EQ(Count(svg, ">√t, the square root of the time (√s)<"), 1u);
  const std::vector<Element> markers = Markers(svg);
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_NEAR(markers[0].Number("cx"), 80.0 + 720.0 * std::sqrt(36000.0 / 72000.0), 0.01);
  EXPECT_NEAR(markers[1].Number("cx"), 80.0 + 720.0 * std::sqrt(18000.0 / 72000.0), 0.01);
  const Image field = Embedded(Images(svg)[0]);
  int firstBlack = -1;
  for (int x = 0; x < field.width && firstBlack < 0; ++x) {
    if (field.At(x, 305) == "0,0,0") firstBlack = x;
  }
  EXPECT_NEAR(firstBlack, 720.0 * std::sqrt(36000.0 / 72000.0), 2.5) << "within 300 s, half the rows' spacing";
}

// The options' texts: auto or FROM:TO, t or sqrt.
TEST(Kymograph, ReadsItsCropAndItsTime) {
  ASSERT_TRUE(ReadKymographCrop("auto"));
  EXPECT_EQ(ReadKymographCrop("auto").Value().crop, KymographView::Crop::Banded);
  ASSERT_TRUE(ReadKymographCrop("column"));
  EXPECT_EQ(ReadKymographCrop("column").Value().crop, KymographView::Crop::Column);
  EXPECT_EQ(KymographView{}.crop, KymographView::Crop::Banded) << "the banded zone unless told";
  const Result<KymographView> range = ReadKymographCrop("-2.5:30");
  ASSERT_TRUE(range);
  EXPECT_EQ(range.Value().crop, KymographView::Crop::Range);
  EXPECT_EQ(range.Value().fromMm, -2.5);
  EXPECT_EQ(range.Value().toMm, 30.0);
  for (const char* bad :
       {"", "Auto", "5", "5:", ":5", "5:5", "6:5", "1:nan", "1:inf", "1:2:3", "a:b", "1 :2", "Column"}) {
    const Result<KymographView> read = ReadKymographCrop(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.Error(),
              "expected auto, the banded zone, column, the column as the dialog shows it, or FROM:TO in mm from "
              "the gel surface with FROM below TO, got '" +
                  std::string(bad) + "'");
  }
  EXPECT_EQ(ReadKymographTime("t").Value(), false);
  EXPECT_EQ(ReadKymographTime("sqrt").Value(), true);
  EXPECT_FALSE(ReadKymographTime("h"));
}

// Beyond the dialog's 900 cells the whole column is shown once anything
// there would show, two cells a pixel row with the larger value of the two:
// a band of one cell stays. Traces too small for a shade do not count.
TEST(Kymograph, ShowsTheWholeColumnOnceAnythingBeyondTheDialogsCellsShows) {
  const struct {
    double beyond;  // in cell 1501, against 0.4 in cell 400
    bool whole;
  } cases[] = {{0.8, true}, {0.4 / 255.0, true}, {0.4 / 1000.0, false}, {0.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.beyond);
    SpaceTime data;
    std::vector<double> p(kCellCount, 0.0);
    p[1501] = c.beyond;
    p[400] = 0.4;
    data.Add(2.5, p.data());
    data.Add(36000.0, p.data());
    const std::string svg = Kymograph(FigureFormat::Svg, "run", data, {}, KymographSpecies::Precipitate, "", kColumn);
    const Image field = Embedded(Images(svg)[0]);
    const int row = c.whole ? 200 : 400;
    const std::string grey = c.beyond > 0.4 ? "127,127,127" : "0,0,0";
    EXPECT_EQ(field.At(100, row), grey);
    EXPECT_EQ(field.At(100, row + 1), "255,255,255");
    EXPECT_EQ(field.At(100, row - 1), "255,255,255");
    EXPECT_EQ(Count(svg, ">150</text>"), c.whole ? 1u : 0u) << "the position axis reaches 162 mm";
    if (c.beyond > 0.4) {
      EXPECT_EQ(field.At(100, 750), "0,0,0");
      EXPECT_EQ(field.At(100, 751), "255,255,255");
      EXPECT_EQ(Count(svg, ">0.8</text>"), 1u) << "the scale reaches the highest value";
    }
    EXPECT_EQ(Count(svg, "x=\"80.00\" y=\"968.00\" text-anchor=\"middle\">0</text>"), 1u) << "the time from 0";
  }
}

// A value that is not finite, or c where a row did not record it, is
// magenta and named in the legend; c is shown on a scale of its own.
TEST(Kymograph, ShowsTheIntermediateAndMarksWhatHasNoValue) {
  SpaceTime data;
  std::vector<double> p(kCellCount, 0.0);
  std::vector<double> c(kCellCount, 0.0);
  c[250] = 0.002;
  data.Add(0.0, p.data(), c.data());
  p[400] = std::nan("");
  data.Add(3600.0, p.data());

  const std::string precipitate =
      Kymograph(FigureFormat::Svg, "run", data, {}, KymographSpecies::Precipitate, "", kColumn);
  const Image pField = Embedded(Images(precipitate)[0]);
  EXPECT_EQ(pField.At(0, 400), "255,255,255");
  EXPECT_EQ(pField.At(719, 400), "255,0,255");
  EXPECT_EQ(pField.At(719, 399), "255,255,255");
  EXPECT_EQ(Count(precipitate, ">no value: not finite, or not recorded</text>"), 1u);

  const std::string intermediate =
      Kymograph(FigureFormat::Svg, "run", data, {}, KymographSpecies::Intermediate, "", kColumn);
  const Image cField = Embedded(Images(intermediate)[0]);
  EXPECT_EQ(cField.At(0, 250), "0,0,0");
  EXPECT_EQ(cField.At(0, 249), "255,255,255");
  EXPECT_EQ(cField.At(719, 250), "255,0,255") << "the second row has no c";
  EXPECT_EQ(Count(intermediate, ">c, intermediate, in the unit of the electrolytes</text>"), 1u);
  EXPECT_EQ(Count(intermediate, ">0.002</text>"), 1u);
  EXPECT_EQ(Count(intermediate, ">no value: not finite, or not recorded</text>"), 1u);
}

// No rows give the frame and its axes and say so; a single row fills the
// plot, and the legend says it is one time.
TEST(Kymograph, SaysWhenThereIsNoRowOrOnlyOne) {
  const std::string empty =
      Kymograph(FigureFormat::Svg, "run", SpaceTime(), kOnsets, KymographSpecies::Precipitate, "", kColumn);
  EXPECT_EQ(Count(empty, ">no times recorded</text>"), 1u);
  EXPECT_EQ(Images(empty).size(), 1u) << "the colour bar only";
  EXPECT_EQ(Count(empty, "band onset"), 0u) << "the onsets lie beyond the hour shown";
  EXPECT_EQ(Count(empty, ">time (h)</text>"), 1u);
  EXPECT_EQ(Count(empty, "nan"), 0u);
  const Image emptyPng =
      Decoded(Kymograph(FigureFormat::Png, "run", SpaceTime(), {}, KymographSpecies::Precipitate, "", kColumn));
  EXPECT_EQ(emptyPng.height, 1090);
  EXPECT_EQ(emptyPng.At(400, 700), "255,255,255");

  SpaceTime one;
  std::vector<double> p(kCellCount, 0.0);
  p[305] = 2.0;
  one.Add(3600.0, p.data());
  const std::string svg = Kymograph(FigureFormat::Svg, "run", one, {}, KymographSpecies::Precipitate, "", kColumn);
  EXPECT_EQ(Count(svg, ">a single time recorded, 1 h: its state is drawn across the plot</text>"), 1u);
  EXPECT_EQ(Count(svg, "no times"), 0u);
  EXPECT_EQ(Count(svg, "nan"), 0u);
  const Image field = Embedded(Images(svg)[0]);
  for (const int column : {0, 360, 719}) {
    EXPECT_EQ(field.At(column, 305), "0,0,0") << column;
    EXPECT_EQ(field.At(column, 304), "255,255,255") << column;
  }
  EXPECT_EQ(
      Decoded(Kymograph(FigureFormat::Png, "run", one, {}, KymographSpecies::Precipitate, "", kColumn)).At(81, 355),
      "0,0,0");
}

// A warning stands on a light red band across the picture, which grows by it.
TEST(Kymograph, AWarningStandsAcrossThePicture) {
  const std::string warning = "the run left the model's valid range at 27.5 s: its results are not physical";
  const std::string svg =
      Kymograph(FigureFormat::Svg, "run", Field(), {}, KymographSpecies::Precipitate, warning, kColumn);
  std::vector<Element> bands;
  for (const Element& e : Elements(svg, "rect")) {
    if (e.Has("fill") && e["fill"] == "rgb(255,200,200)") bands.push_back(e);
  }
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0]["width"], "960.00");
  EXPECT_EQ(bands[0]["height"], "22.00");
  EXPECT_EQ(Count(svg, ">" + MarkupText(warning) + "</text>"), 1u);
  EXPECT_NE(svg.find("height=\"1116\""), std::string::npos);
  EXPECT_EQ(Images(svg)[0]["y"], "76.00") << "the plot moves down by the band";
  const Image png =
      Decoded(Kymograph(FigureFormat::Png, "run", Field(), {}, KymographSpecies::Precipitate, warning, kColumn));
  EXPECT_EQ(png.height, 1116);
  EXPECT_EQ(png.At(2, 45), "255,200,200");
  EXPECT_EQ(png.At(80 + 540, 76 + 305), "0,0,0");
  EXPECT_EQ(Count(Kymograph(FigureFormat::Svg, "run", Field(), {}, KymographSpecies::Precipitate, "", kColumn),
                  "rgb(255,200,200)"),
            0u);
}

// Each pixel column shows the row nearest to the time of its centre. Rows
// at 0, 20110 s, 39980 s and 72000 s over 720 columns of 100 s: row 1 is
// nearer from 10055 s on, column 100.55, row 2 from 30045 s, column 300.45;
// a column's time taken a twentieth of a column or more off its centre,
// either way, puts one of the columns beside them on another row.
TEST(Kymograph, EachPixelColumnShowsTheRowNearestToItsCentre) {
  SpaceTime data;
  const double times[] = {0.0, 20110.0, 39980.0, 72000.0};
  const double levels[] = {0.0, 1.0, 0.5, 0.0};  // of cell 305: white, black, grey, white
  for (std::size_t i = 0; i < 4; ++i) {
    std::vector<double> p(kCellCount, 0.0);
    p[305] = levels[i];
    data.Add(times[i], p.data());
  }
  const struct {
    int column;
    const char* rgb;
  } cases[] = {{100, "255,255,255"}, {101, "0,0,0"}, {299, "0,0,0"}, {300, "127,127,127"}, {719, "255,255,255"}};
  const Image field =
      Embedded(Images(Kymograph(FigureFormat::Svg, "run", data, {}, KymographSpecies::Precipitate, "", kColumn))[0]);
  const Image png = Decoded(Kymograph(FigureFormat::Png, "run", data, {}, KymographSpecies::Precipitate, "", kColumn));
  for (const auto& c : cases) {
    EXPECT_EQ(field.At(c.column, 305), c.rgb) << "SVG, column " << c.column;
    EXPECT_EQ(png.At(80 + c.column, 50 + 305), c.rgb) << "PNG, column " << c.column;
  }
}

// Whatever finite values the rows hold, the picture is drawn in bounded
// time and size, its ticks few and readable, in SVG and in PNG: a value far
// below the smallest normal double or at the largest, times so far from 0
// that their span rounds away, times that span all of the doubles, and a
// span of time below the normal doubles. (A PNG takes long to encode in the
// sanitized builds: the cases that share their axes' code with another are
// drawn as SVG alone.)
TEST(Kymograph, AnyFiniteRowsDrawABoundedPictureWithSaneTicks) {
  constexpr double kMost = std::numeric_limits<double>::max();
  const struct {
    const char* name;
    std::vector<double> times;
    double value;  // of cell 200 in the last row; 0 elsewhere
    bool png;
  } cases[] = {
      {"a subnormal value, times whose span rounds away", {-1e25, std::nextafter(-1e25, 0.0)}, 1e-323, true},
      {"the largest value, times across all the doubles", {-kMost, kMost}, kMost, true},
      {"a subnormal span of time", {0.0, std::numeric_limits<double>::denorm_min()}, 1.0, false},
      {"the largest value at a single time at the end of the doubles", {kMost}, kMost, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpaceTime data;
    std::vector<double> p(kCellCount, 0.0);
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      if (i + 1 == c.times.size()) p[200] = c.value;
      data.Add(c.times[i], p.data());
    }
    ASSERT_EQ(data.Rows().size(), c.times.size());
    const std::vector<Onset> onsets = {{200, c.times.back(), 1}};
    const std::string svg =
        Kymograph(FigureFormat::Svg, "run", data, onsets, KymographSpecies::Precipitate, "", kColumn);
    EXPECT_LT(svg.size(), 200000u);
    EXPECT_TRUE(test::Sane(svg, 40));
    if (!c.png) continue;
    const std::string png =
        Kymograph(FigureFormat::Png, "run", data, onsets, KymographSpecies::Precipitate, "", kColumn);
    EXPECT_LT(png.size(), 200000u);
    EXPECT_EQ(png.rfind("\x89PNG\r\n", 0), 0u);
  }
}

// Row i of a run: its time and values that tell it and its cell apart.
double TimeOf(std::size_t i) { return kTimeStep * static_cast<double>(i); }
double PAt(std::size_t i, int cell) { return static_cast<double>(i) + 1e-4 * cell; }

// However many rows are offered, at most the capacity are kept, the first
// and the last among them, each with the values it was given, the others
// evenly spaced and enough of them: at least half the capacity.
TEST(SpaceTime, KeepsABoundedNumberOfEvenlySpacedRowsWithTheFirstAndTheLast) {
  const struct {
    std::size_t capacity;
    std::size_t offered;
  } cases[] = {{720, 10000}, {720, 719}, {720, 720}, {720, 721}, {720, 1440}, {2, 1},
               {2, 2},       {2, 9},     {3, 50},    {7, 1000},  {8, 8},      {8, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offered) + " rows into " + std::to_string(c.capacity));
    SpaceTime data(c.capacity);
    std::vector<double> p(kCellCount);
    std::vector<double> intermediate(kCellCount);
    for (std::size_t i = 0; i < c.offered; ++i) {
      for (int cell = 0; cell < kCellCount; ++cell) {
        p[static_cast<std::size_t>(cell)] = PAt(i, cell);
        intermediate[static_cast<std::size_t>(cell)] = -PAt(i, cell);
      }
      data.Add(TimeOf(i), p.data(), i % 2 == 0 ? intermediate.data() : nullptr);
      ASSERT_LE(data.Rows().size(), c.capacity) << "after row " << i;
      ASSERT_EQ(data.Rows().back().time, TimeOf(i)) << "the latest row is kept";
    }
    EXPECT_EQ(data.Offered(), c.offered);
    const std::vector<SpaceTime::Row>& rows = data.Rows();
    EXPECT_GE(rows.size(), std::min(c.offered, (c.capacity + 1) / 2));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().time, 0.0);
    std::vector<std::size_t> gaps;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const auto i = static_cast<std::size_t>(rows[k].time / kTimeStep);
      ASSERT_EQ(rows[k].p.size(), static_cast<std::size_t>(kCellCount));
      for (const int cell : {0, 180, 901, kCellCount - 1}) {
        EXPECT_EQ(rows[k].p[static_cast<std::size_t>(cell)], PAt(i, cell)) << "row " << i << ", cell " << cell;
      }
      if (i % 2 == 0) {
        ASSERT_EQ(rows[k].c.size(), static_cast<std::size_t>(kCellCount));
        EXPECT_EQ(rows[k].c[901], -PAt(i, 901));
      } else {
        EXPECT_TRUE(rows[k].c.empty()) << "row " << i;
      }
      if (k > 0) gaps.push_back(i - static_cast<std::size_t>(rows[k - 1].time / kTimeStep));
    }
    for (std::size_t k = 0; k + 1 < gaps.size(); ++k) EXPECT_EQ(gaps[k], gaps.front()) << "gap " << k;
    if (gaps.size() > 1) {
      EXPECT_GE(gaps.back(), 1u);
      EXPECT_LE(gaps.back(), gaps.front()) << "the last row comes at most one stride after the one before";
    }
  }
}

TEST(SpaceTime, IgnoresARowThatIsNotLaterThanTheLast) {
  SpaceTime data;
  const std::vector<double> p(kCellCount, 1.0);
  const std::vector<double> other(kCellCount, 2.0);
  data.Add(10.0, p.data());
  data.Add(10.0, other.data());
  data.Add(5.0, other.data());
  data.Add(std::nan(""), other.data());
  data.Add(HUGE_VAL, other.data());
  ASSERT_EQ(data.Rows().size(), 1u);
  EXPECT_EQ(data.Rows()[0].p[0], 1.0);
  EXPECT_EQ(data.Offered(), 1u);
}

}  // namespace
}  // namespace quorvel::analysis

namespace quorvel::analysis {
namespace {

// However long the column, the rows kept take at most kKymographBytes: on a
// long one fewer rows, still the first and the latest, evenly spaced.
TEST(SpaceTime, KeepsItsRowsWithinAFixedMemoryOnAColumnOfAnyLength) {
  const struct {
    int cells;
    bool withC;
    std::size_t capacity;
  } cases[] = {{1800, true, kKymographRows}, {131072, false, 64}, {131072, true, 32}, {4, false, kKymographRows}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cells) + (c.withC ? " cells, p and c" : " cells, p"));
    ColumnGrid grid = kBuiltInGrid;
    grid.cells = c.cells;
    SpaceTime data(kKymographRows, grid);
    const std::vector<double> values(static_cast<std::size_t>(c.cells), 0.5);
    for (int row = 0; row <= 1000; ++row) data.Add(2.5 * row, values.data(), c.withC ? values.data() : nullptr);
    EXPECT_EQ(data.Capacity(), c.capacity);
    ASSERT_LE(data.Rows().size(), c.capacity);
    EXPECT_GE(data.Rows().size(), c.capacity / 2);
    EXPECT_LE(data.Rows().size() * values.size() * (c.withC ? 2 : 1) * sizeof(double), kKymographBytes);
    EXPECT_EQ(data.Rows().front().time, 0.0);
    EXPECT_EQ(data.Rows().back().time, 2500.0);
  }
}

}  // namespace
}  // namespace quorvel::analysis

namespace quorvel::analysis {
namespace {

// On cells of any width the picture shows at least two cells, the band
// among them, and every number a number; a crop of them too.
TEST(Kymograph, DrawsCellsOfAnyWidth) {
  for (const double width : {1e-12, 1e-4, 0.2, 1e6}) {
    SCOPED_TRACE(width);
    ColumnGrid grid = kBuiltInGrid;
    grid.cellWidth = width;
    SpaceTime data(kKymographRows, grid);
    std::vector<double> p(kCellCount, 0.0);
    p[grid.gelStart] = 1.0;
    data.Add(0.0, p.data());
    data.Add(3600.0, p.data());
    const std::vector<Onset> onsets = {{grid.gelStart, 3600.0, 1}};
    for (const KymographView& view : {kColumn, KymographView{KymographView::Crop::Banded}}) {
      const std::string svg =
          Kymograph(FigureFormat::Svg, "run", data, onsets, KymographSpecies::Precipitate, "", view);
      EXPECT_EQ(Count(svg, "nan"), 0u);
      EXPECT_EQ(Count(svg, "inf"), 0u);
      EXPECT_EQ(Markers(svg).size(), 1u) << "the band's onset is shown";
      const Image image =
          Decoded(Kymograph(FigureFormat::Png, "run", data, onsets, KymographSpecies::Precipitate, "", kColumn));
      EXPECT_GT(image.Count(0, 0, 0), 0u) << "the band is shaded black";
    }
    // A column with nothing to show beyond the dialog's length shows that length.
    SpaceTime empty(kKymographRows, grid);
    const std::vector<double> none(kCellCount, 0.0);
    empty.Add(0.0, none.data());
    empty.Add(3600.0, none.data());
    const std::string svg = Kymograph(FigureFormat::Svg, "run", empty, {}, KymographSpecies::Precipitate, "", kColumn);
    EXPECT_EQ(Count(svg, "nan"), 0u);
    EXPECT_EQ(Count(svg, "inf"), 0u);
    EXPECT_GT(Decoded(Kymograph(FigureFormat::Png, "run", empty, {}, KymographSpecies::Precipitate, "", kColumn))
                  .Count(255, 255, 255),
              0u);
  }
}

}  // namespace
}  // namespace quorvel::analysis
