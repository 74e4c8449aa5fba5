#include "core/base/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vortalis {

bool PointInPolygon(const TDoublePoint& p, std::span<const TDoublePoint> polygon) {
  if (polygon.empty()) return false;
  bool inside = false;
  std::size_t j = polygon.size() - 1;
  for (std::size_t i = 0; i < polygon.size(); j = i++) {
    const TDoublePoint& a = polygon[i];
    const TDoublePoint& b = polygon[j];
    if (p.x == a.x && p.y == a.y) return true;
    if ((p.y >= a.y && p.y < b.y) || (p.y >= b.y && p.y < a.y)) {
      if (p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
  }
  return inside;
}

// --- TPolygonTest -------------------------------------------------------------------
//
// The vertices' distinct heights cut the plane into bands; within a band the
// same edges cross every horizontal line, so a point needs only the crossing
// test of those edges, computed with the very expression PointInPolygon uses
// (hence the same rounding and the same answers). Bands are padded to one
// width with edges that never count, so the test has no data-dependent loop.
//
// The AVX2 path tests four points at a time against every edge without
// dividing: the crossing x is approximated with a multiplication by the
// reciprocal, whose error is bounded by a small multiple of the edge's
// coordinates. A point farther than that bound from the approximate crossing
// is decided by it; a point within the bound, or with a vertex's height, is
// decided by the exact test, so the answers stay the exact ones.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORTALIS_HAVE_AVX2_PATH 1
#include <immintrin.h>
#endif

namespace {

// An edge whose crossing value is -inf (or NaN): x < value never holds.
constexpr double kNever = -std::numeric_limits<double>::infinity();

bool UseAvx2() {
#ifdef VORTALIS_HAVE_AVX2_PATH
  static const bool use =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && std::getenv("VORTALIS_NO_SIMD") == nullptr;
  return use;
#else
  return false;
#endif
}

// Points read with a stride come from the rows of a large table. While one
// block's candidates are being tested, the next block's rows are requested a
// few at a time, so that memory keeps delivering through the arithmetic.
class TReadAhead {
 public:
  TReadAhead(const double* xs, const double* ys, std::size_t stride, std::size_t from, std::size_t to)
      : fXs(xs), fYs(ys), fStride(stride), fNext(from), fEnd(stride > 1 ? to : from) {}
  void Step(std::size_t points) {
    for (const std::size_t stop = std::min(fEnd, fNext + points); fNext < stop; ++fNext) {
      __builtin_prefetch(fXs + fNext * fStride, 0, 2);
      __builtin_prefetch(fYs + fNext * fStride, 0, 2);
    }
  }

 private:
  const double* fXs;
  const double* fYs;
  std::size_t fStride, fNext, fEnd;
};

}  // namespace

TPolygonTest::TPolygonTest(std::span<const TDoublePoint> polygon) {
  if (polygon.empty()) return;
  fEmpty = false;
  fXmin = fXmax = polygon[0].x;
  fYmin = fYmax = polygon[0].y;
  bool unordered = false;  // a NaN height: the heights cannot be sorted
  for (const auto& v : polygon) {
    fXmin = std::min(fXmin, v.x);
    fXmax = std::max(fXmax, v.x);
    fYmin = std::min(fYmin, v.y);
    fYmax = std::max(fYmax, v.y);
    unordered |= std::isnan(v.y);
  }

  // Relative error allowance of the approximate crossing (about 32 units in
  // the last place) plus an absolute one for results near the underflow range.
  constexpr double kRelative = 0x1p-48;
  constexpr double kAbsolute = 4 * std::numeric_limits<double>::min();
  constexpr double kHuge = 0x1p1000;
  std::size_t j = polygon.size() - 1;
  for (std::size_t i = 0; i < polygon.size(); j = i++) {
    const TDoublePoint& a = polygon[i];
    const TDoublePoint& b = polygon[j];
    const double dx = b.x - a.x, dy = b.y - a.y;
    TApproxEdge approx{a.x, a.y, dx, 1 / dy, kRelative * (2 * std::fabs(dx) + std::fabs(a.x)) + kAbsolute};
    // Horizontal edges never cross; edges too large for the bound always go
    // to the exact test.
    if (!std::isfinite(approx.inv) || !(std::fabs(dx) < kHuge) || !(std::fabs(a.x) < kHuge))
      approx.err = std::numeric_limits<double>::infinity();
    fApprox.push_back(approx);
  }
  if (unordered || !BuildBands(polygon)) fVertices.assign(polygon.begin(), polygon.end());
}

bool TPolygonTest::BuildBands(std::span<const TDoublePoint> polygon) {
  for (const auto& v : polygon) fLevels.push_back(v.y);
  std::sort(fLevels.begin(), fLevels.end());
  fLevels.erase(std::unique(fLevels.begin(), fLevels.end()), fLevels.end());
  const std::size_t bands = fLevels.size();  // the last one holds the top level only
  const auto levelOf = [this](double y) {
    return static_cast<std::size_t>(std::lower_bound(fLevels.begin(), fLevels.end(), y) - fLevels.begin());
  };

  // Edge i (from vertex i back to vertex i-1) crosses bands [lo, hi). The
  // widest band decides the size of the padded table, so it is counted
  // first: a zigzag of n vertices has n bands that n/2 edges cross each.
  std::vector<std::size_t> edgeLo(polygon.size()), edgeHi(polygon.size());
  std::vector<std::ptrdiff_t> widthChange(bands + 1, 0);
  std::size_t j = polygon.size() - 1;
  for (std::size_t i = 0; i < polygon.size(); j = i++) {
    edgeLo[i] = levelOf(std::min(polygon[i].y, polygon[j].y));
    edgeHi[i] = levelOf(std::max(polygon[i].y, polygon[j].y));
    ++widthChange[edgeLo[i]];
    --widthChange[edgeHi[i]];
  }
  std::ptrdiff_t width = 0;
  fWidth = 0;
  for (std::size_t k = 0; k < bands; ++k) fWidth = std::max(fWidth, static_cast<std::size_t>(width += widthChange[k]));
  // Bands pay off while their table stays within a small multiple of the
  // edges; beyond that each point is tested against every edge instead.
  constexpr std::size_t kTablePerEdge = 16, kTableFree = 4096;
  if (bands * fWidth > kTablePerEdge * polygon.size() + kTableFree) {
    fLevels.clear();
    fWidth = 0;
    return false;
  }

  const TEdge never{kNever, 0, 0, 1};
  fBandEdges.assign(bands * fWidth, never);
  std::vector<std::size_t> filled(bands, 0);
  j = polygon.size() - 1;
  for (std::size_t i = 0; i < polygon.size(); j = i++) {
    const TDoublePoint& a = polygon[i];
    const TDoublePoint& b = polygon[j];
    const TEdge e{a.x, a.y, b.x - a.x, b.y - a.y};
    for (std::size_t k = edgeLo[i]; k < edgeHi[i]; ++k) fBandEdges[k * fWidth + filled[k]++] = e;
  }

  // The vertices' x by level, for the test of a point on a vertex.
  fVertexStart.assign(bands + 1, 0);
  for (const auto& v : polygon) ++fVertexStart[levelOf(v.y) + 1];
  for (std::size_t k = 0; k < bands; ++k) fVertexStart[k + 1] += fVertexStart[k];
  std::vector<std::size_t> next(fVertexStart.begin(), fVertexStart.end() - 1);
  fVertexX.resize(polygon.size());
  for (const auto& v : polygon) fVertexX[next[levelOf(v.y)]++] = v.x;
  return true;
}

bool TPolygonTest::InsideBox(double x, double y) const {
  if (!fVertices.empty()) return PointInPolygon({x, y}, fVertices);
  // Two counts halve the chain of dependent additions.
  std::size_t band = 0, other = 0, l = 1;
  for (; l + 1 < fLevels.size(); l += 2) {
    band += y >= fLevels[l];
    other += y >= fLevels[l + 1];
  }
  if (l < fLevels.size()) band += y >= fLevels[l];
  band += other;
  const TEdge* e = fBandEdges.data() + band * fWidth;
  bool odd = false;
  for (std::size_t w = 0; w < fWidth; ++w) odd ^= x < e[w].dx * (y - e[w].yi) / e[w].dy + e[w].xi;
  // A point on a vertex lies on the lower level of its band.
  bool vertex = false;
  if (y == fLevels[band])
    for (std::size_t v = fVertexStart[band]; v < fVertexStart[band + 1]; ++v) vertex |= fVertexX[v] == x;
  return odd | vertex;
}

bool TPolygonTest::Inside(double x, double y) const {
  return !fEmpty && x >= fXmin && x <= fXmax && y >= fYmin && y <= fYmax && InsideBox(x, y);
}

// Picks the points of a block that lie in the bounding box, without a branch
// per point: their index in the block (counted from `first`) and their
// coordinates.
std::size_t TPolygonTest::InBox(const double* xs, const double* ys, std::size_t stride, std::size_t count,
                                std::uint32_t* index, double* bx, double* by, std::size_t first) const {
  std::size_t m = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const double x = xs[k * stride], y = ys[k * stride];
    index[m] = static_cast<std::uint32_t>(first + k);
    bx[m] = x;
    by[m] = y;
    m += (x >= fXmin) & (x <= fXmax) & (y >= fYmin) & (y <= fYmax);
  }
  return m;
}

void TPolygonTest::ClassifyPortable(const double* xs, const double* ys, std::size_t stride, std::size_t n,
                                    std::uint8_t* inside) const {
  std::fill(inside, inside + n, std::uint8_t{0});
  if (fEmpty) return;
  std::uint32_t index[kBlock];
  double bx[kBlock], by[kBlock];
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t m =
        InBox(xs + start * stride, ys + start * stride, stride, std::min(kBlock, n - start), index, bx, by);
    TReadAhead ahead(xs, ys, stride, start + kBlock, std::min(n, start + 2 * kBlock));
    for (std::size_t c = 0; c < m; ++c) {
      ahead.Step(2);
      inside[start + index[c]] = InsideBox(bx[c], by[c]);
    }
  }
}

