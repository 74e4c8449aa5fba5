/*
 * Unmixes events of m channels into abundances of k reference spectra. The least-squares fit of y
 * by the spectra can be kept non-negative either by repeatedly dropping components that turn
 * nonpositive (nonneg) or by the Lawson-Hanson active-set search (nnls). TSpectralSystem is built
 * once per spectra matrix, precomputing the Gram matrix, its inverse, the least-squares matrix, a
 * tolerance and, for small k, every subsystem's inverse; afterwards it is only read. TUnmixWork
 * holds one caller's scratch, cached Cholesky factor and free set, which carry from event to
 * event. UnmixColumns fits a whole range at once, then re-solves only events with a nonpositive
 * coefficient.
 */
#include "core/analysis/spectral_unmix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "core/analysis/compensation.h"
#include "core/base/multi_thread.h"

namespace vortalis {

// Names match exactly and case matters; any other name gives no method.
std::optional<TUnmixMethod> UnmixMethodByName(std::string_view name) {
  if (name == "lsq") return TUnmixMethod::lsq;
  if (name == "nonneg") return TUnmixMethod::nonneg;
  if (name == "nnls") return TUnmixMethod::nnls;
  return std::nullopt;
}

// Reallocates only when the size changes, so a same-sized call keeps the cached factor and free
// set from earlier events. A negative k counts as 0.
void TUnmixWork::Resize(int k) {
  const auto n = static_cast<std::size_t>(std::max(k, 0));
  if (b.size() == n) return;
  b.assign(n, 0);
  x.assign(n, 0);
  c.assign(n, 0);
  z.assign(n, 0);
  w.assign(n, 0);
  c0.assign(n, 0);
  rhs.assign(n, 0);
  sol.assign(n, 0);
  chol.assign(n * n, 0);
  other.assign(n, 0);
  set.assign(n, 0);
  cached.assign(n, -1);
  cachedCount = -1;
  passive.assign(n, 0);
}

// S holds k spectra of m channels each, spectrum i at S[i * m] onwards. G = S S^T and H = G^-1 are
// k x k, and P = H S is k x m, so c = P y is the least-squares fit of y by the spectra.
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
    // A singular Gram matrix means some spectrum is a combination of the others on these channels.
    inverse = InvertMatrix(fG, K);
  } catch (const std::runtime_error&) {
    throw std::invalid_argument(
        "The spectra are linearly dependent on the chosen channels: the unmixing system is singular");
  }
  fH = inverse;
  fP.assign(K * M, 0);
  for (std::size_t i = 0; i < K; ++i)
    for (std::size_t j = 0; j < K; ++j)
      for (std::size_t c = 0; c < M; ++c) fP[i * M + c] += inverse[i * K + j] * fS[j * M + c];
  // The table has 2^k subsets, so only small k get one.
  if (k <= kTabulatedSpectra) TabulateSubsets();
  double gmax = 0;
  for (const double v : fG) gmax = std::max(gmax, std::fabs(v));
  // Scales with the matrix: k = 3 and a largest Gram entry of 2e6 give 6e-7.
  fTolerance = gmax * static_cast<double>(K) * 1e-13;
}

// b = S y, the right side of the normal equations G c = b for one event.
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

namespace {

// Cholesky factor of the n x n matrix A[idx[r]][idx[c]] (A is stride x
// stride) into L; false when it is not positive definite.
[[gnu::always_inline]] inline bool Factor(const double* A, std::size_t stride, const int* idx, int n, double* L) {
  // Only the lower triangle of L is written, row-major n x n; the negated pivot test also fails on
  // NaN.
  for (int r = 0; r < n; ++r)
    for (int c = 0; c <= r; ++c) {
      double s = A[static_cast<std::size_t>(idx[r]) * stride + static_cast<std::size_t>(idx[c])];
      for (int q = 0; q < c; ++q) s -= L[r * n + q] * L[c * n + q];
      if (r == c) {
        if (!(s > 0)) return false;
        L[r * n + r] = std::sqrt(s);
      } else {
        L[r * n + c] = s / L[c * n + c];
      }
    }
  return true;
}

// Solves L L^T out = rhs (both n long; t is scratch).
[[gnu::always_inline]] inline void Substitute(const double* L, int n, const double* rhs, double* t, double* out) {
  // Forward substitution L t = rhs, then backward L^T out = t.
  for (int r = 0; r < n; ++r) {
    double s = rhs[r];
    for (int q = 0; q < r; ++q) s -= L[r * n + q] * t[q];
    t[r] = s / L[r * n + r];
  }
  for (int r = n - 1; r >= 0; --r) {
    double s = t[r];
    for (int q = r + 1; q < n; ++q) s -= L[q * n + r] * out[q];
    out[r] = s / L[r * n + r];
  }
}

}  // namespace

