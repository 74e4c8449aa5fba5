#include "core/analysis/statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <numeric>

#include "core/base/large_memory.h"
#include "core/base/multi_thread.h"
#include "core/data/stored_events.h"
#include "core/fcs/fcs_reader.h"
#include "core/fcs/fcs_scale.h"

namespace vortalis {

namespace {

struct TStatisticNames {
  TStatistic statistic;
  std::string_view key, caption;
};
constexpr std::array<TStatisticNames, 8> kNames{{
    {TStatistic::Mean, "mean", "Mean"},
    {TStatistic::Median, "median", "Median"},
    {TStatistic::CV, "cv", "CV %"},
    {TStatistic::RobustCV, "rcv", "rCV %"},
    {TStatistic::GeoMean, "gmean", "Geo. mean"},
    {TStatistic::SD, "sd", "SD"},
    {TStatistic::Min, "min", "Min"},
    {TStatistic::Max, "max", "Max"},
}};

const TStatisticNames& Names(TStatistic s) { return kNames[static_cast<std::size_t>(s)]; }

constexpr double kLowRobust = 0.1587, kHighRobust = 0.8413;

}  // namespace

std::string_view StatisticKey(TStatistic s) { return Names(s).key; }
std::string_view StatisticCaption(TStatistic s) { return Names(s).caption; }

std::optional<TStatistic> StatisticByKey(std::string_view key) {
  for (const auto& n : kNames)
    if (n.key == key) return n.statistic;
  return std::nullopt;
}

double StatisticValue(const TChannelStatistics& c, TStatistic s) {
  switch (s) {
    case TStatistic::Mean:
      return c.mean;
    case TStatistic::Median:
      return c.median;
    case TStatistic::CV:
      return c.cv;
    case TStatistic::RobustCV:
      return c.rcv;
    case TStatistic::GeoMean:
      return c.gmean;
    case TStatistic::SD:
      return c.sd;
    case TStatistic::Min:
      return c.min;
    case TStatistic::Max:
      return c.max;
  }
  return kNoValue;
}

namespace {

// Where an object's values on the stored scale come from: the object read
// from the file and, per channel, its channel there and the display scale to
// invert (null where the values are taken as they stand).
struct TLinearSource {
  const TData* root = nullptr;
  std::vector<int> rootChannel;
  std::vector<const TScale*> scales;
};

TLinearSource LinearSource(const TData& d) {
  const auto cases = static_cast<std::size_t>(d.GetCaseSize());
  TLinearSource source;
  source.scales.assign(cases, nullptr);
  auto copied = CopiedChannels(d);
  if (!copied) return source;
  const TData* o = copied->root;
  source.root = o;
  source.rootChannel = std::move(copied->channels);
  const auto& dsScales = o->dataset->Scales;
  for (std::size_t c = 0; c < cases; ++c) {
    const int p = source.rootChannel[c];
    // The scale itself says whether the import applied a hyperlog: a channel
    // is shown on it for $PnE decades, but also for a $PnD of "Log", which
    // the descriptor's log flag does not follow.
    if (p < 0 || p >= o->GetCaseSize() || p == o->PrizmIndex || static_cast<std::size_t>(p) >= dsScales.size())
      continue;
    const TScale& s = dsScales[static_cast<std::size_t>(p)];
    if (s.scaletype == TScaleType::stHyperlog) source.scales[c] = &s;
  }
  return source;
}

// Medians and percentiles by selection on an integer key that orders as the
// numbers do (-0 and +0 share one). The first read of a channel counts its
// values into 2^16 buckets of their top key bits; the second keeps only the
// values of the buckets that hold a wanted rank (a few percent of them).
// Each such bucket is then cut again on its own key range, until it is small
// enough for std::nth_element or holds a single value. No full copy of the
// channel is made or reordered.
constexpr int kBucketBits = 16;
constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
constexpr int kTopShift = 64 - kBucketBits;  // first cut: sign, exponent, 4 mantissa bits
// Up to this many values plain selection is quicker than counting.
constexpr std::size_t kSmall = 4096;
// Values are read in blocks that stay in the first-level cache.
constexpr std::size_t kBlock = 2048;
// At most three quantiles and the rank above each.
constexpr std::size_t kMaxRanks = 6;

std::uint64_t Key(double x) {
  const auto u = std::bit_cast<std::uint64_t>(x + 0.0);
  return (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
}

// One thread's working memory, reused from one channel to the next.
struct TScratch {
  std::array<double, kBlock> block;
  TUninitVector<double> kept;         // the values of the wanted buckets
  std::vector<std::uint32_t> counts;  // per bucket
  std::vector<std::uint8_t> wanted;   // per bucket: holds a wanted rank
  void Prepare(std::size_t values) {
    kept.resize(values);
    if (values > kSmall) {
      counts.resize(kBuckets);
      wanted.resize(kBuckets);
    }
  }
};

// Values of the ascending, distinct `ranks` of v into `at`, by
// std::nth_element on what is left above the previous rank.
void NthSelect(std::span<double> v, std::span<const std::size_t> ranks, double* at) {
  std::size_t lo = 0;
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    const auto first = v.begin() + static_cast<std::ptrdiff_t>(lo);
    const auto nth = v.begin() + static_cast<std::ptrdiff_t>(ranks[i]);
    if (nth == first)
      std::iter_swap(first, std::min_element(first, v.end()));
    else
      std::nth_element(first, nth, v.end());
    at[i] = *nth;
    lo = ranks[i] + 1;
  }
}

// A cut of the key range [base, ...) into buckets of 2^shift keys.
struct TCut {
  std::uint64_t base = 0;
  int shift = kTopShift;
  std::size_t Bucket(double x) const { return static_cast<std::size_t>((Key(x) - base) >> shift); }
};

// The buckets that hold wanted ranks, ascending.
struct TWanted {
  struct TBucket {
    std::size_t bucket, first, count;  // first: its lowest rank
  };
  std::array<TBucket, kMaxRanks> buckets{};
  std::size_t used = 0;

