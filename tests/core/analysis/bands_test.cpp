// Band shapes and the band list: formulas against their own derivatives and
// integrals, fits that recover known bands, shares and list rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/analysis/analysis_support.h"
#include "core/analysis/band_list.h"

namespace vortalis {
namespace {

using testing::MakeHistogram;

std::unique_ptr<TGaussBand> Gauss(double a, double b, double c, float lo = 0, float hi = 0) {
  auto g = std::make_unique<TGaussBand>();
  g->SetA(a);
  g->SetB(b);
  g->SetC(c);
  g->Band = {lo, hi};
  return g;
}

// A band of a given area, for the share arithmetic.
class TAreaBand : public TBandPars {
 public:
  explicit TAreaBand(double area) : fArea(area) {}
  using TEvalFunction::Area;
  double Area() const override { return fArea; }

 private:
  double fArea;
};

TEST(Bands, AnalyticDerivativesMatchDifferences) {
  struct Case {
    std::string name;
    std::function<std::unique_ptr<TEvalFunction>()> make;
    std::vector<double> x;
  };
  const std::vector<Case> cases{
      {"gauss", [] { return Gauss(7, 50, 9); }, {30, 45, 50.5, 61, 90}},
      {"log-gauss",
       [] {
         auto g = std::make_unique<TLogGaussBand>();
         g->SetA(300);
         g->SetB(std::log(80.0));
         g->SetC(0.4);
         return std::unique_ptr<TEvalFunction>(std::move(g));
       },
       {20, 60, 80, 95, 200}},
      {"flat top",
       [] {
         auto f = std::make_unique<TFlatTopBand>();
         for (int k = 0; k < 4; ++k) f->SetPar(k, std::vector<double>{12, 100, 20, 1.7}[static_cast<std::size_t>(k)]);
         return std::unique_ptr<TEvalFunction>(std::move(f));
       },
       {70, 85, 99, 112, 125}},
      {"comb of 3",
       [] {
         auto m = std::make_unique<TMultiGBand>();
         m->SetGCount(3);
         const std::vector<double> p{40, 80, 6, 10, 20, 5};
         for (int k = 0; k < 6; ++k) m->SetPar(k, p[static_cast<std::size_t>(k)]);
         return std::unique_ptr<TEvalFunction>(std::move(m));
       },
       {35, 52, 60, 71, 84}},
      {"mixture of 2",
       [] {
         auto m = std::make_unique<TGaussMixture>();
         m->List().Add(Gauss(10, 30, 5));
         m->List().Add(Gauss(4, 45, 8));
         m->SetParCount(6);
         return std::unique_ptr<TEvalFunction>(std::move(m));
       },
       {25, 33, 40, 47, 54}},
      {"baseline of order 3",
       [] {
         auto b = std::make_unique<TBaseLine>();
         b->SetOrder(3);
         for (int k = 0; k < 4; ++k) b->SetPar(k, 0.5 - 0.1 * k);
         return std::unique_ptr<TEvalFunction>(std::move(b));
       },
       {-2, 0, 1.5, 3}},
  };
  for (const auto& c : cases) {
    const auto f = c.make();
    const int n = f->ParCount();
    std::vector<double> dy(static_cast<std::size_t>(n));
    std::vector<std::vector<double>> dY;
    const auto values = f->EvalAll(c.x, dY);
    ASSERT_EQ(dY.size(), static_cast<std::size_t>(n)) << c.name;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      const double x = c.x[i];
      const double value = f->Eval(x, dy);
      EXPECT_DOUBLE_EQ(value, f->Eval(x)) << c.name;
      EXPECT_EQ(values[i], value) << c.name;
      for (int k = 0; k < n; ++k) EXPECT_EQ(dY[static_cast<std::size_t>(k)][i], dy[static_cast<std::size_t>(k)]);
      for (int k = 0; k < n; ++k) {
        const double p = f->GetPar(k), h = 1e-6 * std::max(1.0, std::fabs(p));
        f->SetPar(k, p + h);
        const double up = f->Eval(x);
        f->SetPar(k, p - h);
        const double down = f->Eval(x);
        f->SetPar(k, p);
        const double numeric = (up - down) / (2 * h);
        EXPECT_NEAR(dy[static_cast<std::size_t>(k)], numeric, 1e-5 * std::max(1.0, std::fabs(numeric)))
            << c.name << " parameter " << k << " at x = " << x;
      }
    }
  }
}

TEST(Bands, CutOffsAndDomains) {
  const auto g = Gauss(5, 10, 2);
  std::vector<double> dy(3, 9.0);
  EXPECT_EQ(g->Eval(20, dy), 0.0);  // 5 widths
  EXPECT_EQ(dy, std::vector<double>(3, 0.0));
  EXPECT_EQ(g->Eval(0), 0.0);
  EXPECT_GT(g->Eval(19.99), 0.0);

  TLogGaussBand lg;
  lg.SetA(1);
  lg.SetB(0);
  lg.SetC(1);
  dy.assign(3, 9.0);
  for (double x : {0.0, -3.0}) {
    EXPECT_EQ(lg.Eval(x, dy), 0.0);
    EXPECT_EQ(dy, std::vector<double>(3, 0.0));
  }
  EXPECT_GT(lg.Eval(1e-3), 0.0);
}

TEST(Bands, PeakStatisticsAgreeWithTheCurves) {
  // Closed forms against the same statistics summed over a fine grid.
  std::vector<double> grid;
  for (double x = 0.01; x < 2000; x += 0.01) grid.push_back(x);
  const auto g = Gauss(50, 300, 30);
  EXPECT_NEAR(g->Area(), g->Area(grid) * 0.01, 1e-6 * g->Area());
  EXPECT_NEAR(g->PeakVariance(), PeakVarianceOn(*g, grid), 1e-6 * g->PeakVariance());
  EXPECT_DOUBLE_EQ(g->CV(), 7.1);  // 100 * (30 / sqrt 2) / 300 = 7.07

  TLogGaussBand lg;
  lg.SetA(2000);
  lg.SetB(std::log(200.0));
  lg.SetC(0.3);
  EXPECT_NEAR(lg.PeakMean(), PeakMeanOn(lg, grid), 1e-6 * lg.PeakMean());
  EXPECT_NEAR(lg.PeakMedian(), PeakMedianOn(lg, grid), 0.02);
  EXPECT_NEAR(lg.PeakVariance(), PeakVarianceOn(lg, grid), 1e-5 * lg.PeakVariance());
  EXPECT_NEAR(lg.GetPosition(), 200, 1e-9);
  double mode = 0, top = 0;
  for (double x : grid)
    if (lg.Eval(x) > top) top = lg.Eval(x), mode = x;
  EXPECT_NEAR(lg.Mode(), mode, 0.01);
  EXPECT_DOUBLE_EQ(lg.CV(), 21.5);  // 100 * sqrt(e^0.045 - 1)
  lg.SetPosition(1000);
  EXPECT_NEAR(lg.GetPosition(), 1000, 1e-3);  // L(x) is ln x for large x

  TFlatTopBand ft;
  for (int k = 0; k < 4; ++k) ft.SetPar(k, std::vector<double>{12, 500, 40, 2.5}[static_cast<std::size_t>(k)]);
  EXPECT_NEAR(ft.Area(), ft.Area(grid) * 0.01, 1e-6 * ft.Area());

  TMultiGBand comb;
  comb.SetGCount(4);
  for (int k = 0; k < 7; ++k)
    comb.SetPar(k, std::vector<double>{100, 400, 15, 5, 9, 7, 2}[static_cast<std::size_t>(k)]);
  EXPECT_NEAR(comb.Area(), comb.Area(grid) * 0.01, 1e-6 * comb.Area());
  EXPECT_EQ(comb.GetHeight(), 9);
  EXPECT_EQ(comb.GetPosition(), 250);
}

TEST(Bands, NormalTailProbabilities) {
  TGaussBand g;
  g.Average = 1;
  EXPECT_NEAR(g.LeftP(0, 1), 0.841344746, 1e-9);
  EXPECT_NEAR(g.RightP(0, 1), 0.158655254, 1e-9);
  EXPECT_NEAR(g.BothP(0, 1), 2 * 0.158655254, 1e-9);
  EXPECT_NEAR(g.BothP(2, 1), 2 * 0.158655254, 1e-9);
  EXPECT_NEAR(g.BothP(-1.0, 0.0, 1.0), 2 * 0.158655254, 1e-9);
  EXPECT_EQ(g.LeftP(0, 0), 0);
  EXPECT_EQ(g.RightP(0, -1), 1);
}

struct FitCase {
  const char* name;
  std::vector<testing::TTestGauss> peaks;
  double base0, base1, noise;
  double tolerance;  // relative, on centres and widths
};

TEST(BandList, FitsRecoverKnownGaussians) {
  const FitCase cases[] = {
      {"two gaussians", {{400, 200, 20}, {150, 400, 28}}, 0, 0, 0, 1e-6},
      {"two gaussians with noise", {{400, 200, 20}, {150, 400, 28}}, 0, 0, 1, 0.01},
      {"two gaussians on a sloping baseline", {{400, 200, 20}, {150, 400, 28}}, 20, 0.03, 0, 1e-5},
      {"the same with noise", {{400, 200, 20}, {150, 400, 28}}, 20, 0.03, 1, 0.02},
  };
  for (const auto& c : cases) {
    const auto h = MakeHistogram(600, c.peaks, c.base0, c.base1, c.noise);
    TBandList list;
    list.Add(Gauss(0, 0, 0, 100, 300));
    list.Add(Gauss(0, 0, 0, 300, 520));
    const bool baseline = c.base0 != 0;
    list.Base().SetEnabled(baseline);
    ASSERT_TRUE(baseline ? list.Fit(h.x, h.y, 1) : list.Fit(h.x, h.y)) << c.name << ": " << list.LastError;
    for (int i = 0; i < 2; ++i) {
      const auto& g = static_cast<const TGaussBand&>(list[i]);
      const auto& want = c.peaks[static_cast<std::size_t>(i)];
      EXPECT_NEAR(g.B(), want.b, c.tolerance * want.b) << c.name << " band " << i;
      EXPECT_NEAR(g.C(), want.c, 3 * c.tolerance * want.c) << c.name << " band " << i;
      EXPECT_NEAR(g.A(), want.a, 3 * c.tolerance * want.a) << c.name << " band " << i;
    }
    const double a0 = 400 * 20, a1 = 150 * 28;
    EXPECT_NEAR(list.AreaPercent(0), 100 * a0 / (a0 + a1), 0.1 + 300 * c.tolerance) << c.name;
    if (baseline) {
      EXPECT_NEAR(list.Base().GetPar(0), c.base0, 0.5 + 100 * c.tolerance) << c.name;
      EXPECT_NEAR(list.Base().GetPar(1), c.base1, 0.002 + c.tolerance) << c.name;
    }
  }
}

TEST(BandList, BaselineDefaultsToOrderThree) {
  const auto h = MakeHistogram(101, {{100, 50, 6}}, 3, 0);
  TBandList list;
  list.Add(Gauss(0, 0, 0, 20, 80));
  list.Base().SetEnabled(true);
  ASSERT_TRUE(list.Fit(h.x, h.y)) << list.LastError;
  EXPECT_EQ(list.Base().Order(), 3);
  EXPECT_NEAR(static_cast<const TGaussBand&>(list[0]).B(), 50, 1e-3);
  EXPECT_NEAR(list.Eval(10.0), 3, 1e-3);
}

TEST(BandList, FitsRecoverLogGaussCombAndFlatTop) {
  // A log-Gaussian of centre 150 on x = 1 .. 1023.
  {
    TLogGaussBand want;
    want.SetA(3000);
    want.SetB(std::log(150.0));
    want.SetC(0.25);
    std::vector<double> x, y;
    for (int i = 1; i < 1024; ++i) {
      x.push_back(i);
      y.push_back(want.Eval(i));
    }
    TBandList list;
    auto band = std::make_unique<TLogGaussBand>();
    band->Band = {50, 500};
    list.Add(std::move(band));
    ASSERT_TRUE(list.Fit(x, y)) << list.LastError;
    const auto& got = static_cast<const TLogGaussBand&>(list[0]);
    EXPECT_NEAR(got.GetPosition(), 150, 1e-3);
    EXPECT_NEAR(got.C(), 0.25, 1e-6);
    EXPECT_NEAR(got.A(), 3000, 1e-2);
  }
  // A comb of 4 Gaussians from 100 to 280, width 25.
  {
    std::vector<double> x, y;
    const double heights[] = {50, 80, 30, 10};
    for (int i = 0; i < 512; ++i) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += heights[k] * std::exp(-std::pow((i - (100 + 60 * k)) / 25.0, 2));
      x.push_back(i);
      y.push_back(v);
    }
    TBandList list;
    auto comb = std::make_unique<TMultiGBand>();
    comb->SetGCount(4);
    comb->Band = {90, 290};
    list.Add(std::move(comb));
    ASSERT_TRUE(list.Fit(x, y)) << list.LastError;
    const TBandPars& got = list[0];
    EXPECT_NEAR(got.GetPar(0), 100, 1e-3);
    EXPECT_NEAR(got.GetPar(1), 280, 1e-3);
    EXPECT_NEAR(got.GetPar(2), 25, 1e-3);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got.GetPar(3 + k), heights[k], 1e-2) << k;
  }
  // A flat top of exponent 2.
  {
    TFlatTopBand want;
    for (int k = 0; k < 4; ++k) want.SetPar(k, std::vector<double>{40, 250, 60, 2}[static_cast<std::size_t>(k)]);
    std::vector<double> x, y;
    for (int i = 0; i < 512; ++i) {
      x.push_back(i);
      y.push_back(want.Eval(i));
    }
    TBandList list;
    auto band = std::make_unique<TFlatTopBand>();
    band->Band = {150, 350};
    list.Add(std::move(band));
    ASSERT_TRUE(list.Fit(x, y)) << list.LastError;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(list[0].GetPar(k), want.GetPar(k), 1e-3 * want.GetPar(k)) << k;
  }
}

