#pragma once
// Unmixing: every event's values y over m channels explained as a
// combination c of k reference spectra S (k x m), y ~ S^T c.
//
// lsq     least squares, (S S^T) c = S y.
// nonneg  least squares on the components whose coefficients stay positive:
//         the non-positive ones are dropped and the rest solved again until
//         all are positive (what the projection decomposition does). Fast,
//         but not always the best non-negative fit.
// nnls    exact non-negative least squares (Lawson-Hanson active set), started
//         from the previous event's active set, which neighbouring events of
//         one population usually share.
//
// The per-event solvers work in the k x k Gram system, so an event costs one
// k x m product plus small k x k solves, and allocate nothing: each thread
// brings its own TUnmixWork.
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/data.h"

namespace vortalis {

enum class TUnmixMethod { lsq, nonneg, nnls };

// "lsq", "nonneg", "nnls"; nothing for other words.
std::optional<TUnmixMethod> UnmixMethodByName(std::string_view name);

// Scratch space of one thread.
struct TUnmixWork {
  explicit TUnmixWork(int k) { Resize(k); }
  // Sizes everything for k components (no reallocation for the same k).
  void Resize(int k);
  std::vector<double> b, c, c0, x, z, w, rhs, sol, chol;
  std::vector<int> set;       // indices of the free components
  std::vector<int> other;     // the indices a subsystem is built on
  std::vector<int> cached;    // the set whose factor `chol` holds
  int cachedCount = -1;
  std::vector<char> passive;  // per component: free (1) or held at 0
};

class TSpectralSystem {
 public:
  // S is k x m, row-major. Throws std::invalid_argument for k = 0, m < k
  // (fewer channels than spectra) or a singular system (spectra that are
  // combinations of one another).
  TSpectralSystem(std::vector<double> S, int k, int m);

  int k() const { return fk; }
  int m() const { return fm; }
  const std::vector<double>& Spectra() const { return fS; }
  // S S^T (k x k).
  const std::vector<double>& Gram() const { return fG; }
  // G^-1 S (k x m): the least-squares coefficients are this times y.
  const std::vector<double>& LsqMatrix() const { return fP; }

  // y has m values, c gets k.
  void Solve(TUnmixMethod method, const double* y, double* c, TUnmixWork& w) const;

  // The steps of Solve, for callers that do the k x m products of many
  // events at once. b = S y.
  void Project(const double* y, double* b) const;
  // c = G^-1 S y.
  void SolveLsq(const double* y, double* c) const;
  // From b and the least-squares coefficients in c, the projection form's
  // coefficients in c.
  void SolveNonNeg(const double* b, double* c, TUnmixWork& w) const;
  // From b and the least-squares coefficients in c, the exact non-negative
  // coefficients in c; w.passive carries the active set from one call to the
  // next.
  void SolveNnls(const double* b, double* c, TUnmixWork& w) const;

 private:
  // Inverses of every subsystem SolveSubset may meet, for few spectra.
  void TabulateSubsets();
  // z on the components of `set` (count n, increasing): G[set,set] z = b[set], others 0.
  // False when the subsystem is not positive definite.
  bool SolveSubset(const double* b, const int* set, int n, double* z, TUnmixWork& w) const;

  int fk, fm;
  std::vector<double> fS;     // k x m
  std::vector<double> fG;     // k x k, S S^T
  std::vector<double> fH;     // k x k, G^-1
  std::vector<double> fP;     // k x m, G^-1 S: c = P y for lsq
  double fTolerance = 0;      // for gradients of the nnls
  // Up to this many spectra (a table of 2^k small inverses, 200 KiB at 10),
  // subsystems are inverted once here instead of factorised per event.
  static constexpr int kTabulatedSpectra = 10;
  // Per free set (bit mask): where its inverse starts in fSubsetInverse, and
  // whether it has one.
  std::vector<std::size_t> fSubsetAt;
  std::vector<double> fSubsetInverse;
  std::vector<char> fSubsetUsable;
};

// The projection solver of the non-negative decomposition, for callers that
// decompose single vectors (classification by references). Components of
// different lengths are compared over the shortest.
class TProjectionDecomposition {
 public:
  explicit TProjectionDecomposition(const std::vector<std::vector<double>>& Components);
  // Y over the components' length (a shorter Y counts as 0 beyond its end).
  void Decompose(std::span<const double> Y, std::vector<double>& C);
  int Rangedim() const { return fSystem.k(); }
  int spacedim() const { return fSystem.m(); }

 private:
  TSpectralSystem fSystem;
  TUnmixWork fWork;
  std::vector<double> fY;
};

// Progress in percent; returning false cancels (the result is then nothing).
using TUnmixProgress = std::function<bool(int percent)>;

// Unmixes `events` events whose channel j is in[j] (m columns) into out[i]
// (k columns of at least `events` values) on the worker pool, in chunks;
// progress is reported after each block of chunks on the calling thread.
// False when cancelled.
bool UnmixColumns(const TSpectralSystem& system, TUnmixMethod method, std::span<const TColumn> in,
                  std::span<double* const> out, std::size_t events, const TUnmixProgress& progress = {});

}  // namespace vortalis
