#include "core/analysis/pca.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "core/analysis/compensation.h"
#include "core/base/multi_thread.h"
#include "core/base/vector_clones.h"
#include "core/data/data.h"

namespace vortalis {

namespace {

constexpr int kBlock = 128;      // events gathered at a time (stays in the first-level cache)
constexpr int kChunk = 1 << 14;  // events per work item of the pool
constexpr double kEpsilon = 2.220446049250313e-16;

using TMatrix = std::vector<std::vector<double>>;

// The two inner loops that see every value are built twice (VORTALIS_VECTOR_CLONES).

// Both loops work on tiles of 4 x 8 sums held in registers (four-double
// vectors of the compiler's vector extension; on a processor without AVX
// each is a pair of SSE registers). Blocks of rows are padded: their row
// stride is a multiple of 8 and their row count of 4, with zeros in the
// padding, so the tiles never need a partial case.
constexpr int kTileRows = 4, kTileColumns = 8;
constexpr int Padded(int n, int to) { return (n + to - 1) / to * to; }
typedef double TVec4 __attribute__((vector_size(32)));
// The vector helpers are internal and inlined: the note that passing AVX
// vectors changes the calling convention concerns no caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

[[gnu::always_inline]] inline TVec4 Load4(const double* p) {
  TVec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void Store4(double* p, const TVec4& v) { std::memcpy(p, &v, sizeof v); }

// m (stride x stride) += x^T x for `rows` rows of x; only tiles that reach
// the upper triangle (i <= j) are summed.
VORTALIS_VECTOR_CLONES void AddProducts(double* __restrict m, const double* __restrict x, int rows, int stride) {
  for (int i0 = 0; i0 < stride; i0 += kTileRows)
    for (int j0 = i0 / kTileColumns * kTileColumns; j0 < stride; j0 += kTileColumns) {
      TVec4 acc[kTileRows][2] = {};
      for (int k = 0; k < rows; ++k) {
        const double* __restrict r = x + static_cast<std::size_t>(k) * stride;
        const TVec4 lo = Load4(r + j0), hi = Load4(r + j0 + 4);
        for (int a = 0; a < kTileRows; ++a) {
          const double xa = r[i0 + a];
          acc[a][0] += xa * lo;
          acc[a][1] += xa * hi;
        }
      }
      for (int a = 0; a < kTileRows; ++a) {
        double* row = m + (i0 + a) * stride + j0;
        Store4(row, Load4(row) + acc[a][0]);
        Store4(row + 4, Load4(row + 4) + acc[a][1]);
      }
    }
}

// out (n x c) = x (n rows of stride, rows padded to a multiple of 4) times
// w (p rows of wStride, columns padded to a multiple of 8).
VORTALIS_VECTOR_CLONES void Multiply(const double* __restrict x, int n, int p, int stride, const double* __restrict w,
                                     int c, int wStride, double* __restrict out) {
  for (int k0 = 0; k0 < n; k0 += kTileRows)
    for (int j0 = 0; j0 < wStride; j0 += kTileColumns) {
      TVec4 acc[kTileRows][2] = {};
      for (int i = 0; i < p; ++i) {
        const double* __restrict wi = w + static_cast<std::size_t>(i) * wStride + j0;
        const TVec4 lo = Load4(wi), hi = Load4(wi + 4);
        for (int a = 0; a < kTileRows; ++a) {
          const double xa = x[static_cast<std::size_t>(k0 + a) * stride + i];
          acc[a][0] += xa * lo;
          acc[a][1] += xa * hi;
        }
      }
      for (int a = 0; a < kTileRows && k0 + a < n; ++a)
        for (int t = 0; t < kTileColumns && j0 + t < c; ++t)
          out[static_cast<std::size_t>(k0 + a) * c + j0 + t] = acc[a][t / 4][t % 4];
    }
}
#pragma GCC diagnostic pop

// Count, mean and co-moment (sum of products of deviations from the mean,
// or of the plain values when not centring) of a range of events; only the
// upper triangle (i <= j) of the co-moment (row stride `stride`) is kept.
struct TMoments {
  double n = 0;
  std::vector<double> mean, m;
};

// Adds the moments of another range (Chan's pairwise update: exact for any
// split, so the result does not depend on how the pool cut the events).
void Merge(TMoments& into, const TMoments& b, int p, int stride, bool centre) {
  if (b.n == 0) return;
  if (into.n == 0) {
    into = b;
    return;
  }
  const double n = into.n + b.n;
  if (centre) {
    const double f = into.n * b.n / n;
    for (int i = 0; i < p; ++i) {
      const double di = b.mean[i] - into.mean[i];
      for (int j = i; j < p; ++j) into.m[i * stride + j] += b.m[i * stride + j] + di * (b.mean[j] - into.mean[j]) * f;
    }
    for (int i = 0; i < p; ++i) into.mean[i] += (b.mean[i] - into.mean[i]) * b.n / n;
  } else {
    for (int i = 0; i < p; ++i)
      for (int j = i; j < p; ++j) into.m[i * stride + j] += b.m[i * stride + j];
  }
  into.n = n;
}

TMoments Accumulate(int begin, int end, int p, bool centre, const TRowBlockSource& source) {
  const int stride = Padded(p, kTileColumns);
  TMoments total;
  std::vector<double> block(static_cast<std::size_t>(kBlock) * stride, 0.0);
  TMoments part;
  part.mean.assign(static_cast<std::size_t>(p), 0.0);
  part.m.assign(static_cast<std::size_t>(stride) * stride, 0.0);
  for (int b = begin; b < end; b += kBlock) {
    const int nb = std::min(kBlock, end - b);
    const int rows = Padded(nb, kTileRows);
    // A short last block: its padding rows must not keep the previous values.
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(nb) * stride,
              block.begin() + static_cast<std::ptrdiff_t>(rows) * stride, 0.0);
    source(b, b + nb, block.data(), stride);
    std::fill(part.mean.begin(), part.mean.end(), 0.0);
    std::fill(part.m.begin(), part.m.end(), 0.0);
    if (centre) {
      // The block's own mean first: the products are then of small
      // deviations, which keeps the sums exact for values with a big offset.
      for (int k = 0; k < nb; ++k)
        for (int j = 0; j < p; ++j) part.mean[j] += block[k * stride + j];
      for (double& v : part.mean) v /= nb;
      for (int k = 0; k < nb; ++k)
        for (int j = 0; j < p; ++j) block[k * stride + j] -= part.mean[j];
    }
    AddProducts(part.m.data(), block.data(), rows, stride);
    part.n = nb;
    Merge(total, part, p, stride, centre);
  }
  return total;
}

// The first value of the table that is not a finite number, as an error.
[[noreturn]] void ReportNotFinite(int events, int p, const TRowBlockSource& source) {
  std::vector<double> block(static_cast<std::size_t>(kBlock) * p);
  for (int b = 0; b < events; b += kBlock) {
    const int nb = std::min(kBlock, events - b);
    source(b, b + nb, block.data(), p);
    for (int k = 0; k < nb; ++k)
      for (int j = 0; j < p; ++j)
        if (!std::isfinite(block[k * p + j]))
          throw std::invalid_argument("PCA: event " + std::to_string(b + k) + ", parameter " + std::to_string(j) +
                                      " is not a finite number");
  }
  throw std::invalid_argument("PCA: the matrix of the parameters overflows");
}

// Householder reduction of a symmetric matrix to tridiagonal form: `a`
// becomes the orthogonal transformation, d the diagonal and e the
// sub-diagonal (e[0] = 0).
void Tridiagonalise(TMatrix& a, std::vector<double>& d, std::vector<double>& e) {
  const int n = static_cast<int>(a.size());
  for (int i = n - 1; i > 0; --i) {
    const int l = i - 1;
    double h = 0;
    if (l > 0) {
      double scale = 0;
      for (int k = 0; k <= l; ++k) scale += std::fabs(a[i][k]);
      if (scale == 0) {
        e[i] = a[i][l];
      } else {
        for (int k = 0; k <= l; ++k) {
          a[i][k] /= scale;
          h += a[i][k] * a[i][k];
        }
        double f = a[i][l];
        double g = f >= 0 ? -std::sqrt(h) : std::sqrt(h);
        e[i] = scale * g;
        h -= f * g;
        a[i][l] = f - g;
        f = 0;
        for (int j = 0; j <= l; ++j) {
          a[j][i] = a[i][j] / h;
          g = 0;
          for (int k = 0; k <= j; ++k) g += a[j][k] * a[i][k];
          for (int k = j + 1; k <= l; ++k) g += a[k][j] * a[i][k];
          e[j] = g / h;
          f += e[j] * a[i][j];
        }
        const double hh = f / (h + h);
        for (int j = 0; j <= l; ++j) {
          f = a[i][j];
          e[j] = g = e[j] - hh * f;
          for (int k = 0; k <= j; ++k) a[j][k] -= f * e[k] + g * a[i][k];
        }
      }
    } else {
      e[i] = a[i][l];
    }
    d[i] = h;
  }
  d[0] = 0;
  e[0] = 0;
  for (int i = 0; i < n; ++i) {
    if (d[i] != 0) {
      for (int j = 0; j < i; ++j) {
        double g = 0;
        for (int k = 0; k < i; ++k) g += a[i][k] * a[k][j];
        for (int k = 0; k < i; ++k) a[k][j] -= g * a[k][i];
      }
    }
    d[i] = a[i][i];
    a[i][i] = 1;
    for (int j = 0; j < i; ++j) a[j][i] = a[i][j] = 0;
  }
}

// Implicit-shift QL iteration on the tridiagonal (d, e); z collects the
// rotations, so its columns become the eigenvectors.
void QLIterate(std::vector<double>& d, std::vector<double>& e, TMatrix& z) {
  const int n = static_cast<int>(d.size());
  for (int i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0;
  for (int l = 0; l < n; ++l) {
    int iter = 0;
    int m;
    do {
      for (m = l; m < n - 1; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) <= kEpsilon * dd) break;
      }
      if (m != l) {
        if (iter++ == 30) throw std::runtime_error("Too many iterations!");
        double g = (d[l + 1] - d[l]) / (2 * e[l]);
        double r = std::hypot(g, 1.0);
        g = d[m] - d[l] + e[l] / (g + std::copysign(r, g));
        double s = 1, c = 1, p = 0;
        int i;
        for (i = m - 1; i >= l; --i) {
          double f = s * e[i];
          const double b = c * e[i];
          e[i + 1] = (r = std::hypot(f, g));
          if (r == 0) {
            d[i + 1] -= p;
            e[m] = 0;
            break;
          }
          s = f / r;
          c = g / r;
          g = d[i + 1] - p;
          r = (d[i] - g) * s + 2 * c * b;
          d[i + 1] = g + (p = s * r);
          g = c * r - b;
          for (int k = 0; k < n; ++k) {
            f = z[k][i + 1];
            z[k][i + 1] = s * z[k][i] + c * f;
            z[k][i] = c * z[k][i] - s * f;
          }
        }
        if (r == 0 && i >= l) continue;
        d[l] -= p;
        e[l] = g;
        e[m] = 0;
      }
    } while (m != l);
  }
}

// Eigenvalues largest first, with the eigenvector columns of z as rows.
TEigenSystem Sorted(const std::vector<double>& d, const TMatrix& z) {
  const std::size_t n = d.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d[a] > d[b]; });
  TEigenSystem out;
  out.values.resize(n);
  out.vectors.assign(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    out.values[i] = d[order[i]];
    for (std::size_t k = 0; k < n; ++k) out.vectors[i][k] = z[k][order[i]];
  }
  return out;
}

