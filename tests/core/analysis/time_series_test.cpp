// The time plot's binning by rounded x and its Gaussian smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/analysis/time_series.h"
#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "support/data_tables.h"

namespace vortalis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string SmoothError(std::span<double> y, int sigma) {
  try {
    GaussSmooth(y, sigma);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(TimeBinning, MeansPerRoundedXWithEmptyBinsAtZero) {
  struct Case {
    const char* what;
    std::vector<double> x, y;
    long long xmin;
    std::vector<double> means;
  };
  const std::vector<Case> cases = {
      {"x 3, 3, 5 gives bins for 3, 4, 5 and bin 1 stays 0", {3, 3, 5}, {10, 20, 7}, 3, {15, 0, 7}},
      {"halves round to even: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2", {0.5, 1.5, 2.5}, {1, 2, 4}, 0, {1, 0, 3}},
      {"negative x and an x that is not a number", {-1.4, kNaN, 0.6}, {2, 100, 6}, -1, {2, 0, 6}},
      {"negative halves round to even too", {-2.5, -1.5, -0.5}, {1, 2, 3}, -2, {1.5, 0, 3}},
      {"a y that is not a number leaves its event out", {7, 7, 8}, {1, kNaN, 5}, 7, {1, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<double>> rows;
    for (std::size_t e = 0; e < c.x.size(); ++e) rows.push_back({c.x[e], c.y[e]});
    const auto d = testing::MakeTable("t", {"Time", "FL1"}, rows);
    const TTimeBinning bins(*d, 0);
    EXPECT_EQ(bins.XMin(), c.xmin);
    EXPECT_EQ(bins.Means(*d, 1), c.means);
  }
}

TEST(TimeBinning, AGatedChildIsBinnedOverItsOwnEventsOnly) {
  TDataList list;
  const auto root = testing::MakeTable("r", {"Time", "FL1"}, {{1, 10}, {2, 99}, {2, 30}, {4, 99}, {4, 50}, {5, 99}});
  list.Add(root);
  // FL1 below 60: events 0, 2, 4.
  TGate gate({0, 1}, {0, 0}, {-1, 60, -1}, {0, 0, 0}, nullptr);
  const auto kid = Gated(root, gate, list);
  ASSERT_EQ(kid->link(), (std::vector<std::int32_t>{0, 2, 4}));
  const TTimeBinning bins(*kid, 0);
  EXPECT_EQ(bins.XMin(), 1);
  EXPECT_EQ(bins.Means(*kid, 1), (std::vector<double>{10, 30, 0, 50}));
}

TEST(TimeBinning, RefusesXChannelsWithoutNumbersOrWithTooManySteps) {
  const auto nan = testing::MakeTable("t", {"Time"}, {{kNaN}, {kNaN}});
  EXPECT_THROW(TTimeBinning(*nan, 0), std::runtime_error);
  const auto wide = testing::MakeTable("t", {"Time"}, {{0}, {1e12}});
  try {
    TTimeBinning bins(*wide, 0);
    ADD_FAILURE() << "a span of 1e12 steps was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Time"), std::string::npos) << e.what();
  }
  EXPECT_THROW(TTimeBinning(*wide, 1), std::out_of_range);
}

TEST(TimeSmoothing, SigmaMaximumFollowsTheLongestSeriesUpTo90000Points) {
  EXPECT_EQ(SigmaMaximum(30), 9);
  EXPECT_EQ(SigmaMaximum(31), 9);
  EXPECT_EQ(SigmaMaximum(200000), 29999);
}

double Weight(int i, int sigma) { return std::exp(-std::pow(static_cast<double>(i) / sigma, 2) / 2); }

TEST(TimeSmoothing, ImpulsesGiveTheNormalisedKernelMirroredAtTheEndsWithoutRepeatingThem) {
  const int sigma = 2;  // half-width 10
  double total = 0;
  for (int i = -10; i <= 10; ++i) total += Weight(i, sigma);
  // An impulse in the middle spreads into the kernel itself.
  std::vector<double> mid(41, 0.0);
  mid[20] = 1;
  GaussSmooth(mid, sigma);
  for (int k = 0; k < 41; ++k) EXPECT_NEAR(mid[k], std::abs(k - 20) <= 10 ? Weight(k - 20, sigma) / total : 0, 1e-15) << k;
  // An impulse at index 1 meets its mirror image at index -1; the end value
  // (index 0) is not repeated, so index 0 takes both and index 2 the
  // impulse's neighbour weight plus the mirror's weight 3 away.
  std::vector<double> edge(41, 0.0);
  edge[1] = 1;
  GaussSmooth(edge, sigma);
  EXPECT_NEAR(edge[0], 2 * Weight(1, sigma) / total, 1e-15);
  EXPECT_NEAR(edge[1], (Weight(0, sigma) + Weight(2, sigma)) / total, 1e-15);
  EXPECT_NEAR(edge[2], (Weight(1, sigma) + Weight(3, sigma)) / total, 1e-15);
  // A straight line stays straight inside; the smoothing keeps the mean level.
  std::vector<double> line(41);
  for (int k = 0; k < 41; ++k) line[k] = 3 + 0.5 * k;
  GaussSmooth(line, sigma);
  for (int k = 10; k <= 30; ++k) EXPECT_NEAR(line[k], 3 + 0.5 * k, 1e-12) << k;
}

TEST(TimeSmoothing, SeriesShorterThanTheKernelReadNothingBeyondTheirEnds) {
  // 3 sigma + 1 = 7 points pass the check while the kernel reaches 10 points
  // to each side. NaN guards around the series would turn any value read
  // beyond its ends into NaN.
  const int sigma = 2;
  for (const std::vector<double>& values : {std::vector<double>(7, 5.0), std::vector<double>{1, 4, 2, 8, 5, 7, 3}}) {
    std::vector<double> guarded(3, kNaN);
    guarded.insert(guarded.end(), values.begin(), values.end());
    guarded.insert(guarded.end(), 3, kNaN);
    const std::span<double> series(guarded.data() + 3, values.size());
    GaussSmooth(series, sigma);
    double sum = 0;
    for (std::size_t k = 0; k < series.size(); ++k) {
      ASSERT_TRUE(std::isfinite(series[k])) << k;
      EXPECT_GE(series[k], 1 - 1e-12);
      EXPECT_LE(series[k], 8 + 1e-12);
      sum += series[k];
    }
    if (values.front() == 5) {
      for (double v : series) EXPECT_NEAR(v, 5, 1e-12);  // a constant stays constant
    }
    for (int g : {0, 1, 2, 10, 11, 12}) EXPECT_TRUE(std::isnan(guarded[g]));
  }
}

TEST(TimeSmoothing, ATooShortSeriesStopsTheRunWithTheMessageAndLeavesLaterSeriesAlone) {
  std::vector<double> a(20, 0.0), shortOne{1, 2, 3, 4, 5}, c(20, 0.0);
  a[10] = 1;
  c[10] = 1;
  const auto shortBefore = shortOne;
  const auto cBefore = c;
  EXPECT_EQ(SmoothError(shortOne, 2), "The Sigma should be less then 1.66666666666667");
  EXPECT_EQ(shortOne, shortBefore);
  const std::vector<std::span<double>> series{a, shortOne, c};
  try {
    GaussSmoothAll(series, 2);
    ADD_FAILURE() << "no message";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The Sigma should be less then 1.66666666666667");
  }
  EXPECT_LT(a[10], 1);  // smoothed before the stop
  EXPECT_EQ(shortOne, shortBefore);
  EXPECT_EQ(c, cBefore);
  // Exactly 3 sigma + 1 points is long enough; 12 points and sigma 4 is not.
  std::vector<double> seven(7, 1.0), twelve(12, 1.0);
  EXPECT_EQ(SmoothError(seven, 2), "no error");
  EXPECT_EQ(SmoothError(twelve, 4), "The Sigma should be less then 4");
}

}  // namespace
}  // namespace vortalis
