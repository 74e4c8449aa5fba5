#include "core/analysis/tension_spline.h"

#include <cmath>
#include <stdexcept>

namespace vortalis {

namespace {

// Thomas algorithm for the tridiagonal system a_j z_(j-1) + b_j z_j +
// c_j z_(j+1) = d_j; the solution replaces d.
void SolveTridiagonal(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c,
                      std::vector<double>& d) {
  const std::size_t n = d.size();
  if (n == 0) return;
  std::vector<double> cp(n, 0.0);
  if (std::fabs(b[0]) < 1e-30) throw std::runtime_error("SolveTridiagonal: singular matrix");
  if (n > 1) cp[0] = c[0] / b[0];
  d[0] /= b[0];
  for (std::size_t j = 1; j < n; ++j) {
    const double m = b[j] - a[j] * cp[j - 1];
    if (std::fabs(m) < 1e-30) throw std::runtime_error("SolveTridiagonal: singular matrix");
    if (j + 1 < n) cp[j] = c[j] / m;
    d[j] = (d[j] - a[j] * d[j - 1]) / m;
  }
  for (std::size_t j = n - 1; j-- > 0;) d[j] -= cp[j] * d[j + 1];
}

}  // namespace

TTensionSpline BuildSmoothingSpline(std::span<const double> X, std::span<const double> Y, double lambda) {
  if (X.size() != Y.size() || X.size() < 2 || !std::isfinite(lambda))
    throw std::invalid_argument("BuildSmoothingSpline: invalid input");
  const std::size_t n = X.size();
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(X[i]) || !std::isfinite(Y[i]))
      throw std::invalid_argument("BuildSmoothingSpline: invalid input");
  for (std::size_t i = 1; i < n; ++i)
    if (X[i - 1] >= X[i]) throw std::invalid_argument("BuildSmoothingSpline: X must be strictly increasing");

  TTensionSpline s;
  s.X.assign(X.begin(), X.end());
  s.Y.assign(Y.begin(), Y.end());
  s.Z.assign(n, 0.0);
  if (n == 2) return s;

  const std::size_t m = n - 2;  // interior knots 1 .. n-2
  std::vector<double> a(m), b(m), c(m), d(m);
  for (std::size_t j = 0; j < m; ++j) {
    const std::size_t k = j + 1;
    const double h0 = X[k] - X[k - 1], h1 = X[k + 1] - X[k];
    a[j] = h0 / 6;
    b[j] = (h0 + h1) / 3 + lambda;
    c[j] = h1 / 6;
    d[j] = (Y[k + 1] - Y[k]) / h1 - (Y[k] - Y[k - 1]) / h0;
  }
  SolveTridiagonal(a, b, c, d);
  for (std::size_t j = 0; j < m; ++j) s.Z[j + 1] = d[j];
  return s;
}

double EvalSmoothingSpline(const TTensionSpline& s, double x) {
  const std::size_t n = s.X.size();
  if (n == 0 || s.Y.size() != n || s.Z.size() != n) throw std::invalid_argument("EvalSmoothingSpline: empty spline");
  if (n == 1) return s.Y[0];
  if (x <= s.X[0]) {
    const double w = s.X[1] - s.X[0];
    return w == 0 ? s.Y[0] : s.Y[0] + (s.Y[1] - s.Y[0]) * (x - s.X[0]) / w;
  }
  if (x >= s.X[n - 1]) {
    const double w = s.X[n - 1] - s.X[n - 2];
    return w == 0 ? s.Y[n - 1] : s.Y[n - 2] + (s.Y[n - 1] - s.Y[n - 2]) * (x - s.X[n - 2]) / w;
  }
  std::size_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (x < s.X[mid])
      hi = mid;
    else
      lo = mid;
  }
  const double d = s.X[hi] - s.X[lo];
  if (d == 0) throw std::invalid_argument("EvalSmoothingSpline: zero interval width");
  const double A = (s.X[hi] - x) / d, B = (x - s.X[lo]) / d;
  return A * s.Y[lo] + B * s.Y[hi] + ((A * A * A - A) * s.Z[lo] + (B * B * B - B) * s.Z[hi]) * d * d / 6;
}

}  // namespace vortalis
