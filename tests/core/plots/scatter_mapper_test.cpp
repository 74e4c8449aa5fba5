#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include "core/plots/scatter_mapper.h"

namespace vortalis {
namespace {

constexpr TColor Rgb(int r, int g, int b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

TEST(DensityPalette, AnchorEntries) {
  const auto& p = DensityPalette();
  ASSERT_EQ(p.size(), 1148u);
  const std::vector<std::pair<int, TColor>> anchors = {
      {0, Rgb(0, 0, 128)},     {127, Rgb(0, 0, 255)},  {128, Rgb(0, 1, 255)}, {382, Rgb(0, 255, 255)},
      {383, Rgb(0, 255, 254)}, {637, Rgb(0, 255, 0)},  {638, Rgb(1, 255, 0)}, {892, Rgb(255, 255, 0)},
      {893, Rgb(255, 254, 0)}, {1147, Rgb(255, 0, 0)},
  };
  for (const auto& [index, color] : anchors) EXPECT_EQ(p[index], color) << "entry " << index;
  // Every step changes one channel by one: no jumps in the ramp (after the
  // dark-blue start).
  for (int i = 128; i < 1148; ++i) {
    int diff = 0;
    for (int shift : {0, 8, 16}) diff += std::abs(int((p[i] >> shift) & 0xFF) - int((p[i - 1] >> shift) & 0xFF));
    EXPECT_EQ(diff, 1) << "entry " << i;
  }
}

TEST(DensityScale, NinetiethPercentileOfOccupiedPixels) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> counts;
    std::int32_t lo, hi;
    double d;
  };
  std::vector<std::int32_t> oneToSixteen;
  for (int i = 16; i >= 1; --i) oneToSixteen.push_back(i), oneToSixteen.push_back(0);
  const std::vector<Case> cases = {
      {"all zero", {0, 0, 0}, 0, 0, 1},
      {"single pixel", {0, 7, 0}, 7, 7, 1},
      {"1..10: position round(0.9*9) = 8", {3, 0, 1, 2, 10, 9, 8, 7, 0, 6, 5, 4}, 1, 9, 8},
      // 0.9 as a single is just below 0.9: 15 * 0.9f = 13.4999996 rounds to
      // 13, where 13.5 would have gone to 14.
      {"1..16: single-precision 0.9", oneToSixteen, 1, 14, 13},
      {"equal counts", {4, 4, 4, 0}, 4, 4, 1},
      {"dense pixels beyond 4095", {9000, 1, 0, 5000, 4096, 7000, 4095}, 1, 7000, 6999},
      {"percentile below the dense pixels", {2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 100000}, 2, 3, 1},
  };
  for (const Case& c : cases) {
    const TDensityScale s = DensityScale(c.counts);
    EXPECT_EQ(s.lo, c.lo) << c.what;
    EXPECT_EQ(s.hi, c.hi) << c.what;
    EXPECT_EQ(s.d, c.d) << c.what;
  }
}

TEST(DensityScale, IndexAndShade) {
  const TDensityScale s{10, 30, 20};
  const std::vector<std::pair<std::int32_t, int>> indices = {
      {10, 0},       // lo: dark blue
      {30, 1147},    // hi: red
      {1000, 1147},  // beyond hi: clipped
      {20, 671},     // 1147 * log2(1.5) = 670.96
  };
  for (const auto& [n, index] : indices) EXPECT_EQ(DensityIndex(n, s), index) << n;

  // Half brightness at lo, halves to even (201 * 0.5 = 100.5 -> 100,
  // 51 * 0.5 = 25.5 -> 26); full colour from hi on; the class byte is dropped.
  const TColor c = 0x0A000000u | Rgb(201, 100, 51);
  EXPECT_EQ(ShadedColor(c, 10, s), Rgb(100, 50, 26));
  EXPECT_EQ(ShadedColor(c, 30, s), Rgb(201, 100, 51));
  EXPECT_EQ(ShadedColor(c, 500, s), Rgb(201, 100, 51));
}

// A raster on its own pool with a laid-out plot area.
class RasterTest : public ::testing::Test {
 protected:
  TMultiThread pool{4};
  TScatterRaster raster{pool};

