#include "core/analysis/statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/base/multi_thread.h"
#include "core/data/gate.h"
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

// The value at fraction q of the sorted values (linear interpolation between
// ranks, so the median of an even count is the mean of the middle two).
// [lo, hi) must hold exactly the ranks lo..hi-1 and [hi, n) the ranks
// hi..n-1, with the rank wanted inside [lo, hi); the selection keeps that
// true for the ranges either side of the chosen rank.
double Quantile(std::span<double> v, double q, std::size_t lo, std::size_t hi) {
  const std::size_t n = v.size();
  const double pos = q * static_cast<double>(n - 1);
  const auto r = static_cast<std::size_t>(pos);
  const double frac = pos - static_cast<double>(r);
  const auto at = [&v](std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
  std::nth_element(at(lo), at(r), at(hi));
  const double a = v[r];
  if (frac == 0 || r + 1 >= n) return a;
  const double b = r + 1 < hi ? *std::min_element(at(r + 1), at(hi)) : *std::min_element(at(hi), v.end());
  return a + frac * (b - a);
}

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

std::vector<const TScale*> StoredValueScales(const TData& d) {
  const auto cases = static_cast<std::size_t>(d.GetCaseSize());
  std::vector<const TScale*> scales(cases, nullptr);
  // column[c]: the channel of `o` that d's channel c holds a copy of.
  std::vector<int> column(cases);
  std::iota(column.begin(), column.end(), 0);
  const TData* o = &d;
  while (!o->dataset) {
    const TData* parent = o->GetParent().get();
    const TGate* g = o->gate.get();
    if (o->valuesRewritten || !parent || !g) return scales;
    switch (g->kind) {
      case TGateType::gtGate:
      case TGateType::gtSubset:
      case TGateType::gtImage:
        break;
      case TGateType::gtSubChannel:
        for (int& p : column) {
          const auto& list = g->ChannelList;
          p = p >= 0 && static_cast<std::size_t>(p) < list.size() ? list[static_cast<std::size_t>(p)] : -1;
        }
        break;
      default:
        return scales;  // a kind that copies no values
    }
    o = parent;
  }
  if (o->valuesRewritten) return scales;
  const auto& dsScales = o->dataset->Scales;
  for (std::size_t c = 0; c < cases; ++c) {
    const int p = column[c];
    // The scale itself says whether the import applied a hyperlog: a channel
    // is shown on it for $PnE decades, but also for a $PnD of "Log", which
    // the descriptor's log flag does not follow.
    if (p < 0 || p >= o->GetCaseSize() || p == o->PrizmIndex || static_cast<std::size_t>(p) >= dsScales.size())
      continue;
    const TScale& s = dsScales[static_cast<std::size_t>(p)];
    if (s.scaletype == TScaleType::stHyperlog) scales[c] = &s;
  }
  return scales;
}

void ChannelValues(const TData& d, int p, const TScale* scale, std::span<double> out) {
  const TColumn c = d.Column(p);
  const std::size_t n = std::min(c.size(), out.size());
  if (scale) {
    for (std::size_t e = 0; e < n; ++e) out[e] = scale->Inverse(c[e]);
  } else {
    c.CopyTo(0, n, out.data());
  }
}

TChannelStatistics ComputeStatistics(std::span<double> values) {
  TChannelStatistics s;
  // Values that are not numbers cannot be ordered: they are left out.
  const auto numbers = std::partition(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
  const std::span<double> v(values.begin(), numbers);
  s.gmeanLeftOut = static_cast<int>(values.size() - v.size());
  const std::size_t n = v.size();
  if (n == 0) return s;

  double sum = 0, logSum = 0, lo = v[0], hi = v[0];
  std::size_t positives = 0;
  for (const double x : v) {
    sum += x;
    lo = x < lo ? x : lo;
    hi = x > hi ? x : hi;
    if (x > 0) {
      logSum += std::log(x);
      ++positives;
    }
  }
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (const double x : v) squares += (x - mean) * (x - mean);
  s.mean = mean;
  s.min = lo;
  s.max = hi;
  s.sd = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0.0;
  s.cv = mean != 0 ? 100 * s.sd / mean : kNoValue;
  s.gmeanLeftOut += static_cast<int>(n - positives);
  s.gmean = positives > 0 ? std::exp(logSum / static_cast<double>(positives)) : kNoValue;

  // Median first; the percentiles then select inside the half they lie in.
  s.median = Quantile(v, 0.5, 0, n);
  const auto k = static_cast<std::size_t>(0.5 * static_cast<double>(n - 1));
  const double high = Quantile(v, kHighRobust, k, n);
  const auto rLow = static_cast<std::size_t>(kLowRobust * static_cast<double>(n - 1));
  const double low = rLow < k ? Quantile(v, kLowRobust, 0, k) : Quantile(v, kLowRobust, k, n);
  s.rcv = s.median != 0 ? 100 * (high - low) / 2 / s.median : kNoValue;
  return s;
}

std::vector<TPopulationStatistics> TreeStatistics(const std::shared_ptr<TData>& top,
                                                  const std::vector<std::string>& channels, const TDataList& list,
                                                  bool parallel) {
  std::vector<TPopulationStatistics> rows;
  if (!top) return rows;
  std::vector<std::shared_ptr<TData>> objects{top};
  for (auto& d : top->GetOffspringList(list)) objects.push_back(std::move(d));

  // One work item per object and channel it has.
  struct TItem {
    std::size_t row, channel;
    int p;
    const TScale* scale;
  };
  std::vector<TItem> items;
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
      const auto scales = StoredValueScales(*d);
      for (std::size_t c = 0; c < channels.size(); ++c) {
        const int p = d->ParIndexByName(channels[c]);
        if (p < 0) continue;
        items.push_back({rows.size(), c, p, scales[static_cast<std::size_t>(p)]});
        total += static_cast<std::size_t>(r.events);
      }
      largest = std::max(largest, static_cast<std::size_t>(r.events));
    }
    rows.push_back(std::move(r));
  }
  // The largest first, so that the last items the threads take are short.
  std::stable_sort(items.begin(), items.end(),
                   [&rows](const TItem& a, const TItem& b) { return rows[a.row].events > rows[b.row].events; });

  const auto run = [&rows, &items](const TItem& it, std::vector<double>& buffer) {
    TPopulationStatistics& r = rows[it.row];
    const std::span<double> values(buffer.data(), static_cast<std::size_t>(r.events));
    ChannelValues(*r.object, it.p, it.scale, values);
    r.channels[it.channel] = ComputeStatistics(values);
  };

  constexpr std::size_t kParallelValues = 1 << 16;
  TMultiThread* pool = parallel && total >= kParallelValues && items.size() > 1 ? &WorkerPool() : nullptr;
  const int threads = pool ? pool->NumberOfThreads() : 1;
  // Every buffer is made before the work starts, so no worker allocates.
  std::vector<std::vector<double>> buffers(static_cast<std::size_t>(std::max(threads, 1)));
  for (auto& b : buffers) b.resize(largest);
  if (pool && threads > 1) {
    pool->Process(
        [&](int thread, int index, int size, int& count, const std::atomic<bool>&) {
          for (int i = index; i < index + size; ++i)
            run(items[static_cast<std::size_t>(i)], buffers[static_cast<std::size_t>(thread)]);
          count += size;
        },
        nullptr, static_cast<int>(items.size()), 1);
  } else {
    for (const auto& it : items) run(it, buffers[0]);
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
