/*
 * Computations behind the two experimental views. SampleEvents picks the events. TFieldDensities
 * copies their rows into a row-major buffer at construction, then fills D chunk by chunk on the
 * worker pool. FieldHistogram bins D, and WienerFilter smooths those counts through Fft, which
 * needs a power-of-2 length such as kFieldBins. TFieldBase collects unit reference vectors with
 * AddVector, then Project places events against them. ChannelHistograms bins each channel on its
 * own.
 */
#include "core/analysis/field_experiments.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <stdexcept>

#include "core/base/histogram.h"
#include "core/base/number_text.h"
#include "core/data/data.h"

namespace vortalis {

std::vector<std::int32_t> SampleEvents(int events, int size, std::uint32_t seed) {
  std::vector<std::int32_t> all(static_cast<std::size_t>(std::max(events, 0)));
  std::iota(all.begin(), all.end(), 0);
  // Returns every index when size >= events; a negative event count gives an empty vector.
  if (size >= events) return all;
  std::vector<std::int32_t> chosen;
  chosen.reserve(static_cast<std::size_t>(size));
  std::mt19937 rng(seed);
  // Selection sampling keeps the events in ascending order.
  std::sample(all.begin(), all.end(), std::back_inserter(chosen), size, rng);
  return chosen;
}

TFieldDensities::TFieldDensities(TMultiThread& pool, const TData& d, std::vector<std::int32_t> events)
    : TCustomMulti(pool), fN(static_cast<int>(events.size())), fP(d.GetCaseSize()) {
  // Row k holds the k-th chosen event's fP values at k * fP + p; with 3 channels, event 2's second
  // channel sits at index 7.
  fValues.resize(static_cast<std::size_t>(fN) * fP);
  for (int p = 0; p < fP; ++p) {
    const TColumn col = d.Column(p);
    for (int k = 0; k < fN; ++k)
      fValues[static_cast<std::size_t>(k) * fP + p] = col[static_cast<std::size_t>(events[static_cast<std::size_t>(k)])];
  }
  fD.assign(static_cast<std::size_t>(fN), 0.0);
}

// Handles events [index, index + size) and writes only their fD entries, so chunks on different
// threads never write the same element. The whole run costs fN * fN * fP operations.
void TFieldDensities::ProcessChunk(int, int index, int size, int& count, const std::atomic<bool>& aborted) {
  const std::size_t p = static_cast<std::size_t>(fP);
  for (int i = index; i < index + size; ++i) {
    // Checked once per event, so a Stop takes effect within one event's inner loop; entries not
    // reached stay 0.
    if (aborted.load(std::memory_order_relaxed)) return;
    const double* xi = &fValues[static_cast<std::size_t>(i) * p];
    double sum = 0;
    for (int j = 0; j < fN; ++j) {
      if (j == i) continue;
      const double* xj = &fValues[static_cast<std::size_t>(j) * p];
      double d2 = 0;
      for (std::size_t c = 0; c < p; ++c) {
        const double t = xi[c] - xj[c];
        d2 += t * t;
      }
      // Rows identical to event i (d2 of 0) are skipped, which keeps the sum finite; squared
      // distances of 1 and 4 give a sum of 1.25 and D = ln 2.25 ≈ 0.81.
      if (d2 > 0) sum += 1 / d2;
    }
    fD[static_cast<std::size_t>(i)] = std::log(sum + 1);
    ++count;
  }
}

std::vector<double> FieldHistogram(std::span<const double> d) {
  std::vector<double> counts(kFieldBins, 0.0);
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double v : d)
    if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  // lo > hi only when no value is finite; all counts are then 0.
  if (lo > hi) return counts;
  const double range = hi - lo;
  for (double v : d) {
    if (!std::isfinite(v)) continue;
    // With lo 0, hi 2 and v 1: 0.5 * 1023 = 511.5, which rounds half-even to 512. The clamp keeps
    // any result within the bins.
    const long long bin = range > 0 ? RoundHalfEven((v - lo) / range * (kFieldBins - 1)) : 0;
    counts[static_cast<std::size_t>(std::clamp<long long>(bin, 0, kFieldBins - 1))] += 1;
  }
  return counts;
}