TEST(BandList, SharesAreaPercentAndMeans) {
  TBandList list;
  EXPECT_EQ(list.Left(), 0);
  EXPECT_EQ(list.Right(), 0);
  EXPECT_EQ(list.MeanC(), 0);
  list.Add(std::make_unique<TAreaBand>(1));
  list.Add(std::make_unique<TAreaBand>(3));
  list.Add(std::make_unique<TAreaBand>(76));
  // 1/80 = 1.25 %, 3/80 = 3.75 %, 76/80 = 95 %: halves go to the even digit.
  EXPECT_EQ(list.AreaPercent(0), 1.2);
  EXPECT_EQ(list.AreaPercent(1), 3.8);
  EXPECT_EQ(list.AreaPercent(2), 95.0);

  TBandList none;
  none.Add(std::make_unique<TAreaBand>(2));
  none.Add(std::make_unique<TAreaBand>(-2));
  EXPECT_EQ(none.AreaPercent(0), 0);

  TBandList g;
  g.Add(Gauss(1, 10, 2, 5, 15));
  g.Add(Gauss(-3, 30, 4, 0, 40));
  auto lg = std::make_unique<TLogGaussBand>();
  lg->SetA(4);
  lg->SetC(6);
  lg->Band = {2, 50};
  g.Add(std::move(lg));
  g.Add(std::make_unique<TFlatTopBand>());
  EXPECT_EQ(g.Left(), 0);
  EXPECT_EQ(g.Right(), 50);
  EXPECT_DOUBLE_EQ(g.MeanC(), 4);
  EXPECT_DOUBLE_EQ(g.MeanCweighed(), (2 * 1 + 4 * 3 + 6 * 4) / 8.0);
  g.SetSigma(3);
  EXPECT_DOUBLE_EQ(static_cast<const TGaussBand&>(g[2]).C(), 3 * std::numbers::sqrt2);
  EXPECT_EQ(g[3].GetPar(2), 0);  // not a Gaussian band
}

