// The smoothing spline: through its knots, second derivatives against a
// direct solve of the same system, straight continuation outside, errors.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/analysis/tension_spline.h"

namespace vortalis {
namespace {

// The interior second derivatives by Gaussian elimination on the full
// matrix of the system, independent of the tridiagonal solver.
std::vector<double> DirectZ(const std::vector<double>& x, const std::vector<double>& y, double lambda) {
  const std::size_t n = x.size(), m = n - 2;
  std::vector<std::vector<double>> a(m, std::vector<double>(m + 1, 0.0));
  for (std::size_t j = 0; j < m; ++j) {
    const std::size_t k = j + 1;
    const double h0 = x[k] - x[k - 1], h1 = x[k + 1] - x[k];
    if (j > 0) a[j][j - 1] = h0 / 6;
    a[j][j] = (h0 + h1) / 3 + lambda;
    if (j + 1 < m) a[j][j + 1] = h1 / 6;
    a[j][m] = (y[k + 1] - y[k]) / h1 - (y[k] - y[k - 1]) / h0;
  }
  for (std::size_t c = 0; c < m; ++c)
    for (std::size_t r = c + 1; r < m; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k <= m; ++k) a[r][k] -= f * a[c][k];
    }
  std::vector<double> z(n, 0.0);
  for (std::size_t c = m; c-- > 0;) {
    double s = a[c][m];
    for (std::size_t k = c + 1; k < m; ++k) s -= a[c][k] * z[k + 1];
    z[c + 1] = s / a[c][c];
  }
  return z;
}

TEST(TensionSpline, PassesThroughItsKnotsWithTheDirectSecondDerivatives) {
  const std::vector<double> x{0, 0.5, 2, 2.2, 5, 9, 9.5, 14};
  const std::vector<double> y{1, 3, -2, 0, 4, 4.5, 1, 8};
  for (double lambda : {0.0, 0.7, 100.0}) {
    const auto s = BuildSmoothingSpline(x, y, lambda);
    EXPECT_EQ(s.X, x);
    EXPECT_EQ(s.Y, y);
    const auto z = DirectZ(x, y, lambda);
    ASSERT_EQ(s.Z.size(), x.size());
    EXPECT_EQ(s.Z.front(), 0);
    EXPECT_EQ(s.Z.back(), 0);
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_NEAR(s.Z[i], z[i], 1e-12 * std::max(1.0, std::fabs(z[i]))) << lambda << " knot " << i;
      EXPECT_NEAR(EvalSmoothingSpline(s, x[i]), y[i], 1e-12) << lambda << " knot " << i;
    }
  }
  // Between knots the natural spline (lambda 0) is a smooth cubic: its
  // pieces meet with the same slope.
  const auto s = BuildSmoothingSpline(x, y, 0);
  for (std::size_t i = 1; i + 1 < x.size(); ++i) {
    const double h = 1e-6;
    const double left = (EvalSmoothingSpline(s, x[i]) - EvalSmoothingSpline(s, x[i] - h)) / h;
    const double right = (EvalSmoothingSpline(s, x[i] + h) - EvalSmoothingSpline(s, x[i])) / h;
    EXPECT_NEAR(left, right, 1e-4) << "knot " << i;
  }
  // A large tension pulls the curve towards the chords.
  const auto flat = BuildSmoothingSpline(x, y, 1e9);
  EXPECT_NEAR(EvalSmoothingSpline(flat, 7), 4 + 0.5 * 2 / 4, 1e-6);
}

TEST(TensionSpline, StraightOutsideAndWithTwoKnots) {
  const std::vector<double> x{1, 3, 4, 8}, y{2, 6, 5, 9};
  const auto s = BuildSmoothingSpline(x, y, 100);
  EXPECT_DOUBLE_EQ(EvalSmoothingSpline(s, -1), 2 + 2 * (-1 - 1));  // chord of the first interval
  EXPECT_DOUBLE_EQ(EvalSmoothingSpline(s, 10), 5 + 1 * (10 - 4));  // chord of the last interval
  const auto two = BuildSmoothingSpline(std::vector<double>{0, 2}, std::vector<double>{1, 5}, 3);
  for (double t : {-4.0, 0.5, 1.0, 7.0}) EXPECT_DOUBLE_EQ(EvalSmoothingSpline(two, t), 1 + 2 * t);
  TTensionSpline one{{3}, {7}, {0}};
  EXPECT_EQ(EvalSmoothingSpline(one, -100), 7);
}

TEST(TensionSpline, InvalidInputIsRefusedWithItsMessage) {
  const auto message = [](auto f) {
    try {
      f();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  using V = std::vector<double>;
  EXPECT_EQ(message([] { BuildSmoothingSpline(V{1}, V{1}, 0); }), "BuildSmoothingSpline: invalid input");
  EXPECT_EQ(message([] { BuildSmoothingSpline(V{1, 2}, V{1}, 0); }), "BuildSmoothingSpline: invalid input");
  EXPECT_EQ(message([] { BuildSmoothingSpline(V{1, NAN}, V{1, 2}, 0); }), "BuildSmoothingSpline: invalid input");
  EXPECT_EQ(message([] {
              BuildSmoothingSpline(V{1, 2, 2}, V{1, 2, 3}, 0);
            }),
            "BuildSmoothingSpline: X must be strictly increasing");
  EXPECT_EQ(message([] {
              BuildSmoothingSpline(V{3, 2}, V{1, 2}, 0);
            }),
            "BuildSmoothingSpline: X must be strictly increasing");
  // A tension that cancels the diagonal.
  EXPECT_EQ(message([] {
              BuildSmoothingSpline(V{0, 1, 2}, V{0, 1, 0}, -2.0 / 3);
            }),
            "SolveTridiagonal: singular matrix");
  EXPECT_EQ(message([] { EvalSmoothingSpline(TTensionSpline{}, 1); }), "EvalSmoothingSpline: empty spline");
  // Only a spline not built here can hold two equal knots; NaN passes both
  // range tests and lands between them.
  EXPECT_EQ(message([] {
              EvalSmoothingSpline(TTensionSpline{{0, 1, 2, 2}, {0, 1, 2, 3}, {0, 0, 0, 0}}, NAN);
            }),
            "EvalSmoothingSpline: zero interval width");
}

}  // namespace
}  // namespace vortalis
