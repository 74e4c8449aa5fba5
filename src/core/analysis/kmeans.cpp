#include "core/analysis/kmeans.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "core/base/histogram.h"
#include "core/base/multi_thread.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/fcs/fcs_matrix.h"

namespace vortalis {

// ---------------------------------------------------------------- histogram k-means

namespace {

// The bin nearest to `start` inside [lo, hi] with a non-zero count,
// searching down and up alternately; `start` itself when there is none.
long NearestNonEmpty(std::span<const double> w, long start, long lo, long hi) {
  if (start >= lo && start <= hi && w[static_cast<std::size_t>(start)] != 0) return start;
  for (long d = 1;; ++d) {
    const long down = start - d, up = start + d;
    if (down >= lo && down <= hi && w[static_cast<std::size_t>(down)] != 0) return down;
    if (up >= lo && up <= hi && w[static_cast<std::size_t>(up)] != 0) return up;
    if (down < lo && up > hi) return start;
  }
}

// The first bin at or above `start` within [start, hi] with a non-zero
// count; `start` when there is none. A boundary moved this way splits the
// non-empty bins exactly as `start` itself does.
long FirstNonEmptyFrom(std::span<const double> w, long start, long hi) {
  for (long i = std::max(start, 0L); i <= hi; ++i)
    if (w[static_cast<std::size_t>(i)] != 0) return i;
  return start;
}

struct TBinStats {
  double weight = 0, mean = 0, stddev = 0;
};

// Count-weighted mean bin number (and spread) over bins lo .. hi; a range
// without weight takes its middle, moved to the nearest non-empty bin.
TBinStats BinStats(std::span<const double> w, long lo, long hi) {
  TBinStats s;
  double sx = 0;
  for (long i = lo; i <= hi; ++i) {
    s.weight += w[static_cast<std::size_t>(i)];
    sx += w[static_cast<std::size_t>(i)] * static_cast<double>(i);
  }
  if (s.weight == 0) {
    s.mean = static_cast<double>(NearestNonEmpty(w, RoundHalfEven((lo + hi) / 2.0), lo, hi));
    return s;
  }
  s.mean = sx / s.weight;
  if (s.weight > 0) {
    double s2 = 0;
    for (long i = lo; i <= hi; ++i) {
      const double d = static_cast<double>(i) - s.mean;
      s2 += w[static_cast<std::size_t>(i)] * d * d;
    }
    s.stddev = std::sqrt(std::max(0.0, s2 / s.weight));
  }
  return s;
}

double WeightOver(std::span<const double> w, long lo, long hi) {
  double s = 0;
  for (long i = lo; i <= hi; ++i) s += w[static_cast<std::size_t>(i)];
  return s;
}

void MergeOverlapping(std::span<const double> w, long m, std::vector<TMeanStddev>& res) {
  for (;;) {
    std::size_t best = res.size();
    double bestDistance = 0;
    for (std::size_t p = 0; p + 1 < res.size(); ++p) {
      const double d = std::fabs(res[p + 1].Mean - res[p].Mean);
      if (d < 2 * (res[p].Stddev + res[p + 1].Stddev) && (best == res.size() || d < bestDistance)) {
        best = p;
        bestDistance = d;
      }
    }
    if (best == res.size()) break;
    TMeanStddev& a = res[best];
    const TMeanStddev& b = res[best + 1];
    double wa = WeightOver(w, a.n1, a.n2), wb = WeightOver(w, b.n1, b.n2);
    if (wa == 0 && wb == 0) {
      wa = a.n2 - a.n1 + 1;
      wb = b.n2 - b.n1 + 1;
    }
    const double mean = (wa * a.Mean + wb * b.Mean) / (wa + wb);
    const double var = (wa * (a.Stddev * a.Stddev + (a.Mean - mean) * (a.Mean - mean)) +
                        wb * (b.Stddev * b.Stddev + (b.Mean - mean) * (b.Mean - mean))) /
                       (wa + wb);
    a.Mean = mean;
    a.Stddev = std::sqrt(std::max(0.0, var));
    a.n2 = b.n2;
    res.erase(res.begin() + static_cast<long>(best) + 1);
  }
  // Ranges of mean +- 3 spreads, separated between neighbours.
  const std::size_t K = res.size();
  std::vector<long> lo(K), hi(K);
  for (std::size_t p = 0; p < K; ++p) {
    lo[p] = std::max(1L, static_cast<long>(std::floor(res[p].Mean - 3 * res[p].Stddev)));
    hi[p] = std::min(m, static_cast<long>(std::ceil(res[p].Mean + 3 * res[p].Stddev)));
    hi[p] = std::max(hi[p], lo[p]);
  }
  res[0].n1 = static_cast<std::int32_t>(lo[0]);
  for (std::size_t p = 0; p + 1 < K; ++p) {
    long split = static_cast<long>(std::floor((res[p].Mean + res[p + 1].Mean) / 2));
    split = std::clamp(split, lo[p], hi[p]);
    split = std::max(split, lo[p + 1] - 1);
    res[p].n2 = static_cast<std::int32_t>(std::max<long>(split, res[p].n1));
    res[p + 1].n1 = static_cast<std::int32_t>(std::max({lo[p + 1], split + 1, static_cast<long>(res[p].n2) + 1}));
  }
  res[K - 1].n2 = static_cast<std::int32_t>(std::max<long>(hi[K - 1], res[K - 1].n1));
}

}  // namespace

std::vector<TMeanStddev> KMeans(std::span<const double> w, int k, bool merge) {
  if (w.size() > static_cast<std::size_t>(INT_MAX)) throw std::invalid_argument("Invalid k or histogram size.");
  const long m = static_cast<long>(w.size()) - 2;  // the last used bin
  if (k <= 0 || m < k) throw std::invalid_argument("Invalid k or histogram size.");
  double W = 0;
  long nonZero = 0;
  for (long i = 1; i <= m; ++i) {
    W += w[static_cast<std::size_t>(i)];
    if (w[static_cast<std::size_t>(i)] != 0) ++nonZero;
  }
  if (W == 0) throw std::invalid_argument("Histogram has zero total weight.");
  if (nonZero == 0) throw std::invalid_argument("Histogram has no non-zero bins.");
  const long K = std::min<long>(k, nonZero);

  // Boundaries at equal shares of the total weight: a boundary bin starts
  // the cluster on its right, so it is the bin after the one whose running
  // sum reaches the share (the share's own bin stays on the left).
  std::vector<long> b(static_cast<std::size_t>(K + 1), m);
  b[0] = 1;
  double run = 0;
  long j = 1;
  for (long i = 1; i <= m && j < K; ++i) {
    run += w[static_cast<std::size_t>(i)];
    while (j < K && run >= W / K * j) b[static_cast<std::size_t>(j++)] = std::min(i + 1, m);
  }
  for (long q = 1; q < K; ++q)
    if (b[static_cast<std::size_t>(q)] <= b[static_cast<std::size_t>(q - 1)])
      b[static_cast<std::size_t>(q)] = b[static_cast<std::size_t>(q - 1)] + 1;
  for (long q = K - 1; q >= 1; --q)
    if (b[static_cast<std::size_t>(q)] >= b[static_cast<std::size_t>(q + 1)])
      b[static_cast<std::size_t>(q)] = b[static_cast<std::size_t>(q + 1)] - 1;

  // Cluster p covers b[p] .. b[p+1]-1; the last one also its right boundary.
  const auto first = [&](long p) { return b[static_cast<std::size_t>(p)]; };
  const auto last = [&](long p) {
    return p == K - 1 ? b[static_cast<std::size_t>(K)] : b[static_cast<std::size_t>(p + 1)] - 1;
  };
  std::vector<double> mean(static_cast<std::size_t>(K));
  for (int pass = 0; pass < 256; ++pass) {
    for (long p = 0; p < K; ++p) mean[static_cast<std::size_t>(p)] = BinStats(w, first(p), last(p)).mean;
    bool changed = false;
    for (long p = 0; p + 1 < K; ++p) {
      const long lo = b[static_cast<std::size_t>(p)] + 1, hi = b[static_cast<std::size_t>(p + 2)] - 1;
      long e = RoundHalfEven((mean[static_cast<std::size_t>(p)] + mean[static_cast<std::size_t>(p + 1)]) / 2);
      e = std::min(std::max(e, lo), hi);
      // Moved up onto the next non-empty bin, never down: a boundary moved
      // down onto an occupied bin would hand that bin to the right cluster.
      e = FirstNonEmptyFrom(w, e, hi);
      if (e != b[static_cast<std::size_t>(p + 1)]) {
        b[static_cast<std::size_t>(p + 1)] = e;
        changed = true;
      }
    }
    if (!changed) break;
  }

  std::vector<TMeanStddev> res(static_cast<std::size_t>(K));
  for (long p = 0; p < K; ++p) {
    const TBinStats s = BinStats(w, first(p), last(p));
    auto& r = res[static_cast<std::size_t>(p)];
    r.n1 = static_cast<std::int32_t>(b[static_cast<std::size_t>(p)]);
    r.n2 = static_cast<std::int32_t>(b[static_cast<std::size_t>(p + 1)]);
    r.Mean = s.mean;
    r.Stddev = s.stddev;
  }
  if (merge && res.size() >= 2) MergeOverlapping(w, m, res);
  return res;
}

std::vector<TMeanStddev> KMeans(const Histogram& histogram, int k, bool RefineResult) {
  return KMeans(histogram.Yvalue(), k, RefineResult);
}

// ---------------------------------------------------------------- 2-means

namespace {

// Runs fn(first, count, chunkNumber) over [0, n) in chunks of `chunk`, on
// the worker pool when there is more than one chunk.
template <typename Fn>
void ForChunks(std::size_t n, std::size_t chunk, Fn fn) {
  if (n <= chunk) {
    fn(std::size_t{0}, n, std::size_t{0});
    return;
  }
  WorkerPool().Process(
      [&](int, int index, int size, int& count, const std::atomic<bool>&) {
        fn(static_cast<std::size_t>(index), static_cast<std::size_t>(size), static_cast<std::size_t>(index) / chunk);
        count += size;
      },
      nullptr, static_cast<int>(n), static_cast<int>(chunk));
}

constexpr std::size_t kChunk = 32768;

double Distance2(const float* x, const std::vector<double>& c) {
  double s = 0;
  for (std::size_t f = 0; f < c.size(); ++f) {
    const double d = x[f] - c[f];
    s += d * d;
  }
  return s;
}

// What one chunk of members adds to the two groups.
struct TPartial {
  std::vector<double> sum1, sum2;
  std::size_t count1 = 0, count2 = 0;
  double ss1 = 0, ss2 = 0;
  bool changed = false;
};

std::vector<float> ToSingles(const std::vector<double>& c) { return {c.begin(), c.end()}; }

}  // namespace

TBipolarResult BipolarKMeans(const TSampleView& s, std::span<const std::uint32_t> members, std::uint32_t seed) {
  const std::size_t n = members.size();
  if (n < 2) throw std::invalid_argument("Bypolar K_Means Number of Samples is less then 2!");
  if (n > static_cast<std::size_t>(INT_MAX)) throw std::invalid_argument("BipolarKMeans: too many samples");
  const std::size_t d = s.features;
  TBipolarResult r;
  r.labels.assign(n, false);
  if (n == 2) {
    r.labels[1] = true;
    r.centre1.assign(s.Row(members[0]), s.Row(members[0]) + d);
    r.centre2.assign(s.Row(members[1]), s.Row(members[1]) + d);
    r.count1 = r.count2 = 1;
    return r;
  }

  // Two different members; different values too when the draws find them.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> any(0, n - 1), other(0, n - 2);
  const std::size_t i1 = any(rng);
  std::size_t i2 = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    i2 = other(rng);
    if (i2 >= i1) ++i2;
    if (!std::equal(s.Row(members[i1]), s.Row(members[i1]) + d, s.Row(members[i2]))) break;
  }
  std::vector<double> c1(s.Row(members[i1]), s.Row(members[i1]) + d);
  std::vector<double> c2(s.Row(members[i2]), s.Row(members[i2]) + d);

