// vortalis-cli stats: replays a protocol file on many samples and writes the
// statistics of every population, one line per population.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "cli/cli_protocol_run.h"
#include "core/analysis/statistics.h"
#include "core/base/number_text.h"
#include "core/data/data.h"

namespace vortalis::cli {
namespace {

constexpr std::array<TStatistic, 6> kColumns{TStatistic::Mean,     TStatistic::Median,  TStatistic::CV,
                                             TStatistic::RobustCV, TStatistic::GeoMean, TStatistic::SD};

// A number that reads back to the same double; an empty field where the
// statistic is not defined.
std::string Number(double v) { return std::isnan(v) ? std::string() : FormatShortest(v); }

std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = text.find(',', pos);
    names.push_back(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); }))
    throw CliUsageError("--channels needs names separated by \",\", not \"" + text + "\"");
  return names;
}

// What is kept of one file once it is measured: its result rows, never its
// events, so that a study of many files needs the memory of one at a time.
struct TFileStatistics {
  struct TRow {
    std::string name;  // the population's full name
    int events = 0;
    double percentOfParent = 0, percentOfTotal = 0;
    std::vector<TChannelStatistics> channels;  // one per measured channel
  };
  std::vector<std::string> channels;  // measured: the chosen ones or all of the file's own
  std::vector<std::string> own;       // the file's channels
  std::vector<bool> hasChosen;        // per --channels name: does the file have it?
  std::vector<TRow> rows;
};

std::string Rows(const std::string& file, const TFileStatistics& stats, const std::vector<std::string>& channels) {
  std::string out;
  for (const auto& r : stats.rows) {
    out += CsvField(file) + ',' + CsvField(r.name) + ',' + std::to_string(r.events) + ',' +
           Number(r.percentOfParent) + ',' + Number(r.percentOfTotal);
    for (const auto& name : channels) {
      const auto at = std::find(stats.channels.begin(), stats.channels.end(), name);
      const TChannelStatistics none;
      const TChannelStatistics& c =
          at == stats.channels.end() ? none : r.channels[static_cast<std::size_t>(at - stats.channels.begin())];
      for (const TStatistic s : kColumns) out += ',' + Number(StatisticValue(c, s));
    }
    out += '\n';
  }
  return out;
}

int RunStats(const CliArgs& args) {
  CliArgReader reader(args);
  const int dataSet = TakeDataSet(reader);
  const auto csvOut = reader.Option("--csv");
  const auto channelOption = reader.Option("--channels");
  const TFileFormat format = TakeTextFormat(reader);
  const auto positional = reader.Positional();
  if (positional.size() < 2) throw CliUsageError("a PROTOCOL and at least one FILE expected");
  const std::vector<std::string> chosen = channelOption ? SplitNames(*channelOption) : std::vector<std::string>{};

  const auto protocol = ReadProtocolArgument(positional[0]);
  if (!protocol) return 2;
  const std::vector<std::string> files(positional.begin() + 1, positional.end());
  // The worker pool takes one caller at a time: with several files each
  // file's worker computes its statistics alone.
  const bool parallel = files.size() == 1;
  std::vector<TFileStatistics> stats(files.size());
  auto results = RunProtocolOnFiles(
      *protocol, files, dataSet, format,
      [&](std::size_t i, const std::string&, const std::shared_ptr<TData>& data, const TDataList& list) {
        TFileStatistics& s = stats[i];
        s.own = data->ParNames();
        s.channels = chosen.empty() ? s.own : chosen;
        for (const auto& name : chosen) s.hasChosen.push_back(data->ParIndexByName(name) >= 0);
        for (auto& r : TreeStatistics(data, s.channels, list, parallel))
          s.rows.push_back({r.object->GetFullName(), r.events, r.percentOfParent, r.percentOfTotal,
                            std::move(r.channels)});
        return std::string();
      });

  // A name no file read has is a mistake, not an empty column.
  const TFileStatistics* first = nullptr;
  for (std::size_t i = 0; !first && i < files.size(); ++i)
    if (!results[i].failed && !stats[i].rows.empty()) first = &stats[i];
  for (std::size_t k = 0; first && k < chosen.size(); ++k) {
    const bool somewhere = std::any_of(stats.begin(), stats.end(), [k](const TFileStatistics& s) {
      return !s.rows.empty() && s.hasChosen[k];
    });
    if (somewhere) continue;
    std::string names;
    for (const auto& n : first->own) names += (names.empty() ? "" : ", ") + n;
    throw CliUsageError("--channels: no file has a channel \"" + chosen[k] + "\" (the first file's channels: " +
                        names + ")");
  }

  // Without --channels the columns are those of the first file read; the
  // other files fill them by name.
  std::vector<std::string> channels = chosen;
  for (std::size_t i = 0; channels.empty() && i < files.size(); ++i)
    if (!results[i].failed) channels = stats[i].channels;
  std::string header = "file,population,events,percent_of_parent,percent_of_total";
  for (const auto& name : channels)
    for (const TStatistic s : kColumns) header += ',' + CsvField(name + '_' + std::string(StatisticKey(s)));
  header += '\n';
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!results[i].failed) results[i].rows = Rows(files[i], stats[i], channels);
  return WriteProtocolTable(header, results, csvOut);
}

const CliCommand reg{
    "stats",
    std::string("stats PROTOCOL.vtp FILE... [--channels NAME,...] [--dataset N] [--csv OUT] ") + kTextFormatUsage,
    RunStats};

}  // namespace
}  // namespace vortalis::cli
