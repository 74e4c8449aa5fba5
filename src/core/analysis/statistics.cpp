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
// numbers do (-0 and +0 share one). A sweep over a column counts every
// population's values into buckets of the column's key range, then keeps
// only the values of the buckets that hold a wanted rank (a few hundred of a
// million). Each such bucket is cut again on its own key range, until it is
// small enough for std::nth_element or holds a single value. No population's
// values are copied whole or reordered.
constexpr int kBucketBits = 16;
constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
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

// Working memory of the cuts inside wanted buckets, made on first need.
struct TScratch {
  std::vector<std::uint32_t> counts;  // per bucket
  std::vector<std::uint8_t> wanted;   // per bucket: holds a wanted rank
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
  int shift = 0;
  std::size_t Bucket(double x) const { return static_cast<std::size_t>((Key(x) - base) >> shift); }
};

// The buckets that hold wanted ranks, ascending.
struct TWanted {
  struct TBucket {
    std::size_t bucket, first, count;  // first: its lowest rank
  };
  std::array<TBucket, kMaxRanks> buckets{};
  std::size_t used = 0;

  TWanted(std::span<const std::uint32_t> counts, std::span<const std::size_t> ranks) {
    std::size_t below = 0, b = 0;
    for (const std::size_t r : ranks) {
      while (below + counts[b] <= r) below += counts[b++];
      if (used == 0 || buckets[used - 1].bucket != b) buckets[used++] = {b, below, counts[b]};
    }
  }
  template <class Flag>
  void Mark(std::vector<Flag>& flags, Flag on) const {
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
  if (s.counts.size() < kBuckets) {
    s.counts.resize(kBuckets);
    s.wanted.resize(kBuckets);
  }
  // Each cut is at least 16 bits finer than the bucket it cuts.
  const TCut cut{lo, std::max(0, static_cast<int>(std::bit_width(hi - lo)) - kBucketBits)};
  std::fill_n(s.counts.begin(), ((hi - lo) >> cut.shift) + 1, 0u);
  for (const double x : v) ++s.counts[cut.Bucket(x)];
  const TWanted w(s.counts, ranks);
  w.Mark(s.wanted, std::uint8_t{1});
  std::size_t front = 0;
  for (double& x : v)
    if (s.wanted[cut.Bucket(x)]) std::swap(x, v[front++]);
  w.Mark(s.wanted, std::uint8_t{0});
  SelectInWanted(v.first(front), w, cut, ranks, at, s);
}

// The ranks of the median and the two robust percentiles of n numbers,
// interpolated linearly between neighbouring ranks.
class TQuantiles {
 public:
  explicit TQuantiles(std::size_t n) {
    const std::array<double, 3> fractions{0.5, kLowRobust, kHighRobust};
    for (std::size_t q = 0; q < 3; ++q) {
      const double pos = fractions[q] * static_cast<double>(n - 1);
      const auto r = static_cast<std::size_t>(pos);
      fQuantiles[q] = {r, r + 1 < n ? pos - static_cast<double>(r) : 0.0};
      Want(r);
      if (fQuantiles[q].frac != 0) Want(r + 1);
    }
  }
  // Ascending, distinct.
  std::span<const std::size_t> Ranks() const { return {fRanks.data(), fUsed}; }
  // Quantile q (the median, the low, the high percentile) from the values of
  // Ranks() in `at`.
  double Value(std::size_t q, const std::array<double, kMaxRanks>& at) const {
    const auto valueAt = [&](std::size_t r) {
      return at[static_cast<std::size_t>(std::lower_bound(fRanks.begin(), fRanks.begin() + fUsed, r) - fRanks.begin())];
    };
    const double a = valueAt(fQuantiles[q].rank);
    return fQuantiles[q].frac == 0 ? a : a + fQuantiles[q].frac * (valueAt(fQuantiles[q].rank + 1) - a);
  }

