#include "core/base/scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/base/number_text.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using L = long double;

// The logicle's biexponential B(y) computed in long double from scratch
// (d by bisection), to check the scale's root to 1e-12.
L LogicleB(const TBiexParams& p, L y) {
  const L w = p.W / (p.M + p.A), x2 = p.A / (p.M + p.A), x1 = x2 + w, x0 = x2 + 2 * w;
  const L b = (p.M + p.A) * std::log(L(10));
  L lo = 0, hi = b;
  for (int i = 0; i < 200; ++i) {
    const L d = (lo + hi) / 2;
    (2 * std::log(d / b) + w * (b + d) < 0 ? lo : hi) = d;
  }
  const L d = w == 0 ? b : (lo + hi) / 2;
  const L ca = std::exp(x0 * (b + d));
  const L mfa = std::exp(b * x1) - ca / std::exp(d * x1);
  const L a = p.T / ((std::exp(b) - mfa) - ca / std::exp(d));
  const L c = ca * a, f = -mfa * a;
  // Odd around x1.
  if (y < x1) return -LogicleB(p, 2 * x1 - y);
  return a * std::exp(b * y) - c * std::exp(-d * y) + f;
}

L HyperlogEH(const TBiexParams& p, L y) {
  const L w = p.W / (p.M + p.A), x2 = p.A / (p.M + p.A), x1 = x2 + w, x0 = x2 + 2 * w;
  const L b = (p.M + p.A) * std::log(L(10));
  const L ca = std::exp(b * x0) / w;
  const L fa = std::exp(b * x1) + ca * x1;
  const L a = p.T / (std::exp(b) + ca - fa);
  if (y < x1) return -HyperlogEH(p, 2 * x1 - y);
  return a * std::exp(b * y) + ca * a * y - fa * a;
}

TEST(Logicle, PublishedValues) {
  auto fixtures = testing::FixturesDir();
  if (!fixtures) GTEST_SKIP() << "fixtures not found (set VORTALIS_FIXTURES)";
  const auto path = fixtures->parent_path() / "transforms" / "logicle_published.csv";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << path << " not found";
  std::string line;
  std::getline(in, line);  // header
  int rows = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<double> f;
    std::stringstream s(line);
    std::string field;
    std::getline(s, field, ',');  // transform name
    while (std::getline(s, field, ',')) f.push_back(*ParseDouble(field));
    ASSERT_EQ(f.size(), 7u) << line;
    const TLogicle l({f[0], f[1], f[2], f[3]});
    EXPECT_NEAR(l.Scale(f[4]), f[5], 0.5 * std::pow(10.0, -f[6])) << line;
    ++rows;
  }
  EXPECT_GE(rows, 10);
}

class BiexScales : public ::testing::TestWithParam<TBiexParams> {};

