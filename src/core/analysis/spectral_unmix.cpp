#include "core/analysis/spectral_unmix.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/analysis/compensation.h"
#include "core/base/multi_thread.h"

namespace vortalis {

std::optional<TUnmixMethod> UnmixMethodByName(std::string_view name) {
  if (name == "lsq") return TUnmixMethod::lsq;
  if (name == "nonneg") return TUnmixMethod::nonneg;
  if (name == "nnls") return TUnmixMethod::nnls;
  return std::nullopt;
}

void TUnmixWork::Resize(int k) {
  const auto n = static_cast<std::size_t>(std::max(k, 0));
  if (b.size() == n) return;
  b.assign(n, 0);
  x.assign(n, 0);
  z.assign(n, 0);
  w.assign(n, 0);
  chol.assign(n * n, 0);
  set.assign(n, 0);
  cached.assign(n, -1);
  cachedCount = -1;
  passive.assign(n, 0);
}

TSpectralSystem::TSpectralSystem(std::vector<double> S, int k, int m) : fk(k), fm(m), fS(std::move(S)) {
  if (k <= 0) throw std::invalid_argument("No spectra to unmix with");
  if (m < k)
    throw std::invalid_argument("Fewer channels (" + std::to_string(m) + ") than spectra (" + std::to_string(k) +
                                "): the abundances cannot be told apart");
  if (fS.size() != static_cast<std::size_t>(k) * static_cast<std::size_t>(m))
    throw std::invalid_argument("The spectra matrix does not hold " + std::to_string(k) + " x " + std::to_string(m) +
                                " values");
  const auto K = static_cast<std::size_t>(k), M = static_cast<std::size_t>(m);
  for (const double v : fS)
    if (!std::isfinite(v)) throw std::invalid_argument("A spectrum holds a value that is not a number");
  fG.assign(K * K, 0);
  for (std::size_t i = 0; i < K; ++i)
    for (std::size_t j = 0; j < K; ++j) {
      double s = 0;
      for (std::size_t c = 0; c < M; ++c) s += fS[i * M + c] * fS[j * M + c];
      fG[i * K + j] = s;
    }
  std::vector<double> inverse;
  try {
    inverse = InvertMatrix(fG, K);
  } catch (const std::runtime_error&) {
    throw std::invalid_argument(
        "The spectra are linearly dependent on the chosen channels: the unmixing system is singular");
  }
  fP.assign(K * M, 0);
  for (std::size_t i = 0; i < K; ++i)
    for (std::size_t j = 0; j < K; ++j)
      for (std::size_t c = 0; c < M; ++c) fP[i * M + c] += inverse[i * K + j] * fS[j * M + c];
  double gmax = 0;
  for (const double v : fG) gmax = std::max(gmax, std::fabs(v));
  fTolerance = gmax * static_cast<double>(K) * 1e-13;
}

void TSpectralSystem::Project(const double* y, double* b) const {
  const double* s = fS.data();
  for (int i = 0; i < fk; ++i, s += fm) {
    double v = 0;
    for (int c = 0; c < fm; ++c) v += s[c] * y[c];
    b[i] = v;
  }
}

void TSpectralSystem::SolveLsq(const double* y, double* c) const {
  const double* p = fP.data();
  for (int i = 0; i < fk; ++i, p += fm) {
    double v = 0;
    for (int j = 0; j < fm; ++j) v += p[j] * y[j];
    c[i] = v;
  }
}

bool TSpectralSystem::SolveSubset(const double* b, const int* set, int n, double* z, TUnmixWork& w) const {
  double* L = w.chol.data();
  // Neighbouring events mostly share their set: factorise only when it changed.
  const bool same = n > 0 && w.cachedCount == n && std::equal(set, set + n, w.cached.begin());
  if (!same) {
    w.cachedCount = -1;
    for (int r = 0; r < n; ++r)
      for (int c = 0; c <= r; ++c) {
        double s = fG[static_cast<std::size_t>(set[r]) * static_cast<std::size_t>(fk) + static_cast<std::size_t>(set[c])];
        for (int q = 0; q < c; ++q) s -= L[r * n + q] * L[c * n + q];
        if (r == c) {
          if (!(s > 0)) return false;
          L[r * n + r] = std::sqrt(s);
        } else {
          L[r * n + c] = s / L[c * n + c];
        }
      }
    std::copy(set, set + n, w.cached.begin());
    w.cachedCount = n;
  }
  std::fill(z, z + fk, 0.0);
  double* t = w.w.data();  // forward solve into t, back solve into z
  for (int r = 0; r < n; ++r) {
    double s = b[set[r]];
    for (int q = 0; q < r; ++q) s -= L[r * n + q] * t[q];
    t[r] = s / L[r * n + r];
  }
  for (int r = n - 1; r >= 0; --r) {
    double s = t[r];
    for (int q = r + 1; q < n; ++q) s -= L[q * n + r] * z[set[q]];
    z[set[r]] = s / L[r * n + r];
  }
  return true;
}

void TSpectralSystem::SolveNonNeg(const double* y, double* c, TUnmixWork& w) const {
  SolveLsq(y, c);
  Project(y, w.b.data());
  int n = fk;
  for (int i = 0; i < fk; ++i) w.set[static_cast<std::size_t>(i)] = i;
  // Each round drops at least one component, so this ends.
  for (;;) {
    int kept = 0;
    for (int r = 0; r < n; ++r)
      if (c[w.set[static_cast<std::size_t>(r)]] > 0) w.set[static_cast<std::size_t>(kept++)] = w.set[static_cast<std::size_t>(r)];
    if (kept == n) return;
    if (kept == 0 || !SolveSubset(w.b.data(), w.set.data(), kept, w.z.data(), w)) {
      std::fill(c, c + fk, 0.0);
      return;
    }
    std::copy(w.z.begin(), w.z.end(), c);
    n = kept;
  }
}

void TSpectralSystem::SolveNnls(const double* y, double* c, TUnmixWork& w) const {
  const auto K = static_cast<std::size_t>(fk);
  double* b = w.b.data();
  double* x = w.x.data();
  double* z = w.z.data();
  char* passive = w.passive.data();
  int* set = w.set.data();
  Project(y, b);
  std::fill(x, x + fk, 0.0);
  auto collect = [&] {
    int n = 0;
    for (int i = 0; i < fk; ++i)
      if (passive[i]) set[n++] = i;
    return n;
  };
  // Warm start: the previous event's free set, shrunk until its least-squares
  // solution is positive (a feasible point where Lawson-Hanson may go on).
  for (int n = collect(); n > 0; n = collect()) {
    if (!SolveSubset(b, set, n, z, w)) {
      std::fill(passive, passive + fk, 0);
      break;
    }
    bool positive = true;
    for (int r = 0; r < n; ++r)
      if (!(z[set[r]] > 0)) {
        passive[set[r]] = 0;
        positive = false;
      }
    if (positive) {
      std::copy(z, z + fk, x);
      break;
    }
  }
  double bmax = 0;
  for (int i = 0; i < fk; ++i) bmax = std::max(bmax, std::fabs(b[i]));
  const double tol = fTolerance * 1e-3 + bmax * 1e-12;
  for (int outer = 0; outer < 3 * fk + 10; ++outer) {
    // Gradient of the fit on the components held at 0.
    int t = -1;
    double best = tol;
    for (std::size_t i = 0; i < K; ++i) {
      if (passive[i]) continue;
      double g = b[i];
      const double* row = &fG[i * K];
      for (std::size_t j = 0; j < K; ++j) g -= row[j] * x[j];
      if (g > best) {
        best = g;
        t = static_cast<int>(i);
      }
    }
    if (t < 0) break;
    passive[t] = 1;
    bool stalled = false;
    for (int inner = 0; inner <= fk; ++inner) {
      const int n = collect();
      if (!SolveSubset(b, set, n, z, w)) {
        passive[t] = 0;
        stalled = true;
        break;
      }
      bool positive = true;
      for (int r = 0; r < n; ++r) positive = positive && z[set[r]] > 0;
      if (positive) {
        std::copy(z, z + fk, x);
        break;
      }
      if (inner == 0 && !(z[t] > 0)) {
        // Rounding made the new component useless: the fit cannot improve.
        passive[t] = 0;
        stalled = true;
        break;
      }
      double alpha = 1;
      for (int r = 0; r < n; ++r) {
        const int j = set[r];
        if (z[j] <= 0) alpha = std::min(alpha, x[j] / (x[j] - z[j]));
      }
      for (int r = 0; r < n; ++r) {
        const int j = set[r];
        x[j] += alpha * (z[j] - x[j]);
        if (x[j] <= 0 || (z[j] <= 0 && x[j] <= tol * 1e-6)) {
          x[j] = 0;
          passive[j] = 0;
        }
      }
    }
    if (stalled) break;
  }
  for (int i = 0; i < fk; ++i) c[i] = passive[i] ? std::max(x[i], 0.0) : 0.0;
}

void TSpectralSystem::Solve(TUnmixMethod method, const double* y, double* c, TUnmixWork& w) const {
  switch (method) {
    case TUnmixMethod::lsq: SolveLsq(y, c); return;
    case TUnmixMethod::nonneg: SolveNonNeg(y, c, w); return;
    case TUnmixMethod::nnls: SolveNnls(y, c, w); return;
  }
}

namespace {

std::vector<double> ComponentMatrix(const std::vector<std::vector<double>>& components, int& m) {
  if (components.empty()) throw std::invalid_argument("TProjectionDecomposition: no components");
  std::size_t len = components.front().size();
  for (const auto& c : components) len = std::min(len, c.size());
  m = static_cast<int>(len);
  std::vector<double> S;
  S.reserve(components.size() * len);
  for (const auto& c : components) S.insert(S.end(), c.begin(), c.begin() + static_cast<std::ptrdiff_t>(len));
  return S;
}

TSpectralSystem MakeSystem(const std::vector<std::vector<double>>& components) {
  int m = 0;
  auto S = ComponentMatrix(components, m);
  return TSpectralSystem(std::move(S), static_cast<int>(components.size()), m);
}

}  // namespace

TProjectionDecomposition::TProjectionDecomposition(const std::vector<std::vector<double>>& Components)
    : fSystem(MakeSystem(Components)), fWork(fSystem.k()), fY(static_cast<std::size_t>(fSystem.m()), 0.0) {}

void TProjectionDecomposition::Decompose(std::span<const double> Y, std::vector<double>& C) {
  std::fill(fY.begin(), fY.end(), 0.0);
  std::copy_n(Y.begin(), std::min(Y.size(), fY.size()), fY.begin());
  C.resize(static_cast<std::size_t>(fSystem.k()));
  fSystem.SolveNonNeg(fY.data(), C.data(), fWork);
}

bool UnmixColumns(const TSpectralSystem& system, TUnmixMethod method, std::span<const TColumn> in,
                  std::span<double* const> out, std::size_t events, const TUnmixProgress& progress) {
  const int k = system.k(), m = system.m();
  if (in.size() != static_cast<std::size_t>(m) || out.size() != static_cast<std::size_t>(k))
    throw std::invalid_argument("UnmixColumns: " + std::to_string(in.size()) + " channels and " +
                                std::to_string(out.size()) + " outputs for " + std::to_string(m) + " x " +
                                std::to_string(k) + " spectra");
  constexpr int kChunk = 2048;
  // Blocks of chunks between two progress reports.
  constexpr std::size_t kBlock = std::size_t{kChunk} * 64;
  const std::vector<double>& P = method == TUnmixMethod::lsq ? system.LsqMatrix() : system.Spectra();
  auto work = [&](std::size_t first, int begin, int end) {
    // Per pool thread: the chunk's values channel by channel, and the solver's
    // scratch space; sized once, reused by every chunk.
    thread_local std::vector<double> y, row, c;
    thread_local TUnmixWork w(0);
    const auto n = static_cast<std::size_t>(end - begin);
    y.resize(n * static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j) {
      const TColumn& col = in[static_cast<std::size_t>(j)];
      double* to = &y[static_cast<std::size_t>(j) * n];
      for (std::size_t e = 0; e < n; ++e) to[e] = col[first + static_cast<std::size_t>(begin) + e];
    }
    if (method == TUnmixMethod::lsq) {
      for (int i = 0; i < k; ++i) {
        double* o = out[static_cast<std::size_t>(i)] + first + static_cast<std::size_t>(begin);
        std::fill(o, o + n, 0.0);
        for (int j = 0; j < m; ++j) {
          const double p = P[static_cast<std::size_t>(i) * static_cast<std::size_t>(m) + static_cast<std::size_t>(j)];
          const double* from = &y[static_cast<std::size_t>(j) * n];
          for (std::size_t e = 0; e < n; ++e) o[e] += p * from[e];
        }
      }
      return;
    }
    w.Resize(k);
    w.cachedCount = -1;  // the factor may belong to another system of the same size
    std::fill(w.passive.begin(), w.passive.end(), 0);
    row.resize(static_cast<std::size_t>(m));
    c.resize(static_cast<std::size_t>(k));
    for (std::size_t e = 0; e < n; ++e) {
      for (int j = 0; j < m; ++j) row[static_cast<std::size_t>(j)] = y[static_cast<std::size_t>(j) * n + e];
      system.Solve(method, row.data(), c.data(), w);
      for (int i = 0; i < k; ++i) out[static_cast<std::size_t>(i)][first + static_cast<std::size_t>(begin) + e] = c[static_cast<std::size_t>(i)];
    }
  };
  for (std::size_t first = 0; first < events; first += kBlock) {
    const auto count = static_cast<int>(std::min(kBlock, events - first));
    ParallelRanges(count, kChunk, [&](int begin, int end) { work(first, begin, end); });
    if (progress && !progress(static_cast<int>((first + static_cast<std::size_t>(count)) * 100 / events))) return false;
  }
  return true;
}

}  // namespace vortalis