  // Points as (row, col) -> colour, for comparisons.
  static std::vector<std::tuple<int, int, TColor>> Cells(const TRasterPoints& p) {
    std::vector<std::tuple<int, int, TColor>> out;
    for (std::size_t i = 0; i < p.Count(); ++i) out.emplace_back(p.rows[i], p.cols[i], p.colors[i]);
    return out;
  }
  int CountAt(int r, int c) const { return raster.MapInfo().Map.At(r, c); }
};

TEST_F(RasterTest, RangeEndsLandOnFirstAndLastPixel) {
  raster.SetPlotSize(10, 5);
  // Range 0..10 x 0..5: one pixel per unit, so rounding is visible.
  raster.NewData({0.0, 10.0, 0.5, 1.5, 2.5, 9.6}, {0.0, 5.0, 1.0, 1.0, 1.0, 4.4}, {}, 0, 10, 0, 5, true);
  const TMapData& m = raster.MapInfo();
  ASSERT_EQ(m.Map.Rows(), 6);
  ASSERT_EQ(m.Map.Cols(), 11);
  EXPECT_EQ(CountAt(0, 0), 1);   // the minimum
  EXPECT_EQ(CountAt(5, 10), 1);  // the maximum: column W, row H
  EXPECT_EQ(CountAt(1, 0), 1);   // 0.5 rounds to 0 (half to even)
  EXPECT_EQ(CountAt(1, 2), 2);   // 1.5 and 2.5 both round to 2
  EXPECT_EQ(CountAt(4, 10), 1);  // 9.6, 4.4
  const TRasterPoints& p = raster.Points();
  ASSERT_EQ(p.Count(), 5u);
  // Row order, then column order; pixel centres in data coordinates.
  EXPECT_EQ(p.rows, (std::vector<std::int32_t>{0, 1, 1, 4, 5}));
  EXPECT_EQ(p.cols, (std::vector<std::int32_t>{0, 0, 2, 10, 10}));
  EXPECT_EQ(p.x, (std::vector<double>{0, 0, 2, 10, 10}));
  EXPECT_EQ(p.y, (std::vector<double>{0, 1, 1, 4, 5}));
}

TEST_F(RasterTest, EventsOutsideTheViewAndUnusableValuesAreSkipped) {
  raster.SetPlotSize(10, 10);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  raster.NewData({-0.6, 10.6, nan, inf, 5.0, 5.0, -1e300}, {5.0, 5.0, 5.0, 5.0, nan, -inf, 5.0}, {}, 0, 10, 0, 10,
                 true);
  EXPECT_EQ(raster.Points().Count(), 0u);
  raster.NewData({-0.4, 10.4}, {5.0, 5.0}, {}, 0, 10, 0, 10, true);
  EXPECT_EQ(CountAt(5, 0), 1);
  EXPECT_EQ(CountAt(5, 10), 1);
}

TEST_F(RasterTest, SingleOccupiedPixelIsDarkBlue) {
  raster.SetPlotSize(20, 20);
  raster.NewData({3.0, 3.0, 3.0}, {4.0, 4.0, 4.0}, {}, 0, 20, 0, 20, true);
  ASSERT_EQ(raster.Points().Count(), 1u);
  EXPECT_EQ(raster.Points().colors[0], DensityPalette()[0]);
}

TEST_F(RasterTest, DensityColoursFollowTheScale) {
  raster.SetPlotSize(10, 10);
  // Pixel counts 1, 2, 3 (x = 1, 2, 3): lo = 1, hi at position round(0.9 * 2) = 2 -> 3, d = 2.
  std::vector<double> x = {1, 2, 2, 3, 3, 3}, y(6, 0.0);
  raster.NewData(x, y, {}, 0, 10, 0, 10, true);
  const TDensityScale s{1, 3, 2};
  EXPECT_EQ(
      Cells(raster.Points()),
      (std::vector<std::tuple<int, int, TColor>>{
          {0, 1, DensityPalette()[0]}, {0, 2, DensityPalette()[DensityIndex(2, s)]}, {0, 3, DensityPalette()[1147]}}));
}

TEST_F(RasterTest, EventClassesDecideWhatIsCountedAndHowItIsColoured) {
  raster.SetPlotSize(10, 10);
  const TColor leftOut = 0x01000000u | Rgb(255, 255, 255);
  const TColor own = 0x08000000u | Rgb(200, 0, 100);
  const TColor plain = Rgb(0, 0, 200);  // class 0: drawn with the palette
  struct Event {
    double x, y;
    TColor color;
  };
  const std::vector<Event> events = {
      {1, 1, leftOut}, {1, 1, leftOut},  // a pixel of left-out events only
      {2, 2, leftOut}, {2, 2, plain},    // counted once
      {3, 3, own},                       // its own colour
      {4, 4, plain},   {4, 4, own},      // the larger colour value wins
      {5, 5, plain},
  };
  std::vector<double> x, y;
  std::vector<TColor> colors;
  for (const Event& e : events) {
    x.push_back(e.x);
    y.push_back(e.y);
    colors.push_back(e.color);
  }
  raster.NewData(x, y, colors, 0, 10, 0, 10, true);
  EXPECT_EQ(CountAt(1, 1), 0);
  EXPECT_EQ(CountAt(2, 2), 1);
  EXPECT_EQ(CountAt(4, 4), 2);
  // Counts 1, 1, 2, 1: lo = 1, hi = count at position round(0.9 * 3) = 3 -> 2, d = 1.
  const TDensityScale s{1, 2, 1};
  EXPECT_EQ(Cells(raster.Points()), (std::vector<std::tuple<int, int, TColor>>{{2, 2, DensityPalette()[0]},
                                                                               {3, 3, ShadedColor(own, 1, s)},
                                                                               {4, 4, Rgb(200, 0, 100)},
                                                                               {5, 5, DensityPalette()[0]}}));
  EXPECT_EQ(ShadedColor(own, 1, s), Rgb(100, 0, 50));

  // New colours without new coordinates.
  for (TColor& c : colors) c = plain;
  raster.SetColors(colors);
  raster.Replot();
  EXPECT_EQ(CountAt(1, 1), 2);
  EXPECT_EQ(raster.Points().Count(), 5u);
}

TEST_F(RasterTest, FewerEventsThanThreads) {
  raster.SetPlotSize(10, 10);
  raster.NewData({2.0, 7.0}, {3.0, 8.0}, {}, 0, 10, 0, 10, true);
  EXPECT_EQ(CountAt(3, 2), 1);
  EXPECT_EQ(CountAt(8, 7), 1);
  EXPECT_EQ(raster.Points().Count(), 2u);
}

TEST_F(RasterTest, MergedCountsEqualASingleThreadedCount) {
  const int W = 97, H = 61;
  raster.SetPlotSize(W, H);
  std::mt19937 gen(7);
  std::normal_distribution<double> nd(0.0, 1.0);
  const int n = 50001;
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) x[i] = nd(gen), y[i] = nd(gen) * 3 + 1;
  // A view narrower than the data, so some events fall outside.
  const double x0 = -2, x1 = 2.5, y0 = -4, y1 = 7;
  std::vector<int> expected((W + 1) * (H + 1), 0);
  for (int i = 0; i < n; ++i) {
    const double c = std::nearbyint(W / (x1 - x0) * (x[i] - x0));
    const double r = std::nearbyint(H / (y1 - y0) * (y[i] - y0));
    if (c >= 0 && c <= W && r >= 0 && r <= H) ++expected[static_cast<int>(r) * (W + 1) + static_cast<int>(c)];
  }
  raster.NewData(x, y, {}, false);
  raster.SetView(x0, x1, y0, y1);
  raster.Rezoom();
  const TMapData& m = raster.MapInfo();
  ASSERT_EQ(m.Map.Size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m.Map.Data()));
  EXPECT_EQ(static_cast<int>(raster.Points().Count()),
            static_cast<int>(std::count_if(expected.begin(), expected.end(), [](int v) { return v != 0; })));
}