  TWanted(const std::vector<std::uint32_t>& counts, std::span<const std::size_t> ranks) {
    std::size_t below = 0, b = 0;
    for (const std::size_t r : ranks) {
      while (below + counts[b] <= r) below += counts[b++];
      if (used == 0 || buckets[used - 1].bucket != b) buckets[used++] = {b, below, counts[b]};
    }
  }
  void Mark(std::vector<std::uint8_t>& flags, std::uint8_t on) const {
    for (std::size_t k = 0; k < used; ++k) flags[buckets[k].bucket] = on;
  }
};

void SelectIn(std::span<double> v, std::span<const std::size_t> ranks, double* at, TScratch& s);

// v holds exactly the values of the wanted buckets of `cut`, in any order:
// the values of `ranks` (ascending, distinct, counted over all buckets) into
// `at`.
void SelectInWanted(std::span<double> v, const TWanted& w, const TCut& cut, std::span<const std::size_t> ranks,
                    double* at, TScratch& s) {
  std::size_t start = 0;
  for (std::size_t k = 0; k + 1 < w.used; ++k) {
    const std::size_t bucket = w.buckets[k].bucket;
    std::partition(v.begin() + static_cast<std::ptrdiff_t>(start), v.end(),
                   [&](double x) { return cut.Bucket(x) == bucket; });
    start += w.buckets[k].count;
  }
  start = 0;
  std::size_t i = 0;
  for (std::size_t k = 0; k < w.used; ++k) {
    const auto& b = w.buckets[k];
    std::array<std::size_t, kMaxRanks> local{};
    std::size_t m = 0;
    for (; i + m < ranks.size() && ranks[i + m] < b.first + b.count; ++m) local[m] = ranks[i + m] - b.first;
    SelectIn(v.subspan(start, b.count), std::span(local.data(), m), at + i, s);
    i += m;
    start += b.count;
  }
}

// The values of `ranks` (ascending, distinct) of v into `at`; reorders v.
void SelectIn(std::span<double> v, std::span<const std::size_t> ranks, double* at, TScratch& s) {
  if (v.size() <= kSmall) {
    NthSelect(v, ranks, at);
    return;
  }
  std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
  for (const double x : v) {
    const std::uint64_t k = Key(x);
    lo = k < lo ? k : lo;
    hi = k > hi ? k : hi;
  }
  if (lo == hi) {
    std::fill_n(at, ranks.size(), v[0]);
    return;
  }
  // Each cut is at least 16 bits finer than the bucket it cuts.
  const TCut cut{lo, std::max(0, static_cast<int>(std::bit_width(hi - lo)) - kBucketBits)};
  std::fill_n(s.counts.begin(), ((hi - lo) >> cut.shift) + 1, 0u);
  for (const double x : v) ++s.counts[cut.Bucket(x)];
  const TWanted w(s.counts, ranks);
  w.Mark(s.wanted, 1);
  std::size_t front = 0;
  for (double& x : v)
    if (s.wanted[cut.Bucket(x)]) std::swap(x, v[front++]);
  w.Mark(s.wanted, 0);
  SelectInWanted(v.first(front), w, cut, ranks, at, s);
}

// The numbers (NaN cannot be ordered: it is left out of everything) of
// events [first, first + count) of a channel that Read gives.
template <class Read>
std::span<const double> Numbers(const Read& read, std::size_t first, std::size_t count, TScratch& s) {
  const double* v = read(first, count, s.block.data());
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) any |= std::isnan(v[i]);
  if (!any) return {v, count};
  std::size_t m = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isnan(v[i])) s.block[m++] = v[i];
  return {s.block.data(), m};
}