  std::vector<std::uint8_t> labels(n, 0);
  std::vector<TPartial> parts((n + kChunk - 1) / kChunk);
  // Lloyd iterations always end in exact arithmetic; the cap only guards
  // against rounding that flips a tie back and forth.
  constexpr int kMaxPasses = 1000;
  bool changed = true;
  for (int pass = 0; pass < kMaxPasses && changed; ++pass) {
    ForChunks(n, kChunk, [&](std::size_t from, std::size_t count, std::size_t chunk) {
      TPartial& p = parts[chunk];
      p.sum1.assign(d, 0.0);
      p.sum2.assign(d, 0.0);
      p.count1 = p.count2 = 0;
      p.changed = false;
      for (std::size_t j = from; j < from + count; ++j) {
        const float* x = s.Row(members[j]);
        const std::uint8_t second = Distance2(x, c1) > Distance2(x, c2) ? 1 : 0;
        if (second != labels[j]) {
          labels[j] = second;
          p.changed = true;
        }
        auto& sum = second ? p.sum2 : p.sum1;
        for (std::size_t f = 0; f < d; ++f) sum[f] += x[f];
        ++(second ? p.count2 : p.count1);
      }
    });
    // Partial sums combined in chunk order: the same result on any number
    // of threads.
    changed = false;
    std::vector<double> s1(d, 0.0), s2(d, 0.0);
    std::size_t n1 = 0, n2 = 0;
    for (const TPartial& p : parts) {
      changed = changed || p.changed;
      for (std::size_t f = 0; f < d; ++f) {
        s1[f] += p.sum1[f];
        s2[f] += p.sum2[f];
      }
      n1 += p.count1;
      n2 += p.count2;
    }
    for (std::size_t f = 0; f < d; ++f) {
      c1[f] = n1 ? s1[f] / static_cast<double>(n1) : 0.0;
      c2[f] = n2 ? s2[f] / static_cast<double>(n2) : 0.0;
    }
    r.count1 = n1;
    r.count2 = n2;
  }

