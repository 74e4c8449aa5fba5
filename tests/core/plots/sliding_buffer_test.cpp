#include "core/plots/sliding_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>
#include <random>

namespace vortalis {
namespace {

// The statistics of a plain list of the last samples, as the buffer should
// give them.
struct TDirect {
  std::deque<double> held;
  double Mean() const { return held.empty() ? 0 : std::accumulate(held.begin(), held.end(), 0.0) / held.size(); }
  double Sigma() const {
    if (held.size() < 2) return 0;
    double s = 0;
    for (double v : held) s += (v - Mean()) * (v - Mean());
    return std::sqrt(s / (held.size() - 1));
  }
};

void ExpectSame(const TSlidingBuffer& b, const TDirect& d, const char* when) {
  ASSERT_EQ(b.Count(), static_cast<int>(d.held.size())) << when;
  EXPECT_EQ(b.GetData(0), std::vector<double>(d.held.begin(), d.held.end())) << when;
  EXPECT_NEAR(b.GetMean(0), d.Mean(), 1e-9) << when;
  EXPECT_NEAR(b.GetSigma(0), d.Sigma(), 1e-9) << when;
  if (!d.held.empty()) {
    EXPECT_EQ(b.SlidingMax(0), *std::max_element(d.held.begin(), d.held.end())) << when;
    EXPECT_EQ(b.SlidingMin(0), *std::min_element(d.held.begin(), d.held.end())) << when;
  }
}

TEST(SlidingBuffer, StatisticsFollowTheLastSamplesThroughResizes) {
  // Grow and shrink while adding, as the window's size control does during a run.
  struct TStep {
    int add, newSize;
  };
  const TStep steps[] = {{3, 10}, {25, 10}, {7, 4}, {9, 16}, {5, 16}, {30, 3}, {1, 50}, {60, 50}};
  TSlidingBuffer b(2, 10);
  TDirect d;
  int size = 10;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> value(-50, 400);
  for (const TStep& s : steps) {
    for (int i = 0; i < s.add; ++i) {
      const double v = value(random);
      const double sample[] = {v, 2 * v};
      b.Add(sample);
      d.held.push_back(v);
      if (static_cast<int>(d.held.size()) > size) d.held.pop_front();
    }
    ExpectSame(b, d, "after adding");
    b.SetBufSize(s.newSize);
    size = s.newSize;
    while (static_cast<int>(d.held.size()) > size) d.held.pop_front();
    ExpectSame(b, d, "after resizing");
    EXPECT_NEAR(b.GetMean(1), 2 * d.Mean(), 1e-9);
  }
}

TEST(SlidingBuffer, EdgeCases) {
  TSlidingBuffer b(1, 3);
  EXPECT_EQ(b.GetMean(0), 0);
  EXPECT_EQ(b.GetSigma(0), 0);
  const double one[] = {5};
  b.Add(one);
  EXPECT_EQ(b.GetSigma(0), 0);  // one sample
  const double minus[] = {-5};
  b.Add(minus);
  EXPECT_EQ(b.GetMean(0), 0);
  EXPECT_EQ(b.GetCV(0), 0);  // zero mean
  EXPECT_GT(b.GetSigma(0), 0);

  // A maximum that leaves the full buffer is forgotten; the all-time one stays.
  const double big[] = {1000}, small[] = {1};
  b.Add(big);
  for (int i = 0; i < 3; ++i) b.Add(small);
  EXPECT_EQ(b.SlidingMax(0), 1);
  EXPECT_EQ(b.SuperMax(0), 1000);
  EXPECT_EQ(b.SuperMin(0), -5);
  b.SuperReset();
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(b.SuperMax(0), -std::numeric_limits<double>::infinity());

  // Newest first without NewLast.
  TSlidingBuffer n(1, 4, false);
  for (double v : {1.0, 2.0, 3.0}) n.Add(std::span(&v, 1));
  EXPECT_EQ(n.GetData(0), (std::vector<double>{3, 2, 1}));
  EXPECT_THROW(n.GetMean(1), std::out_of_range);
  EXPECT_THROW(n.SetBufSize(0), std::invalid_argument);
}

TEST(SlidingScatterPlotter, ColoursFadeWithAgeAndRangesNeedExtent) {
  TSlidingScatterPlotter p(200);
  EXPECT_EQ(p.Color(), 0xFF0000u);
  EXPECT_EQ(p.ColorDecay(200), 0xFF0000u);  // the newest: full colour
  // The oldest: a third of the way from white (f = 1/3 of 255 is 85).
  EXPECT_EQ(p.ColorDecay(0), 0xFFAAAAu);
  const std::vector<double> x{1, 2, 3}, y{4, 5, 6};
  p.PlotData(x, y, 0, 10, 7, 7);  // an empty y range is left as it was
  ASSERT_EQ(p.Points().size(), 3u);
  EXPECT_EQ(p.Points()[2].x, 3);
  EXPECT_EQ(p.Points()[0].color, p.ColorDecay(0));
  EXPECT_EQ(p.MaxX(), 10);
  EXPECT_EQ(p.MaxY(), 0);
  p.SetColor(0x0000FF);
  EXPECT_EQ(p.Points().size(), 200u);
  EXPECT_EQ(p.Points()[0].x, 0);
}

}  // namespace
}  // namespace vortalis
