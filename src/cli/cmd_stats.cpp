// vortalis-cli stats: replays a protocol file on many samples and writes the
// statistics of every population, one line per population.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "cli/cli_protocol_run.h"
#include "core/analysis/statistics.h"
#include "core/data/data.h"
#include "core/io/statistics_table.h"

namespace vortalis::cli {
namespace {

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
// events (the rows let go of their objects), so that a study of many files
// needs the memory of one at a time.
struct TFileStatistics {
  std::vector<std::string> channels;  // measured: the chosen ones or all of the file's own
  std::vector<std::string> own;       // the file's channels
  std::vector<std::string> names;     // each row's population
  std::vector<TPopulationStatistics> rows;
};

std::string Rows(const std::string& file, const TFileStatistics& stats, const std::vector<std::string>& channels) {
  std::string out;
  for (std::size_t k = 0; k < stats.rows.size(); ++k)
    out += StatisticsTableLine(file, stats.names[k], stats.rows[k].events,
                               StatisticsTableValues(stats.rows[k], stats.channels, channels));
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
        s.rows = TreeStatistics(data, s.channels, list, parallel);
        for (auto& r : s.rows) {
          s.names.push_back(r.object->GetFullName());
          r.object.reset();
        }
        return std::string();
      });

  std::vector<std::optional<std::vector<std::string>>> fileChannels(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!results[i].failed && !stats[i].rows.empty()) fileChannels[i] = stats[i].own;
  if (const auto missing = MissingTableChannel(chosen, fileChannels)) throw CliUsageError(*missing);
  // Without --channels the columns are those of the first file read; the
  // other files fill them by name.
  const std::vector<std::string> channels = StatisticsTableChannels(chosen, fileChannels);
  const std::string header = StatisticsTableHeader(channels);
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
