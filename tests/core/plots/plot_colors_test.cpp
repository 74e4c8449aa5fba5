#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "core/base/color.h"
#include "core/plots/plot_colors.h"
#include "core/shell/options.h"

namespace vortalis {
namespace {

TEST(PlotColors, Colours) {
  struct Case {
    double h, s, v;
    TColor color;
  };
  const std::vector<Case> cases = {
      {0, 1, 1, Rgb(255, 0, 0)},     {60, 1, 1, Rgb(255, 255, 0)},    {120, 1, 1, Rgb(0, 255, 0)},
      {180, 1, 1, Rgb(0, 255, 255)}, {240, 1, 1, Rgb(0, 0, 255)},     {300, 1, 1, Rgb(255, 0, 255)},
      {360, 1, 1, Rgb(255, 0, 0)},   {0, 0.5, 1, Rgb(255, 128, 128)}, {30, 1, 1, Rgb(255, 128, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(HsvToColor(c.h, c.s, c.v), c.color) << c.h << " " << c.s;

  std::mt19937 a(11), b(11);
  int dominant[3] = {0, 0, 0};
  for (int i = 0; i < 600; ++i) {
    const TColor c = RandomBrightColor(a);
    EXPECT_EQ(c, RandomBrightColor(b));
    int channels[3] = {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
    const int hi = *std::max_element(channels, channels + 3);
    const int lo = *std::min_element(channels, channels + 3);
    EXPECT_EQ(hi, 255);  // full value
    EXPECT_LE(lo, 128);  // saturation at least 0.5
    ++dominant[std::max_element(channels, channels + 3) - channels];
  }
  for (int n : dominant) EXPECT_GT(n, 100);  // hues all round the circle
}

// "Auto Color" gives new gates the custom colours in turn; without it they
// get random bright colours, which no custom colour cycle would produce.
TEST(PlotColors, NewGatesFollowAutoColor) {
  std::mt19937 generator(3);
  const bool before = Options().autoColor;
  Options().autoColor = true;
  AutoColors().Resetcolors();
  EXPECT_EQ(NewGateColor(generator), CustomColor(0));
  EXPECT_EQ(NewGateColor(generator), CustomColor(1));
  Options().autoColor = false;
  std::mt19937 same(3);
  EXPECT_EQ(NewGateColor(generator), RandomBrightColor(same));
  EXPECT_EQ(AutoColors().Index(), 2);
  Options().autoColor = before;
}

TEST(PlotColors, PaintPointsBounds) {
  struct Case {
    int from, to, events;
    std::optional<TEventRange> range;
  };
  const std::vector<Case> cases = {
      {1, 1, 5, TEventRange{0, 0}}, {2, 5, 5, TEventRange{1, 4}}, {0, 3, 5, std::nullopt}, {3, 2, 5, std::nullopt},
      {1, 6, 5, std::nullopt},      {6, 6, 5, std::nullopt},      {1, 1, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PaintPointsRange(c.from, c.to, c.events), c.range) << c.from << ".." << c.to;
}

}  // namespace
}  // namespace vortalis