#ifdef VORTALIS_HAVE_AVX2_PATH
namespace {

// For each 4-bit mask, the lanes it selects moved to the front: as 32-bit
// halves of doubles (first row) and as 32-bit lanes (second row).
struct TCompressTable {
  alignas(32) std::int32_t doubles[16][8];
  alignas(32) std::int32_t ints[16][8];
  constexpr TCompressTable() : doubles{}, ints{} {
    for (int mask = 0; mask < 16; ++mask) {
      int n = 0;
      for (int lane = 0; lane < 4; ++lane)
        if (mask & (1 << lane)) {
          doubles[mask][2 * n] = 2 * lane;
          doubles[mask][2 * n + 1] = 2 * lane + 1;
          ints[mask][n] = lane;
          ++n;
        }
    }
  }
};
constexpr TCompressTable kCompress;

}  // namespace

// InBox four points at a time; writes up to 3 entries past the returned count.
__attribute__((target("avx2,fma"))) std::size_t TPolygonTest::InBoxAvx2(const double* xs, const double* ys,
                                                                        std::size_t stride, std::size_t count,
                                                                        std::uint32_t* index, double* bx,
                                                                        double* by) const {
  const __m256d x0 = _mm256_set1_pd(fXmin), x1 = _mm256_set1_pd(fXmax);
  const __m256d y0 = _mm256_set1_pd(fYmin), y1 = _mm256_set1_pd(fYmax);
  __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 0, 0, 0, 0);
  const __m256i four = _mm256_setr_epi32(4, 4, 4, 4, 0, 0, 0, 0);
  std::size_t m = 0, k = 0;
  for (; k + 4 <= count; k += 4) {
    __m256d x, y;
    if (stride == 1) {
      x = _mm256_loadu_pd(xs + k);
      y = _mm256_loadu_pd(ys + k);
    } else {
      const double* px = xs + k * stride;
      const double* py = ys + k * stride;
      x = _mm256_setr_pd(px[0], px[stride], px[2 * stride], px[3 * stride]);
      y = _mm256_setr_pd(py[0], py[stride], py[2 * stride], py[3 * stride]);
    }
    const __m256d in = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(x, x0, _CMP_GE_OQ), _mm256_cmp_pd(x, x1, _CMP_LE_OQ)),
                                     _mm256_and_pd(_mm256_cmp_pd(y, y0, _CMP_GE_OQ), _mm256_cmp_pd(y, y1, _CMP_LE_OQ)));
    const int mask = _mm256_movemask_pd(in);
    const __m256i pd = _mm256_load_si256(reinterpret_cast<const __m256i*>(kCompress.doubles[mask]));
    const __m256i pi = _mm256_load_si256(reinterpret_cast<const __m256i*>(kCompress.ints[mask]));
    _mm256_storeu_pd(bx + m, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(x), pd)));
    _mm256_storeu_pd(by + m, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(y), pd)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + m),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(lanes, pi)));
    lanes = _mm256_add_epi32(lanes, four);
    m += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(mask)));
  }
  return m + InBox(xs + k * stride, ys + k * stride, stride, count - k, index + m, bx + m, by + m, k);
}