 private:
  void Want(std::size_t r) {
    std::size_t i = fUsed;
    for (; i > 0 && fRanks[i - 1] >= r; --i)
      if (fRanks[i - 1] == r) return;
    std::copy_backward(fRanks.begin() + static_cast<std::ptrdiff_t>(i),
                       fRanks.begin() + static_cast<std::ptrdiff_t>(fUsed),
                       fRanks.begin() + static_cast<std::ptrdiff_t>(fUsed + 1));
    fRanks[i] = r;
    ++fUsed;
  }
  struct TQuantile {
    std::size_t rank;
    double frac;  // toward the rank above
  };
  std::array<TQuantile, 3> fQuantiles{};
  std::array<std::size_t, kMaxRanks> fRanks{};
  std::size_t fUsed = 0;
};

// Logarithms of positive values, kept as a product of mantissas and a sum of
// exponents: one logarithm per block instead of one per value. Two of these
// take alternate values, so that neither waits for the other's last
// multiplication.
struct TLogLane {
  double product = 1;
  std::int64_t exponent = 0;

  void Add(double x) {
    constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 52) - 1, kOne = std::uint64_t{1023} << 52;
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
  double Log() const { return std::log(product) + static_cast<double>(exponent) * std::numbers::ln2; }
  static double OtherLog(double x) {
    const bool normal = x >= std::numeric_limits<double>::min() && x <= std::numeric_limits<double>::max();
    return x > 0 && !normal ? std::log(x) : 0.0;
  }
};

// Sums of a set of values, taken block by block: the spread of each block
// about its own mean, merged into the running one (as Chan, Golub and LeVeque
// do), is as exact as a second read about the final mean.
struct TSums {
  std::size_t events = 0;  // values that are not numbers as well
  std::size_t n = 0, positives = 0;
  double sum = 0, mean = 0, spread = 0;  // spread: the sum of squares about mean
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, logs = 0;