TEST_F(RasterTest, AllXEqualKeepsThePreviousPoints) {
  raster.SetPlotSize(10, 10);
  raster.NewData({1.0, 9.0}, {1.0, 9.0}, {}, true);
  const auto before = Cells(raster.Points());
  ASSERT_EQ(before.size(), 2u);
  int plots = 0;
  raster.OnAfterPlot = [&](TScatterRaster&) { ++plots; };
  // Un-zoomed: the range comes from the events, its x span is zero, nothing is counted.
  raster.NewData({4.0, 4.0, 4.0}, {1.0, 2.0, 3.0}, {}, true);
  EXPECT_EQ(Cells(raster.Points()), before);
  EXPECT_EQ(CountAt(0, 0), 1);
  EXPECT_EQ(CountAt(10, 10), 1);
  EXPECT_EQ(plots, 0);
  // The same through the full form with a given (empty) range.
  raster.NewData({1.0, 2.0}, {5.0, 5.0}, {}, 0, 0, 0, 0, true);
  EXPECT_EQ(Cells(raster.Points()), before);
  EXPECT_EQ(plots, 0);
}

TEST_F(RasterTest, ZoomRecountsAtFullResolution) {
  raster.SetPlotSize(100, 100);
  // Four events within one pixel of the full view.
  raster.NewData({10.1, 10.2, 10.3, 10.4, 0, 100}, {20.1, 20.1, 20.3, 20.3, 0, 100}, {}, true);
  EXPECT_EQ(CountAt(20, 10), 4);
  EXPECT_EQ(raster.Points().Count(), 3u);

  raster.SetView(10, 11, 20, 21);
  raster.Rezoom();
  // 100 pixels per unit now: the events sit on pixels of their own.
  EXPECT_EQ(CountAt(10, 10), 1);
  EXPECT_EQ(CountAt(10, 20), 1);
  EXPECT_EQ(CountAt(30, 30), 1);
  EXPECT_EQ(CountAt(30, 40), 1);
  const TRasterPoints& p = raster.Points();
  ASSERT_EQ(p.Count(), 4u);
  EXPECT_EQ(p.cminx, 10);
  EXPECT_EQ(p.cmaxx, 11);
  EXPECT_DOUBLE_EQ(p.x[1], 10.2);
  EXPECT_DOUBLE_EQ(p.y[2], 20.3);

  // Undo zoom: the data range again.
  raster.Unzoom();
  EXPECT_EQ(raster.MapInfo().cminx, 0);
  EXPECT_EQ(raster.MapInfo().cmaxx, 100);
  EXPECT_EQ(CountAt(20, 10), 4);
  EXPECT_FALSE(raster.UndoZoom);
}