__attribute__((target("avx2,fma"))) void TPolygonTest::ClassifyAvx2(const double* xs, const double* ys,
                                                                    std::size_t stride, std::size_t n,
                                                                    std::uint8_t* inside) const {
  std::fill(inside, inside + n, std::uint8_t{0});
  if (fEmpty) return;
  std::uint32_t index[kBlock + 4];
  alignas(32) double bx[kBlock + 4], by[kBlock + 4];
  const __m256d signBit = _mm256_set1_pd(-0.0);
  const TApproxEdge* edges = fApprox.data();
  const std::size_t count = fApprox.size();
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t m =
        InBoxAvx2(xs + start * stride, ys + start * stride, stride, std::min(kBlock, n - start), index, bx, by);
    std::uint8_t* out = inside + start;
    TReadAhead ahead(xs, ys, stride, start + kBlock, std::min(n, start + 2 * kBlock));
    std::size_t c = 0;
    for (; c + 4 <= m; c += 4) {
      ahead.Step(8);
      const __m256d x = _mm256_load_pd(bx + c);
      const __m256d y = _mm256_load_pd(by + c);
      __m256d odd = _mm256_setzero_pd();
      __m256d unsure = _mm256_setzero_pd();
      __m256d previousAbove = _mm256_cmp_pd(y, _mm256_broadcast_sd(&edges[count - 1].yi), _CMP_GE_OQ);
      for (std::size_t i = 0; i < count; ++i) {
        const TApproxEdge& e = edges[i];
        const __m256d yi = _mm256_broadcast_sd(&e.yi);
        const __m256d above = _mm256_cmp_pd(y, yi, _CMP_GE_OQ);
        const __m256d crosses = _mm256_xor_pd(above, previousAbove);
        previousAbove = above;
        const __m256d q = _mm256_mul_pd(_mm256_broadcast_sd(&e.dx), _mm256_sub_pd(y, yi));
        const __m256d a = _mm256_fmadd_pd(q, _mm256_broadcast_sd(&e.inv), _mm256_broadcast_sd(&e.xi));
        const __m256d d = _mm256_sub_pd(x, a);
        // Sure when |x - a| exceeds the bound (NaN counts as unsure); then
        // the sign bit of d tells x < a, and only the sign bits of `odd` are read.
        const __m256d sure = _mm256_cmp_pd(_mm256_andnot_pd(signBit, d), _mm256_broadcast_sd(&e.err), _CMP_GT_OQ);
        const __m256d onLevel = _mm256_cmp_pd(y, yi, _CMP_EQ_OQ);
        odd = _mm256_xor_pd(odd, _mm256_and_pd(crosses, d));
        unsure = _mm256_or_pd(unsure, _mm256_or_pd(_mm256_andnot_pd(sure, crosses), onLevel));
      }
      const int result = _mm256_movemask_pd(odd);
      const int exact = _mm256_movemask_pd(unsure);
      for (int l = 0; l < 4; ++l) {
        const std::size_t p = c + static_cast<std::size_t>(l);
        out[index[p]] = (exact >> l) & 1 ? InsideBox(bx[p], by[p]) : (result >> l) & 1;
      }
    }
    for (; c < m; ++c) out[index[c]] = InsideBox(bx[c], by[c]);
  }
}
#endif

