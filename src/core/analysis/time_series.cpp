#include "core/analysis/time_series.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/base/multi_thread.h"
#include "core/base/number_text.h"
#include "core/data/data.h"

namespace vortalis {
namespace {

constexpr int kChunk = 1 << 20;
// Up to this many bins every chunk of events sums into bins of its own.
constexpr std::size_t kMaxParallelBins = 1 << 16;

// f(e, value) for events [begin, end) of a column, reading contiguous
// values straight from memory.
template <typename F>
void ForValues(const TColumn& c, int begin, int end, F f) {
  if (const double* v = c.Contiguous())
    for (int e = begin; e < end; ++e) f(e, v[e]);
  else
    for (int e = begin; e < end; ++e) f(e, c[static_cast<std::size_t>(e)]);
}

}  // namespace

TTimeBinning::TTimeBinning(const TData& d, int xPar) {
  const TColumn x = d.Column(xPar);
  const std::size_t n = x.size();
  double lo = INFINITY, hi = -INFINITY;
  for (std::size_t e = 0; e < n; ++e) {
    const double v = x[e];
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (lo > hi) throw std::runtime_error("The x channel \"" + d.Desc(xPar).GetName() + "\" holds no numbers");
  fXMin = RoundHalfEven(lo);
  const long long span = RoundHalfEven(hi) - fXMin + 1;
  if (span > kMaxTimeBins)
    throw std::runtime_error("The x channel \"" + d.Desc(xPar).GetName() + "\" spans " + std::to_string(span) +
                             " steps, more than the " + std::to_string(kMaxTimeBins) + " a time plot can show");
  fBins = static_cast<std::size_t>(span);
  fBin.resize(n);
  // Rounding with halves to even: adding and taking away 1.5 * 2^52 rounds
  // in the default rounding mode without a library call (exact below 2^51);
  // the range check above keeps every result inside the bins.
  const double offset = static_cast<double>(fXMin);
  constexpr double kRound = 6755399441055744.0, kExact = 2251799813685248.0;
  std::int32_t* bin = fBin.data();
  ParallelRanges(static_cast<int>(n), kChunk, [&](int begin, int end) {
    ForValues(x, begin, end, [&](int e, double v) {
      const double r = std::abs(v) < kExact ? (v + kRound) - kRound : std::nearbyint(v);
      bin[e] = std::isfinite(v) ? static_cast<std::int32_t>(r - offset) : -1;
    });
  });
}

std::vector<double> TTimeBinning::Means(const TData& d, int yPar) const {
  const TColumn y = d.Column(yPar);
  const int n = static_cast<int>(fBin.size());
  // Each chunk sums into bins of its own, added up in chunk order so that
  // the result does not depend on the threads; with many bins the chunks'
  // bins would not fit in memory, and one pass does it all.
  const int chunks = fBins <= kMaxParallelBins ? std::max(1, (n + kChunk - 1) / kChunk) : 1;
  const int chunkSize = chunks == 1 ? std::max(n, 1) : kChunk;
  std::vector<std::vector<double>> sums(static_cast<std::size_t>(chunks), std::vector<double>(fBins, 0.0));
  std::vector<std::vector<std::int64_t>> counts(static_cast<std::size_t>(chunks), std::vector<std::int64_t>(fBins, 0));
  const auto add = [&](int begin, int end) {
    auto& sum = sums[static_cast<std::size_t>(begin / chunkSize)];
    auto& count = counts[static_cast<std::size_t>(begin / chunkSize)];
    ForValues(y, begin, end, [&](int e, double v) {
      const std::int32_t b = fBin[static_cast<std::size_t>(e)];
      if (b < 0 || !std::isfinite(v)) return;
      sum[static_cast<std::size_t>(b)] += v;
      ++count[static_cast<std::size_t>(b)];
    });
  };
  if (chunks == 1)
    add(0, n);
  else
    ParallelRanges(n, chunkSize, add);
  std::vector<double> mean(fBins, 0.0);
  for (std::size_t k = 0; k < fBins; ++k) {
    double sum = 0;
    std::int64_t count = 0;
    for (int c = 0; c < chunks; ++c) {
      sum += sums[static_cast<std::size_t>(c)][k];
      count += counts[static_cast<std::size_t>(c)][k];
    }
    if (count > 0) mean[k] = sum / static_cast<double>(count);
  }
  return mean;
}

int SigmaMaximum(std::size_t longestPoints) {
  return static_cast<int>(std::min(longestPoints, kMaxSigmaPoints) / 3) - 1;
}

namespace {

// Index of position i (possibly outside [0, n)) in a series mirrored at both
// ends without repeating the end values: period 2(n - 1).
std::size_t Mirror(long long i, long long n) {
  if (n == 1) return 0;
  const long long period = 2 * (n - 1);
  long long m = i % period;
  if (m < 0) m += period;
  return static_cast<std::size_t>(m < n ? m : period - m);
}

}  // namespace

void GaussSmooth(std::span<double> y, int sigma) {
  const long long n = static_cast<long long>(y.size());
  if (sigma < 1) throw std::invalid_argument("GaussSmooth: sigma must be at least 1");
  if (n < 3LL * sigma + 1) throw std::runtime_error("The Sigma should be less then " + FormatGeneral(n / 3.0, 15));
  const long long half = RoundHalfEven(5.0 * sigma);
  std::vector<double> kernel(static_cast<std::size_t>(2 * half + 1));
  double total = 0;
  for (long long i = -half; i <= half; ++i) {
    const double t = static_cast<double>(i) / sigma;
    total += kernel[static_cast<std::size_t>(i + half)] = std::exp(-t * t / 2);
  }
  for (double& w : kernel) w /= total;
  const std::vector<double> src(y.begin(), y.end());
  for (long long k = 0; k < n; ++k) {
    double s = 0;
    const bool inside = k - half >= 0 && k + half < n;
    for (long long i = -half; i <= half; ++i)
      s += kernel[static_cast<std::size_t>(i + half)] *
           src[inside ? static_cast<std::size_t>(k + i) : Mirror(k + i, n)];
    y[static_cast<std::size_t>(k)] = s;
  }
}

void GaussSmoothAll(std::span<const std::span<double>> series, int sigma) {
  for (const auto& s : series) GaussSmooth(s, sigma);
}

}  // namespace vortalis