// Block sizes follow SolveSubset: a free set of n components stores an inverse of min(n, k - n)
// squared entries, either the free block of G or the held block of H. For k = 4, mask 0111 stores
// the 1 x 1 inverse of H[3][3], and mask 0011 stores the 2 x 2 inverse of G over components 0 and
// 1.
void TSpectralSystem::TabulateSubsets() {
  const std::size_t subsets = std::size_t{1} << fk;
  fSubsetAt.assign(subsets + 1, 0);
  std::vector<int> idx;
  for (std::size_t mask = 0; mask < subsets; ++mask) {
    const int n = std::popcount(mask);
    const int size = std::min(n, fk - n);
    // fSubsetAt is a prefix sum: entry mask is where that subset's block starts, entry 2^k the
    // total.
    fSubsetAt[mask + 1] = fSubsetAt[mask] + static_cast<std::size_t>(size * size);
  }
  fSubsetInverse.assign(fSubsetAt[subsets], 0);
  fSubsetUsable.assign(subsets, 1);
  const auto K = static_cast<std::size_t>(fk);
  for (std::size_t mask = 0; mask < subsets; ++mask) {
    const int n = std::popcount(mask);
    const bool correct = fk - n < n;
    idx.clear();
    for (int i = 0; i < fk; ++i)
      if (((mask >> i) & 1u) != (correct ? 1u : 0u)) idx.push_back(i);
    const std::size_t m = idx.size();
    // The empty and the full set have nothing to invert and keep usable slots of size 0.
    if (m == 0) continue;
    std::vector<double> block(m * m);
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t c = 0; c < m; ++c)
        block[r * m + c] = (correct ? fH : fG)[static_cast<std::size_t>(idx[r]) * K + static_cast<std::size_t>(idx[c])];
    try {
      const auto inverse = InvertMatrix(block, m);
      std::copy(inverse.begin(), inverse.end(), fSubsetInverse.begin() + static_cast<std::ptrdiff_t>(fSubsetAt[mask]));
    } catch (const std::runtime_error&) {
      // A singular block makes SolveSubset refuse that subset.
      fSubsetUsable[mask] = 0;
    }
  }
}