void Fft(std::span<std::complex<double>> a, bool inverse) {
  const std::size_t n = a.size();
  // n & (n - 1) clears the lowest set bit, so it is 0 only for powers of 2 (8 & 7 = 0, but 6 & 5 =
  // 4); an empty span is rejected too.
  if (n == 0 || (n & (n - 1)) != 0) throw std::invalid_argument("Fft: the size must be a power of 2");
  // Bit-reversal permutation: j follows the bit-reversed i, advanced by adding at the top bit with
  // carry downward (n = 8: i = 1 gives j = 4). Swapping only when i < j swaps each pair once.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Butterflies of doubling length, with the twiddle w advanced by multiplying by step; inverse
  // flips the angle's sign and applies no 1 / n scaling.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1 : -1);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

std::vector<double> WienerFilter(std::span<const double> c) {
  const std::size_t n = c.size();
  double noise = 0;
  if (n > 1) {
    double s = 0;
    for (std::size_t i = 1; i < n; ++i) s += (c[i] - c[i - 1]) * (c[i] - c[i - 1]);
    // The noise is the square root of half the mean squared neighbour difference; counts 0, 2, 0,
    // 2 give 12 / 3 / 2 = 2, so noise = √2 and b ≈ 0.18.
    noise = std::sqrt(0.5 * s / static_cast<double>(n - 1));
  }
  const double b = noise / 8;
  // The count of c must be a power of 2, else Fft throws invalid_argument (an empty input throws
  // as well).
  std::vector<std::complex<double>> f(c.begin(), c.end());
  Fft(f, false);
  for (auto& z : f) {
    // This division supplies the 1 / n that the unscaled inverse lacks, so with every weight at 1
    // the output equals the input.
    z /= static_cast<double>(n);
    const double power = std::norm(z);
    // A zero coefficient stays zero (P / (P + b) is 0/0 there when b is 0).
    z *= power > 0 ? power / (power + b) : 0.0;
  }
  Fft(f, true);
  std::vector<double> out(n);
  // Only the real part is kept; for real input the imaginary parts are rounding residue.
  for (std::size_t i = 0; i < n; ++i) out[i] = f[i].real();
  return out;
}

namespace {

// v scaled to unit length; a zero vector stays zero.
void Normalise(std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x * x;
  if (s > 0) {
    const double k = 1 / std::sqrt(s);
    for (double& x : v) x *= k;
  }
}

}  // namespace

void TFieldBase::AddVector(const TData& d) {
  // The first vector fixes the channel count; any later object with a different count is rejected
  // with runtime_error naming it.
  if (!fVectors.empty() && static_cast<std::size_t>(d.GetCaseSize()) != fVectors.front().size())
    throw std::runtime_error("\"" + d.GetFullName() + "\" has " + std::to_string(d.GetCaseSize()) +
                             " channels, the reference vectors " + std::to_string(fVectors.front().size()));
  std::vector<double> v(static_cast<std::size_t>(d.GetCaseSize()), 0.0);
  // Uses each channel's ParAverage; after normalising, only the direction of the average counts.
  for (int p = 0; p < d.GetCaseSize(); ++p) v[static_cast<std::size_t>(p)] = d.ParAverage(p);
  Normalise(v);
  fVectors.push_back(std::move(v));
  fLabels.push_back(d.GetFullName());
}

std::vector<std::pair<double, double>> TFieldBase::BasePoints() const {
  std::vector<std::pair<double, double>> points;
  const std::size_t v = fVectors.size();
  if (v <= 2) return points;
  // With V = 4, cos(π/4) ≈ 0.707, so r ≈ 1.414 and the points are (±1.414, 0) and (0, ±1.414).
  const double r = 1 / std::cos(std::numbers::pi / static_cast<double>(v));
  for (std::size_t k = 0; k < v; ++k) {
    const double a = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(v);
    points.emplace_back(r * std::cos(a), r * std::sin(a));
  }
  return points;
}

void TFieldBase::Project(const TData& d, std::vector<double>& xs, std::vector<double>& ys) const {
  const std::size_t v = fVectors.size();
  const std::size_t p = static_cast<std::size_t>(d.GetCaseSize());
  if (v > 0 && fVectors.front().size() != p)
    throw std::runtime_error("\"" + d.GetFullName() + "\" has " + std::to_string(p) +
                             " channels, the reference vectors " + std::to_string(fVectors.front().size()));
  // The unit directions of the base points, without their radius.
  std::vector<double> u(v), w(v);
  for (std::size_t k = 0; k < v; ++k) {
    const double a = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(v);
    u[k] = std::cos(a);
    w[k] = std::sin(a);
  }
  // Previous contents of xs and ys are replaced, one entry per event.
  const int n = d.Getevents();
  xs.assign(static_cast<std::size_t>(n), 0.0);
  ys.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<double> row(p);
  for (int e = 0; e < n; ++e) {
    d.CopyRow(e, row);
    // With both the row and the vectors at unit length, each d2 lies between 0 and 4.
    Normalise(row);
    double x = 0, y = 0;
    for (std::size_t k = 0; k < v; ++k) {
      double d2 = 0;
      for (std::size_t c = 0; c < p; ++c) d2 += (row[c] - fVectors[k][c]) * (row[c] - fVectors[k][c]);
      // The farther an event lies from vector k, the more it is drawn toward base point k's
      // direction; for V ≥ 2 the directions sum to zero, so an event equally far from all vectors
      // lands at the origin.
      x += d2 * u[k];
      y += d2 * w[k];
    }
    xs[static_cast<std::size_t>(e)] = x;
    ys[static_cast<std::size_t>(e)] = y;
  }
}

std::vector<TChannelHistogram> ChannelHistograms(const TData& d) {
  std::vector<TChannelHistogram> out(static_cast<std::size_t>(d.GetCaseSize()));
  // With no events, every channel's histogram is left empty.
  if (d.Getevents() == 0) return out;
  std::vector<double> values(static_cast<std::size_t>(d.Getevents()));
  for (int p = 0; p < d.GetCaseSize(); ++p) {
    // One buffer is reused for every channel, sized to the event count.
    d.Column(p).CopyTo(values);
    const Histogram h(values, kFieldBins);
    out[static_cast<std::size_t>(p)] = {{h.Xvalue().begin(), h.Xvalue().end()}, {h.Yvalue().begin(), h.Yvalue().end()}};
  }
  return out;
}

}  // namespace vortalis