TMatrix Symmetric(const TMatrix& a) {
  const std::size_t n = a.size();
  TMatrix s(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].size() != n) throw std::invalid_argument("PCA: the matrix is not square");
    for (std::size_t j = 0; j <= i; ++j) s[i][j] = s[j][i] = a[i][j];
  }
  return s;
}

}  // namespace

TEigenSystem EigenQL(const TMatrix& a) {
  TMatrix z = Symmetric(a);
  const std::size_t n = z.size();
  if (n == 0) return {};
  std::vector<double> d(n), e(n);
  Tridiagonalise(z, d, e);
  QLIterate(d, e, z);
  return Sorted(d, z);
}

TEigenSystem EigenJacobi(const TMatrix& matrix, int maxIterations) {
  const TMatrix full = Symmetric(matrix);
  const int n = static_cast<int>(full.size());
  // Row-major and symmetric at all times: a rotation updates rows p and q
  // in place and copies them into columns p and q. The rotations collect in
  // the rows of vt (the transposed eigenvector matrix), also in place.
  std::vector<double> a(static_cast<std::size_t>(n) * n), vt(static_cast<std::size_t>(n) * n, 0.0);
  double norm = 0;
  for (int i = 0; i < n; ++i) {
    vt[i * n + i] = 1;
    for (int j = 0; j < n; ++j) {
      a[i * n + j] = full[i][j];
      norm += full[i][j] * full[i][j];
    }
  }
  norm = std::sqrt(norm);
  // Past the classic tolerance of sqrt(eps) the sweeps go on to rounding
  // level: with repeated eigenvalues, stopping at sqrt(eps) leaves
  // off-diagonal entries of 1e-8 of the norm. A sweep that no longer reduces
  // them below the tolerance has reached the rounding floor.
  const double tolerance = std::sqrt(kEpsilon) * norm;
  const double floor = n * kEpsilon * norm;
  double lastOff = std::numeric_limits<double>::infinity();
  bool converged = n < 2;
  for (int sweep = 0; sweep < maxIterations && !converged; ++sweep) {
    double off = 0;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) off = std::max(off, std::fabs(a[p * n + q]));
    if (off <= floor || (off <= tolerance && off >= lastOff)) {
      converged = true;
      break;
    }
    lastOff = off;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = a[p * n + q];
        if (std::fabs(apq) <= kEpsilon * norm * 1e-3) continue;
        const double app = a[p * n + p], aqq = a[q * n + q];
        const double theta = (aqq - app) / (2 * apq);
        const double t = std::fabs(theta) > 1e150
                             ? 0.5 / theta
                             : std::copysign(1.0, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        double* __restrict rp = a.data() + static_cast<std::size_t>(p) * n;
        double* __restrict rq = a.data() + static_cast<std::size_t>(q) * n;
        for (int k = 0; k < n; ++k) {
          const double x = rp[k], y = rq[k];
          rp[k] = c * x - s * y;
          rq[k] = s * x + c * y;
        }
        rp[p] = app - t * apq;
        rq[q] = aqq + t * apq;
        rp[q] = rq[p] = 0;
        for (int k = 0; k < n; ++k) {
          a[k * n + p] = rp[k];
          a[k * n + q] = rq[k];
        }
        double* __restrict vp = vt.data() + static_cast<std::size_t>(p) * n;
        double* __restrict vq = vt.data() + static_cast<std::size_t>(q) * n;
        for (int k = 0; k < n; ++k) {
          const double x = vp[k], y = vq[k];
          vp[k] = c * x - s * y;
          vq[k] = s * x + c * y;
        }
      }
  }
  if (!converged) throw std::runtime_error("Too many iterations!");
  std::vector<double> d(static_cast<std::size_t>(n));
  TMatrix v(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
  for (int i = 0; i < n; ++i) {
    d[i] = a[i * n + i];
    for (int k = 0; k < n; ++k) v[k][i] = vt[i * n + k];
  }
  return Sorted(d, v);
}