// Sums of the first read of a channel. The logarithms of the positive values
// are kept as a product of mantissas and a sum of exponents: one logarithm
// at the end instead of one per value. Two of these take alternate values,
// so that neither waits for the other's last addition.
struct TLane {
  double sum = 0, lo = std::numeric_limits<double>::infinity(), hi = -lo, product = 1;
  std::int64_t exponent = 0;
  std::size_t positives = 0;

  void Add(double x) {
    constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 52) - 1, kOne = std::uint64_t{1023} << 52;
    sum += x;
    lo = x < lo ? x : lo;
    hi = x > hi ? x : hi;
    positives += x > 0 ? 1 : 0;
    // Values below the normal range or infinite are taken by OtherLog.
    const bool normal = x >= std::numeric_limits<double>::min() && x <= std::numeric_limits<double>::max();
    const auto u = std::bit_cast<std::uint64_t>(x);
    exponent += normal ? static_cast<std::int64_t>(u >> 52) - 1023 : 0;
    product *= normal ? std::bit_cast<double>((u & kMantissa) | kOne) : 1.0;
  }
  // Every few hundred values: the product's own exponent to the sum.
  void Renormalize() {
    const auto u = std::bit_cast<std::uint64_t>(product);
    exponent += static_cast<std::int64_t>(u >> 52) - 1023;
    product = std::bit_cast<double>((u & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1023} << 52));
  }
  static double OtherLog(double x) {
    const bool normal = x >= std::numeric_limits<double>::min() && x <= std::numeric_limits<double>::max();
    return x > 0 && !normal ? std::log(x) : 0.0;
  }
};

