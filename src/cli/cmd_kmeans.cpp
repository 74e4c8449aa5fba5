// vortalis-cli kmeans: the bisecting k-means of the events on chosen
// channels. Prints a header and one line per cluster
// "cluster,events,<centre per parameter>"; -o writes each event's cluster,
// one per line.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/analysis/kmeans.h"
#include "core/base/binary_stream.h"
#include "core/base/number_text.h"

namespace vortalis::cli {
namespace {

constexpr int kMaxClusters = 1'000'000;

std::vector<int> TakeChannels(const TData& data, const std::optional<std::string>& list) {
  std::vector<int> channels;
  if (!list) {
    for (int p = 0; p < data.GetCaseSize(); ++p) channels.push_back(p);
    return channels;
  }
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = list->find(',', pos);
    channels.push_back(
        FindParameter(data, list->substr(pos, end == std::string::npos ? std::string::npos : end - pos)));
    if (end == std::string::npos) return channels;
    pos = end + 1;
  }
}

int RunKMeans(const CliArgs& args) {
  CliArgReader reader(args);
  const auto kText = reader.Option("--k");
  if (!kText) throw CliUsageError("--k is required");
  const int k = WholeNumberOption(kText, 0, 2, kMaxClusters, "--k");
  const auto params = reader.Option("--params");
  const auto labelsPath = reader.Option("-o");
  const int dataSet = TakeDataSet(reader);
  const TFileFormat format = TakeTextFormat(reader);
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE expected");
  if (labelsPath && labelsPath->empty()) throw CliUsageError("-o needs a file name");

  const auto data = OpenDataObject(files[0], dataSet, format);
  if (!data) return 2;
  const std::vector<int> channels = TakeChannels(*data, params);
  const TKMeansResult result = BTree_K_means(*data, channels, k);

  std::string out = "cluster,events";
  for (int c : channels) {
    const auto& desc = data->Desc(c);
    out += ',' + CsvField(desc.pname.empty() ? desc.GetName() : desc.pname);
  }
  out += '\n';
  for (std::size_t c = 0; c < result.centres.size(); ++c) {
    out += std::to_string(c) + ',' + std::to_string(result.counts[c]);
    for (float v : result.centres[c]) out += ',' + FormatShortest(v);
    out += '\n';
  }
  if (labelsPath) {
    TAtomicFile file(*labelsPath);
    std::string lines;
    for (std::int32_t label : result.labels) {
      lines += std::to_string(label);
      lines += '\n';
    }
    file.Write(lines);
    file.Commit();
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const CliCommand reg{
    "kmeans", std::string("kmeans FILE --k K [--params NAME,...] [--dataset N] [-o LABELS.csv] ") + kTextFormatUsage,
    RunKMeans};

}  // namespace
}  // namespace vortalis::cli
