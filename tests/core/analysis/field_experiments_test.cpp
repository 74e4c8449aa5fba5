// The experimental views: pairwise densities, their histogram and Wiener
// filter, the sampling of large objects, the field projection and the
// channel histograms.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "core/analysis/field_experiments.h"
#include "core/base/multi_thread.h"
#include "core/data/data.h"
#include "support/data_tables.h"

namespace vortalis {
namespace {

TEST(FieldDensities, SumInverseSquaredDistancesOverOtherEventsAndSkipEqualOnes) {
  // Events at 0, 1, 3 and a second one at 3 (distance 0, left out).
  const auto d = testing::MakeTable("F", {"A", "B"}, {{0, 0}, {1, 0}, {3, 0}, {3, 0}});
  // Drawing four from four events takes every event.
  TFieldDensities f(WorkerPool(), *d, SampleEvents(4, 4, 1));
  f.Compute();
  // Event 0 lies at distances 1, 3 and 3, which gives log(1 + 1 + 2/9). Each event at 3 skips its
  // twin and sees distances 3 and 2, which gives log(1 + 1/9 + 1/4).
  const std::vector<double> expected{std::log(1 + 1.0 + 2 / 9.0), std::log(1 + 1.0 + 2 / 4.0),
                                     std::log(1 + 1 / 9.0 + 1 / 4.0), std::log(1 + 1 / 9.0 + 1 / 4.0)};
  ASSERT_EQ(f.D().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(f.D()[i], expected[i], 1e-14) << i;
}

TEST(FieldDensities, ASampleTakesDistinctAscendingEventsAndComputesOnThemAlone) {
  const auto chosen = SampleEvents(60000, kFieldSampleSize, 42);
  ASSERT_EQ(chosen.size(), static_cast<std::size_t>(kFieldSampleSize));
  EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end()));
  EXPECT_EQ(std::set<std::int32_t>(chosen.begin(), chosen.end()).size(), chosen.size());
  EXPECT_GE(chosen.front(), 0);
  EXPECT_LT(chosen.back(), 60000);
  // The same seed must draw the same sample.
  EXPECT_EQ(SampleEvents(60000, kFieldSampleSize, 42), chosen);
  // With fewer events than the sample size, every event is taken.
  EXPECT_EQ(SampleEvents(3, kFieldSampleSize, 42), (std::vector<std::int32_t>{0, 1, 2}));

  // D over a sample equals D of an object holding just those events.
  std::mt19937 rng(9);
  std::normal_distribution<double> g(0, 1);
  std::vector<std::vector<double>> rows;
  for (int e = 0; e < 400; ++e) rows.push_back({g(rng), g(rng), g(rng)});
  const auto all = testing::MakeTable("All", {"A", "B", "C"}, rows);
  const auto sample = SampleEvents(400, 150, 5);
  std::vector<std::vector<double>> picked;
  for (auto e : sample) picked.push_back(rows[static_cast<std::size_t>(e)]);
  const auto small = testing::MakeTable("Small", {"A", "B", "C"}, picked);
  // onSmall draws all 150 of its events. Exact equality needs the same arithmetic on the same
  // values in the same order.
  TFieldDensities onSample(WorkerPool(), *all, sample), onSmall(WorkerPool(), *small, SampleEvents(150, 150, 0));
  onSample.Compute();
  onSmall.Compute();
  EXPECT_EQ(onSample.D(), onSmall.D());
}

TEST(FieldHistogram, BinsFromMinimumToMaximumAndAllEqualValuesInBinZero) {
  // The minimum 2 falls in bin 0 and the maximum 4 in bin 1023. The value 3 maps to 0.5 * 1023 =
  // 511.5.
  const auto h = FieldHistogram(std::vector<double>{2, 4, 3, 4, NAN});
  ASSERT_EQ(h.size(), static_cast<std::size_t>(kFieldBins));
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h[1023], 2);
  EXPECT_EQ(h[512], 1);  // 511.5 rounds to even
  // A zero range puts every value in bin 0, so the bin counts still sum to 7.
  const auto same = FieldHistogram(std::vector<double>(7, 1.5));
  EXPECT_EQ(same[0], 7);
  EXPECT_EQ(std::accumulate(same.begin(), same.end(), 0.0), 7);
}

