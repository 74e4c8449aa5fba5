#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "core/base/color.h"
#include "core/plots/density_colors.h"

namespace vortalis {
namespace {

TEST(DensityColors, DensityColouring) {
  std::vector<double> xs, ys;
  for (int i = 0; i < 50; ++i) xs.push_back(0), ys.push_back(0);     // densest
  for (int i = 0; i < 6; ++i) xs.push_back(0.5), ys.push_back(0.5);  // middling
  xs.push_back(1), ys.push_back(1);                                  // isolated
  xs.push_back(std::numeric_limits<double>::quiet_NaN()), ys.push_back(0.5);
  std::vector<TColor> colors(xs.size(), 0x123456);
  ASSERT_TRUE(ApplyDensityColors(xs, ys, colors));
  const auto& table = DensityColorTable();
  EXPECT_EQ(table.front(), Rgb(0, 0, 255));
  EXPECT_EQ(table.back(), Rgb(255, 0, 0));
  EXPECT_EQ(colors[0], Rgb(255, 0, 0));
  EXPECT_EQ(colors[49], Rgb(255, 0, 0));
  // 8 / ln 11 * ln(10 * 5/49 + 1) = 2.35: cyan.
  EXPECT_EQ(colors[50], Rgb(0, 255, 255));
  EXPECT_EQ(colors[56], Rgb(0, 0, 255));
  EXPECT_EQ(colors[57], 0x123456u);  // not a drawable point: untouched

  // Nothing to tell apart: colours stay.
  struct Case {
    const char* what;
    std::vector<double> x, y;
  };
  const std::vector<Case> keep = {
      {"no points", {}, {}},
      {"two isolated points: all cells equal", {0, 1}, {0, 1}},
      {"zero x range", {2, 2, 2}, {0, 1, 1}},
  };
  for (const Case& c : keep) {
    std::vector<TColor> k(c.x.size(), 7);
    EXPECT_FALSE(ApplyDensityColors(c.x, c.y, k)) << c.what;
    EXPECT_TRUE(std::all_of(k.begin(), k.end(), [](TColor v) { return v == 7; })) << c.what;
  }
}

}  // namespace
}  // namespace vortalis