  // A block of numbers (no NaN).
  void Add(std::span<const double> v) {
    const std::size_t m = v.size();
    if (m == 0) return;
    double s0 = 0, s1 = 0, lo0 = lo, lo1 = lo, hi0 = hi, hi1 = hi;
    std::size_t i = 0;
    for (; i + 1 < m; i += 2) {
      s0 += v[i];
      s1 += v[i + 1];
      lo0 = v[i] < lo0 ? v[i] : lo0;
      lo1 = v[i + 1] < lo1 ? v[i + 1] : lo1;
      hi0 = v[i] > hi0 ? v[i] : hi0;
      hi1 = v[i + 1] > hi1 ? v[i + 1] : hi1;
    }
    if (i < m) {
      s0 += v[i];
      lo0 = v[i] < lo0 ? v[i] : lo0;
      hi0 = v[i] > hi0 ? v[i] : hi0;
    }
    const double blockSum = s0 + s1, blockMean = blockSum / static_cast<double>(m);
    double q0 = 0, q1 = 0;
    for (i = 0; i + 1 < m; i += 2) {
      q0 += (v[i] - blockMean) * (v[i] - blockMean);
      q1 += (v[i + 1] - blockMean) * (v[i + 1] - blockMean);
    }
    if (i < m) q0 += (v[i] - blockMean) * (v[i] - blockMean);
    TLogLane a, b;
    constexpr std::size_t kRun = 256;  // values per lane between renormalisations: product below 2^256
    for (std::size_t run = 0; run < m; run += 2 * kRun) {
      const std::size_t end = std::min(m, run + 2 * kRun);
      for (std::size_t j = run; j < end; j += 2) {
        a.Add(v[j]);
        if (j + 1 < end) b.Add(v[j + 1]);
      }
      a.Renormalize();
      b.Renormalize();
    }
    double other = 0;
    std::size_t pos = 0;
    for (const double x : v) {
      pos += x > 0 ? 1 : 0;
      other += TLogLane::OtherLog(x);
    }
    logs += a.Log() + b.Log() + other;
    positives += pos;
    const double before = static_cast<double>(n);
    n += m;
    const double delta = blockMean - mean, share = static_cast<double>(m) / static_cast<double>(n);
    mean += delta * share;
    spread += q0 + q1 + delta * delta * before * share;
    sum += blockSum;
    lo = std::min(lo0, lo1);
    hi = std::max(hi0, hi1);
  }
  // Everything but the spread, which is taken about the whole's mean.
  void Merge(const TSums& o) {
    events += o.events;
    n += o.n;
    positives += o.positives;
    sum += o.sum;
    lo = std::min(lo, o.lo);
    hi = std::max(hi, o.hi);
    logs += o.logs;
  }
};

TChannelStatistics Finish(const TSums& s, const TQuantiles* q, const std::array<double, kMaxRanks>& at) {
  TChannelStatistics st;
  st.gmeanLeftOut = static_cast<int>(s.events - s.positives);
  if (s.n == 0 || !q) return st;
  const double n = static_cast<double>(s.n);
  st.mean = s.sum / n;
  st.min = s.lo;
  st.max = s.hi;
  st.sd = s.n > 1 ? std::sqrt(s.spread / (n - 1)) : 0.0;
  st.cv = st.mean != 0 ? 100 * st.sd / st.mean : kNoValue;
  st.gmean = s.positives > 0 ? std::exp(s.logs / static_cast<double>(s.positives)) : kNoValue;
  st.median = q->Value(0, at);
  st.rcv = st.median != 0 ? 100 * (q->Value(2, at) - q->Value(1, at)) / 2 / st.median : kNoValue;
  return st;
}

// The first cut of a column: 2^12 buckets over the key range of all its
// numbers, so that the buckets with the wanted ranks of any population of it
// hold few of its values, while each population's counts stay in the
// first-level cache.
constexpr int kCutBits = 12;
constexpr std::uint16_t kNotANumber = 1 << kCutBits;  // the bucket NaN is counted in, apart
constexpr std::size_t kHistogram = std::size_t{kNotANumber} + 1;

TCut FirstCut(const double* v, std::size_t size) {
  double lo0 = std::numeric_limits<double>::infinity(), lo1 = lo0, hi0 = -lo0, hi1 = -lo0;
  std::size_t i = 0;
  for (; i + 1 < size; i += 2) {
    lo0 = v[i] < lo0 ? v[i] : lo0;
    lo1 = v[i + 1] < lo1 ? v[i + 1] : lo1;
    hi0 = v[i] > hi0 ? v[i] : hi0;
    hi1 = v[i + 1] > hi1 ? v[i + 1] : hi1;
  }
  if (i < size) {
    lo0 = v[i] < lo0 ? v[i] : lo0;
    hi0 = v[i] > hi0 ? v[i] : hi0;
  }
  const double lo = std::min(lo0, lo1), hi = std::max(hi0, hi1);
  if (!(lo <= hi)) return {};  // no numbers
  const std::uint64_t a = Key(lo), b = Key(hi);
  return {a, std::max(0, static_cast<int>(std::bit_width(b - a)) - kCutBits)};
}

// A population's events in a column: rows of the column, or (no rows) its
// first `count` values.
struct TRowsOf {
  const std::int32_t* rows = nullptr;
  std::size_t count = 0;
};

// Events of a column that belong to the same populations of a sweep, so that
// each is read once for all of them. The rows of an atom ascend, but for the
// single atom of a lone population, which takes that population's rows as
// they are.
struct TAtom {
  const std::int32_t* rows = nullptr;  // null: rows 0, 1, 2, ...
  std::size_t count = 0;
  std::vector<std::uint32_t> populations;  // indices among the sweep's
};
struct TAtoms {
  std::vector<TAtom> atoms;
  TUninitVector<std::int32_t> rows;  // what the atoms' rows point into
};

// The atoms of populations of a column of `size` values; with more than one
// population, the rows of each ascend (no row twice).
TAtoms Atomize(std::size_t size, std::span<const TRowsOf> populations) {
  TAtoms out;
  if (populations.size() == 1) {
    out.atoms.push_back({populations[0].rows, populations[0].count, {0}});
    return out;
  }
  // Per row its atom; atom 0 holds the rows of no population.
  TUninitVector<std::uint32_t> of;
  AllocateLarge(of, size);
  std::fill(of.begin(), of.end(), 0u);
  std::vector<std::vector<std::uint32_t>> members(1);
  std::vector<std::uint32_t> next;  // per atom: the atom its rows of this population go to
  for (std::uint32_t j = 0; j < populations.size(); ++j) {
    next.assign(members.size(), 0);
    const auto join = [&](std::size_t r) {
      std::uint32_t& a = of[r];
      if (next[a] == 0) {
        next[a] = static_cast<std::uint32_t>(members.size());
        auto m = members[a];
        m.push_back(j);
        members.push_back(std::move(m));
      }
      a = next[a];
    };
    const TRowsOf& p = populations[j];
    if (p.rows)
      for (std::size_t e = 0; e < p.count; ++e) join(static_cast<std::size_t>(p.rows[e]));
    else
      for (std::size_t r = 0; r < p.count; ++r) join(r);
  }
  // The rows grouped by atom, ascending within each.
  std::vector<std::size_t> start(members.size() + 1, 0);
  for (const std::uint32_t a : of) ++start[a + 1];
  for (std::size_t a = 1; a < start.size(); ++a) start[a] += start[a - 1];
  const std::size_t outside = start[1];
  AllocateLarge(out.rows, size - outside);
  std::vector<std::size_t> at(start.begin(), start.end() - 1);
  for (std::size_t r = 0; r < size; ++r)
    if (const std::uint32_t a = of[r]) out.rows[at[a]++ - outside] = static_cast<std::int32_t>(r);
  for (std::size_t a = 1; a < members.size(); ++a)
    if (start[a + 1] > start[a])
      out.atoms.push_back({out.rows.data() + (start[a] - outside), start[a + 1] - start[a], std::move(members[a])});
  return out;
}

// One thread's working memory, reused from one sweep to the next.
struct TWork {
  TUninitVector<double> stored;           // a column's stored values
  std::vector<std::uint16_t> buckets;     // per event of the sweep, atom after atom
  std::vector<std::uint32_t> counts;      // kHistogram per population
  std::vector<std::uint32_t> atomCounts;  // kHistogram per atom that is counted on its own
  // Per bucket: which populations of an atom want it (bits); all 0 between uses.
  std::vector<std::uint64_t> marks = std::vector<std::uint64_t>(kHistogram, 0);
  std::vector<std::vector<double>> kept;  // per population: the values of its wanted buckets
  std::vector<TSums> sums;                // per atom
  // Events of an atom in wanted buckets, with the populations that want them (bits).
  std::vector<std::pair<std::size_t, std::uint64_t>> hits;
  std::array<double, kBlock> block;
  TScratch select;
};

// Events of a column are read in stretches that stay in the second-level
// cache, every atom's events of a stretch in turn.
constexpr std::size_t kStretch = std::size_t{1} << 15;

// The statistics of every population of a column of `size` values into
// `out` (one per population).
void Sweep(const double* values, std::size_t size, std::span<const TRowsOf> populations, const TAtoms& atoms, TWork& w,
           std::span<TChannelStatistics* const> out) {
  const TCut cut = FirstCut(values, size);
  const std::size_t np = populations.size(), na = atoms.atoms.size();
  w.counts.assign(np * kHistogram, 0u);
  w.sums.assign(na, TSums{});
  std::vector<std::size_t> offset(na + 1, 0);
  for (std::size_t a = 0; a < na; ++a) offset[a + 1] = offset[a] + atoms.atoms[a].count;
  w.buckets.resize(offset[na]);
  // An atom of several populations and enough events is counted once, into
  // counts of its own added to theirs at the end.
  constexpr std::size_t kNone = ~std::size_t{0};
  std::vector<std::size_t> own(na, kNone);
  std::size_t owners = 0;
  for (std::size_t a = 0; a < na; ++a)
    if (atoms.atoms[a].populations.size() > 1 && atoms.atoms[a].count >= kHistogram) own[a] = owners++;
  w.atomCounts.assign(owners * kHistogram, 0u);

  // First read: the sums of each atom and the counts of each population.
  std::vector<std::size_t> done(na, 0);  // per atom: events read so far
  const auto read = [&](std::size_t a, std::size_t end) {
    const TAtom& t = atoms.atoms[a];
    for (std::size_t first = done[a]; first < end; first += kBlock) {
      const std::size_t count = std::min(kBlock, end - first);
      const double* v = values + first;
      if (t.rows) {
        for (std::size_t i = 0; i < count; ++i) w.block[i] = values[t.rows[first + i]];
        v = w.block.data();
      }
      std::uint16_t* b = w.buckets.data() + offset[a] + first;
      bool nan = false;
      for (std::size_t i = 0; i < count; ++i) {
        const double x = v[i];
        nan |= std::isnan(x);
        b[i] = std::isnan(x) ? kNotANumber : static_cast<std::uint16_t>(cut.Bucket(x));
      }
      std::span<const double> numbers(v, count);
      if (nan) {
        std::size_t m = 0;
        for (std::size_t i = 0; i < count; ++i)
          if (!std::isnan(v[i])) w.block[m++] = v[i];
        numbers = {w.block.data(), m};
      }
      w.sums[a].events += count;
      w.sums[a].Add(numbers);
      if (own[a] != kNone) {
        std::uint32_t* h = w.atomCounts.data() + own[a] * kHistogram;
        for (std::size_t i = 0; i < count; ++i) ++h[b[i]];
      } else {
        for (const std::uint32_t p : t.populations) {
          std::uint32_t* h = w.counts.data() + p * kHistogram;
          for (std::size_t i = 0; i < count; ++i) ++h[b[i]];
        }
      }
    }
    done[a] = end;
  };
  if (na == 1) {
    read(0, atoms.atoms[0].count);
  } else {
    for (std::size_t stop = kStretch;; stop += kStretch) {
      const auto below = static_cast<std::int32_t>(std::min(stop, size));
      for (std::size_t a = 0; a < na; ++a) {
        const TAtom& t = atoms.atoms[a];
        read(a, static_cast<std::size_t>(std::lower_bound(t.rows + done[a], t.rows + t.count, below) - t.rows));
      }
      if (stop >= size) break;
    }
  }

  for (std::size_t a = 0; a < na; ++a) {
    if (own[a] == kNone) continue;
    const std::uint32_t* from = w.atomCounts.data() + own[a] * kHistogram;
    for (const std::uint32_t p : atoms.atoms[a].populations) {
      std::uint32_t* to = w.counts.data() + p * kHistogram;
      for (std::size_t i = 0; i < kHistogram; ++i) to[i] += from[i];
    }
  }

  // Each population's sums from its atoms', its spread about its own mean.
  std::vector<TSums> sums(np);
  for (std::size_t a = 0; a < na; ++a)
    for (const std::uint32_t p : atoms.atoms[a].populations) sums[p].Merge(w.sums[a]);
  for (auto& s : sums) s.mean = s.n > 0 ? s.sum / static_cast<double>(s.n) : 0.0;
  for (std::size_t a = 0; a < na; ++a) {
    const TSums& t = w.sums[a];
    if (t.n == 0) continue;
    for (const std::uint32_t p : atoms.atoms[a].populations) {
      const double d = t.mean - sums[p].mean;
      sums[p].spread += t.spread + static_cast<double>(t.n) * d * d;
    }
  }
  std::vector<std::optional<TQuantiles>> quantiles(np);
  std::vector<std::optional<TWanted>> wanted(np);
  if (w.kept.size() < np) w.kept.resize(np);
  for (std::size_t p = 0; p < np; ++p) {
    w.kept[p].clear();
    if (sums[p].n == 0) continue;
    quantiles[p].emplace(sums[p].n);
    wanted[p].emplace(std::span(w.counts).subspan(p * kHistogram, kHistogram), quantiles[p]->Ranks());
  }

  // Second read, of the bucket numbers only: the values of the wanted
  // buckets, for every population that wants them.
  for (std::size_t a = 0; a < na; ++a) {
    const TAtom& t = atoms.atoms[a];
    const std::uint16_t* b = w.buckets.data() + offset[a];
    for (std::size_t c0 = 0; c0 < t.populations.size(); c0 += 64) {
      const std::size_t c1 = std::min(t.populations.size(), c0 + 64);
      const auto mark = [&](bool on) {
        bool any = false;
        for (std::size_t k = c0; k < c1; ++k) {
          const auto& wp = wanted[t.populations[k]];
          if (!wp) continue;
          for (std::size_t i = 0; i < wp->used; ++i) {
            auto& m = w.marks[wp->buckets[i].bucket];
            m = on ? m | std::uint64_t{1} << (k - c0) : 0;
          }
          any = true;
        }
        return any;
      };
      if (!mark(true)) continue;
      w.hits.clear();
      for (std::size_t e = 0; e < t.count; ++e)
        if (const std::uint64_t m = w.marks[b[e]]) w.hits.push_back({e, m});
      mark(false);
      // The values are far apart in the column: each is asked for well
      // before it is read, so that the reads overlap.
      const auto row = [&t](std::size_t e) { return t.rows ? static_cast<std::size_t>(t.rows[e]) : e; };
      constexpr std::size_t kAhead = 16;
      for (std::size_t h = 0; h < w.hits.size(); ++h) {
        if (h + kAhead < w.hits.size()) __builtin_prefetch(values + row(w.hits[h + kAhead].first));
        const double x = values[row(w.hits[h].first)];
        for (std::uint64_t m = w.hits[h].second; m != 0; m &= m - 1)
          w.kept[t.populations[c0 + static_cast<std::size_t>(std::countr_zero(m))]].push_back(x);
      }
    }
  }

  for (std::size_t p = 0; p < np; ++p) {
    std::array<double, kMaxRanks> at{};
    if (wanted[p]) SelectInWanted(w.kept[p], *wanted[p], cut, quantiles[p]->Ranks(), at.data(), w.select);
    *out[p] = Finish(sums[p], quantiles[p] ? &*quantiles[p] : nullptr, at);
  }
}

}  // namespace

