// The least-squares engine: the free-parameter vector, the damped
// Gauss-Newton passes and their stop rules, bounds, fixes and groups.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "core/analysis/analysis_support.h"
#include "core/analysis/band_list.h"
#include "core/analysis/eval_function.h"

namespace vortalis {
namespace {

// f = sum_k c_k * p_k * x, with fixed factors c (collinear or dead
// parameters on purpose).
class TScaledLine : public TEvalFunction {
 public:
  explicit TScaledLine(std::vector<double> factors) : fFactors(std::move(factors)) {
    SetParCount(static_cast<int>(fFactors.size()));
  }
  double Eval(double x, std::span<double> dy = {}) const override {
    double f = 0;
    for (std::size_t k = 0; k < fFactors.size(); ++k) {
      f += fFactors[k] * pars[k] * x;
      if (!dy.empty()) dy[k] = fFactors[k] * x;
    }
    return f;
  }

 private:
  std::vector<double> fFactors;
};

// f = p0, a constant.
class TConstant : public TEvalFunction {
 public:
  TConstant() { SetParCount(1); }
  double Eval(double, std::span<double> dy = {}) const override {
    if (!dy.empty()) dy[0] = 1;
    return pars[0];
  }
};

void SetBounds(TEvalFunction& f, int k, double lo, double hi) {
  f.SetAmin(k, lo);
  f.SetAmax(k, hi);
}

std::vector<double> Range(int n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = i;
  return x;
}

TEST(Minimizer, RecoversAGaussianReportingEveryPass) {
  const auto h = testing::MakeHistogram(101, {{100, 50, 8}});
  TGaussBand g;
  g.Band = {20, 80};
  ASSERT_TRUE(g.Fit(h.x, h.y));
  TFunctionList list;
  list.Add(&g);
  TMinimi m;
  int calls = 0, lastPass = -1;
  m.OnDemo = [&](int pass, double) {
    ++calls;
    lastPass = pass;
  };
  ASSERT_TRUE(m.Minimize(h.x, h.y, list)) << m.LastError;
  EXPECT_TRUE(m.LastError.empty());
  EXPECT_NEAR(g.A(), 100, 1e-3);
  EXPECT_NEAR(g.B(), 50, 1e-4);
  EXPECT_NEAR(g.C(), 8, 1e-4);
  EXPECT_EQ(calls, m.Passes);
  EXPECT_EQ(lastPass, m.Passes - 1);
}

TEST(Minimizer, FreeVectorSkipsFixedAndDisabledAndSharesGroups) {
  TGaussBand f1, f2, f3;
  for (auto* f : {&f1, &f2, &f3})
    for (int k = 0; k < 3; ++k) {
      f->SetPar(k, 10 * (f == &f1 ? 1 : f == &f2 ? 2 : 3) + k);
      SetBounds(*f, k, -k - 1.0, k + 100.0 * (f == &f3 ? 2 : 1));
    }
  f1.SetParFix(0, true);
  f1.SetPargroup(1, 7);
  f2.Ban = true;  // disabled
  f3.SetPargroup(0, 7);
  f3.SetParFix(2, true);
  TFunctionList list;
  list.Add(&f1);
  list.Add(&f2);
  list.Add(&f3);
  EXPECT_EQ(list.Parnum(), 9);
  std::vector<double> P, Lo, Hi;
  list.GetPars(P, Lo, Hi);
  EXPECT_EQ(f1.ParInds, (std::vector<std::int32_t>{-1, 0, 1}));
  EXPECT_EQ(f2.ParInds, (std::vector<std::int32_t>{-1, -1, -1}));
  EXPECT_EQ(f3.ParInds, (std::vector<std::int32_t>{0, 2, -1}));
  // The group's element takes value and bounds from its last member, f3.p0.
  EXPECT_EQ(P, (std::vector<double>{30, 12, 31}));
  EXPECT_EQ(Lo, (std::vector<double>{-1, -3, -2}));
  EXPECT_EQ(Hi, (std::vector<double>{200, 102, 201}));
}

TEST(Minimizer, SharedGroupEndsEqualAndFixedParameterStays) {
  // Two bands of one width 6; the widths start apart and are fitted as one.
  const auto h = testing::MakeHistogram(101, {{80, 30, 6}, {40, 70, 6}});
  TGaussBand g1, g2;
  g1.Band = {10, 50};
  g2.Band = {50, 90};
  ASSERT_TRUE(g1.Fit(h.x, h.y));
  ASSERT_TRUE(g2.Fit(h.x, h.y));
  g1.SetPargroup(2, 1);
  g2.SetPargroup(2, 1);
  g1.SetC(5);
  g2.SetC(7);
  TFunctionList list;
  list.Add(&g1);
  list.Add(&g2);
  TMinimi m;
  ASSERT_TRUE(m.Minimize(h.x, h.y, list)) << m.LastError;
  EXPECT_EQ(g1.C(), g2.C());
  EXPECT_NEAR(g1.C(), 6, 1e-4);
  EXPECT_NEAR(g2.B(), 70, 1e-4);

  // Holding the second height at a wrong value keeps it there.
  g2.SetA(30);
  g2.SetParFix(0, true);
  ASSERT_TRUE(m.Minimize(h.x, h.y, list)) << m.LastError;
  EXPECT_EQ(g2.A(), 30);
  EXPECT_NEAR(g1.B(), 30, 0.05);
}

TEST(Minimizer, StepsOutsideTheBounds) {
  const auto x = Range(10);
  // y = -5x from p = 10 with the lower bound 0: the first step to -5 lands
  // half-way, at 5, and the fit never goes below 0.
  {
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = -5 * x[i];
    TScaledLine f({1});
    f.SetPar(0, 10);
    SetBounds(f, 0, 0, 100);
    std::vector<double> seen;
    TFunctionList list;
    list.Add(&f);
    TMinimi m;
    m.OnDemo = [&](int, double) { seen.push_back(f.GetPar(0)); };
    ASSERT_TRUE(m.Minimize(x, y, list));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], 10);
    EXPECT_EQ(seen[1], 5);
    for (double p : seen) EXPECT_GE(p, 0);
    EXPECT_GE(f.GetPar(0), 0);
  }
  // y = 20x from 10 with the upper bound 12: the step lands on 12, every
  // free parameter is at a bound, and the fit ends there.
  {
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = 20 * x[i];
    TScaledLine f({1});
    f.SetPar(0, 10);
    SetBounds(f, 0, 0, 12);
    TFunctionList list;
    list.Add(&f);
    TMinimi m;
    ASSERT_TRUE(m.Minimize(x, y, list));
    EXPECT_EQ(f.GetPar(0), 12);
    EXPECT_EQ(m.Passes, 2);
  }
}