// A channel's `size` values, read block by block: read(first, count, buffer)
// gives the values of events [first, first + count), in `buffer` or where
// they are.
template <class Read>
TChannelStatistics Measure(std::size_t size, const Read& read, TScratch& s) {
  TChannelStatistics st;
  const bool counted = size > kSmall;
  if (counted) std::fill(s.counts.begin(), s.counts.end(), 0u);

  // First read: count, sum, range, logarithms and the first cut.
  TLane a, b;
  double otherLogs = 0;
  std::size_t n = 0;
  constexpr std::size_t kRun = 256;  // values per lane between renormalisations: product below 2^256
  for (std::size_t first = 0; first < size; first += kBlock) {
    const auto v = Numbers(read, first, std::min(kBlock, size - first), s);
    n += v.size();
    for (std::size_t run = 0; run < v.size(); run += 2 * kRun) {
      const std::size_t end = std::min(v.size(), run + 2 * kRun);
      for (std::size_t i = run; i < end; i += 2) {
        a.Add(v[i]);
        if (i + 1 < end) b.Add(v[i + 1]);
      }
      a.Renormalize();
      b.Renormalize();
    }
    for (const double x : v) {
      if (counted) ++s.counts[Key(x) >> kTopShift];
      otherLogs += TLane::OtherLog(x);
    }
  }
  const std::size_t positives = a.positives + b.positives;
  st.gmeanLeftOut = static_cast<int>(size - positives);
  if (n == 0) return st;
  const double mean = (a.sum + b.sum) / static_cast<double>(n);

  // The ranks of the median and the two percentiles, interpolated linearly
  // between neighbouring ranks.
  struct TQuantile {
    std::size_t rank;
    double frac;  // toward the rank above
  };
  std::array<TQuantile, 3> quantiles{};
  std::array<std::size_t, kMaxRanks> ranks{};  // ascending, distinct
  std::size_t m = 0;
  const auto want = [&ranks, &m](std::size_t r) {
    std::size_t i = m;
    for (; i > 0 && ranks[i - 1] >= r; --i)
      if (ranks[i - 1] == r) return;
    std::copy_backward(ranks.begin() + static_cast<std::ptrdiff_t>(i), ranks.begin() + static_cast<std::ptrdiff_t>(m),
                       ranks.begin() + static_cast<std::ptrdiff_t>(m + 1));
    ranks[i] = r;
    ++m;
  };
  const std::array<double, 3> fractions{0.5, kLowRobust, kHighRobust};
  for (std::size_t q = 0; q < 3; ++q) {
    const double pos = fractions[q] * static_cast<double>(n - 1);
    const auto r = static_cast<std::size_t>(pos);
    quantiles[q] = {r, r + 1 < n ? pos - static_cast<double>(r) : 0.0};
    want(r);
    if (quantiles[q].frac != 0) want(r + 1);
  }
  const std::span<const std::size_t> wanted(ranks.data(), m);

  // Second read: the spread about the mean, and the values of the wanted
  // buckets (all of them for a few values).
  const TCut top;
  std::optional<TWanted> buckets;
  if (counted) {
    buckets.emplace(s.counts, wanted);
    buckets->Mark(s.wanted, 1);
  }
  double squares = 0, squares2 = 0;
  std::size_t kept = 0;
  for (std::size_t first = 0; first < size; first += kBlock) {
    const auto v = Numbers(read, first, std::min(kBlock, size - first), s);
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
      squares += (v[i] - mean) * (v[i] - mean);
      squares2 += (v[i + 1] - mean) * (v[i + 1] - mean);
    }
    if (v.size() % 2 != 0) squares += (v.back() - mean) * (v.back() - mean);
    if (!counted) {
      std::copy(v.begin(), v.end(), s.kept.begin() + static_cast<std::ptrdiff_t>(kept));
      kept += v.size();
      continue;
    }
    // Written in any case, kept by moving on: no branch to mispredict.
    for (const double x : v) {
      s.kept[kept] = x;
      kept += s.wanted[top.Bucket(x)];
    }
  }
  squares += squares2;
  std::array<double, kMaxRanks> at{};
  const std::span<double> keep(s.kept.data(), kept);
  if (counted) {
    buckets->Mark(s.wanted, 0);
    SelectInWanted(keep, *buckets, top, wanted, at.data(), s);
  } else {
    NthSelect(keep, wanted, at.data());
  }
  const auto quantile = [&](const TQuantile& q) {
    const auto valueAt = [&](std::size_t r) {
      return at[static_cast<std::size_t>(std::lower_bound(wanted.begin(), wanted.end(), r) - wanted.begin())];
    };
    const double a = valueAt(q.rank);
    return q.frac == 0 ? a : a + q.frac * (valueAt(q.rank + 1) - a);
  };

  st.mean = mean;
  st.min = std::min(a.lo, b.lo);
  st.max = std::max(a.hi, b.hi);
  st.sd = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0.0;
  st.cv = mean != 0 ? 100 * st.sd / mean : kNoValue;
  const double logSum = std::log(a.product) + std::log(b.product) +
                        static_cast<double>(a.exponent + b.exponent) * std::numbers::ln2 + otherLogs;
  st.gmean = positives > 0 ? std::exp(logSum / static_cast<double>(positives)) : kNoValue;
  st.median = quantile(quantiles[0]);
  st.rcv = st.median != 0 ? 100 * (quantile(quantiles[2]) - quantile(quantiles[1])) / 2 / st.median : kNoValue;
  return st;
}

}  // namespace