// Fills all k entries of z, held components with 0. `set` lists the free components in increasing
// order; the correcting path reads w.c0, which SolveNonNeg and SolveNnls fill with the
// least-squares answer before calling.
bool TSpectralSystem::SolveSubset(const double* b, const int* set, int n, double* z, TUnmixWork& w) const {
  const int held = fk - n;
  // Few components held at 0: correct the full least-squares answer c0,
  // z_free = c0_free - H[free,held] H[held,held]^-1 c0_held (H = G^-1), a
  // system of the held ones only. Otherwise solve G[free,free] z = b[free].
  const bool correct = held < n;
  int* idx = w.other.data();
  int m = n;
  if (correct) {
    // `set` is in increasing order: its complement in one pass.
    m = 0;
    for (int i = 0, r = 0; i < fk; ++i) {
      if (r < n && set[r] == i) ++r;
      else idx[m++] = i;
    }
  } else {
    std::copy(set, set + n, idx);
  }
  double* rhs = w.rhs.data();
  double* sol = w.sol.data();
  if (!fSubsetAt.empty()) {
    std::size_t mask = 0;
    // The mask of free components picks the precomputed inverse, so this path never factorises.
    for (int r = 0; r < n; ++r) mask |= std::size_t{1} << set[r];
    if (!fSubsetUsable[mask]) return false;
    // data() + offset: a subsystem of 0 components has an empty slot, maybe at the end.
    const double* inv = fSubsetInverse.data() + fSubsetAt[mask];
    for (int r = 0; r < m; ++r) rhs[r] = correct ? w.c0[static_cast<std::size_t>(idx[r])] : b[idx[r]];
    for (int r = 0; r < m; ++r) {
      double v = 0;
      for (int q = 0; q < m; ++q) v += inv[r * m + q] * rhs[q];
      sol[r] = v;
    }
  }
  double* L = w.chol.data();
  // Neighbouring events mostly share their set: factorise only when it changed.
  const bool tabulated = !fSubsetAt.empty();
  // The mode and the index list both follow from the set, so an equal count and set mean L still
  // fits.
  const bool same = tabulated || (w.cachedCount == n && std::equal(set, set + n, w.cached.begin()));
  if (!same) {
    // Cleared first so a failed factorisation does not leave the old set marked as cached.
    w.cachedCount = -1;
    if (!Factor(correct ? fH.data() : fG.data(), static_cast<std::size_t>(fk), idx, m, L)) return false;
    std::copy(set, set + n, w.cached.begin());
    w.cachedCount = n;
  }
  double* t = w.w.data();
  if (correct) {
    const double* c0 = w.c0.data();
    if (!tabulated) {
      for (int r = 0; r < m; ++r) rhs[r] = c0[idx[r]];
      Substitute(L, m, rhs, t, sol);
    }
    std::copy(c0, c0 + fk, z);
    // Held components are zeroed; each free one then loses its H[free, held] part times the held
    // solution.
    for (int r = 0; r < m; ++r) z[idx[r]] = 0;
    for (int r = 0; r < n; ++r) {
      const double* h = &fH[static_cast<std::size_t>(set[r]) * static_cast<std::size_t>(fk)];
      double s = 0;
      for (int q = 0; q < m; ++q) s += h[idx[q]] * sol[q];
      z[set[r]] -= s;
    }
  } else {
    std::fill(z, z + fk, 0.0);
    if (!tabulated) {
      for (int r = 0; r < n; ++r) rhs[r] = b[set[r]];
      Substitute(L, n, rhs, t, sol);
    }
    for (int r = 0; r < n; ++r) z[set[r]] = sol[r];
  }
  return true;
}

void TSpectralSystem::SolveNonNeg(const double* b, double* c, TUnmixWork& w) const {
  // c holds the least-squares answer on entry and is kept in c0 for the correcting subsystems. A
  // dropped component never comes back, unlike in SolveNnls.
  std::copy(c, c + fk, w.c0.begin());
  int n = fk;
  for (int i = 0; i < fk; ++i) w.set[static_cast<std::size_t>(i)] = i;
  // Each round drops at least one component, so this ends.
  for (;;) {
    int kept = 0;
    for (int r = 0; r < n; ++r)
      if (c[w.set[static_cast<std::size_t>(r)]] > 0) w.set[static_cast<std::size_t>(kept++)] = w.set[static_cast<std::size_t>(r)];
    if (kept == n) return;
    // No component left, or a singular subsystem, gives all-zero abundances.
    if (kept == 0 || !SolveSubset(b, w.set.data(), kept, w.z.data(), w)) {
      std::fill(c, c + fk, 0.0);
      return;
    }
    std::copy(w.z.begin(), w.z.end(), c);
    n = kept;
  }
}

