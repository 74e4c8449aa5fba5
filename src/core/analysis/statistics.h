#pragma once
// Statistics of populations: event counts, percentages of the parent and of
// the whole sample, and per channel the mean, median, CVs, geometric mean,
// standard deviation and range.
//
// Values: where an object's values come from an FCS data set (a root opened
// from FCS, or gated children of one), a logarithmic channel holds the
// hyperlog display coordinate; the statistics are taken on the stored
// (linear) values, got back through the inverse of that display scale.
// Objects whose values were computed (log, unmixed, rewritten in place) are
// taken as they stand.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/data.h"

namespace vortalis {

class TScale;

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// One channel over an object's events. NaN where a statistic is not defined
// (no events; CV with a mean of 0; robust CV with a median of 0; geometric
// mean without a positive value).
struct TChannelStatistics {
  double mean = kNoValue;
  double median = kNoValue;
  double cv = kNoValue;     // 100 * sd / mean
  double rcv = kNoValue;    // 100 * (P84.13 - P15.87) / 2 / median
  double gmean = kNoValue;  // of the positive values only
  int gmeanLeftOut = 0;     // events left out of gmean (value <= 0 or not a number)
  double sd = kNoValue;     // sample standard deviation, 0 for one event
  double min = kNoValue;
  double max = kNoValue;
};

enum class TStatistic : std::uint8_t { Mean, Median, CV, RobustCV, GeoMean, SD, Min, Max };
inline constexpr std::array<TStatistic, 8> kAllStatistics{TStatistic::Mean,     TStatistic::Median,  TStatistic::CV,
                                                          TStatistic::RobustCV, TStatistic::GeoMean, TStatistic::SD,
                                                          TStatistic::Min,      TStatistic::Max};
// Column key: "mean", "median", "cv", "rcv", "gmean", "sd", "min", "max".
std::string_view StatisticKey(TStatistic s);
// Column caption in windows.
std::string_view StatisticCaption(TStatistic s);
std::optional<TStatistic> StatisticByKey(std::string_view key);
double StatisticValue(const TChannelStatistics& c, TStatistic s);

// Per channel of `d`, the display scale whose inverse gives the stored
// values, or null where the values are taken as they stand.
std::vector<const TScale*> StoredValueScales(const TData& d);

// Statistics of `values` (medians and percentiles by selection, not a sort).
TChannelStatistics ComputeStatistics(std::span<const double> values);

// One row of the table: an object and its statistics.
struct TPopulationStatistics {
  std::shared_ptr<TData> object;
  int depth = 0;  // 0 for the top object, 1 for its children, ...
  int events = 0;
  double percentOfParent = 100;  // of the parent's events; 100 for a root
  double percentOfTotal = 100;   // of the root's events
  // One per requested channel; all NaN where the object has no such channel.
  std::vector<TChannelStatistics> channels;
};

// `top` and every population under it, depth first in list order, with the
// statistics of the channels named `channels` (display names, looked up in
// each object, so children with other channels still match). Populations
// that read one column (gated children read their root's) are measured in
// one sweep over it; the sweeps are split over the worker pool unless
// `parallel` is false (the pool takes one caller at a time).
// With `previous`, an earlier result for the same top and channels, the rows
// of objects that are not in `changed`, have no ancestor there and kept
// their event count are taken from it instead of measured again.
std::vector<TPopulationStatistics> TreeStatistics(const std::shared_ptr<TData>& top,
                                                  const std::vector<std::string>& channels, const TDataList& list,
                                                  bool parallel = true,
                                                  std::span<const TPopulationStatistics> previous = {},
                                                  std::span<const TData* const> changed = {});

// Several samples side by side: one line per population, matched across
// samples by its path of short names below the sample's top object ("" for
// the top object itself), in the order the lines are first met.
struct TStatisticsGrid {
  struct TLine {
    std::string path;
    std::string name;  // the population's short name (the sample's for the top)
    int depth = 0;
    // One per sample; null where the sample has no such population.
    std::vector<const TPopulationStatistics*> cells;
  };
  std::vector<TLine> lines;
};
TStatisticsGrid SideBySide(const std::vector<std::vector<TPopulationStatistics>>& samples);

}  // namespace vortalis
