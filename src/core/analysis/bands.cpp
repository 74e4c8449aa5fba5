// The band shapes: formulas, analytic derivatives, starting values and
// bounds, peak statistics.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/analysis/band_list.h"
#include "core/base/binary_stream.h"
#include "core/base/number_text.h"

namespace vortalis {

namespace {

// The square root of pi is the integral of exp(-z^2) over all z, so substituting z = (x - B) / C
// gives the Gaussian area A * C * sqrt(pi).
constexpr double kSqrtPi = 1.7724538509055160273;

// Shapes that return 0 for a point clear the derivative output too, so values left from an earlier
// point never reach the fitter; an empty span is left as it is.
void ZeroDerivatives(std::span<double> dy) { std::fill(dy.begin(), dy.end(), 0.0); }

// Index of the first largest value (y not empty).
std::size_t FirstMax(std::span<const double> y) {
  // max_element keeps the first of equal maxima, so ties go to the leftmost bin: y = {1, 3, 3}
  // gives 1.
  return static_cast<std::size_t>(std::max_element(y.begin(), y.end()) - y.begin());
}

// A band fitted alone (the shapes whose starting values are rough).
bool MinimizeAlone(TEvalFunction& band, std::span<const double> X, std::span<const double> Y) {
  // The band is fitted on its own, without the baseline or other bands, and the result is the
  // minimizer's success flag.
  TFunctionList list;
  list.Add(&band);
  TMinimi minimi;
  return minimi.Minimize(X, Y, list);
}

}  // namespace

// Phi(u) = (1 + erf(u / sqrt 2)) / 2: u = 0 gives 0.5 and u = 1.96 about 0.975.
double NormalCdf(double u) { return 0.5 * (1.0 + std::erf(u / std::numbers::sqrt2)); }

void CutWindow(std::span<const double> X, std::span<const double> Y, double lo, double hi, std::span<const double>& xw,
               std::span<const double>& yw) {
  // n is the shorter length, so spans of different sizes are never read past either end. The
  // negated test also skips NaN x values. The second loop stops at the first x > hi. Example: X =
  // {1, 2, 3, 4, 5}, lo = 2, hi = 3.5 gives i0 = 1, i1 = 3 and the window {2, 3}. When no x
  // reaches lo, both windows are empty.
  const std::size_t n = std::min(X.size(), Y.size());
  std::size_t i0 = 0;
  while (i0 < n && !(X[i0] >= lo)) ++i0;
  std::size_t i1 = i0;
  while (i1 < n && X[i1] <= hi) ++i1;
  xw = X.subspan(i0, i1 - i0);
  yw = Y.subspan(i0, i1 - i0);
}

// ---------------------------------------------------------------- TBandPars

double TBandPars::Eval(double, std::span<double> dy) const {
  // All derivatives are 0, so a fit cannot move the parameters of a band without a shape.
  ZeroDerivatives(dy);
  return 0;
}

// Allow overrides Ban and Below. A band with Ban and Allow set is enabled, and a band with only
// Below set is not. The base Enabled flag is needed in every case.
bool TBandPars::GetEnabled() const { return (Allow || (!Ban && !Below)) && TEvalFunction::GetEnabled(); }

double TBandPars::BandCV() const {
  // Variance is clamped at 0 before the root, so a slightly negative value gives 0 and not NaN.
  // Example: Average 200, Variance 100 gives 100 * 10 / 200 = 5.0.
  return Average > 0 ? RoundOneDecimal(100 * std::sqrt(std::max(0.0, Variance)) / Average) : 100;
}

void TBandPars::Window(std::span<const double> X, std::span<const double> Y, std::span<const double>& xw,
                       std::span<const double>& yw) const {
  CutWindow(X, Y, Band.X, Band.Y, xw, yw);
}

// The field order must match LoadFromStream one for one. The literal 1 is the band form's version,
// and the window ends are stored as singles because Band holds floats.
void TBandPars::SaveToStream(TBinaryWriter& w) const {
  w.WriteWideString(ClassName());
  TEvalFunction::SaveToStream(w);
  w.WriteInt32(1);
  w.WriteDouble(B0);
  w.WriteSingle(Band.X);
  w.WriteSingle(Band.Y);
  w.WriteDouble(Count);
  w.WriteDouble(Average);
  w.WriteDouble(Variance);
  w.WriteDouble(PValue);
  w.WriteWideString(Name);
  w.WriteBool(Ban);
  w.WriteBool(Allow);
  w.WriteBool(Below);
  SaveTail(w);
}

// The class name is not read here; CreateFromStream or CopyTo has already consumed it. LoadTail
// comes last, after the common fields.
void TBandPars::LoadFromStream(TBinaryReader& r) {
  TEvalFunction::LoadFromStream(r);
  r.ReadInt32();  // the band form's own version, always 1
  B0 = r.ReadDouble();
  Band.X = r.ReadSingle();
  Band.Y = r.ReadSingle();
  Count = r.ReadDouble();
  Average = r.ReadDouble();
  Variance = r.ReadDouble();
  PValue = r.ReadDouble();
  Name = r.ReadWideString();
  Ban = r.ReadBool();
  Allow = r.ReadBool();
  Below = r.ReadBool();
  LoadTail(r);
}

std::vector<std::string> TBandPars::ParametersOnBounds() const {
  std::vector<std::string> found;
  for (int i = 0; i < ParCount(); ++i) {
    const double lo = GetAmin(i), hi = GetAmax(i), v = GetPar(i);
    // Fixed parameters are skipped, and so are ranges where lo < hi fails, which includes NaN
    // bounds.
    if (GetParFix(i) || !(lo < hi)) continue;
    // near is one millionth of the range. Example: lo = 1, hi = 11 gives near = 1e-5, so v =
    // 1.000005 counts as the lower bound, reported as parameter i + 1 (1-based). With lo = 0 the
    // lower side is never reported.
    const double near = 1e-6 * (hi - lo);
    const bool low = v <= lo + near && lo != 0;
    if (!low && !(v >= hi - near)) continue;
    found.push_back("parameter " + std::to_string(i + 1) + " (" + FormatShortest(v) + ") at its " +
                    (low ? "lower" : "upper") + " bound");
  }
  return found;
}

void TBandPars::CopyTo(TEvalFunction& dest) const {
  auto* band = dynamic_cast<TBandPars*>(&dest);
  // A destination of another class is left unchanged without notice.
  if (!band || std::string_view(band->ClassName()) != ClassName()) return;
  TBinaryWriter w;
  SaveToStream(w);
  TBinaryReader r(w.Bytes());
  // The copy goes through an in-memory record; the leading class name is skipped because
  // LoadFromStream starts after it.
  r.ReadWideString();
  band->LoadFromStream(r);
}

// ---------------------------------------------------------------- TGaussBand

TGaussBand::TGaussBand() { SetParCount(3); }

void TGaussBand::CheckLoadedParCount() const {
  if (ParCount() != 3)
    throw EStreamReadError("Stream Read Error: a Gaussian band of " + std::to_string(ParCount()) + " parameters");
}

// The tail is the single number 3, and loading reads it and discards it.
void TGaussBand::SaveTail(TBinaryWriter& w) const { w.WriteInt32(3); }
void TGaussBand::LoadTail(TBinaryReader& r) { r.ReadInt32(); }

double TGaussBand::Eval(double x, std::span<double> dy) const {
  const double a = pars[0], b = pars[1], c = pars[2];
  const double z = (x - b) / c;
  const double z2 = z * z;
  // The cut at z^2 >= 25 (5 widths C, where e^-25 is about 1.4e-11) also catches a NaN z, such as
  // x = b with c = 0. The derivatives are dA = e, dB = 2fz/c and dC = 2fz^2/c. Example: A = 10, B
  // = 50, C = 4, x = 54 gives z = 1, f about 3.68, and dB = dC about 1.84.
  if (!(z2 < 25)) {
    ZeroDerivatives(dy);
    return 0;
  }
  const double e = std::exp(-z2);
  const double f = a * e;
  if (!dy.empty()) {
    dy[0] = e;
    dy[1] = 2 * f * z / c;
    dy[2] = 2 * f * z2 / c;
  }
  return f;
}

// Example: A = 10, C = 4 gives about 70.9.
double TGaussBand::Area() const { return pars[0] * pars[2] * kSqrtPi; }
// The exponent -(x - B)^2 / C^2 equals -(x - B)^2 / (2 sigma^2) with sigma = C / sqrt 2.
double TGaussBand::Sigma() const { return pars[2] / std::numbers::sqrt2; }
double TGaussBand::Mode() const { return pars[1]; }
double TGaussBand::PeakMean() const { return pars[1]; }
double TGaussBand::PeakMedian() const { return pars[1]; }
double TGaussBand::PeakVariance() const { return Sigma() * Sigma(); }
// Example: B = 50, C = 4 gives sigma about 2.83 and a CV of 5.7.
double TGaussBand::CV() const { return pars[1] > 0 ? RoundOneDecimal(100 * Sigma() / pars[1]) : 100; }

bool TGaussBand::FindPeak(std::span<const double> X, std::span<const double> Y, TPeak& peak) {
  XValues.assign(X.begin(), X.end());
  Window(X, Y, peak.x, peak.y);
  // The start values are reset before the emptiness test, so a failed Fit leaves A = 0, B = 0, C =
  // sqrt 2 rather than older values. XValues keeps all of X, not just the window.
  pars[0] = 0;
  pars[1] = 0;
  pars[2] = std::numbers::sqrt2;
  if (peak.x.empty()) return false;
  peak.top = FirstMax(peak.y);
  return true;
}

bool TGaussBand::Fit(std::span<const double> X, std::span<const double> Y) {
  TPeak peak;
  if (!FindPeak(X, Y, peak)) return false;
  const auto& xw = peak.x;
  const auto& yw = peak.y;
  const std::size_t k = peak.top;
  const auto n = static_cast<double>(xw.size());
  // This fit only sets start values and bounds; no minimizer runs here. Example: window x = 10..20
  // (11 bins), Band [10, 20], top y = 100 at 15. That gives A = 100 in [0.02, 200], B = 15 in [10,
  // 20], and C = 2.5 in [10 / 11, 10].
  pars[0] = yw[k];
  amaxs[0] = 2 * pars[0];
  amins[0] = 1e-4 * amaxs[0];
  pars[1] = xw[k];
  amins[1] = Band.X;
  amaxs[1] = Band.Y;
  pars[2] = std::fabs(static_cast<double>(Band.Y) - Band.X) / 4;
  amins[2] = (xw.back() - xw.front()) / n;
  amaxs[2] = 4 * pars[2];
  return true;
}

// The band's own Average is the tested value.
double TGaussBand::LeftP(double Mean, double Variance) const { return LeftP(Average, Mean, Variance); }
double TGaussBand::RightP(double Mean, double Variance) const { return 1 - LeftP(Mean, Variance); }
double TGaussBand::BothP(double Mean, double Variance) const {
  // Mean > Average puts Average in the left tail. Example: Average 40, Mean 50, Variance 25 gives
  // z = -2, LeftP about 0.0228 and BothP about 0.0455.
  return Mean > Average ? 2 * LeftP(Mean, Variance) : 2 * RightP(Mean, Variance);
}
double TGaussBand::LeftP(double x, double Mean, double Variance) const {
  // A non-positive Variance gives LeftP 0, and so RightP 1.
  return Variance <= 0 ? 0 : NormalCdf((x - Mean) / std::sqrt(Variance));
}
double TGaussBand::RightP(double x, double Mean, double Variance) const { return 1 - LeftP(x, Mean, Variance); }
double TGaussBand::BothP(double x, double Mean, double Variance) const {
  return x < Mean ? 2 * LeftP(x, Mean, Variance) : 2 * RightP(x, Mean, Variance);
}

// ---------------------------------------------------------------- TLogGaussBand

double LogPosition(double x) { return std::log(x + std::sqrt(x * x + 1)) - std::numbers::ln2; }

double TLogGaussBand::Eval(double x, std::span<double> dy) const {
  // x <= 0 or NaN gives 0. Unlike the Gaussian, there is no 5-width cut. The derivatives follow
  // the Gaussian's pattern with u in place of z.
  if (!(x > 0)) {
    ZeroDerivatives(dy);
    return 0;
  }
  const double a = pars[0], b = pars[1], c = pars[2];
  const double u = (std::log(x) - b) / c;
  const double e = std::exp(-u * u) / x;
  const double f = a * e;
  if (!dy.empty()) {
    dy[0] = e;
    dy[1] = 2 * f * u / c;
    dy[2] = 2 * f * u * u / c;
  }
  return f;
}

double TLogGaussBand::GetPosition() const { return std::exp(pars[1]); }
// For large x, LogPosition(x) is close to ln x, so GetPosition then returns about x. A position <=
// 0 is ignored.
void TLogGaussBand::SetPosition(double x) {
  if (x > 0 && ParCount() >= 2) pars[1] = LogPosition(x);
}

// The curve is a lognormal shape with mu = B and sigma^2 = C^2 / 2. So mode = e^(mu - sigma^2),
// mean = e^(mu + sigma^2/2), median = e^mu and variance = (e^(sigma^2) - 1) e^(2mu + sigma^2).
double TLogGaussBand::Mode() const {
  const double s = Sigma();
  return std::exp(pars[1] - s * s);
}
double TLogGaussBand::PeakMean() const {
  const double s = Sigma();
  return std::exp(pars[1] + s * s / 2);
}
double TLogGaussBand::PeakMedian() const { return std::exp(pars[1]); }
double TLogGaussBand::PeakVariance() const {
  const double s2 = Sigma() * Sigma();
  return (std::exp(s2) - 1) * std::exp(2 * pars[1] + s2);
}
double TLogGaussBand::CV() const {
  const double s2 = Sigma() * Sigma();
  // The CV does not depend on B: sigma = 0.1 gives 100 * sqrt(e^0.01 - 1), about 10.0. A
  // non-finite value from a very wide band gives 100.
  const double cv = 100 * std::sqrt(std::exp(s2) - 1);
  return std::isfinite(cv) ? RoundOneDecimal(cv) : 100;
}

bool TLogGaussBand::Fit(std::span<const double> X, std::span<const double> Y) {
  TPeak peak;
  if (!FindPeak(X, Y, peak)) return false;
  const auto& xw = peak.x;
  const auto& yw = peak.y;
  const std::size_t k = peak.top;
  const auto n = static_cast<double>(xw.size());
  // The height is multiplied by its x to undo Eval's 1/x factor. Position and width use the
  // LogPosition scale, with bounds in the same form as the Gaussian's.
  pars[0] = yw[k] * xw[k];
  amins[0] = 1e-4 * 2 * pars[0];
  amaxs[0] = 2 * pars[0];
  pars[1] = LogPosition(xw[k]);
  amins[1] = LogPosition(Band.X);
  amaxs[1] = LogPosition(Band.Y);
  pars[2] = std::fabs(amaxs[1] - amins[1]) / 4;
  amins[2] = (LogPosition(xw.back()) - LogPosition(xw.front())) / n;
  amaxs[2] = 4 * pars[2];
  return true;
}

// ---------------------------------------------------------------- TFlatTopBand

TFlatTopBand::TFlatTopBand() { SetParCount(4); }

void TFlatTopBand::CheckLoadedParCount() const {
  if (ParCount() != 4)
    throw EStreamReadError("Stream Read Error: a flat-top band of " + std::to_string(ParCount()) + " parameters");
}

double TFlatTopBand::Eval(double x, std::span<double> dy) const {
  const double h = pars[0], P = pars[1], W = pars[2], p = pars[3];
  const double d = (x - P) / W;
  const double e = d * d;
  // With p = 1 this is the Gaussian. A larger p flattens the top and steepens the sides. As with
  // the Gaussian, a NaN g fails the cut test.
  const double g = std::pow(e, p);
  if (!(g < 25)) {
    ZeroDerivatives(dy);
    return 0;
  }
  const double f = h * std::exp(-g);
  if (!dy.empty()) {
    dy[0] = std::exp(-g);
    // d * e^(p-1) tends to 0 at the centre for p > 1/2; computed there as 0
    // rather than as 0 * infinity.
    const double de = e > 0 ? d * std::pow(e, p - 1) : 0.0;
    dy[1] = 2 * f * de * p / W;
    dy[2] = 2 * f * p * g / W;
    // At the centre e = 0 and g = 0, and -DBL_MAX in place of ln 0 keeps dp at 0 rather than 0 *
    // infinity = NaN.
    dy[3] = -f * g * (e > 0 ? std::log(e) : -DBL_MAX);
  }
  return f;
}

double TFlatTopBand::Area() const {
  const double p = pars[3];
  // The integral of exp(-|z|^(2p)) dz is 2 Gamma(1 + 1/(2p)), and |W| is used. Example: h = 10, W
  // = 4 gives about 70.9 at p = 1 and 72.5 at p = 2. p <= 0 gives 0.
  return p > 0 ? pars[0] * std::fabs(pars[2]) * 2 * std::tgamma(1 + 1 / (2 * p)) : 0.0;
}

bool TFlatTopBand::Fit(std::span<const double> X, std::span<const double> Y) {
  XValues.assign(X.begin(), X.end());
  pars[0] = 0;
  pars[1] = 0;
  pars[2] = 1;
  // Unlike the Gaussian, this fit uses the whole of (X, Y) it is given, not the band's window.
  // pars[3] is not reset on failure.
  if (Y.empty() || X.size() != Y.size()) return false;
  const auto n = static_cast<double>(X.size());
  pars[0] = *std::max_element(Y.begin(), Y.end());
  amins[0] = 0;
  amaxs[0] = 2 * pars[0];
  // Example: Band [10, 20] puts P at 15 and W at 5 within [span / n, 10], with p starting at 1 in
  // [0.5, 10].
  pars[1] = (static_cast<double>(Band.X) + Band.Y) / 2;
  amins[1] = Band.X;
  amaxs[1] = Band.Y;
  pars[2] = std::fabs(static_cast<double>(Band.Y) - Band.X) / 2;
  amins[2] = (X.back() - X.front()) / n;
  amaxs[2] = 2 * pars[2];
  pars[3] = 1;
  amins[3] = 0.5;
  amaxs[3] = 10;
  return MinimizeAlone(*this, X, Y);
}

// ---------------------------------------------------------------- TMultiGBand

TMultiGBand::TMultiGBand() { SetGCount(5); }

void TMultiGBand::SetGCount(int g) {
  // The centre spacing divides by G - 1, so a single tooth would divide by zero.
  if (g < 2) throw std::invalid_argument("TMultiGBand: a comb needs at least 2 Gaussians");
  SetParCount(g + 3);
}

void TMultiGBand::CheckLoadedParCount() const {
  // Five parameters are the two-tooth minimum.
  if (ParCount() < 5)
    throw EStreamReadError("Stream Read Error: a multi-Gaussian band of " + std::to_string(ParCount()) + " parameters");
}

double TMultiGBand::Eval(double x, std::span<double> dy) const {
  const int G = GCount();
  const double p0 = pars[0], p1 = pars[1], W = pars[2];
  double f = 0, d0 = 0, d1 = 0, dW = 0;
  for (int k = 0; k < G; ++k) {
    // The centres run evenly from p0 (k = 0) to p1 (k = G - 1): G = 5, p0 = 10, p1 = 30 gives 10,
    // 15, 20, 25, 30. By the chain rule each tooth adds its slope to dp0 with weight 1 - t and to
    // dp1 with weight t. No 5-width cut is applied.
    const double t = static_cast<double>(k) / (G - 1);
    const double c = p0 + (p1 - p0) * t;
    const double z = (x - c) / W;
    const double e = std::exp(-z * z);
    const double h = pars[static_cast<std::size_t>(3 + k)];
    f += h * e;
    if (!dy.empty()) {
      const double common = 2 * h * e * z / W;
      d0 += common * (1 - t);
      d1 += common * t;
      dW += common * z;
      dy[static_cast<std::size_t>(3 + k)] = e;
    }
  }
  if (!dy.empty()) {
    dy[0] = d0;
    dy[1] = d1;
    dy[2] = dW;
  }
  return f;
}

double TMultiGBand::Area() const {
  double s = 0;
  for (int k = 0; k < GCount(); ++k) s += pars[static_cast<std::size_t>(3 + k)];
  // Every tooth shares width W, so the area is the sum of heights times W * sqrt(pi).
  return s * pars[2] * kSqrtPi;
}

double TMultiGBand::GetHeight() const { return *std::max_element(pars.begin() + 3, pars.end()); }
void TMultiGBand::SetHeight(double x) { std::fill(pars.begin() + 3, pars.end(), x); }
double TMultiGBand::GetPosition() const { return (pars[0] + pars[1]) / 2; }
void TMultiGBand::SetPosition(double x) {
  // Example: p0 = 10, p1 = 30, x = 25 gives shift 5 and the centres 15 and 35. The bounds stay
  // where they were.
  const double shift = x - GetPosition();
  pars[0] += shift;
  pars[1] += shift;
}

bool TMultiGBand::Fit(std::span<const double> X, std::span<const double> Y) {
  XValues.assign(X.begin(), X.end());
  if (Y.empty() || X.size() != Y.size()) return false;
  const int G = GCount();
  const auto n = static_cast<double>(X.size());
  const double top = *std::max_element(Y.begin(), Y.end());
  for (int k = 0; k < G; ++k) {
    const auto i = static_cast<std::size_t>(3 + k);
    // Each height starts at the highest count with a lower bound of 0, so a tooth can vanish;
    // ParametersOnBounds does not report that bound.
    pars[i] = top;
    amins[i] = 0;
    amaxs[i] = 2 * top;
  }
  pars[0] = Band.X;
  pars[1] = Band.Y;
  amins[0] = amins[1] = Band.X;
  amaxs[0] = amaxs[1] = Band.Y;
  // Example: window [10, 30] with G = 5 gives W = 4 within [span / n, 8].
  pars[2] = std::fabs(static_cast<double>(Band.Y) - Band.X) / G;
  amins[2] = (X.back() - X.front()) / n;
  amaxs[2] = 2 * pars[2];
  return MinimizeAlone(*this, X, Y);
}

// ---------------------------------------------------------------- TBaseLine

void TBaseLine::SetOrder(int o) {
  // Order o gives o + 1 coefficients. The bounds are the largest single-precision value, so the
  // coefficients are practically free.
  if (o < 0) throw std::invalid_argument("TBaseLine: negative order");
  SetParCount(o + 1);
  for (int k = 0; k <= o; ++k) {
    SetAmin(k, -3.4028234663852886e38);
    SetAmax(k, 3.4028234663852886e38);
  }
}

double TBaseLine::Eval(double x, std::span<double> dy) const {
  double f = 0, xk = 1;
  // The model is linear in its coefficients, so each derivative is the power x^k. Example: pars
  // {1, 2, 3} at x = 2 gives 1 + 4 + 12 = 17.
  for (std::size_t k = 0; k < pars.size(); ++k) {
    f += pars[k] * xk;
    if (!dy.empty()) dy[k] = xk;
    xk *= x;
  }
  return f;
}

// ---------------------------------------------------------------- runs test

double RunsTestPValue(std::span<const double> residuals) {
  const std::size_t n = residuals.size();
  int runs = n > 0 ? 1 : 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((residuals[i] > 0) != (residuals[i - 1] > 0)) ++runs;
  // The expected runs (n + 1) / 2 and variance (n - 1) / 4 do not depend on how many residuals are
  // positive. Example: 9 alternating signs give 9 runs, mu = 5, v = 2, z about 2.83, so p is about
  // 0.0047. With n <= 1, P is 0.
  const double mu = (static_cast<double>(n) + 1) / 2;
  const double v = (static_cast<double>(n) - 1) / 4;
  const double P = (v <= 0 || n == 0) ? 0.0 : NormalCdf((runs - mu) / std::sqrt(v));
  return runs < mu ? 2 * P : 2 * (1 - P);
}

}  // namespace vortalis
