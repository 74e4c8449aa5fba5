#pragma once
// Display scales for fluorescence data that spread the negative and low
// values near zero: logicle (Parks and Moore), hyperlog (Bagwell), arcsinh,
// and the Gating-ML 2.0 forms built on them. Every scale has its inverse.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vortalis {

// Parameters shared by logicle and hyperlog: T the top of scale, W the
// decades of the near-linear region, M the decades of the whole scale, A
// extra decades of negative values.
struct TBiexParams {
  double T = 262144;
  double W = 0.5;
  double M = 4.5;
  double A = 0;
  bool operator==(const TBiexParams&) const = default;
};

// Where the root search of a biexponential scale starts: the scale value
// interpolated between 4097 evenly spaced ones, found through buckets of the
// value's bits, so a start costs a lookup and a step or two.
class TRootStart {
 public:
  template <class Inverse>
  TRootStart(double x1, const Inverse& inverse);
  // Nothing for a value outside [0, inverse(1)).
  std::optional<double> operator()(double value) const;

 private:
  double fX1;
  std::vector<double> fGrid;          // inverse(x1 + (1 - x1) i / 4096)
  int fShift = 0;                     // bits of a double below a bucket's
  std::uint64_t fBase = 0;            // bucket of fGrid[1]
  std::vector<std::uint32_t> fStart;  // per bucket: the last grid entry at or below its edge
};

// The logicle scale: maps T to 1 and 0 to W / (M + A). Its biexponential
// coefficients come from the published solution (Moore and Parks 2012): the
// exponent d is the root of 2 ln(d / b) + w (b + d) = 0, found by safeguarded
// Newton; near zero a Taylor series replaces the exponentials, which would
// cancel there.
class TLogicle {
 public:
  // Throws std::invalid_argument naming the parameter out of its range.
  explicit TLogicle(const TBiexParams& p);
  double Scale(double value) const;
  double Inverse(double scale) const;
  const TBiexParams& Params() const { return fP; }

 private:
  double Series(double scale) const;
  TBiexParams fP;
  double a = 0, b = 0, c = 0, d = 0, f = 0, w = 0, x1 = 0, xTaylor = 0;
  std::array<double, 16> taylor{};
  std::optional<TRootStart> fStart;
};

// Gating-ML's hyperlog: the root y of a e^(by) + c y - f = x, odd around
// x1 = (A + W) / (M + A), T mapped to 1.
class THyperlog {
 public:
  explicit THyperlog(const TBiexParams& p);
  double Scale(double value) const;
  double Inverse(double scale) const;

 private:
  double Series(double scale) const;
  TBiexParams fP;
  double a = 0, b = 0, c = 0, f = 0, w = 0, x1 = 0, xTaylor = 0;
  std::array<double, 16> taylor{};
  std::optional<TRootStart> fStart;
};

// asinh(x / cofactor), the usual scale for mass cytometry (cofactor 5) and
// flow data (cofactor 150).
double ArcsinhScale(double value, double cofactor);
double ArcsinhInverse(double scale, double cofactor);

// The Gating-ML 2.0 scale transforms, their results held within
// [boundMin, boundMax].
enum class TGmlScaleKind : std::uint8_t { flin, flog, fasinh, hyperlog, logicle };

class TGmlScale {
 public:
  // Throws std::invalid_argument for parameters the form does not accept
  // (a T <= 0, an M <= 0, a W outside [0, M/2], ...).
  TGmlScale(TGmlScaleKind kind, const TBiexParams& p, double boundMin = -std::numeric_limits<double>::infinity(),
            double boundMax = std::numeric_limits<double>::infinity());
  double Apply(double x) const;
  // The inverse of the unbounded form.
  double Inverse(double y) const;

  TGmlScaleKind Kind() const { return fKind; }
  const TBiexParams& Params() const { return fP; }
  double BoundMin() const { return fMin; }
  double BoundMax() const { return fMax; }
  // "flin", "flog", ...: the element name.
  static const char* Name(TGmlScaleKind kind);

 private:
  double Unbounded(double x) const;
  TGmlScaleKind fKind;
  TBiexParams fP;
  double fMin, fMax;
  double fAsinhScale = 0;  // sinh(M ln 10) / T
  double fLn10MA = 0;      // (M + A) ln 10
  std::optional<TLogicle> fLogicle;
  std::optional<THyperlog> fHyperlog;
};

}  // namespace vortalis
