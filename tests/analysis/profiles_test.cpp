/*
 * Fills a whole column with known values, has ProfilesCsv write it, and splits the text into lines
 * to check the header, the positions and the digits of one row.
 */
#include "tools/analysis/profiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::analysis {
namespace {

TEST(ProfilesCsv, OneRowPerCellThatReadsBackExactly) {
  auto cd = std::make_unique<ColumnState>();
  for (int i = 0; i < kCellCount; ++i) {
    cd->a.push_back(0.1 / (i + 1));
    cd->b.push_back(0.036);
    cd->c.push_back(1.0 / 3.0);
    // A single tiny value shows that small numbers keep their digits and are not rounded to 0.
    cd->p.push_back(i == 200 ? 2e-300 : 0.0);
  }
  cd->theta = 0.018;
  std::istringstream csv(ProfilesCsv(*cd));
  std::vector<std::string> lines;
  for (std::string line; std::getline(csv, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u + kCellCount);
  EXPECT_EQ(lines[0], "cell,position_m,a,b,c,p,theta");
  EXPECT_EQ(lines[1].rfind("0,-0.018000,", 0), 0u) << lines[1];
  EXPECT_EQ(lines[181].rfind("180,0.000000,", 0), 0u) << lines[181];
  const std::string& row = lines[201];
  EXPECT_EQ(row,
            "200,0.002000,0.00049751243781094535,0.035999999999999997,0.33333333333333331,"
            "2.0000000000000001e-300,0.017999999999999999");
  // The first comma is at index 3, after "200", so the search from 4 finds the one before a.
  EXPECT_EQ(std::strtod(row.c_str() + row.find(',', 4) + 1, nullptr), cd->a[200]);
}

}  // namespace
}  // namespace quorvel::analysis