std::vector<const TScale*> StoredValueScales(const TData& d) { return LinearSource(d).scales; }

TChannelStatistics ComputeStatistics(std::span<const double> values) {
  TChannelStatistics st;
  const TRowsOf all{nullptr, values.size()};
  TWork work;
  TChannelStatistics* out = &st;
  Sweep(values.data(), values.size(), std::span(&all, 1), Atomize(values.size(), std::span(&all, 1)), work,
        std::span(&out, 1));
  return st;
}

std::vector<TPopulationStatistics> TreeStatistics(const std::shared_ptr<TData>& top,
                                                  const std::vector<std::string>& channels, const TDataList& list,
                                                  bool parallel, std::span<const TPopulationStatistics> previous,
                                                  std::span<const TData* const> changed) {
  std::vector<TPopulationStatistics> rows;
  if (!top) return rows;
  std::vector<std::shared_ptr<TData>> objects{top};
  for (auto& d : top->GetOffspringList(list)) objects.push_back(std::move(d));

  // One sweep per column read: the populations that read a channel from the
  // same column (gated children read their root's) share it, and each of
  // its events is read once for all of them. Channels on a display scale
  // read the stored values of the file's object, made once per sweep.
  struct TSweepOf {
    std::size_t channel;   // the requested channel
    const double* values;  // null: made from the root's column by the scale
    std::size_t size;      // of the column
    const TData* root;     // with a scale: the object the stored values are of
    int rootChannel;
    const TScale* scale;
    bool alone;                     // a population whose rows may repeat
    std::vector<std::size_t> rows;  // of the table, one per population
    std::vector<TRowsOf> populations;
    const TAtoms* atoms = nullptr;
  };
  std::vector<TSweepOf> sweeps;
  std::vector<std::vector<std::int32_t>> rootRows(objects.size());
  const auto unchanged = [&](const TData& d) {
    for (const TData* a = &d; a; a = a->GetParent().get())
      if (std::find(changed.begin(), changed.end(), a) != changed.end()) return false;
    return true;
  };
  std::vector<std::pair<const std::int32_t*, bool>> ascends;  // per rows seen: no row repeats
  const auto ascending = [&ascends](const TRowsOf& r) {
    if (!r.rows) return true;
    for (const auto& [rows, yes] : ascends)
      if (rows == r.rows) return yes;
    ascends.emplace_back(r.rows,
                         std::adjacent_find(r.rows, r.rows + r.count, std::greater_equal<>()) == r.rows + r.count);
    return ascends.back().second;
  };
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
    const auto before =
        std::find_if(previous.begin(), previous.end(), [&d](const TPopulationStatistics& p) { return p.object == d; });
    if (before != previous.end() && before->events == r.events && before->channels.size() == channels.size() &&
        unchanged(*d)) {
      r.channels = before->channels;
    } else if (r.events > 0) {
      const TLinearSource source = LinearSource(*d);
      const auto n = static_cast<std::size_t>(r.events);
      for (std::size_t c = 0; c < channels.size(); ++c) {
        const int p = d->ParIndexByName(channels[c]);
        if (p < 0) continue;
        const auto pc = static_cast<std::size_t>(p);
        const TColumn column = d->Column(p);
        TSweepOf s{c, column.Base(), column.BaseSize(), nullptr, -1, source.scales[pc], false, {}, {}};
        TRowsOf events{column.Rows(), n};
        if (s.scale) {
          s.values = nullptr;
          s.root = source.root;
          s.rootChannel = source.rootChannel[pc];
          const TColumn stored = s.root->Column(s.rootChannel);
          s.size = stored.size();
          // Rows of the stored values' object: a view of its block has them,
          // else the links composed up to it.
          if (d.get() == s.root) {
            events.rows = nullptr;
          } else if (column.Base() != stored.Base()) {
            auto& through = rootRows[rows.size()];
            if (through.empty()) {
              through = d->link();
              for (const TData* a = d->GetParent().get(); a != s.root; a = a->GetParent().get())
                for (auto& e : through) e = a->link()[static_cast<std::size_t>(e)];
            }
            events.rows = through.data();
          }
        }
        s.alone = !ascending(events);
        const auto same = [&s](const TSweepOf& o) {
          return !s.alone && !o.alone && o.channel == s.channel && o.values == s.values && o.scale == s.scale &&
                 o.root == s.root && o.rootChannel == s.rootChannel;
        };
        auto at = std::find_if(sweeps.begin(), sweeps.end(), same);
        if (at == sweeps.end()) at = sweeps.insert(sweeps.end(), std::move(s));
        at->rows.push_back(rows.size());
        at->populations.push_back(events);
      }
    }
    rows.push_back(std::move(r));
  }

  // Sweeps of the same populations over columns of one size share atoms.
  std::vector<std::unique_ptr<TAtoms>> atoms;
  std::vector<const TSweepOf*> atomsOf;  // the sweep each was made for
  std::size_t total = 0;
  for (auto& s : sweeps) {
    const auto same = [&s](const TSweepOf* o) {
      return o->size == s.size && o->populations.size() == s.populations.size() &&
             std::equal(o->populations.begin(), o->populations.end(), s.populations.begin(),
                        [](const TRowsOf& a, const TRowsOf& b) { return a.rows == b.rows && a.count == b.count; });
    };
    const auto at = std::find_if(atomsOf.begin(), atomsOf.end(), same);
    if (at != atomsOf.end()) {
      s.atoms = atoms[static_cast<std::size_t>(at - atomsOf.begin())].get();
    } else {
      atoms.push_back(std::make_unique<TAtoms>(Atomize(s.size, s.populations)));
      atomsOf.push_back(&s);
      s.atoms = atoms.back().get();
    }
    total += s.size;
  }

  constexpr std::size_t kParallelValues = 1 << 16;
  TMultiThread* pool = parallel && total >= kParallelValues && sweeps.size() > 1 ? &WorkerPool() : nullptr;
  const int threads = pool ? std::max(pool->NumberOfThreads(), 1) : 1;
  std::vector<TWork> work(static_cast<std::size_t>(threads));
  const auto run = [&](const TSweepOf& s, TWork& w) {
    const double* values = s.values;
    if (s.scale) {
      const TColumn column = s.root->Column(s.rootChannel);
      if (w.stored.size() < s.size) AllocateLarge(w.stored, s.size);
      for (std::size_t i = 0; i < s.size; ++i) w.stored[i] = s.scale->Inverse(column[i]);
      values = w.stored.data();
    }
    std::vector<TChannelStatistics*> out;
    for (const std::size_t r : s.rows) out.push_back(&rows[r].channels[s.channel]);
    Sweep(values, s.size, s.populations, *s.atoms, w, out);
  };
  if (pool && threads > 1) {
    pool->Process(
        [&](int thread, int index, int size, int& count, const std::atomic<bool>&) {
          for (int i = index; i < index + size; ++i)
            run(sweeps[static_cast<std::size_t>(i)], work[static_cast<std::size_t>(thread)]);
          count += size;
        },
        nullptr, static_cast<int>(sweeps.size()), 1);
  } else {
    for (const auto& s : sweeps) run(s, work[0]);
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
