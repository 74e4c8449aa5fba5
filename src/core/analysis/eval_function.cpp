#include "core/analysis/eval_function.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/base/binary_stream.h"
#include "core/shell/syslog.h"

namespace vortalis {

double RoundOneDecimal(double v) { return std::isfinite(v) ? std::nearbyint(v * 10.0) / 10.0 : v; }

// ---------------------------------------------------------------- TEvalFunction

void TEvalFunction::SetParCount(int n) {
  if (n < 0) throw std::invalid_argument("TEvalFunction.SetParCount: negative count");
  const auto size = static_cast<std::size_t>(n);
  fParCount = n;
  pars.resize(size, 0.0);
  amins.resize(size, 0.0);
  amaxs.resize(size, 0.0);
  ParGroups.resize(size, 0);
  ParInds.resize(size, 0);
  ParFixes.resize(size, false);
}

void TEvalFunction::CheckIndex(int i) const {
  if (i < 0 || i >= fParCount)
    throw std::out_of_range("TEvalFunction: parameter " + std::to_string(i) + " of " + std::to_string(fParCount));
}

double TEvalFunction::GetHeight() const { return Eval(Mode()); }
void TEvalFunction::SetHeight(double x) {
  if (fParCount > 0) SetPar(0, x);
}
double TEvalFunction::GetPosition() const { return fParCount >= 2 ? GetPar(1) : 0.0; }
void TEvalFunction::SetPosition(double x) {
  if (fParCount > 1) SetPar(1, x);
}
void TEvalFunction::SetWidth(double x) {
  if (fParCount > 2) SetPar(2, x);
}
double TEvalFunction::GetWidth() const { return fParCount >= 3 ? GetPar(2) : 0.0; }
bool TEvalFunction::GetEnabled() const { return fEnabled; }
void TEvalFunction::SetEnabled(bool b) { fEnabled = b; }

double TEvalFunction::GetAmax(int i) const {
  CheckIndex(i);
  return amaxs[static_cast<std::size_t>(i)];
}
double TEvalFunction::GetAmin(int i) const {
  CheckIndex(i);
  return amins[static_cast<std::size_t>(i)];
}
void TEvalFunction::SetAmax(int i, double v) {
  CheckIndex(i);
  amaxs[static_cast<std::size_t>(i)] = v;
}
void TEvalFunction::SetAmin(int i, double v) {
  CheckIndex(i);
  amins[static_cast<std::size_t>(i)] = v;
}
double TEvalFunction::GetPar(int i) const {
  CheckIndex(i);
  return pars[static_cast<std::size_t>(i)];
}
void TEvalFunction::SetPar(int i, double v) {
  CheckIndex(i);
  pars[static_cast<std::size_t>(i)] = v;
}

bool TEvalFunction::GetParFix(int i) const {
  CheckIndex(i);
  return ParFixes[static_cast<std::size_t>(i)];
}
void TEvalFunction::SetParFix(int i, bool b) {
  CheckIndex(i);
  ParFixes[static_cast<std::size_t>(i)] = b;
}
int TEvalFunction::GetPargroup(int i) const {
  CheckIndex(i);
  return ParGroups[static_cast<std::size_t>(i)];
}
void TEvalFunction::SetPargroup(int i, int g) {
  CheckIndex(i);
  ParGroups[static_cast<std::size_t>(i)] = g;
}
void TEvalFunction::ZeroPars() {
  for (int i = 0; i < fParCount; ++i) SetPar(i, 0.0);
}

void TEvalFunction::SaveToStream(TBinaryWriter& w) const {
  // Values and bounds through the accessors, so that a function whose
  // parameters live elsewhere (a mixture's bands) stores what it fits.
  std::vector<double> p(static_cast<std::size_t>(fParCount)), lo(p.size()), hi(p.size());
  for (int i = 0; i < fParCount; ++i) {
    p[static_cast<std::size_t>(i)] = GetPar(i);
    lo[static_cast<std::size_t>(i)] = GetAmin(i);
    hi[static_cast<std::size_t>(i)] = GetAmax(i);
  }
  w.WriteInt32(2);
  w.WriteInt32(fParCount);
  w.WriteDoubleArray(p);
  w.WriteDoubleArray(lo);
  w.WriteDoubleArray(hi);
  w.WriteInt32Array(ParGroups);
  w.WriteInt32Array(ParInds);
  w.WriteInt32(fParCount);
  for (bool b : ParFixes) w.WriteBool(b);
  w.WriteDoubleArray(XValues);
}

void TEvalFunction::LoadFromStream(TBinaryReader& r) {
  // Everything is read before anything is changed: a damaged record leaves
  // the function as it was.
  const std::int32_t version = r.ReadInt32();
  const std::size_t countAt = r.Position();
  const std::int32_t n = r.ReadInt32();
  if (n < 0) TBinaryReader::FailAt(countAt, "parameter count " + std::to_string(n));
  const auto size = static_cast<std::size_t>(n);
  auto p = r.ReadDoubleArray();
  auto lo = r.ReadDoubleArray();
  auto hi = r.ReadDoubleArray();
  auto groups = r.ReadInt32Array();
  auto inds = r.ReadInt32Array();
  std::vector<bool> fixes(r.ReadCount(1));
  for (std::size_t i = 0; i < fixes.size(); ++i) fixes[i] = r.ReadBool();
  std::vector<double> xv;
  if (version > 1) xv = r.ReadDoubleArray();
  // Every per-parameter array has ParCount elements; anything else is damage.
  for (std::size_t s : {p.size(), lo.size(), hi.size(), groups.size(), inds.size(), fixes.size()})
    if (s != size)
      TBinaryReader::FailAt(r.Position(), "a parameter array of " + std::to_string(s) + " entries for " +
                                              std::to_string(size) + " parameters");
  const int oldCount = fParCount;
  fParCount = n;
  try {
    CheckLoadedParCount();
  } catch (...) {
    fParCount = oldCount;
    throw;
  }
  pars = std::move(p);
  amins = std::move(lo);
  amaxs = std::move(hi);
  ParGroups = std::move(groups);
  ParInds = std::move(inds);
  ParFixes = std::move(fixes);
  XValues = std::move(xv);
}

double TEvalFunction::Area() const { return 1.0; }

double PeakMeanOn(const TEvalFunction& f, std::span<const double> x) {
  double sv = 0, sxv = 0;
  for (double xi : x) {
    const double v = f.Eval(xi);
    sv += v;
    sxv += xi * v;
  }
  return sv == 0 ? sxv : sxv / sv;
}

double PeakMedianOn(const TEvalFunction& f, std::span<const double> x) {
  std::vector<double> c(x.size());
  double run = 0;
  for (std::size_t i = 0; i < x.size(); ++i) c[i] = run += f.Eval(x[i]);
  if (c.empty()) return 0;
  const double half = c.back() / 2;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (c[i] >= half) return x[i];
  return 0;
}

double PeakVarianceOn(const TEvalFunction& f, std::span<const double> x) {
  const double mean = PeakMeanOn(f, x);
  double sv = 0, s2 = 0;
  for (double xi : x) {
    const double v = f.Eval(xi);
    sv += v;
    s2 += (mean - xi) * (mean - xi) * v;
  }
  return sv == 0 ? s2 : s2 / sv;
}

double TEvalFunction::PeakMedian() const { return PeakMedianOn(*this, XValues); }
double TEvalFunction::PeakMean() const { return PeakMeanOn(*this, XValues); }
double TEvalFunction::PeakVariance() const { return PeakVarianceOn(*this, XValues); }
double TEvalFunction::Sigma() const { return std::sqrt(std::max(0.0, PeakVariance())); }

double TEvalFunction::Mode() const { return fParCount >= 2 ? GetPar(1) : 0.0; }

bool TEvalFunction::Fit(std::span<const double> X, std::span<const double>) {
  XValues.assign(X.begin(), X.end());
  return true;
}

void TEvalFunction::CopyTo(TEvalFunction& dest) const {
  dest.SetParCount(fParCount);
  dest.SetEnabled(GetEnabled());
  for (int i = 0; i < fParCount; ++i) {
    dest.SetPar(i, GetPar(i));
    dest.SetAmin(i, GetAmin(i));
    dest.SetAmax(i, GetAmax(i));
  }
  dest.ParGroups = ParGroups;
  dest.ParFixes = ParFixes;
}

double TEvalFunction::CV() const {
  double w = 0, sx = 0;
  std::vector<double> v(XValues.size());
  for (std::size_t i = 0; i < XValues.size(); ++i) {
    v[i] = Eval(XValues[i]);
    w += v[i];
    sx += XValues[i] * v[i];
  }
  if (!(w > 1)) return 100;
  const double mean = sx / w;
  double s2 = 0;
  for (std::size_t i = 0; i < XValues.size(); ++i) s2 += v[i] * (XValues[i] - mean) * (XValues[i] - mean);
  const double cv = 100 * std::sqrt(s2 / (w - 1)) / mean;
  return std::isfinite(cv) ? RoundOneDecimal(cv) : 100;
}

double TEvalFunction::Area(std::span<const double> X) const {
  double s = 0;
  for (double x : X) s += Eval(x);
  return s;
}

std::vector<double> TEvalFunction::EvalAll(std::span<const double> X) const {
  std::vector<double> y(X.size());
  for (std::size_t i = 0; i < X.size(); ++i) y[i] = Eval(X[i]);
  return y;
}

std::vector<double> TEvalFunction::EvalAll(std::span<const double> X, std::vector<std::vector<double>>& dY) const {
  const auto m = static_cast<std::size_t>(fParCount);
  dY.assign(m, std::vector<double>(X.size()));
  std::vector<double> y(X.size()), d(m);
  for (std::size_t i = 0; i < X.size(); ++i) {
    y[i] = Eval(X[i], d);
    for (std::size_t k = 0; k < m; ++k) dY[k][i] = d[k];
  }
  return y;
}

// ---------------------------------------------------------------- TFunctionList

int TFunctionList::Parnum() const {
  int n = 0;
  for (const auto* f : fItems) n += f->ParCount();
  return n;
}

void TFunctionList::GetPars(std::vector<double>& P, std::vector<double>& Lo, std::vector<double>& Hi) const {
  std::vector<std::pair<int, int>> groups;  // group number -> index first given to it
  int j = 0;
  for (auto* f : fItems) {
    const int n = f->ParCount();
    f->ParInds.assign(static_cast<std::size_t>(n), -1);
    if (!f->GetEnabled()) continue;
    for (int k = 0; k < n; ++k) {
      auto& ind = f->ParInds[static_cast<std::size_t>(k)];
      if (f->GetParFix(k)) continue;
      const int g = f->GetPargroup(k);
      if (g != 0) {
        const auto seen = std::find_if(groups.begin(), groups.end(), [g](const auto& e) { return e.first == g; });
        if (seen != groups.end()) {
          ind = seen->second;
          continue;
        }
        groups.emplace_back(g, j);
      }
      ind = j++;
    }
  }
  const auto size = static_cast<std::size_t>(j);
  P.assign(size, 0.0);
  Lo.assign(size, 0.0);
  Hi.assign(size, 0.0);
  for (auto* f : fItems)
    for (int k = 0; k < f->ParCount(); ++k)
      if (const int m = f->ParInds[static_cast<std::size_t>(k)]; m >= 0) {
        P[static_cast<std::size_t>(m)] = f->GetPar(k);
        Lo[static_cast<std::size_t>(m)] = f->GetAmin(k);
        Hi[static_cast<std::size_t>(m)] = f->GetAmax(k);
      }
}

// ---------------------------------------------------------------- Hisq2

namespace {

// Inverts the q x q row-major matrix in place (Gauss-Jordan with partial
// pivoting); false when it is singular. The matrices handed here are scaled
// to a unit diagonal, so an absolute pivot limit is meaningful.
bool InvertGaussJordan(std::vector<double>& a, std::size_t q) {
  constexpr double kTiny = 1e-14;
  std::vector<double> inv(q * q, 0.0);
  for (std::size_t i = 0; i < q; ++i) inv[i * q + i] = 1.0;
  for (std::size_t c = 0; c < q; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < q; ++r)
      if (std::fabs(a[r * q + c]) > std::fabs(a[piv * q + c])) piv = r;
    if (!(std::fabs(a[piv * q + c]) > kTiny)) return false;
    if (piv != c)
      for (std::size_t k = 0; k < q; ++k) {
        std::swap(a[piv * q + k], a[c * q + k]);
        std::swap(inv[piv * q + k], inv[c * q + k]);
      }
    const double d = 1.0 / a[c * q + c];
    for (std::size_t k = 0; k < q; ++k) {
      a[c * q + k] *= d;
      inv[c * q + k] *= d;
    }
    for (std::size_t r = 0; r < q; ++r) {
      if (r == c) continue;
      const double f = a[r * q + c];
      if (f == 0) continue;
      for (std::size_t k = 0; k < q; ++k) {
        a[r * q + k] -= f * a[c * q + k];
        inv[r * q + k] -= f * inv[c * q + k];
      }
    }
  }
  a = std::move(inv);
  return true;
}

}  // namespace

