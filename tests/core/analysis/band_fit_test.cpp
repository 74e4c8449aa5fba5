// Band fits started from the histogram's own populations.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "core/analysis/analysis_support.h"
#include "core/analysis/band_fit.h"
#include "core/base/number_text.h"

namespace vortalis {
namespace {

TEST(AutomaticStart, WindowsFromThePopulationsFitTheBands) {
  const auto h = testing::MakeHistogram(512, {{300, 150, 12}, {120, 300, 20}}, 4, 0.01, 1, 3);
  TBandList list;
  list.Add(std::make_unique<TGaussBand>());
  list.Add(std::make_unique<TGaussBand>());
  list.Base().SetEnabled(true);
  ASSERT_TRUE(FitWithAutomaticStart(list, h.x, h.y, 1)) << list.LastError;
  EXPECT_EQ(list[0].Band.X, 0);
  EXPECT_EQ(list[1].Band.Y, 511);
  EXPECT_EQ(list[0].Band.Y, list[1].Band.X);
  EXPECT_GT(list[0].Band.Y, 180);
  EXPECT_LT(list[0].Band.Y, 270);
  EXPECT_NEAR(list[0].GetPosition(), 150, 0.5);
  EXPECT_NEAR(list[1].GetPosition(), 300, 1);
  EXPECT_GT(list.LastPasses, 0);
  // Pearson's chi-square of a fit to Poisson-like noise is of the order of
  // the number of points.
  const double chi2 = FitChi2(list, h.x, h.y);
  EXPECT_GT(chi2, 256);
  EXPECT_LT(chi2, 1024);

  // A mixture is pre-fitted from its window the same way.
  const auto noisy = testing::MakeHistogram(512, {{300, 150, 12}, {120, 300, 20}}, 0, 0, 1, 5);
  TBandList mixture;
  mixture.Add(std::make_unique<TGaussMixture>());
  ASSERT_TRUE(FitWithAutomaticStart(mixture, noisy.x, noisy.y, 3)) << mixture.LastError;
  EXPECT_NEAR(mixture[0].Area(), 1.7724538509 * (300 * 12 + 120 * 20), 60);
  EXPECT_LT(FitChi2(mixture, noisy.x, noisy.y), 1024);
}

TEST(FitJudgement, TheReducedChiSquareAndTheBoundsDecide) {
  // Poisson-like counts around two Gaussians: a good fit gives about 1.
  const auto h = testing::MakeHistogram(512, {{300, 150, 12}, {120, 300, 20}}, 0, 0, 1, 3);
  TBandList list;
  list.Add(std::make_unique<TGaussBand>());
  list.Add(std::make_unique<TGaussBand>());
  list[0].Name = "G1";
  list[1].Name = "G2";
  ASSERT_TRUE(FitWithAutomaticStart(list, h.x, h.y, 0)) << list.LastError;
  const TFitJudgement good = JudgeFit(list, h.x, h.y);
  EXPECT_FALSE(good.poor) << good.Warning();
  EXPECT_EQ(good.Warning(), "");
  EXPECT_EQ(good.points, 512);
  EXPECT_EQ(good.freeParameters, 6);
  EXPECT_DOUBLE_EQ(good.chi2, FitChi2(list, h.x, h.y));
  EXPECT_NEAR(good.reducedChi2, good.chi2 / 506, 1e-12);
  EXPECT_GT(good.reducedChi2, 0.5);
  EXPECT_LT(good.reducedChi2, 2);

  // The second band moved off its peak (as a minimizer stuck far from the
  // data leaves it): the curve misses the counts by far.
  auto& g2 = static_cast<TGaussBand&>(list[1]);
  const double b = g2.B();
  g2.SetB(b - 60);
  const TFitJudgement off = JudgeFit(list, h.x, h.y);
  EXPECT_TRUE(off.poor);
  EXPECT_GT(off.reducedChi2, kPoorReducedChi2);
  EXPECT_EQ(off.Warning().rfind("poor fit: reduced chi-square " + FormatFixed(off.reducedChi2, 1) + " (chi-square ", 0),
            0u)
      << off.Warning();

  // Back on the peak but with its width held at the upper bound.
  g2.SetB(b);
  g2.SetC(g2.GetAmax(2));
  const TFitJudgement held = JudgeFit(list, h.x, h.y);
  EXPECT_TRUE(held.poor);
  ASSERT_EQ(held.onBounds.size(), 1u);
  EXPECT_EQ(held.onBounds[0].rfind("G2 parameter 3 (", 0), 0u) << held.onBounds[0];
  EXPECT_NE(held.onBounds[0].find("at its upper bound"), std::string::npos);
  EXPECT_NE(held.Warning().find("; G2 parameter 3"), std::string::npos) << held.Warning();
}

TEST(AutomaticStart, TooFewPopulationsOrBins) {
  std::vector<double> x(10), y(10, 0.0);
  for (int i = 0; i < 10; ++i) x[static_cast<std::size_t>(i)] = i;
  y[3] = 5;
  y[6] = 7;
  TBandList list;
  for (int i = 0; i < 3; ++i) list.Add(std::make_unique<TGaussBand>());
  EXPECT_FALSE(FitWithAutomaticStart(list, x, y, 3));
  EXPECT_EQ(list.LastError, "the histogram holds 2 populations for 3 bands");
  const std::vector<double> few{1, 2, 3};
  EXPECT_THROW(FitWithAutomaticStart(list, few, few, 3), std::invalid_argument);
  TBandList empty;
  EXPECT_THROW(FitWithAutomaticStart(empty, x, y, 3), std::invalid_argument);
}

}  // namespace
}  // namespace vortalis