void TPcamy::Create(std::span<const std::vector<double>> rows, int pcaType, int solver) {
  const std::size_t p = rows.empty() ? 0 : rows[0].size();
  for (const auto& row : rows)
    if (row.size() != p) throw std::invalid_argument("PCA: the rows are not all of one length");
  Create(
      static_cast<int>(rows.size()), static_cast<int>(p),
      [&](int begin, int end, double* block, int stride) {
        for (int e = begin; e < end; ++e) std::copy(rows[e].begin(), rows[e].end(), block + (e - begin) * stride);
      },
      pcaType, solver);
}

void TPcamy::Create(std::span<const std::vector<float>> rows, int pcaType, int solver) {
  std::vector<std::vector<double>> converted;
  converted.reserve(rows.size());
  for (const auto& row : rows) converted.emplace_back(row.begin(), row.end());
  Create(converted, pcaType, solver);
}

void TPcamy::Create(std::span<const TColumn> columns, int pcaType, int solver) {
  const std::size_t events = columns.empty() ? 0 : columns[0].size();
  for (const TColumn& c : columns)
    if (c.size() != events) throw std::invalid_argument("PCA: the columns are not all of one length");
  const int p = static_cast<int>(columns.size());
  Create(
      static_cast<int>(events), p,
      [&](int begin, int end, double* block, int stride) {
        for (int j = 0; j < p; ++j) {
          const TColumn& c = columns[j];
          for (int e = begin; e < end; ++e) block[(e - begin) * stride + j] = c[e];
        }
      },
      pcaType, solver);
}