std::vector<const TScale*> StoredValueScales(const TData& d) { return LinearSource(d).scales; }

TChannelStatistics ComputeStatistics(std::span<const double> values) {
  TScratch s;
  s.Prepare(values.size());
  return Measure(
      values.size(), [values](std::size_t first, std::size_t, double*) { return values.data() + first; }, s);
}

std::vector<TPopulationStatistics> TreeStatistics(const std::shared_ptr<TData>& top,
                                                  const std::vector<std::string>& channels, const TDataList& list,
                                                  bool parallel) {
  std::vector<TPopulationStatistics> rows;
  if (!top) return rows;
  std::vector<std::shared_ptr<TData>> objects{top};
  for (auto& d : top->GetOffspringList(list)) objects.push_back(std::move(d));

  // One work item per object and channel it has. Items on a display scale
  // read the stored values of the file's object, made once per channel, through
  // the rows of that object their events are.
  struct TItem {
    std::size_t row, channel;
    int p;
    const TData* root;  // with a scale: the object the stored values are of
    int rootChannel;
    const TScale* scale;
  };
  std::vector<TItem> items;
  std::vector<std::vector<std::int32_t>> rootRows(objects.size());
  std::size_t largest = 0, total = 0;
  for (const auto& d : objects) {
    TPopulationStatistics r;
    r.object = d;
    for (const TData* a = d.get(); a != top.get() && a->GetParent(); a = a->GetParent().get()) ++r.depth;
    r.events = d->Getevents();
    if (const auto parent = d->GetParent()) {
      const int pe = parent->Getevents();
      r.percentOfParent = pe > 0 ? 100.0 * r.events / pe : 0.0;
      const int te = d->Grandpa()->Getevents();
      r.percentOfTotal = te > 0 ? 100.0 * r.events / te : 0.0;
    }
    r.channels.resize(channels.size());
    if (r.events > 0) {
      const TLinearSource source = LinearSource(*d);
      bool scaled = false;
      for (std::size_t c = 0; c < channels.size(); ++c) {
        const int p = d->ParIndexByName(channels[c]);
        if (p < 0) continue;
        const auto pc = static_cast<std::size_t>(p);
        const TScale* scale = source.scales[pc];
        items.push_back({rows.size(), c, p, source.root, scale ? source.rootChannel[pc] : -1, scale});
        scaled = scaled || scale;
        total += static_cast<std::size_t>(r.events);
      }
      // Rows of the stored values' object: the links composed up to it.
      if (scaled && source.root != d.get()) {
        std::vector<std::int32_t> through = d->link();
        for (const TData* a = d->GetParent().get(); a != source.root; a = a->GetParent().get())
          for (auto& e : through) e = a->link()[static_cast<std::size_t>(e)];
        rootRows[rows.size()] = std::move(through);
      }
      largest = std::max(largest, static_cast<std::size_t>(r.events));
    }
    rows.push_back(std::move(r));
  }
  // Grouped by the stored values they read (none first), then channel by
  // channel, so that the populations of one channel read it while it is in
  // the cache; the largest first within a channel, so that the last items
  // the threads take are short.
  std::stable_sort(items.begin(), items.end(), [&rows](const TItem& a, const TItem& b) {
    if (a.scale != b.scale) return std::less<const TScale*>()(a.scale, b.scale);
    if (a.channel != b.channel) return a.channel < b.channel;
    return rows[a.row].events > rows[b.row].events;
  });

  constexpr std::size_t kParallelValues = 1 << 16;
  TMultiThread* pool = parallel && total >= kParallelValues && items.size() > 1 ? &WorkerPool() : nullptr;
  const int threads = pool ? std::max(pool->NumberOfThreads(), 1) : 1;
  // Every buffer is made before the work starts, so no worker allocates.
  std::vector<TScratch> scratch(static_cast<std::size_t>(threads));
  for (auto& s : scratch) s.Prepare(largest);
  TUninitVector<double> stored;  // one channel's stored values of the file's object
  const auto run = [&](const TItem& it, TScratch& s) {
    TPopulationStatistics& r = rows[it.row];
    const auto n = static_cast<std::size_t>(r.events);
    TChannelStatistics& out = r.channels[it.channel];
    if (it.scale) {
      const double* values = stored.data();
      const std::int32_t* through = rootRows[it.row].empty() ? nullptr : rootRows[it.row].data();
      const auto read = [values, through](std::size_t first, std::size_t count, double* to) -> const double* {
        if (!through) return values + first;
        for (std::size_t e = 0; e < count; ++e) to[e] = values[through[first + e]];
        return to;
      };
      out = Measure(n, read, s);
      return;
    }
    const TColumn column = r.object->Column(it.p);
    const double* contiguous = column.Contiguous();
    const auto read = [&column, contiguous](std::size_t first, std::size_t count, double* to) -> const double* {
      if (contiguous) return contiguous + first;
      column.CopyTo(first, count, to);
      return to;
    };
    out = Measure(n, read, s);
  };
  const auto runAll = [&](std::span<const TItem> group) {
    if (pool && threads > 1 && group.size() > 1) {
      pool->Process(
          [&](int thread, int index, int size, int& count, const std::atomic<bool>&) {
            for (int i = index; i < index + size; ++i)
              run(group[static_cast<std::size_t>(i)], scratch[static_cast<std::size_t>(thread)]);
            count += size;
          },
          nullptr, static_cast<int>(group.size()), 1);
    } else {
      for (const auto& it : group) run(it, scratch[0]);
    }
  };

  for (std::size_t first = 0; first < items.size();) {
    std::size_t last = first + 1;
    while (last < items.size() && items[last].scale == items[first].scale) ++last;
    const TItem& head = items[first];
    if (head.scale) {
      const TColumn column = head.root->Column(head.rootChannel);
      stored.resize(column.size());
      const auto invert = [&](int begin, int end) {
        for (int e = begin; e < end; ++e) {
          const auto i = static_cast<std::size_t>(e);
          stored[i] = head.scale->Inverse(column[i]);
        }
      };
      const int count = static_cast<int>(column.size());
      if (pool)
        ParallelRanges(count, std::max(1 << 14, count / (4 * threads)), invert);
      else
        invert(0, count);
    }
    runAll(std::span(items).subspan(first, last - first));
    first = last;
  }
  return rows;
}

TStatisticsGrid SideBySide(const std::vector<std::vector<TPopulationStatistics>>& samples) {
  TStatisticsGrid grid;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    std::vector<std::string> stack;  // the path of each depth so far
    for (const auto& r : samples[k]) {
      stack.resize(static_cast<std::size_t>(r.depth));
      const std::string path =
          r.depth == 0 ? std::string() : (r.depth > 1 ? stack.back() + "/" : std::string()) + r.object->GetShortName();
      stack.push_back(path);
      auto at = std::find_if(grid.lines.begin(), grid.lines.end(),
                             [&path](const TStatisticsGrid::TLine& l) { return l.path == path; });
      if (at == grid.lines.end()) {
        grid.lines.push_back({path, r.object->GetShortName(), r.depth, {}});
        grid.lines.back().cells.assign(samples.size(), nullptr);
        at = grid.lines.end() - 1;
      }
      if (!at->cells[k]) at->cells[k] = &r;
    }
  }
  return grid;
}

}  // namespace vortalis