void TPolygonTest::Classify(const double* xs, const double* ys, std::size_t stride, std::size_t n,
                            std::uint8_t* inside) const {
#ifdef VORTALIS_HAVE_AVX2_PATH
  if (UseAvx2()) {
    ClassifyAvx2(xs, ys, stride, n, inside);
    return;
  }
#endif
  ClassifyPortable(xs, ys, stride, n, inside);
}

// --- TTransform ---------------------------------------------------------------------

double TTransform::ProportionalProjection(const TDoublePoint& p, const TDoublePoint& q0, const TDoublePoint& q1,
                                          const TDoublePoint& q2, const TDoublePoint& q3) {
  const double a = p.x, b = p.y;
  const double c = q0.x, e = q0.y;
  const double f = q1.x, g = q1.y;
  const double h = q2.x, l = q2.y;
  const double m = q3.x, o = q3.y;
  const double A = h * (e - g) + m * (g - e) - (c - f) * (l - o);
  const double B = c * b - f * b + h * b - m * b - a * e - h * e + 2 * m * e + a * g - m * g - a * l + c * l + a * o -
                   2 * c * o + f * o;
  const double C = m * (e - b) + c * (b - o) + a * (o - e);
  const double D = B * B + 4 * A * C;
  if (D < 0) return -1;
  if (std::fabs(A) < 1e-9) return B == 0 ? -1 : C / B;
  return (std::sqrt(D) - B) / (2 * A);
}

TDoublePoint TTransform::GetProjection(int x, int y) const {
  const auto swap = [](const TDoublePoint& q) { return TDoublePoint{q.y, q.x}; };
  const double u = ProportionalProjection({double(x), double(y)}, p0, p1, p2, p3);
  const double v = ProportionalProjection({double(y), double(x)}, swap(p0), swap(p3), swap(p2), swap(p1));
  return {u, v};
}

TDoublePoint TTransform::Map(double u, double v) const {
  return {(1 - u) * (1 - v) * p0.x + u * (1 - v) * p1.x + u * v * p2.x + (1 - u) * v * p3.x,
          (1 - u) * (1 - v) * p0.y + u * (1 - v) * p1.y + u * v * p2.y + (1 - u) * v * p3.y};
}

}  // namespace vortalis