  ForChunks(n, kChunk, [&](std::size_t from, std::size_t count, std::size_t chunk) {
    TPartial& p = parts[chunk];
    p.ss1 = p.ss2 = 0;
    for (std::size_t j = from; j < from + count; ++j) {
      const float* x = s.Row(members[j]);
      if (labels[j])
        p.ss2 += Distance2(x, c2);
      else
        p.ss1 += Distance2(x, c1);
    }
  });
  double ss1 = 0, ss2 = 0;
  for (const TPartial& p : parts) {
    ss1 += p.ss1;
    ss2 += p.ss2;
  }
  r.spread1 = r.count1 >= 2 ? std::sqrt(ss1 / static_cast<double>(r.count1 - 1)) : 0.0;
  r.spread2 = r.count2 >= 2 ? std::sqrt(ss2 / static_cast<double>(r.count2 - 1)) : 0.0;
  for (std::size_t j = 0; j < n; ++j) r.labels[j] = labels[j] != 0;
  r.centre1 = ToSingles(c1);
  r.centre2 = ToSingles(c2);
  return r;
}

// ---------------------------------------------------------------- bisecting k-means

TKMeansResult BisectingKMeans(const TSampleView& s, int k, std::uint32_t seed) {
  if (k <= 1) throw std::invalid_argument("Number of Clusters Must be more then 1");
  if (s.samples > static_cast<std::size_t>(UINT32_MAX))
    throw std::invalid_argument("BisectingKMeans: too many samples");
  std::mt19937 rng(seed);
  std::vector<std::vector<std::uint32_t>> members(1);
  members[0].resize(s.samples);
  for (std::size_t i = 0; i < s.samples; ++i) members[0][i] = static_cast<std::uint32_t>(i);

  TKMeansResult res;
  std::vector<double> spreads;
  // Splits cluster c: its first part keeps the index, the second is appended.
  const auto split = [&](std::size_t c) {
    const TBipolarResult r = BipolarKMeans(s, members[c], rng());
    std::vector<std::uint32_t> a, b;
    a.reserve(r.count1);
    b.reserve(r.count2);
    for (std::size_t j = 0; j < members[c].size(); ++j) (r.labels[j] ? b : a).push_back(members[c][j]);
    members[c] = std::move(a);
    members.push_back(std::move(b));
    if (c == res.centres.size()) {  // the first split
      res.centres.push_back(r.centre1);
      res.counts.push_back(r.count1);
      spreads.push_back(r.spread1);
    } else {
      res.centres[c] = r.centre1;
      res.counts[c] = r.count1;
      spreads[c] = r.spread1;
    }
    res.centres.push_back(r.centre2);
    res.counts.push_back(r.count2);
    spreads.push_back(r.spread2);
  };
  split(0);
  while (res.centres.size() < static_cast<std::size_t>(k)) {
    const std::size_t c = static_cast<std::size_t>(std::max_element(spreads.begin(), spreads.end()) - spreads.begin());
    if (!(spreads[c] > 0)) break;
    split(c);
  }
  res.labels.assign(s.samples, 0);
  for (std::size_t c = 0; c < members.size(); ++c)
    for (std::uint32_t i : members[c]) res.labels[i] = static_cast<std::int32_t>(c);
  return res;
}

