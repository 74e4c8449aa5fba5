/*
 * Builds histograms of doubles, bytes or 32-bit integers and answers statistics over ranges of
 * bins. Each constructor checks the bin count, then either lays out equal bins over the finite
 * range of the data and counts the values into them, or sets a fixed small layout through
 * SetSpecial when there is no spread to divide. It ends with EndUpdate, which derives fYSigma from
 * the final counts. The counting paths add to fTotal, fSumX and fMaxY as they go, while SetSpecial
 * and SetFullShift recompute them from the bins through GetStats. Interval queries pick a run of
 * bins by their centres through SelectBins, and the free functions fit counts to a pixel rectangle
 * and compute coefficients of variation.
 */
#include "core/base/histogram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/base/number_text.h"

namespace vortalis {

namespace {

// Also false for NaN.
inline bool IsFinite(double x) { return std::abs(x) <= std::numeric_limits<double>::max(); }

// Every constructor calls this before using the bin count, so zero or negative counts throw before
// anything is allocated.
void CheckBins(int bins) {
  if (bins < 1) throw std::invalid_argument("Histogram: the number of bins must be positive");
}

// Starts with lo above hi, so Any() stays false until at least one value has been accepted.
struct TFiniteRange {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool Any() const { return lo <= hi; }
};

// Minimum and maximum with several independent lanes so that the pass runs
// at memory speed; the comparisons skip NaN by themselves. Only when an
// infinity turned up is the input scanned again with infinities left out.
template <typename Accept>
TFiniteRange ScanRange(std::span<const double> values, Accept accept) {
  // Eight independent minima and maxima break the chain of dependent comparisons; in the tail
  // loop, lane 0 takes the leftover values.
  constexpr std::size_t kLanes = 8;
  std::array<double, kLanes> lo, hi;
  lo.fill(std::numeric_limits<double>::infinity());
  hi.fill(-std::numeric_limits<double>::infinity());
  const double* v = values.data();
  const std::size_t n = values.size();
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (std::size_t k = 0; k < kLanes; ++k) {
      const double x = v[i + k];
      if (!accept(x)) continue;
      lo[k] = x < lo[k] ? x : lo[k];
      hi[k] = x > hi[k] ? x : hi[k];
    }
  for (; i < n; ++i) {
    const double x = v[i];
    if (!accept(x)) continue;
    lo[0] = x < lo[0] ? x : lo[0];
    hi[0] = x > hi[0] ? x : hi[0];
  }
  TFiniteRange r;
  // A lane that accepted nothing keeps +inf and -inf, which leaves the merged result unchanged.
  for (std::size_t k = 0; k < kLanes; ++k) {
    r.lo = std::min(r.lo, lo[k]);
    r.hi = std::max(r.hi, hi[k]);
  }
  return r;
}

TFiniteRange RangeOf(std::span<const double> values) {
  const TFiniteRange r = ScanRange(values, [](double) { return true; });
  // For {1, inf, 3} the first scan gives hi = inf, so a second scan that skips infinities gives
  // [1, 3]. If every value is NaN or infinite, both scans stay empty and Any() is false.
  if (IsFinite(r.lo) && IsFinite(r.hi)) return r;
  return ScanRange(values, [](double x) { return IsFinite(x); });
}

// The bin of X for bins laid out from x0 with the given scale: position
// p = (X - x0) * scale - 0.5 (in single precision for single input), bin 0
// below 0, the last bin from `last` upward, else p truncated.
template <bool kSingle>
inline double BinIndexAsDouble(double x, double x0, double scale, double last) {
  // With x0 = 0, scale = 1 and last = 9: x = 3.7 gives p = 3.2, which is bin 3. x = 0 gives -0.5,
  // clamped to bin 0, and x = 10 gives 9.5, clamped to bin 9.
  double p = (x - x0) * scale - 0.5;
  if constexpr (kSingle) p = static_cast<float>(p);
  p = p < 0 ? 0 : p;
  return p < last ? p : last;  // NaN from a degenerate scale ends here too
}

template <bool kSingle>
inline std::size_t BinIndex(double x, double x0, double scale, double last) {
  return static_cast<std::size_t>(BinIndexAsDouble<kSingle>(x, x0, scale, last));
}

// [first, last) of the bins from the first centre >= a through the last
// consecutive centre <= b.
std::pair<std::size_t, std::size_t> SelectBins(std::span<const double> centres, double a, double b) {
  // NaN centres fail >= a and are skipped. For centres {0.5, 1.5, 2.5, 3.5} with a = 1 and b = 3
  // the result is [1, 3). When a > b the run is empty, because the first centre >= a already
  // exceeds b.
  std::size_t first = 0;
  while (first < centres.size() && !(centres[first] >= a)) ++first;
  std::size_t last = first;
  while (last < centres.size() && centres[last] <= b) ++last;
  return {first, last};
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

Histogram::Histogram(std::span<const double> values, int bins, int count) {
  CheckBins(bins);
  fHistoPoints = bins;
  // A negative count means all values; otherwise only the first count are binned.
  const std::size_t n = count < 0 ? values.size() : std::min(values.size(), static_cast<std::size_t>(count));
  const TFiniteRange range = RangeOf(values);
  // Equal bounds are excluded because they would give a zero step and put every value in one bin.
  if (range.Any() && range.lo != range.hi) {
    LayOut(range.lo, range.hi, bins);
    AddValues<false>(values.first(n));
  } else {
    // All values equal (or none usable): one bin centred on the value.
    const auto taken = values.first(n);
    const double used =
        static_cast<double>(std::count_if(taken.begin(), taken.end(), [](double x) { return IsFinite(x); }));
    // With no finite value, the single bin sits at 0 with count 0.
    const double centre = used > 0 ? range.lo : 0;
    SetSpecial({centre}, {used}, centre, centre, 0);
  }
  EndUpdate();
}

Histogram::Histogram(TMatrixView matrix, int bins) {
  CheckBins(bins);
  // A matrix that claims elements but has no data is rejected before Values() is read.
  if (matrix.data == nullptr && matrix.rows * matrix.cols > 0)
    throw std::invalid_argument("Histogram: matrix without data");
  fHistoPoints = bins;
  const auto values = matrix.Values();
  const TFiniteRange range = RangeOf(values);
  // With no finite value the bins are laid out over [0, 0], with a zero step and every centre at
  // 0. AddValues then sends every value to its left-out slot, so all counts stay 0.
  if (range.Any())
    LayOut(range.lo, range.hi, bins);
  else
    LayOut(0, 0, bins);
  AddValues<false>(values);
  EndUpdate();
}

Histogram::Histogram(std::span<const std::uint8_t> buffer, int bins) { FromSingles(buffer, bins); }

Histogram::Histogram(std::span<const std::int32_t> buffer, int bins) { FromSingles(buffer, bins); }

template <typename T>
void Histogram::FromSingles(std::span<const T> buffer, int bins) {
  CheckBins(bins);
  fHistoPoints = bins;
  if (buffer.empty()) {
    // An empty buffer gives two empty bins centred at 0 and 1 over [-0.5, 1.5].
    SetSpecial({0, 1}, {0, 0}, -0.5, 1.5, 1);
  } else {
    // Integer to single is monotone, so the range of the converted values is
    // the converted range.
    T lo = buffer[0], hi = buffer[0];
    for (const T v : buffer) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    // The bounds are rounded to single precision in the same way AddValues<true> rounds each
    // value, so the bins match the converted data.
    const double vlo = static_cast<float>(lo), vhi = static_cast<float>(hi);
    if (vlo != vhi) {
      LayOut(vlo, vhi, bins);
      if constexpr (std::is_same_v<T, std::uint8_t>)
        AddBytes(buffer);
      else
        AddValues<true>(buffer);
    } else {
      // When every value is v, there are three unit bins centred at v-1, v and v+1, and the middle
      // one holds the whole count. For all 7s the centres are 6, 7 and 8.
      SetSpecial({vlo - 1, vlo, vlo + 1}, {0, static_cast<double>(buffer.size()), 0}, vlo - 1, vlo + 1, 1);
    }
  }
  EndUpdate();
}

void Histogram::LayOut(double lo, double hi, int bins) {
  xmin = lo;
  xmax = hi;
  // For lo = 0, hi = 10 and 4 bins: step 2.5, scale 0.4, and centres at 1.25, 3.75, 6.25 and 8.75.
  fstep = (hi - lo) / bins;
  halfstep = fstep / 2;
  // A zero step keeps scale at 1 so that no division by zero happens.
  scale = fstep != 0 ? 1 / fstep : 1;
  fX.resize(static_cast<std::size_t>(bins));
  fY.assign(static_cast<std::size_t>(bins), 0.0);
  for (std::size_t i = 0; i < fX.size(); ++i) fX[i] = xmin + fstep * (static_cast<double>(i) + 0.5);
}

// Unlike LayOut, the given counts are kept, and the totals are recomputed from them instead of
// being added to.
void Histogram::SetSpecial(std::vector<double> centres, std::vector<double> counts, double lo, double hi, double step) {
  fX = std::move(centres);
  fY = std::move(counts);
  xmin = lo;
  xmax = hi;
  fstep = step;
  halfstep = step / 2;
  scale = step != 0 ? 1 / step : 1;
  GetStats();
}

// The hot loop, in blocks that stay in the first-level cache: first the bin
// of every value of the block (a loop the compiler vectorises; values left
// out go to an extra slot past the last bin), then the counting, spread over
// several sub-tables so that runs of equal bins do not serialise on one
// counter.
template <bool kSingle, typename T>
void Histogram::AddValues(std::span<const T> values) {
  constexpr std::size_t kBlock = 512;
  constexpr std::size_t kWays = 4;
  constexpr std::size_t kLanes = 8;
  // Each sub-counter sees at most this many values before being flushed.
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  const std::size_t bins = fY.size();
  // Each sub-table has one extra slot at index bins, which collects values left out of the count.
  const std::size_t stride = bins + 1;
  const double last = static_cast<double>(bins - 1);
  const double leftOut = static_cast<double>(bins);
  const double x0 = xmin, sc = scale;
  std::vector<std::uint32_t> sub(kWays * stride);
  alignas(64) std::array<std::int32_t, kBlock> index;
  alignas(64) std::array<double, kBlock> value;
  std::array<double, kLanes> sums{};
  std::int64_t taken = 0;

  for (std::size_t start = 0; start < values.size(); start += kChunk) {
    const auto chunk = values.subspan(start, std::min(kChunk, values.size() - start));
    for (std::size_t b0 = 0; b0 < chunk.size(); b0 += kBlock) {
      const T* v = chunk.data() + b0;
      const std::size_t m = std::min(kBlock, chunk.size() - b0);
      for (std::size_t i = 0; i < m; ++i) {
        double x = static_cast<double>(v[i]);
        if constexpr (kSingle) x = static_cast<float>(v[i]);
        // Integer input converted to single precision is always finite. A NaN or infinite double
        // goes to the left-out slot with value 0, so it adds to neither the counts nor fSumX.
        const bool use = kSingle || IsFinite(x);
        const double p = BinIndexAsDouble<kSingle>(x, x0, sc, last);
        // p is already clamped to [0, last] by BinIndexAsDouble, so the index always falls within
        // a sub-table.
        index[i] = static_cast<std::int32_t>(use ? p : leftOut);
        value[i] = use ? x : 0.0;
      }
      std::size_t i = 0;
      for (; i + kLanes <= m; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k) sums[k] += value[i + k];
      for (; i < m; ++i) sums[0] += value[i];
      i = 0;
      // Four consecutive values go to four separate sub-tables, so a run of equal bins updates
      // four different counters.
      for (; i + kWays <= m; i += kWays)
        for (std::size_t w = 0; w < kWays; ++w) ++sub[w * stride + static_cast<std::size_t>(index[i + w])];
      for (; i < m; ++i) ++sub[static_cast<std::size_t>(index[i])];
    }
    // The sub-tables are merged into fY. The left-out slots give the number of values not taken,
    // which is subtracted from the chunk size.
    std::uint64_t outside = 0;
    for (std::size_t w = 0; w < kWays; ++w) {
      outside += sub[w * stride + bins];
      for (std::size_t b = 0; b < bins; ++b) fY[b] += static_cast<double>(sub[w * stride + b]);
    }
    std::fill(sub.begin(), sub.end(), 0u);
    taken += static_cast<std::int64_t>(chunk.size() - outside);
  }
  // These totals are added to the existing ones rather than replacing them.
  fTotal += taken;
  for (const double s : sums) fSumX += s;
  // Counts only grow, so the largest count seen while adding is the largest now.
  for (const double y : fY) fMaxY = std::max(fMaxY, y);
}

// A byte takes one of 256 values, so counting each value once and then
// binning the 256 values with their counts gives the same bins.
void Histogram::AddBytes(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kWays = 4;
  // Four tables of 64-bit counters, one per interleaved stream, so no flushing is needed for any
  // buffer size.
  std::array<std::array<std::uint64_t, 256>, kWays> occurrences{};
  std::size_t i = 0;
  for (; i + kWays <= bytes.size(); i += kWays)
    for (std::size_t w = 0; w < kWays; ++w) ++occurrences[w][bytes[i + w]];
  for (; i < bytes.size(); ++i) ++occurrences[0][bytes[i]];

  const double last = static_cast<double>(fY.size() - 1);
  // Each byte value that occurs is binned once, with its count as the weight, using the same
  // single-precision position as AddValues<true>.
  for (std::size_t b = 0; b < 256; ++b) {
    std::uint64_t c = 0;
    for (std::size_t w = 0; w < kWays; ++w) c += occurrences[w][b];
    if (c == 0) continue;
    const double x = static_cast<float>(b);
    fY[BinIndex<true>(x, xmin, scale, last)] += static_cast<double>(c);
    fTotal += static_cast<std::int64_t>(c);
    fSumX += static_cast<double>(c) * x;
  }
  for (const double y : fY) fMaxY = std::max(fMaxY, y);
}

// ---------------------------------------------------------------------------
// Statistics

float Histogram::Average() const {
  // Returns 0 when no value was counted, instead of dividing by zero.
  return fTotal == 0 ? 0.0f : static_cast<float>(fSumX / static_cast<double>(fTotal));
}

// Uses a weighted running mean: bins with a zero, negative or NaN count are skipped, and the
// counts act as frequency weights. For bins x = 1 and x = 3 with one count each: w = 2, mean = 2,
// s = 2, sigma = sqrt(2) and CV ≈ 0.707. The result is 0 when the mean is 0.
double Histogram::CV(double a, double b) const {
  if (a > b) std::swap(a, b);
  const auto [first, last] = SelectBins(fX, a, b);
  double w = 0, mean = 0, s = 0;
  for (std::size_t i = first; i < last; ++i) {
    const double y = fY[i];
    if (!(y > 0)) continue;
    const double x = fX[i];
    w += y;
    const double oldMean = mean;
    mean += y / w * (x - oldMean);
    s += y * (x - oldMean) * (x - mean);
  }
  const double sigma = w > 1 ? std::sqrt(s / (w - 1)) : 0;
  return mean == 0 ? 0 : sigma / std::abs(mean);
}

// The bounds are not swapped here, so a > b gives an empty run. Mean and variance are computed in
// two passes and stay at their defaults unless the total count exceeds 1.
TIntervalStats Histogram::IntervalStats(double a, double b) const {
  const auto [first, last] = SelectBins(fX, a, b);
  TIntervalStats r;
  for (std::size_t i = first; i < last; ++i) r.count += fY[i];
  if (r.count > 1) {
    double sxy = 0;
    for (std::size_t i = first; i < last; ++i) sxy += fX[i] * fY[i];
    r.mean = sxy / r.count;
    double ss = 0;
    for (std::size_t i = first; i < last; ++i) ss += (fX[i] - r.mean) * (fX[i] - r.mean) * fY[i];
    r.variance = ss / (r.count - 1);
  }
  return r;
}

THistogramInterval Histogram::GetInterval(double a, double b) const {
  const auto [first, last] = SelectBins(fX, a, b);
  const auto from = static_cast<std::ptrdiff_t>(first), to = static_cast<std::ptrdiff_t>(last);
  return {std::vector<double>(fX.begin() + from, fX.begin() + to),
          std::vector<double>(fY.begin() + from, fY.begin() + to)};
}

// out[0] is always 0, and the values start at index 1. Each bin's count is rounded half to even,
// negative counts become 0, and the bin centre is repeated that many times.
std::vector<double> Histogram::GetSortedValues(double a, double b) const {
  const auto [first, last] = SelectBins(fX, a, b);
  std::size_t total = 0;
  for (std::size_t i = first; i < last; ++i) total += static_cast<std::size_t>(std::max(0LL, RoundHalfEven(fY[i])));
  std::vector<double> out;
  out.reserve(total + 1);
  out.push_back(0);
  for (std::size_t i = first; i < last; ++i)
    out.insert(out.end(), static_cast<std::size_t>(std::max(0LL, RoundHalfEven(fY[i]))), fX[i]);
  return out;
}

// Shifts are applied to the Shadow copy, not the current counts, so they do not accumulate. Shadow
// is captured again only when its size differs from the bin count. With Shadow {a, b, c, d}, a
// shift of 1 gives {0, a, b, c} and a shift of -1 gives {b, c, d, 0}.
void Histogram::SetFullShift(int shift) {
  const std::size_t bins = fY.size();
  if (bins < 2) return;
  if (Shadow.size() != bins) {
    Shadow = fY;
    fFullShift = 0;
  }
  fFullShift = shift;
  std::fill(fY.begin(), fY.end(), 0.0);
  const auto n = static_cast<std::int64_t>(bins);
  for (std::int64_t i = std::max<std::int64_t>(0, -static_cast<std::int64_t>(shift)); i < n && i + shift < n; ++i)
    fY[static_cast<std::size_t>(i + shift)] = Shadow[static_cast<std::size_t>(i)];
  GetStats();
  EndUpdate();
}

// Recomputes every total from the bins, with the total count rounded half to even.
void Histogram::GetStats() {
  double total = 0, sumX = 0, maxY = 0;
  for (std::size_t i = 0; i < fY.size(); ++i) {
    total += fY[i];
    sumX += fX[i] * fY[i];
    maxY = std::max(maxY, fY[i]);
  }
  fTotal = RoundHalfEven(total);
  fSumX = sumX;
  fMaxY = maxY;
}

// Estimates bin-to-bin noise: independent noise of variance s² gives neighbour differences of
// variance 2s², so the mean squared difference is halved. For counts {0, 2, 0}: s = 8, and fYSigma
// = sqrt(8 · 0.5 / 2) ≈ 1.414.
void Histogram::EndUpdate() {
  const std::size_t n = fY.size();
  if (n < 2) {
    fYSigma = 0;
    return;
  }
  double s = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const double d = fY[i] - fY[i - 1];
    s += d * d;
  }
  fYSigma = std::sqrt(s * 0.5 / static_cast<double>(n - 1));
}

// ---------------------------------------------------------------------------
// Fitting into a pixel rectangle

std::vector<int> PutInRect(TBinRect rect, std::span<const double> y, double maximum) {
  // The rectangle is normalised first. Fewer than two counts, or a width or height of at most 1,
  // gives an empty result.
  const auto n = static_cast<std::int64_t>(y.size());
  if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
  if (rect.Top > rect.Bottom) std::swap(rect.Top, rect.Bottom);
  const std::int64_t width = static_cast<std::int64_t>(rect.Right) - rect.Left;
  const std::int64_t height = static_cast<std::int64_t>(rect.Bottom) - rect.Top;
  if (n < 2 || width <= 1 || height <= 1) return {};

  // Uses a half-window of about half the bins per column. For n = 1000 and width 100: h = 5, and
  // each column averages 11 bins around g. The sum is clipped at the ends but still divided by the
  // full window.
  const std::int64_t h = ((n + width - 1) / width + 1) / 2;
  const double window = static_cast<double>(2 * h + 1);
  std::vector<double> average(static_cast<std::size_t>(width));
  for (std::int64_t c = 0; c < width; ++c) {
    const std::int64_t g =
        RoundHalfEven(static_cast<double>(n - 1) / static_cast<double>(width - 1) * static_cast<double>(c));
    double sum = 0;
    for (std::int64_t k = std::max<std::int64_t>(0, g - h); k <= std::min(n - 1, g + h); ++k)
      sum += y[static_cast<std::size_t>(k)];
    average[static_cast<std::size_t>(c)] = sum / window;
  }
  // A non-positive maximum is replaced by the largest averaged value.
  if (maximum <= 0) maximum = *std::max_element(average.begin(), average.end());

  // A zero average maps to row Bottom-1, and an average equal to maximum maps to row Top. If
  // maximum is still not positive, every column is placed at Bottom-1.
  const double bottom = static_cast<double>(rect.Bottom) - 1;
  std::vector<int> rows(average.size());
  for (std::size_t c = 0; c < average.size(); ++c)
    rows[c] =
        static_cast<int>(maximum > 0 ? RoundHalfEven(bottom - average[c] * static_cast<double>(height - 1) / maximum)
                                     : RoundHalfEven(bottom));
  return rows;
}

std::vector<int> PutInRect(TBinRect rect, std::span<const double> y) {
  // This overload scales by the largest raw count rather than the largest averaged value.
  const double maximum = y.empty() ? 0 : *std::max_element(y.begin(), y.end());
  return PutInRect(rect, y, maximum);
}

// ---------------------------------------------------------------------------

double WeightedCV(std::span<const double> x, std::span<const double> y, double a, double b) {
  // Treats y as weights on x, over the shorter of the two lengths. The result is 0 unless the
  // selected weights total more than 1.
  if (a > b) std::swap(a, b);
  const std::size_t n = std::min(x.size(), y.size());
  const auto [first, last] = SelectBins(x.first(n), a, b);
  double sy = 0, sxy = 0;
  for (std::size_t i = first; i < last; ++i) {
    sy += y[i];
    sxy += x[i] * y[i];
  }
  if (!(sy > 1)) return 0;
  const double mean = sxy / sy;
  double ss = 0;
  for (std::size_t i = first; i < last; ++i) ss += (x[i] - mean) * (x[i] - mean) * y[i];
  const double sigma = std::sqrt(ss / (sy - 1));
  return mean == 0 ? 0 : sigma / std::abs(mean);
}

TIntervalStats IntervalStatsOf(std::span<const double> values, double a, double b) {
  if (a > b) std::swap(a, b);
  // Welford's running mean and sum of squares: one pass, no cancellation.
  double n = 0, mean = 0, m2 = 0;
  for (const double v : values) {
    // Only values inside [a, b], bounds included, are counted; NaN fails both comparisons and is
    // left out.
    if (!(v >= a && v <= b)) continue;
    n += 1;
    const double d = v - mean;
    mean += d / n;
    m2 += d * (v - mean);
  }
  TIntervalStats s;
  s.count = n;
  if (n > 1) {
    s.mean = mean;
    s.variance = m2 / (n - 1);
  }
  return s;
}

double IntervalCV(const TIntervalStats& stats) {
  // Returns the standard deviation over the absolute mean, or 0 when there are fewer than two
  // values or the mean is 0.
  return stats.count > 1 && stats.mean != 0 ? std::sqrt(stats.variance) / std::abs(stats.mean) : 0;
}

}  // namespace vortalis