TEST(Minimizer, BoundsAreRespectedAndACrossedPairHoldsItsParameter) {
  const auto h = testing::MakeHistogram(101, {{100, 50, 8}});
  TGaussBand g;
  g.Band = {0, 100};
  ASSERT_TRUE(g.Fit(h.x, h.y));
  SetBounds(g, 1, 20, 40);  // the true centre, 50, is out of reach
  TFunctionList list;
  list.Add(&g);
  TMinimi m;
  ASSERT_TRUE(m.Minimize(h.x, h.y, list));
  EXPECT_GE(g.B(), 20);
  EXPECT_LE(g.B(), 40);
  EXPECT_NEAR(g.B(), 40, 1e-9);

  ASSERT_TRUE(g.Fit(h.x, h.y));
  g.SetB(45);
  SetBounds(g, 1, 60, 40);  // lower above upper: held at its value
  ASSERT_TRUE(m.Minimize(h.x, h.y, list));
  EXPECT_EQ(g.B(), 45);
  EXPECT_NE(g.C(), 25);  // the others were fitted
}

TEST(Minimizer, NothingFreeReturnsAtOnce) {
  const auto h = testing::MakeHistogram(21, {{10, 10, 3}});
  TGaussBand fixed, off;
  fixed.SetA(1);
  fixed.SetB(2);
  fixed.SetC(3);
  for (int k = 0; k < 3; ++k) fixed.SetParFix(k, true);
  off.SetA(4);
  off.SetEnabled(false);
  TFunctionList list;
  list.Add(&fixed);
  list.Add(&off);
  TMinimi m;
  int calls = 0;
  m.OnDemo = [&](int, double) { ++calls; };
  EXPECT_TRUE(m.Minimize(h.x, h.y, list));
  EXPECT_EQ(m.Passes, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(fixed.A(), 1);
  EXPECT_EQ(fixed.C(), 3);
  EXPECT_EQ(off.A(), 4);
}

TEST(Minimizer, AnExactFitIsASuccess) {
  // One step reaches y exactly (sum of squares 0 on the second pass); the
  // exact parameters are kept and the fit reports success.
  const auto x = Range(8);
  const std::vector<double> y(x.size(), 5.0);
  TConstant f;
  f.SetPar(0, 1);
  SetBounds(f, 0, -100, 100);
  TFunctionList list;
  list.Add(&f);
  TMinimi m;
  EXPECT_TRUE(m.Minimize(x, y, list)) << m.LastError;
  EXPECT_EQ(f.GetPar(0), 5);
  EXPECT_EQ(m.Passes, 2);
}

TEST(Minimizer, FailuresClampZeroIntoTheBounds) {
  const auto x = Range(10);
  std::vector<double> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = 3 * x[i];
  // Three parameters with one and the same effect: a singular normal matrix.
  {
    testing::LogCapture log;
    TScaledLine f({1, 1, 1});
    for (int k = 0; k < 3; ++k) f.SetPar(k, 2);
    SetBounds(f, 0, 1, 5);
    SetBounds(f, 1, -5, -1);
    SetBounds(f, 2, -1, 1);
    TFunctionList list;
    list.Add(&f);
    TMinimi m;
    EXPECT_FALSE(m.Minimize(x, y, list));
    EXPECT_FALSE(m.LastError.empty());
    EXPECT_TRUE(log.Has("ERROR: HISQ : THE MATRIX IS SINGULAR"));
    EXPECT_EQ(f.GetPar(0), 1);
    EXPECT_EQ(f.GetPar(1), -1);
    EXPECT_EQ(f.GetPar(2), 0);
  }
  // A parameter without influence on the model.
  {
    TScaledLine f({1, 0});
    f.SetPar(0, 1);
    f.SetPar(1, 1);
    SetBounds(f, 0, -10, 10);
    SetBounds(f, 1, 2, 10);
    TFunctionList list;
    list.Add(&f);
    TMinimi m;
    EXPECT_FALSE(m.Minimize(x, y, list));
    EXPECT_FALSE(m.LastError.empty());
    EXPECT_EQ(f.GetPar(0), 0);
    EXPECT_EQ(f.GetPar(1), 2);
  }
}

TEST(Minimizer, StopRules) {
  // The sum of squares of each pass is scripted: the model ignores its
  // parameters and gives one point the residual sqrt(S[t]).
  struct Case {
    const char* name;
    double (*S)(int pass);
    int passes;
  };
  const Case cases[] = {
      {"still falling: stops in pass 100", [](int t) { return 1000 * std::pow(0.99, t); }, 101},
      {"rising: 5 passes without a decrease", [](int t) { return 1000 * std::pow(1.01, t); }, 6},
      {"no new best for 50 passes", [](int t) { return t == 0  ? 100.0
                                                       : t % 2 ? 200.0
                                                               : 150.0; }, 51},
  };
  for (const auto& c : cases) {
    const std::vector<double> X{1}, Y{0};
    std::vector<double> p{3}, lo{-1e9}, hi{1e9};
    std::vector<bool> free{true};
    int pass = 0;
    const THisqModel model = [&](std::span<const double>, std::span<double> yt, std::span<double> dy,
                                 std::span<const double>) {
      yt[0] = std::sqrt(c.S(pass++));
      dy[0] = 1;
    };
    const int status = Hisq2(X, Y, p, lo, hi, free, model, nullptr);
    EXPECT_EQ(status, c.passes) << c.name;
    EXPECT_EQ(pass, c.passes) << c.name;
    if (c.passes == 6) {
      EXPECT_EQ(p[0], 3) << "the best parameters are those of the first pass";
    }
  }
}

}  // namespace
}  // namespace vortalis
