#include "tools/analysis/precipitate_law.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel::analysis {
namespace {

constexpr double kPi = 3.14159265358979323846;

// 20 cells of 1 mm, the gel from cell 5: p is 2 in cell 6 and 1 in cell 9
// (positions 1 and 4 mm from the gel surface), and 7 in the reservoir's
// cell 3, which is no part of the gel's precipitate.
ColumnState TwoCells() {
  ColumnState state;
  state.grid = {20, 5, 1e-3, 1.0};
  state.time = 60.0;
  state.p.assign(20, 0.0);
  state.p[3] = 7.0;
  state.p[6] = 2.0;
  state.p[9] = 1.0;
  return state;
}

// The amount weighs each cell by its volume: the same in the column, r in a
// disc, r² in a sphere, which moves the centre outwards.
TEST(PrecipitateLaw, TheMomentWeighsEachCellByItsVolume) {
  struct Case {
    Geometry geometry;
    double volume6, volume9;  // m^(m+1), the whole angle
  };
  const double h = 1e-3;
  const Case cases[] = {
      {Geometry::Column, h, h},
      {Geometry::Disc, 2 * kPi * h * h * 5.5, 2 * kPi * h * h * 8.5},
      {Geometry::Sphere, 4 * kPi * h * h * h * (216.0 - 125.0) / 3, 4 * kPi * h * h * h * (729.0 - 512.0) / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GeometryName(c.geometry));
    const PrecipitateMoment m = MomentOf(TwoCells(), c.geometry);
    EXPECT_EQ(m.time, 60.0);
    const double total = 2.0 * c.volume6 + c.volume9;
    EXPECT_NEAR(m.total, total, 1e-12 * total);
    EXPECT_NEAR(m.centre, (2.0 * c.volume6 * 1e-3 + c.volume9 * 4e-3) / total, 1e-15);
  }
  ColumnState empty = TwoCells();
  empty.p.assign(20, 0.0);
  EXPECT_EQ(MomentOf(empty, Geometry::Disc).centre, 0.0) << "no precipitate, no centre";
}

// A straight line of p_tot against X_c comes back; the moments without
// precipitate are left out, and fewer than three are not fitted.
TEST(PrecipitateLaw, FitsTheLineOverTheMomentsWithPrecipitate) {
  std::vector<PrecipitateMoment> moments{{0.0, 0.0, 0.0}};
  for (int k = 1; k <= 6; ++k) moments.push_back({600.0 * k, 0.5 + 2.0 * (1e-3 * k), 1e-3 * k});
  const PrecipitateLaw law = FitPrecipitateLaw(Geometry::Disc, moments);
  ASSERT_TRUE(law.fitted);
  EXPECT_NEAR(law.fit.slope, 2.0, 1e-9);
  EXPECT_NEAR(law.fit.intercept, 0.5, 1e-12);
  EXPECT_EQ(law.moments.size(), 7u);
  const std::string json = WithPrecipitateLaw("{\"bands\": 3}", law);
  EXPECT_NE(json.find("\"bands\": 3"), std::string::npos) << json;
  EXPECT_NE(json.find("\"total_precipitate\""), std::string::npos);
  EXPECT_NE(json.find("\"geometry\": \"disc\""), std::string::npos);
  EXPECT_NE(PrecipitateLawSummary(law).find("over 6 snapshots"), std::string::npos) << PrecipitateLawSummary(law);

  moments.resize(3);
  const PrecipitateLaw few = FitPrecipitateLaw(Geometry::Column, moments);
  EXPECT_FALSE(few.fitted);
  EXPECT_NE(WithPrecipitateLaw("{}", few).find("\"slope\": null"), std::string::npos);
  EXPECT_NE(PrecipitateLawSummary(few).find("not fitted, 2 snapshots"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::analysis