int Hisq2(std::span<const double> X, std::span<const double> Y, std::vector<double>& p, std::span<const double> lo,
          std::span<const double> hi, std::vector<bool>& free, const THisqModel& model, const TDemoProc& demo,
          std::string* reason) {
  const std::size_t n = X.size();
  const std::size_t m = p.size();
  if (Y.size() != n || lo.size() != m || hi.size() != m || free.size() != m)
    throw std::invalid_argument("Hisq2: arrays of different lengths");

  int t = 0;
  double S = 0, Sprev = 1e38, Sbest = 1e38;
  int R = 0, N = 0;
  bool done = false, atBounds = false, failed = false;

  for (std::size_t i = 0; i < m; ++i)
    if (lo[i] > hi[i]) free[i] = false;
  std::vector<std::size_t> idx;  // the free parameters, in index order
  for (std::size_t i = 0; i < m; ++i)
    if (free[i]) idx.push_back(i);
  const std::size_t q = idx.size();
  if (q == 0) return 0;

  std::vector<double> bestP = p;
  std::vector<bool> bestFree = free;
  std::vector<double> Yt(n), dY(m * n), res(n), g(q), M(q * q), s(q), delta(q);
  std::vector<std::size_t> first(q), last(q);
  const auto fail = [&](const char* why) {
    failed = true;
    if (reason) *reason = why;
  };

  while (!done) {
    // a. The normal equations over the free parameters.
    std::fill(Yt.begin(), Yt.end(), 0.0);
    std::fill(dY.begin(), dY.end(), 0.0);
    model(X, Yt, dY, p);
    S = 0;
    for (std::size_t i = 0; i < n; ++i) {
      res[i] = Y[i] - Yt[i];
      S += res[i] * res[i];
    }
    // Band derivatives vanish away from their band; summing only where a
    // row is non-zero keeps many narrow bands cheap.
    for (std::size_t a = 0; a < q; ++a) {
      const double* row = &dY[idx[a] * n];
      std::size_t f0 = 0, l0 = n;
      while (f0 < n && row[f0] == 0) ++f0;
      while (l0 > f0 && row[l0 - 1] == 0) --l0;
      first[a] = f0;
      last[a] = l0;
      double ga = 0;
      for (std::size_t i = f0; i < l0; ++i) ga += row[i] * res[i];
      g[a] = ga;
    }
    for (std::size_t a = 0; a < q; ++a) {
      const double* ra = &dY[idx[a] * n];
      for (std::size_t b = 0; b <= a; ++b) {
        const double* rb = &dY[idx[b] * n];
        const std::size_t i0 = std::max(first[a], first[b]), i1 = std::min(last[a], last[b]);
        double sum = 0;
        for (std::size_t i = i0; i < i1; ++i) sum += ra[i] * rb[i];
        M[a * q + b] = M[b * q + a] = sum;
      }
    }
    if (demo) demo(t, S);

    // An exact fit needs no further step; a sum of squares that is not a
    // number ends the fit at the best parameters seen.
    const bool exact = S == 0;
    const bool broken = !std::isfinite(S);
    if (broken && t == 0) fail("the model is not finite at the starting values");

    if (!exact && !broken && !failed) {
      // b. Damping from the second pass on.
      if (t > 0) {
        double newton = 0;
        for (std::size_t a = 0; a < q; ++a) {
          if (M[a * q + a] == 0) {
            fail("a free parameter has no influence on the model");
            break;
          }
          newton += g[a] * g[a] / M[a * q + a];
        }
        if (!failed) {
          const double F = 1 + 2 * newton / S;
          for (std::size_t a = 0; a < q; ++a) M[a * q + a] *= F;
        }
      }
      // c. Scaling to a unit diagonal and inversion.
      if (!failed) {
        for (std::size_t a = 0; a < q; ++a) {
          s[a] = std::sqrt(M[a * q + a]);
          if (!(s[a] > 0)) {
            fail("a free parameter has no influence on the model");
            break;
          }
        }
      }
      if (!failed) {
        for (std::size_t a = 0; a < q; ++a)
          for (std::size_t b = 0; b < q; ++b) M[a * q + b] /= s[a] * s[b];
        if (!InvertGaussJordan(M, q)) {
          ShowError("HISQ : THE MATRIX IS SINGULAR");
          fail("the normal matrix is singular");
        } else {
          for (std::size_t a = 0; a < q; ++a)
            for (std::size_t b = 0; b < q; ++b) M[a * q + b] /= s[a] * s[b];
          // d. The step.
          for (std::size_t a = 0; a < q; ++a) {
            double d = 0;
            for (std::size_t b = 0; b < q; ++b) d += M[a * q + b] * g[b];
            delta[a] = d;
          }
        }
      }
    }

    // e. Bookkeeping.
    if (!failed && !broken) {
      if (S >= Sprev) {
        ++R;
        ++N;
      } else {
        R = 0;
        if (S >= Sbest) {
          ++N;
          if (S == Sbest) done = true;
        } else {
          Sbest = S;
          N = 0;
          bestP = p;
          bestFree = free;
        }
      }
    }
    // f. Stop test.
    if (failed || broken || exact || std::fabs(S - Sprev) <= 0.001 * Sprev || N >= 50 || R >= 5 || t >= kHisqLastPass ||
        done || atBounds) {
      p = bestP;
      free = bestFree;
      S = Sbest;
      done = true;
    } else {
      Sprev = S;
    }
    ++t;
    // g. The new parameters: a step below the lower bound goes half-way
    // there; anything outside is set onto the bound.
    if (failed) break;
    if (!done) {
      for (std::size_t a = 0; a < q; ++a) {
        const std::size_t i = idx[a];
        double v = p[i] + delta[a];
        if (v < lo[i]) v = (p[i] + lo[i]) / 2;
        p[i] = v;
      }
      bool allClamped = true;
      for (std::size_t i : idx) {
        if (p[i] < lo[i])
          p[i] = lo[i];
        else if (p[i] > hi[i])
          p[i] = hi[i];
        else
          allClamped = false;
      }
      atBounds = allClamped;
    }
  }
  if (failed) {
    p = bestP;
    free = bestFree;
    return kHisqFailed;
  }
  return t;
}