// w.passive is the free set, carried over from the previous event; c holds the least-squares
// answer on entry.
void TSpectralSystem::SolveNnls(const double* b, double* c, TUnmixWork& w) const {
  const auto K = static_cast<std::size_t>(fk);
  std::copy(c, c + fk, w.c0.begin());
  double* x = w.x.data();
  double* z = w.z.data();
  char* passive = w.passive.data();
  int* set = w.set.data();
  std::fill(x, x + fk, 0.0);
  auto collect = [&] {
    int n = 0;
    for (int i = 0; i < fk; ++i)
      if (passive[i]) set[n++] = i;
    return n;
  };
  // Warm start: the previous event's free set without the components this
  // event's least-squares answer makes negative (they rarely belong to the
  // solution), shrunk until its least-squares solution is positive: a
  // feasible point where Lawson-Hanson may go on.
  for (int i = 0; i < fk; ++i)
    if (!(w.c0[static_cast<std::size_t>(i)] > 0)) passive[i] = 0;
  // A singular subset abandons the warm start and the search begins from x = 0, as it also does
  // when every component has been dropped.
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
  // Only a gradient above tol frees a component: fTolerance 6e-7 and a largest |b| of 1e4 give
  // 6e-10 + 1e-8.
  const double tol = fTolerance * 1e-3 + bmax * 1e-12;
  // At most 3k + 10 components are freed in all, whatever the rounding.
  for (int outer = 0; outer < 3 * fk + 10; ++outer) {
    // Gradient of the fit on the components held at 0.
    int t = -1;
    double best = tol;
    for (std::size_t i = 0; i < K; ++i) {
      if (passive[i]) continue;
      // g = b - G x, the gradient of the fit; the largest positive one names the component to
      // free.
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
    // Each pass that finds a nonpositive entry drops at least the blocking component, so k + 1
    // passes bound the loop.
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
      // Step from x towards z as far as x stays feasible; the component that
      // stops the step leaves the free set (exactly, whatever the rounding).
      double alpha = 1;
      int blocking = -1;
      for (int r = 0; r < n; ++r) {
        const int j = set[r];
        if (z[j] > 0) continue;
        // The fraction of the step at which x_j reaches 0: x_j = 2 and z_j = -1 give 2/3; the
        // smallest such fraction is taken.
        const double a = x[j] / (x[j] - z[j]);
        if (blocking < 0 || a < alpha) {
          alpha = a;
          blocking = j;
        }
      }
      for (int r = 0; r < n; ++r) {
        const int j = set[r];
        x[j] += alpha * (z[j] - x[j]);
        if (j == blocking || x[j] <= 0) {
          x[j] = 0;
          passive[j] = 0;
        }
      }
    }
    if (stalled) break;
  }
  // Held components are 0, and free ones are clamped at 0 against rounding.
  for (int i = 0; i < fk; ++i) c[i] = passive[i] ? std::max(x[i], 0.0) : 0.0;
}

void TSpectralSystem::Solve(TUnmixMethod method, const double* y, double* c, TUnmixWork& w) const {
  SolveLsq(y, c);
  if (method == TUnmixMethod::lsq) return;
  // Positive least-squares coefficients are also the best non-negative ones.
  if (std::all_of(c, c + fk, [](double v) { return v > 0; })) {
    // Marking all components free lets the next event's NNLS warm-start from the full set.
    if (method == TUnmixMethod::nnls) std::fill(w.passive.begin(), w.passive.end(), 1);
    return;
  }
  Project(y, w.b.data());
  if (method == TUnmixMethod::nonneg) SolveNonNeg(w.b.data(), c, w);
  else SolveNnls(w.b.data(), c, w);
}

