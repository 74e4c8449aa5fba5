#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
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

// Against the rule itself: every event adds one to the 25 cells of a 500 x
// 500 grid around its own, and its colour follows its own cell's sum.
TEST(DensityColors, SameAsCountingEveryEventIntoItsNeighbours) {
  std::mt19937 rng(11);
  std::normal_distribution<double> a(0, 1), b(3, 0.2);
  std::vector<double> xs, ys;
  for (int i = 0; i < 20000; ++i) {
    xs.push_back(i % 3 ? a(rng) : b(rng));
    ys.push_back(i % 5 ? a(rng) : b(rng));
  }
  xs.push_back(-50), ys.push_back(40);  // the grid's corners
  xs.push_back(60), ys.push_back(-30);
  constexpr int kGrid = 500;
  const auto [xmin, xmax] = std::minmax_element(xs.begin(), xs.end());
  const auto [ymin, ymax] = std::minmax_element(ys.begin(), ys.end());
  std::vector<int> cell(xs.size()), grid(kGrid * kGrid, 0);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const int cx = std::clamp(static_cast<int>((kGrid - 1) * (xs[i] - *xmin) / (*xmax - *xmin)), 0, kGrid - 1);
    const int cy = std::clamp(static_cast<int>((kGrid - 1) * (ys[i] - *ymin) / (*ymax - *ymin)), 0, kGrid - 1);
    cell[i] = cx * kGrid + cy;
    for (int p = std::max(cx - 2, 0); p <= std::min(cx + 2, kGrid - 1); ++p)
      for (int q = std::max(cy - 2, 0); q <= std::min(cy + 2, kGrid - 1); ++q) ++grid[p * kGrid + q];
  }
  int lo = std::numeric_limits<int>::max(), hi = 0;
  for (int c : grid)
    if (c > 0) lo = std::min(lo, c), hi = std::max(hi, c);
  std::vector<TColor> colors(xs.size(), 0);
  ASSERT_TRUE(ApplyDensityColors(xs, ys, colors));
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double level = 8 / std::log(11.0) * std::log(10.0 * (grid[cell[i]] - lo) / (hi - lo) + 1);
    const auto index = static_cast<std::size_t>(std::clamp<long long>(std::llround(level), 0, 8));
    // llround and the program's rounding differ only exactly half way.
    if (std::abs(level - std::floor(level) - 0.5) < 1e-9) continue;
    ASSERT_EQ(colors[i], DensityColorTable()[index]) << i;
  }
}


// Each axis's range leaves out only its own non-finite values; the density
// range leaves out every point with a non-finite coordinate. Enough points
// that the pass is split over the worker pool.
TEST(DensityColors, BoundsOfEachAxisAndOfThePointsFiniteInBoth) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  std::vector<double> xs(3'000'000, 1.0), ys(3'000'000, 2.0);
  xs[10] = -50;  // its y is NaN: counts for x only
  ys[10] = nan;
  xs[2'500'000] = inf;  // its y counts for y only
  ys[2'500'000] = 70;
  xs[1'200'000] = -3;
  ys[1'200'000] = 9;
  const TScatterBounds b = ScatterBounds(xs, ys);
  EXPECT_EQ(b.finite, xs.size() - 2);
  EXPECT_EQ((std::array{b.xmin, b.xmax, b.ymin, b.ymax}), (std::array{-50.0, 1.0, 2.0, 70.0}));
  EXPECT_EQ((std::array{b.fxmin, b.fxmax, b.fymin, b.fymax}), (std::array{-3.0, 1.0, 2.0, 9.0}));

  const std::vector<double> none = {nan, inf};
  const TScatterBounds empty = ScatterBounds(none, none);
  EXPECT_EQ(empty.finite, 0u);
  EXPECT_EQ((std::array{empty.xmin, empty.xmax, empty.ymin, empty.ymax}), (std::array{0.0, 0.0, 0.0, 0.0}));
}

}  // namespace
}  // namespace vortalis