// ---------------------------------------------------------------- TMinimi

void TMinimi::PutPars(std::span<const double> P) const {
  for (auto* f : flist->Items())
    for (int k = 0; k < f->ParCount(); ++k)
      if (const int j = f->ParInds[static_cast<std::size_t>(k)]; j >= 0) f->SetPar(k, P[static_cast<std::size_t>(j)]);
}

void TMinimi::Model(std::span<const double> X, std::span<double> Yt, std::span<double> dY, std::span<const double> P) {
  PutPars(P);
  const std::size_t n = X.size();
  for (auto* f : flist->Items()) {
    if (!f->GetEnabled()) continue;
    const auto count = static_cast<std::size_t>(f->ParCount());
    fDy.assign(count, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      Yt[i] += f->Eval(X[i], fDy);
      for (std::size_t k = 0; k < count; ++k)
        if (const int j = f->ParInds[k]; j >= 0) dY[static_cast<std::size_t>(j) * n + i] += fDy[k];
    }
  }
}

bool TMinimi::Minimize(std::span<const double> X, std::span<const double> Y, TFunctionList& funcs) {
  if (X.size() != Y.size()) throw std::invalid_argument("TMinimi.Minimize: X and Y differ in length");
  flist = &funcs;
  funcs.GetPars(pars, amin, amax);
  pr.assign(pars.size(), true);
  LastError.clear();
  std::string reason;
  const int status = Hisq2(
      X, Y, pars, amin, amax, pr,
      [this](std::span<const double> x, std::span<double> yt, std::span<double> dy, std::span<const double> p) {
        Model(x, yt, dy, p);
      },
      OnDemo, &reason);
  if (status < 0) {
    LastError = reason;
    for (std::size_t m = 0; m < pars.size(); ++m) pars[m] = amin[m] > 0 ? amin[m] : amax[m] < 0 ? amax[m] : 0.0;
  }
  PutPars(pars);
  Passes = std::max(status, 0);
  return status >= 0;
}

}  // namespace vortalis