// Every result is the root of the defining equation to 1e-12 relative, and
// the inverse gives the value back, across the near-linear region, the Taylor
// region around zero, negative values and the log region.
TEST_P(BiexScales, RootsAndInversesTo1e12) {
  const TBiexParams p = GetParam();
  const TLogicle logicle(p);
  const bool hyper = p.W > 0;
  for (const double x : {-2000.0, -50.0, -1.0, -1e-3, 1e-6, 0.5, 3.0, 42.0, 999.0, 1e4, 262144.0, 1e6}) {
    const double y = logicle.Scale(x);
    const L back = LogicleB(p, y);
    EXPECT_LE(std::fabs(static_cast<double>(back - x)), 1e-12 * std::max(1.0, std::fabs(x))) << "logicle " << x;
    EXPECT_NEAR(logicle.Inverse(y), x, 1e-12 * std::max(1.0, std::fabs(x))) << "logicle inverse " << x;
    if (!hyper) continue;
    const THyperlog h(p);
    const double yh = h.Scale(x);
    EXPECT_LE(std::fabs(static_cast<double>(HyperlogEH(p, yh) - x)), 1e-12 * std::max(1.0, std::fabs(x)))
        << "hyperlog " << x;
    EXPECT_NEAR(h.Inverse(yh), x, 1e-12 * std::max(1.0, std::fabs(x))) << "hyperlog inverse " << x;
  }
  EXPECT_NEAR(logicle.Scale(p.T), 1.0, 1e-14);
  EXPECT_NEAR(logicle.Scale(0), (p.W + p.A) / (p.M + p.A), 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Params, BiexScales,
                         ::testing::Values(TBiexParams{262144, 0.5, 4.5, 0}, TBiexParams{1000, 1, 4, 0},
                                           TBiexParams{10000, 0.5, 4.5, 1}, TBiexParams{262144, 0, 4.5, 0},
                                           TBiexParams{10000, 2, 4.5, 0.5}));

TEST(GmlScale, FormsAndInverses) {
  const double ln10 = std::log(10.0);
  struct Case {
    TGmlScaleKind kind;
    TBiexParams p;
    double x, expected;
  };
  const Case cases[] = {
      {TGmlScaleKind::flin, {1000, 0, 1, 100}, 400, 500.0 / 1100},
      {TGmlScaleKind::flog, {10000, 0, 5, 0}, 100, 0.6},
      {TGmlScaleKind::fasinh, {1000, 0, 4, 1}, 0, ln10 / (5 * ln10)},
      {TGmlScaleKind::fasinh, {1000, 0, 4, 1}, 1000, 1.0},
      {TGmlScaleKind::logicle, {1000, 1, 4, 0}, 1000, 1.0},
      {TGmlScaleKind::hyperlog, {1000, 1, 4, 0}, 0, 0.25},
  };
  for (const auto& c : cases) {
    const TGmlScale s(c.kind, c.p);
    EXPECT_NEAR(s.Apply(c.x), c.expected, 1e-12) << TGmlScale::Name(c.kind);
    EXPECT_NEAR(s.Inverse(s.Apply(c.x)), c.x, 1e-9 * std::max(1.0, std::fabs(c.x))) << TGmlScale::Name(c.kind);
  }
  // Bounds hold the result; flog of a value <= 0 is in no range.
  const TGmlScale bounded(TGmlScaleKind::flin, {100, 0, 1, 0}, 0, 1);
  EXPECT_EQ(bounded.Apply(-50), 0);
  EXPECT_EQ(bounded.Apply(500), 1);
  EXPECT_TRUE(std::isnan(TGmlScale(TGmlScaleKind::flog, {100, 0, 2, 0}).Apply(0)));
}

TEST(GmlScale, RejectsParametersOutsideTheirRange) {
  EXPECT_THROW(TGmlScale(TGmlScaleKind::logicle, {1000, 3, 4, 0}), std::invalid_argument);   // W > M/2
  EXPECT_THROW(TGmlScale(TGmlScaleKind::logicle, {0, 1, 4, 0}), std::invalid_argument);      // T
  EXPECT_THROW(TGmlScale(TGmlScaleKind::hyperlog, {1000, 0, 4, 0}), std::invalid_argument);  // W = 0
  EXPECT_THROW(TGmlScale(TGmlScaleKind::flog, {1000, 0, 0, 0}), std::invalid_argument);      // M
  EXPECT_THROW(TGmlScale(TGmlScaleKind::flin, {1000, 0, 1, 0}, 2, 1), std::invalid_argument);
}

TEST(Arcsinh, InverseGivesTheValueBack) {
  for (const double x : {-1e5, -3.0, 0.0, 0.2, 150.0, 1e7}) {
    EXPECT_DOUBLE_EQ(ArcsinhScale(x, 150), std::asinh(x / 150));
    EXPECT_NEAR(ArcsinhInverse(ArcsinhScale(x, 5), 5), x, 1e-12 * std::max(1.0, std::fabs(x)));
  }
}

}  // namespace
}  // namespace vortalis