TEST_F(RasterTest, NothingBeforeLayoutAndNoEventsClears) {
  raster.NewData({1.0, 2.0}, {1.0, 2.0}, {}, true);
  EXPECT_EQ(raster.Points().Count(), 0u);
  EXPECT_TRUE(raster.MapInfo().Map.Empty());
  raster.SetPlotSize(0, 10);  // zero width: no scale, nothing counted
  raster.Replot();
  EXPECT_TRUE(raster.MapInfo().Map.Empty());
  raster.SetPlotSize(10, 10);
  raster.Replot();
  EXPECT_EQ(raster.Points().Count(), 2u);

  int plots = 0;
  raster.OnAfterPlot = [&](TScatterRaster&) { ++plots; };
  raster.NewData(std::vector<double>{}, std::vector<double>{}, {}, true);
  EXPECT_EQ(raster.Points().Count(), 0u);
  EXPECT_EQ(plots, 1);
  raster.Replot();
  EXPECT_EQ(raster.Points().Count(), 0u);
}

TEST_F(RasterTest, SingleFormsAndMismatchedColours) {
  raster.SetPlotSize(10, 10);
  const std::vector<float> x = {0.0f, 5.0f, 10.0f}, y = {0.0f, 2.5f, 5.0f};
  raster.NewData(std::span<const float>(x), std::span<const float>(y), true);
  EXPECT_EQ(raster.MapInfo().maxy, 5.0);
  EXPECT_EQ(CountAt(5, 5), 1);
  EXPECT_EQ(CountAt(10, 10), 1);
  // Fewer colours than events: colours are not used (no reading past them).
  raster.NewData({1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, {0x01000000u}, 0, 10, 0, 10, true);
  EXPECT_EQ(raster.Points().Count(), 3u);
  EXPECT_FALSE(raster.MapInfo().hasColors);
}

// The counting loop itself, to see it honour the abort flag.
class TOpenMapper : public TMapper {
 public:
  using TMapper::ProcessChunk;
  using TMapper::TMapper;
};

TEST(Mapper, StopsCountingWhenAborted) {
  TMultiThread pool(1);
  TOpenMapper mapper(pool);
  const std::vector<double> x(10000, 1.0), y(10000, 1.0);
  mapper.xx = x.data();
  mapper.yy = y.data();
  mapper.DataSize = 10000;
  TMapData& m = mapper.MapInfo;
  m.W = m.H = 4;
  m.scalex = m.scaley = 1;
  m.Maps.resize(1);
  m.Maps[0].Reset(5, 5);
  std::atomic<bool> aborted{true};
  int count = 0;
  mapper.ProcessChunk(0, 0, 10000, count, aborted);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(m.Maps[0].At(1, 1), 0);
  aborted = false;
  mapper.ProcessChunk(0, 0, 10000, count, aborted);
  EXPECT_EQ(count, 10000);
  EXPECT_EQ(m.Maps[0].At(1, 1), 10000);
}

TEST_F(RasterTest, DisableDropsEverything) {
  raster.SetPlotSize(10, 10);
  raster.NewData({1.0, 2.0}, {1.0, 2.0}, {}, true);
  raster.Disable();
  EXPECT_EQ(raster.Count(), 0);
  EXPECT_EQ(raster.Points().Count(), 0u);
  raster.Replot();
  EXPECT_EQ(raster.Points().Count(), 0u);
}

}  // namespace
}  // namespace vortalis
