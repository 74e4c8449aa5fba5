#pragma once
// The population statistics table of a run over many files (vortalis-cli
// stats, the Python package and its cohort runs): per file and population
// its event count, its percentages of the parent and of the whole sample
// and, per channel, six statistics. Every writer of the table takes its
// columns, numbers and CSV text from here, so the tables agree field for
// field.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/statistics.h"

namespace vortalis {

// The statistics each channel gets, in column order.
inline constexpr std::array<TStatistic, 6> kTableStatistics{TStatistic::Mean,     TStatistic::Median,  TStatistic::CV,
                                                            TStatistic::RobustCV, TStatistic::GeoMean, TStatistic::SD};

// The table's column names: "file", "population", "events",
// "percent_of_parent", "percent_of_total", then "<channel>_<key>" per channel
// and statistic.
std::vector<std::string> StatisticsTableColumns(std::span<const std::string> channels);
// The same as a CSV line (with its line end).
std::string StatisticsTableHeader(std::span<const std::string> channels);

// The numbers after "events" of one population's line: its percentages, then
// per channel of `channels` the six statistics. `measured` names the
// channels whose statistics `row` holds; a channel it lacks gives NaN.
std::vector<double> StatisticsTableValues(const TPopulationStatistics& row, std::span<const std::string> measured,
                                          std::span<const std::string> channels);

// One CSV line (with its line end): file and population as CSV fields, the
// count, then each value in the shortest text that reads back to the same
// double, an empty field where the statistic is not defined (NaN).
std::string StatisticsTableLine(std::string_view file, std::string_view population, long long events,
                                std::span<const double> values);

// The channels of the table: `chosen` when given, else those of the first
// file read (`fileChannels` holds each file's channel display names in the
// files' order, nothing for a file that could not be read).
std::vector<std::string> StatisticsTableChannels(std::span<const std::string> chosen,
                                                 std::span<const std::optional<std::vector<std::string>>> fileChannels);
// A chosen channel that no file read has is a mistake, not an empty column:
// the message saying so ("--channels: no file has a channel ..."), nothing
// when every chosen name is found or no file was read.
std::optional<std::string> MissingTableChannel(std::span<const std::string> chosen,
                                               std::span<const std::optional<std::vector<std::string>>> fileChannels);

}  // namespace vortalis
