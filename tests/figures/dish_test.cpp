#include "tools/figures/dish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "figures/picture.h"

namespace quorvel::analysis {
namespace {

// A disc of 400 cells of 0.1 mm, the well 100 of them (r to 9.9 mm): p is 1
// in the ring of cells 150 to 159 (r 14.9 to 15.9 mm), 0.5 in cell 200 alone
// (r 19.9 to 20 mm, narrower than a pixel), 0 elsewhere.
ColumnState Rings() {
  ColumnState state;
  state.grid = {400, 101, 1e-4, 2.5};
  state.time = 86400.0;
  state.p.assign(400, 0.0);
  state.c.assign(400, 0.0);
  for (int i = 150; i < 160; ++i) state.p[static_cast<std::size_t>(i)] = 1.0;
  state.p[200] = 0.5;
  state.c[300] = 2.0;
  return state;
}

// The value of the pixel at (x, y) of a side × side square.
double At(const std::vector<double>& pixels, int side, int x, int y) {
  return pixels[static_cast<std::size_t>(y) * side + x];
}

// A pixel takes the largest value of the cells it reaches, a ring narrower
// than a pixel too; beyond the dish there is none, and p or c as asked.
TEST(Dish, EachPixelTakesTheLargestValueOfItsRadii) {
  constexpr int kSide = 200;
  const double shown = 0.04;  // m each way: a pixel is 0.4 mm
  const ColumnState state = Rings();
  const std::vector<double> p = DishPixels(state, KymographSpecies::Precipitate, kSide, shown);
  ASSERT_EQ(p.size(), static_cast<std::size_t>(kSide * kSide));
  const auto radius = [&](double mm) { return static_cast<int>(kSide / 2 + mm * 1e-3 / (2 * shown / kSide)); };
  EXPECT_EQ(At(p, kSide, kSide / 2, kSide / 2), 0.0) << "the centre";
  EXPECT_EQ(At(p, kSide, radius(15.4), kSide / 2), 1.0) << "the ring, right of the centre";
  EXPECT_EQ(At(p, kSide, kSide / 2, radius(15.4)), 1.0) << "the ring, below the centre";
  EXPECT_EQ(At(p, kSide, kSide - 1 - radius(15.4), kSide / 2), 1.0) << "the ring, left of the centre";
  EXPECT_EQ(At(p, kSide, radius(12.0), kSide / 2), 0.0) << "between the well and the ring";
  EXPECT_EQ(At(p, kSide, radius(19.95), kSide / 2), 0.5) << "a ring of one cell";
  EXPECT_EQ(At(p, kSide, kSide - 1, kSide - 1), -HUGE_VAL) << "the corner, beyond the dish's 39.8 mm";
  const std::vector<double> c = DishPixels(state, KymographSpecies::Intermediate, kSide, shown);
  EXPECT_EQ(At(c, kSide, radius(15.4), kSide / 2), 0.0);
  EXPECT_EQ(At(c, kSide, radius(29.95), kSide / 2), 2.0);
}

// The pictures: the dish's square shaded (the ring in black), the well in
// blue, a scale bar named in mm, in SVG and PNG alike.
TEST(Dish, DrawsTheRingsTheWellAndAScale) {
  const ColumnState state = Rings();
  const std::string svg = Dish(FigureFormat::Svg, "a disc", state, Geometry::Disc, KymographSpecies::Precipitate);
  EXPECT_TRUE(test::Sane(svg, 40));
  const std::vector<test::Element> images = test::Elements(svg, "image");
  ASSERT_EQ(images.size(), 2u) << "the dish and the shades' scale";
  const test::Image dish = test::Embedded(images[0]);
  EXPECT_EQ(dish.width, 560);
  EXPECT_GT(dish.Count(0, 0, 0), 1000u) << "the ring in black";
  EXPECT_GT(dish.Count(255, 255, 255), 100000u) << "white where p is 0";
  bool scale = false;
  for (const test::Element& text : test::Elements(svg, "text")) scale = scale || text.text == "10 mm";
  EXPECT_TRUE(scale) << "a scale bar of about a fifth of the view, 2 × 23 mm wide";
  const test::Image png =
      test::Decoded(Dish(FigureFormat::Png, "a disc", state, Geometry::Disc, KymographSpecies::Precipitate));
  EXPECT_GT(png.Count(0, 110, 255), 20u) << "the well's edge";
  EXPECT_GT(png.Count(0, 0, 0), 1000u);
}

}  // namespace
}  // namespace quorvel::analysis