TEST(BandList, DisabledBandsAreLeftOutOfEvalAndFitButNotOfArea) {
  const auto h = MakeHistogram(101, {{50, 30, 5}});
  TBandList list;
  list.Add(Gauss(0, 0, 0, 10, 50));
  list.Add(Gauss(9, 80, 4, 60, 100));
  list[1].Ban = true;
  EXPECT_FALSE(list[1].GetEnabled());
  ASSERT_TRUE(list.Fit(h.x, h.y)) << list.LastError;
  const auto& off = static_cast<const TGaussBand&>(list[1]);
  EXPECT_EQ(off.A(), 9);  // not refitted
  EXPECT_EQ(off.B(), 80);
  EXPECT_NEAR(list.Eval(80.0), 0, 1e-6);
  EXPECT_DOUBLE_EQ(list.Area(), list[0].Area() + list[1].Area());
  list[1].Allow = true;  // Allow overrides Ban
  EXPECT_TRUE(list[1].GetEnabled());
  EXPECT_NEAR(list.Eval(80.0), 9, 1e-6);
}

TEST(BandList, EmptyInputOrWindowGivesFalseWithoutFitting) {
  TBandList list;
  list.Add(Gauss(5, 6, 7, 200, 300));
  const std::vector<double> none;
  EXPECT_FALSE(list.Fit(none, none));
  EXPECT_FALSE(list.LastError.empty());
  const auto h = MakeHistogram(101, {{50, 30, 5}});
  EXPECT_FALSE(list.Fit(h.x, h.y));
  EXPECT_EQ(list.LastPasses, 0);
}

