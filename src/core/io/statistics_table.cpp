/*
 * Builds the population statistics table's column names, header line, numbers and CSV lines, and
 * picks its channels. StatisticsTableColumns fixes the column order and StatisticsTableValues
 * yields the numbers in that same order after "events", so a header and lines built from the same
 * `channels` line up field for field. StatisticsTableLine turns one population's count and numbers
 * into text. StatisticsTableChannels and MissingTableChannel both take the first file that was
 * read as their reference, through FirstRead.
 */
#include "core/io/statistics_table.h"

#include <algorithm>
#include <cmath>

#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/io/exports.h"

namespace vortalis {
namespace {

// Display names compare as TData::ParIndexByName compares them.
bool SameChannel(std::string_view a, std::string_view b) { return UpperCase(Trim(a)) == UpperCase(Trim(b)); }

// The channel names of the first file that was read; files that could not be read (nullopt) are
// passed over, and null comes back when no file was read.
const std::vector<std::string>* FirstRead(std::span<const std::optional<std::vector<std::string>>> fileChannels) {
  for (const auto& names : fileChannels)
    if (names) return &*names;
  return nullptr;
}

}  // namespace

std::vector<std::string> StatisticsTableColumns(std::span<const std::string> channels) {
  std::vector<std::string> columns{"file", "population", "events", "percent_of_parent", "percent_of_total"};
  for (const auto& name : channels)
    for (const TStatistic s : kTableStatistics) columns.push_back(name + '_' + std::string(StatisticKey(s)));
  return columns;
}

std::string StatisticsTableHeader(std::span<const std::string> channels) {
  std::string line;
  // Each column name goes through CsvField and the names are joined with commas; the line ends in
  // LF only.
  for (const auto& column : StatisticsTableColumns(channels)) line += (line.empty() ? "" : ",") + CsvField(column);
  return line + '\n';
}

std::vector<double> StatisticsTableValues(const TPopulationStatistics& row, std::span<const std::string> measured,
                                          std::span<const std::string> channels) {
  // The count is not among these numbers: StatisticsTableLine takes it separately and writes it as
  // an integer.
  std::vector<double> values{row.percentOfParent, row.percentOfTotal};
  values.reserve(2 + channels.size() * kTableStatistics.size());
  const TChannelStatistics none;
  for (const auto& name : channels) {
    // Exact comparison, unlike SameChannel: a name in `channels` finds its statistics only when
    // spelled as in `measured`.
    const auto at = std::find(measured.begin(), measured.end(), name);
    const std::size_t i = static_cast<std::size_t>(at - measured.begin());
    // A channel absent from `measured`, or whose index lies past row.channels, reads from the
    // default-constructed `none`, so every channel still gets its six columns.
    const TChannelStatistics& c = at == measured.end() || i >= row.channels.size() ? none : row.channels[i];
    for (const TStatistic s : kTableStatistics) values.push_back(StatisticValue(c, s));
  }
  return values;
}

std::string StatisticsTableLine(std::string_view file, std::string_view population, long long events,
                                std::span<const double> values) {
  std::string line = CsvField(file) + ',' + CsvField(population) + ',' + std::to_string(events);
  for (const double v : values) {
    line += ',';
    // A NaN still gets its comma, so the column count never changes: {12.5, NaN} gives ",12.5,".
    if (!std::isnan(v)) line += FormatShortest(v);
  }
  return line + '\n';
}

std::vector<std::string> StatisticsTableChannels(
    std::span<const std::string> chosen, std::span<const std::optional<std::vector<std::string>>> fileChannels) {
  // The chosen names are returned unchecked; MissingTableChannel reports the ones no file has.
  if (!chosen.empty()) return {chosen.begin(), chosen.end()};
  const auto* first = FirstRead(fileChannels);
  return first ? *first : std::vector<std::string>{};
}

std::optional<std::string> MissingTableChannel(std::span<const std::string> chosen,
                                               std::span<const std::optional<std::vector<std::string>>> fileChannels) {
  const auto* first = FirstRead(fileChannels);
  // With no file read there is nothing to check against, so no message is given, whatever the
  // chosen names are.
  if (!first) return std::nullopt;
  for (const auto& name : chosen) {
    // Matching ignores case and surrounding spaces, so " cd4 " matches "CD4"; only the first
    // chosen name that no read file has is reported.
    const bool somewhere = std::any_of(fileChannels.begin(), fileChannels.end(), [&name](const auto& names) {
      return names &&
             std::any_of(names->begin(), names->end(), [&name](const std::string& n) { return SameChannel(n, name); });
    });
    if (somewhere) continue;
    std::string list;
    for (const auto& n : *first) list += (list.empty() ? "" : ", ") + n;
    return "--channels: no file has a channel \"" + name + "\" (the first file's channels: " + list + ")";
  }
  return std::nullopt;
}

}  // namespace vortalis