TKMeansResult BTree_K_means(const TSampleView& s, int k, std::uint32_t seed) {
  if (k < 0 || static_cast<std::size_t>(k) < s.samples) return BisectingKMeans(s, k, seed);
  TKMeansResult res;
  for (std::size_t i = 0; i < s.samples; ++i) {
    res.centres.emplace_back(s.Row(i), s.Row(i) + s.features);
    res.labels.push_back(static_cast<std::int32_t>(i));
    res.counts.push_back(1);
  }
  return res;
}

TKMeansResult BTree_K_means(const TNSingleMatrix& matrix, int k, std::uint32_t seed) {
  const std::size_t n = matrix.SampleCount(), d = matrix.FeatureCount();
  std::vector<float> rows(n * d);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t f = 0; f < d; ++f) rows[i * d + f] = matrix.Get(i, f);
  return BTree_K_means(TSampleView{rows.data(), n, d}, k, seed);
}

TKMeansResult BTree_K_means(const TData& data, std::span<const int> channels, int k, std::uint32_t seed) {
  for (int c : channels)
    if (c < 0 || c >= data.GetCaseSize())
      throw std::out_of_range("BTree_K_means: no channel " + std::to_string(c) + " in " +
                              std::to_string(data.GetCaseSize()));
  const auto n = static_cast<std::size_t>(data.Getevents());
  const std::size_t d = channels.size();
  std::vector<float> rows(n * d);
  for (std::size_t e = 0; e < n; ++e)
    for (std::size_t f = 0; f < d; ++f) rows[e * d + f] = static_cast<float>(data.At(static_cast<int>(e), channels[f]));
  return BTree_K_means(TSampleView{rows.data(), n, d}, k, seed);
}

}  // namespace vortalis