void TPcamy::Create(int events, int parameters, const TRowBlockSource& source, int pcaType, int solver) {
  *this = TPcamy{};
  fType = pcaType;
  if (events < 2 || parameters < 1) return;
  const int p = parameters;
  const bool centre = pcaType == kPcaCorrelation || pcaType == kPcaCovariance;
  const int chunks = (events + kChunk - 1) / kChunk;
  std::vector<TMoments> parts(static_cast<std::size_t>(chunks));
  ParallelRanges(events, kChunk, [&](int begin, int end) {
    // A work item may hold several chunks when it runs alone; keep one result
    // per chunk so the sums are merged in the same order every time.
    for (int b = begin; b < end; b += kChunk)
      parts[b / kChunk] = Accumulate(b, std::min(end, b + kChunk), p, centre, source);
  });
  const int stride = Padded(p, kTileColumns);
  TMoments all;
  for (const TMoments& part : parts) Merge(all, part, p, stride, centre);
  for (int i = 0; i < p; ++i) {
    if (centre && !std::isfinite(all.mean[i])) ReportNotFinite(events, p, source);
    for (int j = i; j < p; ++j)
      if (!std::isfinite(all.m[i * stride + j])) ReportNotFinite(events, p, source);
  }

  const double n = all.n;
  cormat.assign(static_cast<std::size_t>(p), std::vector<double>(static_cast<std::size_t>(p)));
  StdDev.assign(static_cast<std::size_t>(p), 1.0);
  if (centre) mean = all.mean;
  const double divisor = centre ? n - 1 : n;
  for (int i = 0; i < p; ++i)
    for (int j = i; j < p; ++j) cormat[i][j] = cormat[j][i] = all.m[i * stride + j] / divisor;
  if (pcaType == kPcaCorrelation) {
    // Every parameter that varies is scaled by its standard deviation, however
    // small against its mean (the co-moments are of deviations from the
    // mean, so they stay exact). One that does not vary keeps scale 1 and
    // stands alone; the caller is told through Unscaled. "Does not vary"
    // allows for rounding: a spread of a few units in the last digits of
    // its values (a radius of 1 computed per event, say) is no variation.
    constexpr double kRounding = 1e-12;
    std::vector<bool> varies(static_cast<std::size_t>(p));
    for (int i = 0; i < p; ++i) {
      const double s = std::sqrt(cormat[i][i]);
      varies[i] = s > kRounding * std::fabs(mean[i]) && s > 0;
      if (varies[i])
        StdDev[i] = s;
      else
        Unscaled.push_back(i);
    }
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < p; ++j)
        cormat[i][j] = i == j ? 1.0 : varies[i] && varies[j] ? cormat[i][j] / (StdDev[i] * StdDev[j]) : 0.0;
  }
  Solve(solver);
}