TEST(WienerFilter, TheTransformMatchesAPlainDftAndTheFilterSmoothsNoise) {
  std::mt19937 rng(2);
  std::normal_distribution<double> g(0, 1);
  std::vector<std::complex<double>> a(16);
  for (auto& z : a) z = {g(rng), g(rng)};
  auto fast = a;
  Fft(fast, false);
  for (std::size_t k = 0; k < 16; ++k) {
    std::complex<double> s = 0;
    // The exponent's minus sign makes this the forward transform that Fft(..., false) must match.
    for (std::size_t j = 0; j < 16; ++j) s += a[j] * std::polar(1.0, -2 * std::numbers::pi * j * k / 16);
    EXPECT_NEAR(std::abs(fast[k] - s), 0, 1e-12) << k;
  }
  // A length of 12, not a power of two, is refused, while 16 is accepted.
  EXPECT_THROW(Fft(std::span(a.data(), 12), false), std::invalid_argument);

  // A constant has no noise (b = 0): it comes back unchanged.
  const auto flat = WienerFilter(std::vector<double>(kFieldBins, 3));
  for (double v : flat) ASSERT_NEAR(v, 3, 1e-9);
  // A noisy peak keeps its shape and loses neighbour-to-neighbour noise.
  std::vector<double> c(kFieldBins);
  // A peak of height 100 at bin 400 with width 40, plus normal noise of sd 5.
  for (int i = 0; i < kFieldBins; ++i) c[i] = 100 * std::exp(-std::pow((i - 400) / 40.0, 2)) + g(rng) * 5;
  const auto f = WienerFilter(c);
  double rough = 0, smooth = 0;
  for (int i = 1; i < kFieldBins; ++i) {
    rough += std::abs(c[i] - c[i - 1]);
    smooth += std::abs(f[i] - f[i - 1]);
  }
  // The summed neighbour-to-neighbour differences must at least halve.
  EXPECT_LT(smooth, rough / 2);
  // The filtered peak height must stay within 10 of 100.
  EXPECT_NEAR(f[400], 100, 10);
}

TEST(FieldBase, EventsAreDrawnBySquaredDistancesAlongTheBaseDirections) {
  TFieldBase base;
  base.AddVector(*testing::MakeTable("X", {"a", "b", "c"}, {{2, 0, 0}, {4, 0, 0}}));
  base.AddVector(*testing::MakeTable("Y", {"a", "b", "c"}, {{0, 5, 0}}));
  EXPECT_TRUE(base.BasePoints().empty());  // two vectors: no base series
  base.AddVector(*testing::MakeTable("Z", {"a", "b", "c"}, {{0, 0, 0.5}}));
  EXPECT_EQ(base.labels(), (std::vector<std::string>{"X", "Y", "Z"}));
  // X's two events along a reduce to the unit vector (1, 0, 0).
  EXPECT_EQ(base.Vectors()[0], (std::vector<double>{1, 0, 0}));
  const auto points = base.BasePoints();
  ASSERT_EQ(points.size(), 3u);
  // The base points lie at 120-degree steps on a circle of radius 2: (2, 0), then (-1, sqrt 3).
  EXPECT_NEAR(points[0].first, 2, 1e-12);  // radius 1 / cos(pi / 3)
  EXPECT_NEAR(points[1].first, -1, 1e-12);
  EXPECT_NEAR(points[1].second, std::sqrt(3.0), 1e-12);
  // An event along X: d = 0 to X and sqrt 2 to Y and Z.
  std::vector<double> xs, ys;
  base.Project(*testing::MakeTable("E", {"a", "b", "c"}, {{7, 0, 0}, {0, 0, 3}}), xs, ys);
  EXPECT_NEAR(xs[0], -2, 1e-12);
  EXPECT_NEAR(ys[0], 0, 1e-12);
  // The event along Z lands at (2 + 2 cos(2 pi / 3), 2 sin(2 pi / 3)) = (1, sqrt 3).
  EXPECT_NEAR(xs[1], 2 + 2 * std::cos(2 * std::numbers::pi / 3), 1e-12);
  EXPECT_NEAR(ys[1], 2 * std::sin(2 * std::numbers::pi / 3), 1e-12);
  // A one-channel table does not fit a three-channel base, and both adding and projecting it
  // throw.
  EXPECT_THROW(base.AddVector(*testing::MakeTable("W", {"a"}, {{1}})), std::runtime_error);
  EXPECT_THROW(base.Project(*testing::MakeTable("W", {"a"}, {{1}}), xs, ys), std::runtime_error);
}

TEST(ChannelHistograms, EveryChannelCountsAllItsEvents) {
  const auto d = testing::MakeTable("H", {"a", "b"}, {{1, 10}, {2, 10}, {3, 30}});
  // There is one histogram per channel. Channel b's repeated 10 must still add up to three counted
  // events.
  const auto h = ChannelHistograms(*d);
  ASSERT_EQ(h.size(), 2u);
  for (const auto& c : h) {
    EXPECT_EQ(c.x.size(), static_cast<std::size_t>(kFieldBins));
    EXPECT_EQ(std::accumulate(c.y.begin(), c.y.end(), 0.0), 3);
  }
}

}  // namespace
}  // namespace vortalis
