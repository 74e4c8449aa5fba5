#include "core/base/scales.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/base/number_text.h"

namespace vortalis {
namespace {

constexpr double kLn10 = std::numbers::ln10;

std::string Num(double v) { return FormatShortest(v); }

void Require(bool ok, const std::string& what) {
  if (!ok) throw std::invalid_argument(what);
}

void CheckBiex(const TBiexParams& p, const char* scale, bool widthPositive) {
  Require(std::isfinite(p.T) && p.T > 0, std::string(scale) + ": T must be greater than 0, not " + Num(p.T));
  Require(std::isfinite(p.M) && p.M > 0, std::string(scale) + ": M must be greater than 0, not " + Num(p.M));
  Require(std::isfinite(p.W) && (widthPositive ? p.W > 0 : p.W >= 0) && 2 * p.W <= p.M,
          std::string(scale) + ": W must lie in " + (widthPositive ? "(0" : "[0") + ", M/2], not " + Num(p.W));
  Require(std::isfinite(p.A) && p.A >= -p.W && p.A <= p.M - 2 * p.W,
          std::string(scale) + ": A must lie in [-W, M - 2W], not " + Num(p.A));
}

// Root of 2 ln(d / b) + w (b + d) = 0 in (0, b]: Newton's step kept
// inside the bracket, bisection where the step would leave it or converge
// too slowly.
double SolveLogicleD(double b, double w) {
  if (w == 0) return b;
  const double tolerance = 2 * b * DBL_EPSILON;
  double lo = 0, hi = b;
  double d = (lo + hi) / 2;
  double lastDelta = hi - lo;
  const double fb = -2 * std::log(b) + w * b;
  double f = 2 * std::log(d) + w * d + fb;
  double lastF = std::nan("");
  for (int i = 1; i < 40; ++i) {
    const double df = 2 / d + w;
    double delta;
    if (((d - hi) * df - f) * ((d - lo) * df - f) >= 0 || std::fabs(1.9 * f) > std::fabs(lastDelta * df)) {
      delta = (hi - lo) / 2;
      d = lo + delta;
      if (d == lo) return d;
    } else {
      delta = f / df;
      const double t = d;
      d -= delta;
      if (d == t) return d;
    }
    if (std::fabs(delta) < tolerance) return d;
    lastDelta = delta;
    f = 2 * std::log(d) + w * d + fb;
    if (f == 0 || f == lastF) return d;
    lastF = f;
    if (f < 0)
      lo = d;
    else
      hi = d;
  }
  throw std::runtime_error("logicle: the coefficient d did not converge");
}

// Polynomial of the Taylor coefficients around x1, without constant term.
double TaylorSeries(const std::array<double, 16>& taylor, double x) {
  double sum = taylor[15] * x;
  for (int i = 14; i >= 1; --i) sum = (sum + taylor[static_cast<std::size_t>(i)]) * x;
  return (sum + taylor[0]) * x;
}

constexpr int kGrid = 4096;
// Buckets of values spaced evenly in the bits of a double: 2^8 a binary
// octave, fewer when the scale spans so many decades that the buckets would
// outnumber the grid by far (extreme parameters must not cost more than
// ordinary ones).
constexpr int kBucketShift = 44;
constexpr std::uint64_t kMaxBuckets = 16 * kGrid;

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

}  // namespace

template <class Inverse>
TRootStart::TRootStart(double x1, const Inverse& inverse) : fX1(x1) {
  fGrid.resize(kGrid + 1);
  for (int i = 0; i <= kGrid; ++i) fGrid[static_cast<std::size_t>(i)] = inverse(x1 + (1 - x1) * i / kGrid);
  const std::uint64_t lo = Bits(fGrid[1]), hi = Bits(fGrid.back());
  fShift = kBucketShift;
  while (fShift < 63 && hi > lo && (hi >> fShift) - (lo >> fShift) >= kMaxBuckets) ++fShift;
  fBase = Bits(fGrid[1]) >> fShift;
  const std::uint64_t top = Bits(fGrid.back()) >> fShift;
  for (std::uint64_t k = fBase; k <= top; ++k) {
    const double edge = std::bit_cast<double>(k << fShift);
    const auto it = std::upper_bound(fGrid.begin(), fGrid.end(), edge);
    fStart.push_back(static_cast<std::uint32_t>(std::max<std::ptrdiff_t>(it - fGrid.begin() - 1, 0)));
  }
}

std::optional<double> TRootStart::operator()(double value) const {
  if (!(value >= 0) || !(value < fGrid.back())) return std::nullopt;
  std::size_t i = 0;
  if (value >= fGrid[1]) {
    i = fStart[static_cast<std::size_t>((Bits(value) >> fShift) - fBase)];
    while (fGrid[i + 1] <= value) ++i;
  }
  const double t = (value - fGrid[i]) / (fGrid[i + 1] - fGrid[i]);
  return fX1 + (1 - fX1) * (static_cast<double>(i) + t) / kGrid;
}

namespace {

// Halley's steps converge cubically: once a step is below this, the next
// error is far below the double's resolution.
constexpr double kSettled = 1e-7;

// The points both biexponential scales are laid out by: the width w of the
// linear part, its zero x1, the ends x0 and x2 of the region around it, and
// the slope b of the logarithmic part.
struct TBiexLayout {
  double w, x0, x1, b;
};

TBiexLayout LayOut(const TBiexParams& p) {
  const double w = p.W / (p.M + p.A);
  const double x2 = p.A / (p.M + p.A);
  return {w, x2 + 2 * w, x2 + w, (p.M + p.A) * kLn10};
}

}  // namespace

// --- logicle -------------------------------------------------------------------

TLogicle::TLogicle(const TBiexParams& p) : fP(p) {
  CheckBiex(p, "logicle", false);
  const TBiexLayout layout = LayOut(p);
  w = layout.w;
  x1 = layout.x1;
  b = layout.b;
  const double x0 = layout.x0;
  d = SolveLogicleD(b, w);
  const double ca = std::exp(x0 * (b + d));
  const double mfa = std::exp(b * x1) - ca / std::exp(d * x1);
  a = p.T / ((std::exp(b) - mfa) - ca / std::exp(d));
  c = ca * a;
  f = -mfa * a;
  xTaylor = x1 + w / 4;
  double pos = a * std::exp(b * x1);
  double neg = -c / std::exp(d * x1);
  for (std::size_t i = 0; i < taylor.size(); ++i) {
    pos *= b / static_cast<double>(i + 1);
    neg *= -d / static_cast<double>(i + 1);
    taylor[i] = pos + neg;
  }
  taylor[1] = 0;  // the second derivative vanishes at x1 by construction
  fStart.emplace(x1, [this](double y) { return Inverse(y); });
}

double TLogicle::Series(double scale) const { return TaylorSeries(taylor, scale - x1); }

double TLogicle::Scale(double value) const {
  if (value == 0) return x1;
  if (std::isnan(value)) return value;
  if (std::isinf(value)) return value;
  const bool negative = value < 0;
  if (negative) value = -value;
  double x = (*fStart)(value).value_or(value < f ? x1 : std::log(value / a) / b);
  // Halley's method on B(x) - value.
  for (int i = 0; i < 40; ++i) {
    const double ae2bx = a * std::exp(b * x);
    const double ce2mdx = c / std::exp(d * x);
    const double y = x < xTaylor ? Series(x) - value : (ae2bx + f) - (ce2mdx + value);
    const double abe2bx = b * ae2bx;
    const double cde2mdx = d * ce2mdx;
    const double dy = abe2bx + cde2mdx;
    const double ddy = b * abe2bx - d * cde2mdx;
    const double delta = y / (dy * (1 - y * ddy / (2 * dy * dy)));
    x -= delta;
    if (std::fabs(delta) < kSettled * std::max(1.0, std::fabs(x))) return negative ? 2 * x1 - x : x;
  }
  // Not reached: from the grid's start Halley's steps settle within a few.
  // The scale runs on worker threads, so it returns its best root rather
  // than throwing.
  return negative ? 2 * x1 - x : x;
}

double TLogicle::Inverse(double scale) const {
  const bool negative = scale < x1;
  if (negative) scale = 2 * x1 - scale;
  const double v = scale < xTaylor ? Series(scale) : (a * std::exp(b * scale) + f) - c / std::exp(d * scale);
  return negative ? -v : v;
}

// --- hyperlog ------------------------------------------------------------------

THyperlog::THyperlog(const TBiexParams& p) : fP(p) {
  CheckBiex(p, "hyperlog", true);
  const TBiexLayout layout = LayOut(p);
  w = layout.w;
  x1 = layout.x1;
  b = layout.b;
  const double x0 = layout.x0;
  const double e0 = std::exp(b * x0);
  const double ca = e0 / w;
  const double fa = std::exp(b * x1) + ca * x1;
  a = p.T / ((std::exp(b) + ca) - fa);
  c = ca * a;
  f = fa * a;
  xTaylor = x1 + w / 4;
  double coef = a * std::exp(b * x1);
  for (std::size_t i = 0; i < taylor.size(); ++i) {
    coef *= b / static_cast<double>(i + 1);
    taylor[i] = coef;
  }
  taylor[0] += c;
  fStart.emplace(x1, [this](double y) { return Inverse(y); });
}

double THyperlog::Series(double scale) const { return TaylorSeries(taylor, scale - x1); }

double THyperlog::Scale(double value) const {
  if (value == 0) return x1;
  if (std::isnan(value) || std::isinf(value)) return value;
  const bool negative = value < 0;
  if (negative) value = -value;
  double x = (*fStart)(value).value_or(value < f ? x1 + value / taylor[0] : std::log(value / a) / b);
  for (int i = 0; i < 40; ++i) {
    const double ae2bx = a * std::exp(b * x);
    const double y = x < xTaylor ? Series(x) - value : (ae2bx + c * x) - (f + value);
    const double dy = b * ae2bx + c;
    const double ddy = b * b * ae2bx;
    const double delta = y / (dy * (1 - y * ddy / (2 * dy * dy)));
    x -= delta;
    if (std::fabs(delta) < kSettled * std::max(1.0, std::fabs(x))) return negative ? 2 * x1 - x : x;
  }
  return negative ? 2 * x1 - x : x;  // as for the logicle
}

double THyperlog::Inverse(double scale) const {
  const bool negative = scale < x1;
  if (negative) scale = 2 * x1 - scale;
  const double v = scale < xTaylor ? Series(scale) : (a * std::exp(b * scale) + c * scale) - f;
  return negative ? -v : v;
}

// --- arcsinh -------------------------------------------------------------------

double ArcsinhScale(double value, double cofactor) { return std::asinh(value / cofactor); }
double ArcsinhInverse(double scale, double cofactor) { return std::sinh(scale) * cofactor; }

// --- Gating-ML forms -----------------------------------------------------------

TGmlScale::TGmlScale(TGmlScaleKind kind, const TBiexParams& p, double boundMin, double boundMax)
    : fKind(kind), fP(p), fMin(boundMin), fMax(boundMax) {
  const std::string name = Name(kind);
  Require(!(boundMin > boundMax), name + ": boundMin is greater than boundMax");
  switch (kind) {
    case TGmlScaleKind::flin:
      Require(std::isfinite(p.T) && std::isfinite(p.A) && p.T + p.A != 0, name + ": T + A must not be 0");
      break;
    case TGmlScaleKind::flog:
      Require(std::isfinite(p.T) && p.T > 0, name + ": T must be greater than 0, not " + Num(p.T));
      Require(std::isfinite(p.M) && p.M > 0, name + ": M must be greater than 0, not " + Num(p.M));
      break;
    case TGmlScaleKind::fasinh:
      Require(std::isfinite(p.T) && p.T > 0, name + ": T must be greater than 0, not " + Num(p.T));
      Require(std::isfinite(p.M) && p.M > 0, name + ": M must be greater than 0, not " + Num(p.M));
      Require(std::isfinite(p.A) && p.M + p.A > 0, name + ": M + A must be greater than 0");
      fAsinhScale = std::sinh(p.M * kLn10) / p.T;
      fLn10MA = (p.M + p.A) * kLn10;
      break;
    case TGmlScaleKind::hyperlog:
      fHyperlog.emplace(p);
      break;
    case TGmlScaleKind::logicle:
      fLogicle.emplace(p);
      break;
  }
}

const char* TGmlScale::Name(TGmlScaleKind kind) {
  switch (kind) {
    case TGmlScaleKind::flin:
      return "flin";
    case TGmlScaleKind::flog:
      return "flog";
    case TGmlScaleKind::fasinh:
      return "fasinh";
    case TGmlScaleKind::hyperlog:
      return "hyperlog";
    case TGmlScaleKind::logicle:
      return "logicle";
  }
  return "";
}

double TGmlScale::Unbounded(double x) const {
  switch (fKind) {
    case TGmlScaleKind::flin:
      return (x + fP.A) / (fP.T + fP.A);
    // x <= 0 has no logarithm: NaN, which no range or polygon contains.
    case TGmlScaleKind::flog:
      return x > 0 ? std::log10(x / fP.T) / fP.M + 1 : std::nan("");
    case TGmlScaleKind::fasinh:
      return (std::asinh(x * fAsinhScale) + fP.A * kLn10) / fLn10MA;
    case TGmlScaleKind::hyperlog:
      return fHyperlog->Scale(x);
    case TGmlScaleKind::logicle:
      return fLogicle->Scale(x);
  }
  return x;
}

double TGmlScale::Apply(double x) const {
  const double y = Unbounded(x);
  if (y < fMin) return fMin;
  if (y > fMax) return fMax;
  return y;
}

double TGmlScale::Inverse(double y) const {
  switch (fKind) {
    case TGmlScaleKind::flin:
      return y * (fP.T + fP.A) - fP.A;
    case TGmlScaleKind::flog:
      return fP.T * std::pow(10.0, (y - 1) * fP.M);
    case TGmlScaleKind::fasinh:
      return std::sinh(y * fLn10MA - fP.A * kLn10) / fAsinhScale;
    case TGmlScaleKind::hyperlog:
      return fHyperlog->Inverse(y);
    case TGmlScaleKind::logicle:
      return fLogicle->Inverse(y);
  }
  return y;
}

}  // namespace vortalis