void TPcamy::Solve(int solver) {
  TEigenSystem eigen = solver == kSolverQL ? EigenQL(cormat) : EigenJacobi(cormat);
  // One sign for each component, so that results of either solver and of
  // repeated runs agree: the components of each eigenvector sum to >= 0.
  for (auto& v : eigen.vectors)
    if (std::accumulate(v.begin(), v.end(), 0.0) < 0)
      for (double& x : v) x = -x;
  evals = std::move(eigen.values);
  evects = std::move(eigen.vectors);
  const std::size_t n = evects.size();
  std::vector<double> flat;
  flat.reserve(n * n);
  for (const auto& row : evects) flat.insert(flat.end(), row.begin(), row.end());
  std::vector<double> inverse;
  try {
    inverse = InvertMatrix(flat, n);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("Mat not OK");
  }
  inv.assign(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) inv[i][j] = inverse[i * n + j];
}

double TPcamy::Projection(int k, std::span<const double> values) const {
  if (k < 0 || k >= GetCount()) throw std::out_of_range("Projection: there is no component " + std::to_string(k));
  const auto& v = evects[static_cast<std::size_t>(k)];
  const std::size_t n = std::min(v.size(), values.size());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += v[i] * values[i];
  return sum;
}

namespace {
template <class T>
void ProjectRows(const TPcamy& pca, std::vector<std::vector<T>>& rows) {
  std::vector<double> x;
  for (auto& row : rows) {
    x.assign(row.begin(), row.end());
    row.resize(static_cast<std::size_t>(pca.GetCount()));
    for (int j = 0; j < pca.GetCount(); ++j) row[j] = static_cast<T>(pca.Projection(j, x));
  }
}
}  // namespace