namespace {

// Cuts every component to the shortest one's length, which becomes m: lengths 5 and 4 give m = 4.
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

// Every Decompose call reuses fWork and fY, so one object must not be decomposed from two threads
// at once.
TProjectionDecomposition::TProjectionDecomposition(const std::vector<std::vector<double>>& Components)
    : fSystem(MakeSystem(Components)), fWork(fSystem.k()), fY(static_cast<std::size_t>(fSystem.m()), 0.0) {}

void TProjectionDecomposition::Decompose(std::span<const double> Y, std::vector<double>& C) {
  std::fill(fY.begin(), fY.end(), 0.0);
  // Input shorter than m is padded with zeros, and longer input is cut to m.
  std::copy_n(Y.begin(), std::min(Y.size(), fY.size()), fY.begin());
  C.resize(static_cast<std::size_t>(fSystem.k()));
  // Always the non-negative dropping method.
  fSystem.Solve(TUnmixMethod::nonneg, fY.data(), C.data(), fWork);
}

bool UnmixColumns(const TSpectralSystem& system, TUnmixMethod method, std::span<const TColumn> in,
                  std::span<double* const> out, std::size_t events, const TUnmixProgress& progress) {
  const int k = system.k(), m = system.m();
  if (in.size() != static_cast<std::size_t>(m) || out.size() != static_cast<std::size_t>(k))
    throw std::invalid_argument("UnmixColumns: " + std::to_string(in.size()) + " channels and " +
                                std::to_string(out.size()) + " outputs for " + std::to_string(m) + " x " +
                                std::to_string(k) + " spectra");
  // Events per range handed to ParallelRanges.
  constexpr int kChunk = 2048;
  // Blocks of chunks between two progress reports.
  constexpr std::size_t kBlock = std::size_t{kChunk} * 64;
  const auto K = static_cast<std::size_t>(k), M = static_cast<std::size_t>(m);
  const std::vector<double>& G = system.Gram();
  // out[i][e] = sum over j of A[i][j] y[j][e], over a chunk held channel by
  // channel: the compiler vectorises the inner loop over events.
  auto product = [&](const std::vector<double>& A, const double* y, std::size_t n, double* const* to) {
    for (std::size_t i = 0; i < K; ++i) {
      double* o = to[i];
      std::fill(o, o + n, 0.0);
      for (std::size_t j = 0; j < M; ++j) {
        const double a = A[i * M + j];
        const double* from = y + j * n;
        for (std::size_t e = 0; e < n; ++e) o[e] += a * from[e];
      }
    }
  };
  // Unmixes events first + begin to first + end - 1 in place in `out`.
  auto work = [&](std::size_t first, int begin, int end) {
    // Per pool thread and sized once: the chunk's values channel by channel,
    // the solver's scratch space.
    thread_local std::vector<double> tlY;
    thread_local std::vector<double*> tlC;
    thread_local TUnmixWork tlWork(0);
    // Plain references: every use of a thread_local itself goes through its
    // initialisation check.
    std::vector<double>& y = tlY;
    std::vector<double*>& c = tlC;
    TUnmixWork& w = tlWork;
    const auto n = static_cast<std::size_t>(end - begin);
    const std::size_t at = first + static_cast<std::size_t>(begin);
    y.resize(n * M);
    for (std::size_t j = 0; j < M; ++j) {
      const TColumn& col = in[j];
      double* to = &y[j * n];
      for (std::size_t e = 0; e < n; ++e) to[e] = col[at + e];
    }
    c.resize(K);
    for (std::size_t i = 0; i < K; ++i) c[i] = out[i] + at;
    // Least squares for the whole range in one matrix product; only events with a nonpositive
    // coefficient are solved again below.
    product(system.LsqMatrix(), y.data(), n, c.data());
    if (method == TUnmixMethod::lsq) return;
    w.Resize(k);
    w.cachedCount = -1;  // the factor may belong to another system of the same size
    // The warm-start free set begins empty in every range, so none carries over from a range this
    // thread handled earlier.
    std::fill(w.passive.begin(), w.passive.end(), 0);
    double* be = w.b.data();
    double* ce = w.c.data();
    double* const* co = c.data();
    for (std::size_t e = 0; e < n; ++e) {
      bool positive = true;
      for (std::size_t i = 0; i < K; ++i) positive = positive && co[i][e] > 0;
      if (positive) {
        // A positive least-squares answer is also the best non-negative one.
        if (method == TUnmixMethod::nnls) std::fill(w.passive.begin(), w.passive.end(), 1);
        continue;
      }
      for (std::size_t i = 0; i < K; ++i) ce[i] = co[i][e];
      // S y = G c0: k x k instead of k x m, and only for these events.
      for (std::size_t i = 0; i < K; ++i) {
        double v = 0;
        for (std::size_t j = 0; j < K; ++j) v += G[i * K + j] * ce[j];
        be[i] = v;
      }
      if (method == TUnmixMethod::nonneg) {
        // ce holds the least-squares answer the solvers expect on entry.
        system.SolveNonNeg(be, ce, w);
      } else {
        system.SolveNnls(be, ce, w);
      }
      for (std::size_t i = 0; i < K; ++i) co[i][e] = ce[i];
    }
  };
  // Progress is reported after each block: 300000 events give 43, 87 and 100 percent. With no
  // events nothing runs and the result is true.
  for (std::size_t first = 0; first < events; first += kBlock) {
    const auto count = static_cast<int>(std::min(kBlock, events - first));
    ParallelRanges(count, kChunk, [&](int begin, int end) { work(first, begin, end); });
    // A false from progress stops after the current block, leaving later events unwritten, and the
    // result is false.
    if (progress && !progress(static_cast<int>((first + static_cast<std::size_t>(count)) * 100 / events))) return false;
  }
  return true;
}

}  // namespace vortalis
