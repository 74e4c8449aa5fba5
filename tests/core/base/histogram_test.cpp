#include "core/base/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vortalis {
namespace {

std::vector<double> Vec(std::span<const double> s) { return {s.begin(), s.end()}; }

// Values 0 and 10 in 10 bins: width 1, centres 0.5, 1.5, ..., 9.5.
std::vector<double> Decile(std::vector<double> more = {}) {
  std::vector<double> v{0, 10};
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

// A histogram over 0 ... 10 in 10 bins whose counts are then set by hand.
Histogram WithCounts(const std::vector<double>& counts) {
  Histogram h(Decile(), 10);
  auto y = h.Yvalue();
  std::fill(y.begin(), y.end(), 0.0);
  std::copy(counts.begin(), counts.end(), y.begin());
  h.GetStats();
  h.EndUpdate();
  return h;
}

TEST(HistogramBinning, ValueCountsInTheBinWhoseCentreIsAtOrBelowIt) {
  struct Case {
    std::string what;
    double value;
    int bin;
  };
  const Case cases[] = {
      {"exactly xmin", 0.0, 0},
      {"below centre 0", 0.2, 0},
      {"a hair above centre 0", 0.5 + 1e-9, 0},
      {"a hair below centre 1", 1.5 - 1e-9, 0},
      {"exactly centre 1", 1.5, 1},
      {"a hair above centre 1", 1.5 + 1e-9, 1},
      {"between centres 4 and 5", 5.0, 4},
      {"a hair below the last centre", 9.5 - 1e-9, 8},
      {"exactly the last centre", 9.5, 9},
      {"exactly xmax", 10.0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Histogram h(Decile({c.value}), 10);
    ASSERT_EQ(h.Count(), 10);
    std::vector<double> expected(10, 0.0);
    expected[0] += 1;  // the 0 that sets xmin
    expected[9] += 1;  // the 10 that sets xmax
    expected[static_cast<std::size_t>(c.bin)] += 1;
    EXPECT_EQ(Vec(h.Yvalue()), expected);
    EXPECT_EQ(h.Total(), 3);
    EXPECT_DOUBLE_EQ(h.SumX(), 10 + c.value);
    EXPECT_EQ(h.MaxY(), *std::max_element(expected.begin(), expected.end()));
  }
}

TEST(HistogramBinning, LayoutFollowsTheRange) {
  const Histogram h(std::vector<double>{-3, 5, 1}, 4);
  EXPECT_EQ(h.MinXValue(), -3);
  EXPECT_EQ(h.MaxXValue(), 5);
  EXPECT_EQ(h.Step(), 2);
  EXPECT_EQ(h.HistoPoints(), 4);
  EXPECT_EQ(Vec(h.Xvalue()), (std::vector<double>{-2, 0, 2, 4}));
  EXPECT_EQ(h.GetBinLeft(1), -1);
  EXPECT_EQ(h.GetBinRight(1), 1);
  EXPECT_FLOAT_EQ(h.Average(), 1.0f);
}

TEST(HistogramBinning, CountTakesAPrefixButTheRangeOfTheWholeArray) {
  const std::vector<double> values{2, 4, 0, 10};
  const Histogram prefix(values, 10, 2);
  EXPECT_EQ(prefix.MinXValue(), 0);
  EXPECT_EQ(prefix.MaxXValue(), 10);
  EXPECT_EQ(prefix.Total(), 2);
  EXPECT_EQ(prefix.Yvalue()[1], 1);  // 2 lies above centre 1.5
  EXPECT_EQ(prefix.Yvalue()[3], 1);  // 4 lies above centre 3.5

  EXPECT_EQ(Histogram(values, 10, -1).Total(), 4);
  EXPECT_EQ(Histogram(values, 10, 99).Total(), 4);
}

TEST(HistogramBinning, NonFiniteValuesAreLeftOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Histogram h(std::vector<double>{nan, 0, inf, 10, -inf, 5}, 10);
  EXPECT_EQ(h.MinXValue(), 0);
  EXPECT_EQ(h.MaxXValue(), 10);
  EXPECT_EQ(h.Total(), 3);
  EXPECT_DOUBLE_EQ(h.SumX(), 15);
}

TEST(HistogramBinning, RejectsNoBins) {
  EXPECT_THROW(Histogram(std::vector<double>{1, 2}, 0), std::invalid_argument);
  EXPECT_THROW(Histogram(std::vector<std::uint8_t>{1, 2}, -1), std::invalid_argument);
}

// The rule applied value by value, for comparison with the blocked loops.
std::vector<double> ReferenceCounts(const std::vector<double>& values, int bins, bool single) {
  const double lo = *std::min_element(values.begin(), values.end());
  const double hi = *std::max_element(values.begin(), values.end());
  const double step = (hi - lo) / bins;
  std::vector<double> counts(static_cast<std::size_t>(bins), 0.0);
  for (const double x : values) {
    double p = (x - lo) * (1 / step) - 0.5;
    if (single) p = static_cast<float>(p);
    const auto k = static_cast<int>(p);
    counts[static_cast<std::size_t>(p < 0 ? 0 : (k < bins - 1 ? k : bins - 1))] += 1;
  }
  return counts;
}

TEST(HistogramBinning, LargeInputsMatchTheRuleValueByValue) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> normal(100, 15);
  std::vector<double> doubles(100'003);
  for (double& v : doubles) v = std::round(normal(rng) * 4) / 4;  // many ties
  std::vector<std::uint8_t> bytes(70'001);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(std::clamp(normal(rng), 0.0, 255.0));
  std::vector<std::int32_t> ints(50'001);
  for (auto& v : ints) v = static_cast<std::int32_t>(normal(rng) * 1e6);

  struct Case {
    std::string what;
    Histogram h;
    std::vector<double> values;
    bool single;
  };
  const int bins = 37;
  const Case cases[] = {
      {"doubles", Histogram(doubles, bins), doubles, false},
      {"bytes", Histogram(bytes, bins), {bytes.begin(), bytes.end()}, true},
      {"integers", Histogram(ints, bins), {ints.begin(), ints.end()}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> values = c.values;
    if (c.single)
      for (double& v : values) v = static_cast<float>(v);
    const std::vector<double> expected = ReferenceCounts(values, bins, c.single);
    EXPECT_EQ(Vec(c.h.Yvalue()), expected);
    EXPECT_EQ(c.h.Total(), static_cast<std::int64_t>(values.size()));
    double sum = 0;
    for (const double v : values) sum += v;
    EXPECT_NEAR(c.h.SumX(), sum, 1e-9 * std::abs(sum));
    EXPECT_EQ(c.h.MaxY(), *std::max_element(expected.begin(), expected.end()));
  }
}

TEST(HistogramBinning, SingleInputRoundsThePositionToSinglePrecision) {
  // Bin position 0.999999984 in double, 1.0 once rounded to single.
  const std::vector<std::int32_t> ints{0, 1'000'000'000, 214'285'705};
  const Histogram single(ints, 7);
  EXPECT_EQ(single.Yvalue()[1], 1);
  EXPECT_EQ(single.Yvalue()[0], 1);

  const std::vector<double> doubles{0, 1e9, static_cast<float>(214'285'705)};
  const Histogram dbl(doubles, 7);
  EXPECT_EQ(dbl.Yvalue()[0], 2);
  EXPECT_EQ(dbl.Yvalue()[1], 0);

  // Bytes too: 1 of 0 ... 2 in 93 bins sits at 45.99999999999999.
  const Histogram bytes(std::vector<std::uint8_t>{0, 2, 1}, 93);
  EXPECT_EQ(bytes.Yvalue()[46], 1);
  EXPECT_EQ(Histogram(std::vector<double>{0, 2, 1}, 93).Yvalue()[45], 1);
}

TEST(HistogramBinning, BytesAndIntegersBinLikeTheirValues) {
  const std::vector<std::uint8_t> bytes{0, 255, 128, 3};
  const Histogram h(bytes, 5);
  EXPECT_EQ(h.MinXValue(), 0);
  EXPECT_EQ(h.MaxXValue(), 255);
  EXPECT_EQ(Vec(h.Yvalue()), (std::vector<double>{2, 0, 1, 0, 1}));
  EXPECT_EQ(h.Total(), 4);
  EXPECT_DOUBLE_EQ(h.SumX(), 386);

  const std::vector<std::int32_t> ints{-100, 100, 0};
  EXPECT_EQ(Vec(Histogram(ints, 2).Yvalue()), (std::vector<double>{2, 1}));
}

TEST(HistogramBinning, MatrixAddsEveryEntry) {
  const double table[2][3] = {{1, 2, 3}, {4, 5, 9}};
  const Histogram h(TMatrixView{&table[0][0], 2, 3}, 4);
  EXPECT_EQ(h.MinXValue(), 1);
  EXPECT_EQ(h.MaxXValue(), 9);
  // 5 sits exactly on centre 1 (position 1.5), 9 at the top.
  EXPECT_EQ(Vec(h.Yvalue()), (std::vector<double>{3, 2, 0, 1}));
  EXPECT_EQ(h.Total(), 6);
}

TEST(HistogramAllEqual, EachInputKindHasItsOwnShape) {
  struct Case {
    std::string what;
    Histogram h;
    std::vector<double> x, y;
    double xmin, xmax;
  };
  const double same[2][2] = {{3, 3}, {3, 3}};
  // clang-format off
  const Case cases[] = {
      {"doubles: one bin", Histogram(std::vector<double>{3, 3, 3}, 10), {3}, {3}, 3, 3},
      {"doubles, none taken", Histogram(std::vector<double>{3, 3}, 10, 0), {0}, {0}, 0, 0},
      {"no doubles", Histogram(std::vector<double>{}, 10), {0}, {0}, 0, 0},
      {"matrix: every entry in bin 0", Histogram(TMatrixView{&same[0][0], 2, 2}, 3),
       {3, 3, 3}, {4, 0, 0}, 3, 3},
      {"bytes: three bins", Histogram(std::vector<std::uint8_t>{7, 7, 7}, 10),
       {6, 7, 8}, {0, 3, 0}, 6, 8},
      {"integers: three bins", Histogram(std::vector<std::int32_t>{-2, -2}, 10),
       {-3, -2, -1}, {0, 2, 0}, -3, -1},
      {"no bytes: two empty bins", Histogram(std::vector<std::uint8_t>{}, 10),
       {0, 1}, {0, 0}, -0.5, 1.5},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Vec(c.h.Xvalue()), c.x);
    EXPECT_EQ(Vec(c.h.Yvalue()), c.y);
    EXPECT_EQ(c.h.MinXValue(), c.xmin);
    EXPECT_EQ(c.h.MaxXValue(), c.xmax);
    // The statistics describe the counts, whatever the shape.
    double total = 0, sumX = 0;
    for (std::size_t i = 0; i < c.y.size(); ++i) {
      total += c.y[i];
      sumX += c.x[i] * c.y[i];
    }
    EXPECT_EQ(c.h.Total(), static_cast<std::int64_t>(total));
    EXPECT_DOUBLE_EQ(c.h.SumX(), sumX);
    EXPECT_EQ(c.h.MaxY(), *std::max_element(c.y.begin(), c.y.end()));
  }
  EXPECT_EQ(Histogram(std::vector<std::uint8_t>{}, 10).Step(), 1);
  EXPECT_EQ(Histogram(TMatrixView{&same[0][0], 2, 2}, 3).Step(), 0);
}

TEST(HistogramStats, CV) {
  // Counts 1, 2, 1 at centres 2.5, 4.5, 6.5: mean 4.5, S = 8, W = 4.
  const Histogram h = WithCounts({0, 0, 1, 0, 2, 0, 1});
  const double spread = std::sqrt(8.0 / 3) / 4.5;
  struct Case {
    std::string what;
    double a, b, cv;
  };
  const Case cases[] = {
      {"whole histogram", 0, 10, spread},
      {"limits reversed", 10, 0, spread},
      {"limits exactly on the outer centres", 2.5, 6.5, spread},
      {"one count", 6, 8, 0},
      {"two counts in one bin", 4, 5, 0},
      {"empty interval", 7, 10, 0},
      {"beyond the last centre", 9.6, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(h.CV(c.a, c.b), c.cv, 1e-12);
  }

  // A zero mean gives 0, not a division by zero.
  const Histogram symmetric(std::vector<double>{-1, 1}, 2);
  EXPECT_EQ(symmetric.CV(-5, 5), 0);
  // A negative mean uses its magnitude: one count at -9, two at -7.
  const Histogram negative(std::vector<double>{-10, -6, -6}, 2);
  EXPECT_NEAR(negative.CV(-20, 0), std::sqrt(4.0 / 3) / (23.0 / 3), 1e-12);
}

TEST(HistogramStats, IntervalStatsAndGetInterval) {
  const Histogram h = WithCounts({0, 0, 1, 0, 2, 0, 1});
  struct Case {
    std::string what;
    double a, b;
    std::vector<double> x, y;
    double count, mean, variance;
  };
  const Case cases[] = {
      {"three bins", 2, 5, {2.5, 3.5, 4.5}, {1, 0, 2}, 3, 23.0 / 6, 4.0 / 3},
      {"whole",
       0,
       10,
       {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5},
       {0, 0, 1, 0, 2, 0, 1, 0, 0, 0},
       4,
       4.5,
       8.0 / 3},
      {"centres on the limits count", 4.5, 6.5, {4.5, 5.5, 6.5}, {2, 0, 1}, 3, 31.0 / 6, 4.0 / 3},
      {"one count: no mean", 6, 7, {6.5}, {1}, 1, 0, 0},
      {"between two centres", 3.6, 4.4, {}, {}, 0, 0, 0},
      {"beyond the last centre", 9.6, 12, {}, {}, 0, 0, 0},
      {"reversed limits select nothing", 5, 2, {}, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const THistogramInterval interval = h.GetInterval(c.a, c.b);
    EXPECT_EQ(interval.x, c.x);
    EXPECT_EQ(interval.y, c.y);
    const TIntervalStats s = h.IntervalStats(c.a, c.b);
    EXPECT_DOUBLE_EQ(s.count, c.count);
    EXPECT_NEAR(s.mean, c.mean, 1e-12);
    EXPECT_NEAR(s.variance, c.variance, 1e-12);
  }
}

TEST(HistogramStats, GetSortedValues) {
  const Histogram h = WithCounts({0, 0, 2, 0, 1});
  EXPECT_EQ(h.GetSortedValues(0, 10), (std::vector<double>{0, 2.5, 2.5, 4.5}));
  EXPECT_EQ(h.GetSortedValues(3, 10), (std::vector<double>{0, 4.5}));
  EXPECT_EQ(h.GetSortedValues(6, 10), (std::vector<double>{0}));    // bins without counts
  EXPECT_EQ(h.GetSortedValues(9.6, 20), (std::vector<double>{0}));  // no bins
}

TEST(HistogramStats, WeightedCVOfACurve) {
  const std::vector<double> x{1, 2, 3, 4, 5};
  const std::vector<double> y{0, 1, 2, 1, 7};
  const double spread = std::sqrt(2.0 / 3) / 3;  // bins 2..4: mean 3, S = 2, W = 4
  EXPECT_NEAR(WeightedCV(x, y, 2, 4), spread, 1e-12);
  EXPECT_NEAR(WeightedCV(x, y, 4, 2), spread, 1e-12);
  EXPECT_NEAR(WeightedCV(x, y, 1.5, 4.5), spread, 1e-12);
  EXPECT_EQ(WeightedCV(x, y, 1.5, 2.5), 0);  // one count
  EXPECT_EQ(WeightedCV(x, y, 5.5, 9), 0);    // nothing selected
  const std::vector<double> centred{-1, 1};
  EXPECT_EQ(WeightedCV(centred, std::vector<double>{3, 3}, -2, 2), 0);  // zero mean
}

TEST(HistogramUpdate, GetStatsAndEndUpdateFollowEditedCounts) {
  Histogram h = WithCounts({1, 3, 0});
  EXPECT_EQ(h.Total(), 4);
  EXPECT_DOUBLE_EQ(h.SumX(), 0.5 + 3 * 1.5);
  EXPECT_EQ(h.MaxY(), 3);
  // Neighbour differences 2, -3, then zeros over 10 bins.
  EXPECT_DOUBLE_EQ(h.YSigma(), std::sqrt(13 * 0.5 / 9));
  EXPECT_EQ(Histogram(std::vector<double>{4, 4}, 5).YSigma(), 0);  // one bin
  // The constructors leave YSigma computed.
  EXPECT_DOUBLE_EQ(Histogram(std::vector<double>{0, 1, 1, 1}, 2).YSigma(), std::sqrt(4 * 0.5));
}

TEST(HistogramShift, ShiftsRelativeToTheUnshiftedCounts) {
  const std::vector<double> original{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Histogram h = WithCounts(original);
  struct Step {
    int shift;
    std::vector<double> counts;
  };
  const Step steps[] = {
      {2, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {0, original},
      {-2, {3, 4, 5, 6, 7, 8, 9, 10, 0, 0}},
      {-1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 0}},
      {10, std::vector<double>(10, 0.0)},
      {-25, std::vector<double>(10, 0.0)},
      {0, original},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("shift " + std::to_string(s.shift));
    h.SetFullShift(s.shift);
    EXPECT_EQ(h.FullShift(), s.shift);
    EXPECT_EQ(Vec(h.Yvalue()), s.counts);
    double total = 0;
    for (double c : s.counts) total += c;
    EXPECT_EQ(h.Total(), static_cast<std::int64_t>(total));
    EXPECT_EQ(h.MaxY(), *std::max_element(s.counts.begin(), s.counts.end()));
  }
  // Counts edited after the shadow was taken do not leak into later shifts.
  h.Yvalue()[0] = 100;
  h.SetFullShift(0);
  EXPECT_EQ(Vec(h.Yvalue()), original);

  Histogram single(std::vector<double>{5, 5}, 10);
  single.SetFullShift(3);
  EXPECT_EQ(single.FullShift(), 0);
  EXPECT_EQ(Vec(single.Yvalue()), std::vector<double>{2});
}

TEST(HistogramPutInRect, PixelRows) {
  const std::vector<double> five{0, 1, 2, 3, 4};
  std::vector<double> ten(10);
  for (int i = 0; i < 10; ++i) ten[static_cast<std::size_t>(i)] = i + 1;
  struct Case {
    std::string what;
    TBinRect rect;
    std::vector<double> y;
    double maximum;
    std::vector<int> rows;
  };
  const Case cases[] = {
      // Column averages 1/3, 1, 2, 3, 7/3 over windows of 3 (also where cut).
      {"scaled to the given maximum", {0, 0, 5, 11}, five, 4, {9, 8, 5, 2, 4}},
      {"no maximum: the largest average", {0, 0, 5, 11}, five, 0, {9, 7, 3, 0, 2}},
      {"rectangle given upside down", {5, 11, 0, 0}, five, 4, {9, 8, 5, 2, 4}},
      {"offset rectangle", {10, 20, 15, 31}, five, 4, {29, 28, 25, 22, 24}},
      // Windows of 5 around counts 0, 3, 6, 9: 6/5, 20/5, 35/5, 27/5.
      {"more counts than columns", {0, 0, 4, 101}, ten, 10, {88, 60, 30, 46}},
      {"all zero counts", {0, 0, 3, 8}, {0, 0, 0}, 0, {7, 7, 7}},
      {"one count", {0, 0, 5, 11}, {3}, 4, {}},
      {"one pixel wide", {0, 0, 1, 11}, five, 4, {}},
      {"one pixel high", {0, 0, 5, 1}, five, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PutInRect(c.rect, c.y, c.maximum), c.rows);
  }
  EXPECT_EQ(PutInRect({0, 0, 5, 11}, five), (std::vector<int>{9, 8, 5, 2, 4}));
}

}  // namespace
}  // namespace vortalis