void TPcamy::Projection(std::vector<std::vector<double>>& rows) const { ProjectRows(*this, rows); }
void TPcamy::Projection(std::vector<std::vector<float>>& rows) const { ProjectRows(*this, rows); }

void TPcamy::Scores(std::span<const TColumn> columns, std::span<double> out) const {
  const int p = static_cast<int>(columns.size());
  const int c = GetCount();
  if (p != c)
    throw std::invalid_argument("PCA scores: " + std::to_string(p) + " columns for " + std::to_string(c) +
                                " components");
  const std::size_t events = columns.empty() ? 0 : columns[0].size();
  for (const TColumn& col : columns)
    if (col.size() != events) throw std::invalid_argument("PCA scores: the columns are not all of one length");
  if (out.size() < events * static_cast<std::size_t>(c)) throw std::invalid_argument("PCA scores: output too short");
  std::vector<double> shift(static_cast<std::size_t>(p), 0.0), scale(static_cast<std::size_t>(p), 1.0);
  for (int i = 0; i < p; ++i) {
    if ((fType == kPcaCorrelation || fType == kPcaCovariance) && i < static_cast<int>(mean.size())) shift[i] = mean[i];
    if (fType == kPcaCorrelation && i < static_cast<int>(StdDev.size()) && StdDev[i] != 0) scale[i] = 1 / StdDev[i];
  }
  // Eigenvectors by parameter, each row padded for the tiles of Multiply.
  const int wStride = Padded(c, kTileColumns);
  std::vector<double> w(static_cast<std::size_t>(p) * wStride, 0.0);
  for (int j = 0; j < c; ++j)
    for (int i = 0; i < p; ++i) w[i * wStride + j] = evects[j][i];
  ParallelRanges(static_cast<int>(events), kChunk, [&](int begin, int end) {
    std::vector<double> block(static_cast<std::size_t>(kBlock) * p, 0.0);
    for (int b = begin; b < end; b += kBlock) {
      const int nb = std::min(kBlock, end - b);
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(nb) * p, block.end(), 0.0);
      for (int i = 0; i < p; ++i) {
        const TColumn& col = columns[i];
        for (int k = 0; k < nb; ++k) block[k * p + i] = (col[b + k] - shift[i]) * scale[i];
      }
      Multiply(block.data(), nb, p, p, w.data(), c, wStride, out.data() + static_cast<std::size_t>(b) * c);
    }
  });
}

std::string UnscaledNote(const TPcamy& pca) {
  if (pca.Unscaled.empty()) return {};
  const bool one = pca.Unscaled.size() == 1;
  std::string text = one ? "Not scaled, since it does not vary: " : "Not scaled, since they do not vary: ";
  for (std::size_t k = 0; k < pca.Unscaled.size(); ++k) {
    const auto i = static_cast<std::size_t>(pca.Unscaled[k]);
    text += (k ? ", " : "") + (i < pca.Parnames.size() ? pca.Parnames[i] : std::to_string(i));
  }
  return text + (one ? " (it stands alone as a component of eigenvalue 1)"
                     : " (each stands alone as a component of eigenvalue 1)");
}

}  // namespace vortalis