TEST(GaussMixture, PreFitAddsBandsUntilTheResidualsAreRandomThenSplits) {
  const auto h = MakeHistogram(301, {{100, 80, 10}, {60, 200, 14}}, 0, 0, 1, 11);
  TGaussMixture m;
  m.Band = {0, 300};
  m.PreFit(h.x, h.y);
  const int n = m.List().Count();
  EXPECT_GE(n, 2);
  EXPECT_LT(n, m.MaxGaussNumber());
  EXPECT_EQ(m.ParCount(), 3 * n);
  std::vector<double> residuals;
  for (std::size_t i = 0; i < h.x.size(); ++i) residuals.push_back(h.y[i] - m.List().Eval(h.x[i]));
  EXPECT_GT(RunsTestPValue(residuals), 0.05);
  EXPECT_NEAR(m.Mode(), 80, 1.0);
  EXPECT_NEAR(m.Area(), std::sqrt(std::numbers::pi) * (100 * 10 + 60 * 14), 30);

  const auto parts = m.Split(h.x);
  ASSERT_EQ(parts->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const auto& part = static_cast<const TGaussMixture&>((*parts)[i]);
    EXPECT_GT(part.List().Count(), 0);
    EXPECT_EQ(part.ParCount(), 3 * part.List().Count());
    for (int b = 0; b < part.List().Count(); ++b) {
      EXPECT_GE(part.List()[b].GetPosition(), part.Band.X);
      EXPECT_LE(part.List()[b].GetPosition(), part.Band.Y);
    }
  }
  EXPECT_NEAR((*parts)[0].GetPosition(), 80, 3);
  EXPECT_NEAR((*parts)[1].GetPosition(), 200, 3);
}

TEST(GaussMixture, AFailedPreFitIsLogged) {
  testing::LogCapture log;
  const auto h = MakeHistogram(101, {{50, 30, 5}});
  TGaussMixture m;
  m.Band = {500, 600};  // no point inside
  m.PreFit(h.x, h.y);
  EXPECT_TRUE(log.Has("ERROR: Fitting Error"));
  EXPECT_EQ(m.List().Count(), 0);  // no counts to start a Gaussian on
  EXPECT_EQ(m.ParCount(), 0);
}

TEST(RunsTest, SignPatterns) {
  const double tail = 2 * (1 - NormalCdf(3));  // z = +-3 for n = 10
  std::vector<double> alternating, constant(10, 1.0);
  for (int i = 0; i < 10; ++i) alternating.push_back(i % 2 ? 1 : -1);
  EXPECT_NEAR(RunsTestPValue(alternating), tail, 1e-12);
  EXPECT_NEAR(RunsTestPValue(constant), tail, 1e-12);
  EXPECT_EQ(RunsTestPValue({}), 0);
}

}  // namespace
}  // namespace vortalis
