// vortalis-cli combine: replays a protocol file on many samples and prints
// the combination table of the root's direct gates, one column per file.
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "cli/cli_protocol_run.h"
#include "core/analysis/combination.h"
#include "core/data/data.h"

namespace vortalis::cli {
namespace {

struct TFileCombination {
  std::vector<std::string> gates;
  std::vector<double> percents;
};

int RunCombine(const CliArgs& args) {
  CliArgReader reader(args);
  const int dataSet = TakeDataSet(reader);
  const auto csvOut = reader.Option("--csv");
  const TFileFormat format = TakeTextFormat(reader);
  const auto positional = reader.Positional();
  if (positional.size() < 2) throw CliUsageError("a PROTOCOL and at least one FILE expected");

  const auto protocol = ReadProtocolArgument(positional[0]);
  if (!protocol) return 2;
  const std::vector<std::string> files(positional.begin() + 1, positional.end());
  // Each worker writes only its own file's entry.
  std::vector<TFileCombination> tables(files.size());
  auto results = RunProtocolOnFiles(
      *protocol, files, dataSet, format,
      [&tables](std::size_t index, const std::string&, const std::shared_ptr<TData>& data, const TDataList& list) {
        auto& t = tables[index];
        for (const auto& k : GateKids(*data, list)) t.gates.push_back(k->GetShortName());
        t.percents = CombinationOf(*data, list, t.gates);
        return std::string();
      });

  // The first file that opened fixes the gates; a file whose gates came out
  // different (a gate its channels could not take) is left out with the
  // table's own message.
  const TFileCombination* first = nullptr;
  std::string header = "combination";
  std::vector<const TFileCombination*> columns;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (results[i].failed) continue;
    const auto& t = tables[i];
    if (!first) first = &t;
    if (t.gates.size() != first->gates.size() || t.gates != first->gates) {
      results[i].messages += files[i] + ": " +
                             (t.gates.size() != first->gates.size() ? "Number of gates differs"
                                                                     : "Names of the gates must be the same") +
                             '\n';
      results[i].failed = true;
      continue;
    }
    header += ',' + CsvField(files[i]);
    columns.push_back(&t);
  }
  header += '\n';
  std::string body;
  if (first) {
    const int g = static_cast<int>(first->gates.size());
    for (std::size_t r = 0; r < first->percents.size(); ++r) {
      body += CombinationCode(r, g);
      for (const auto* c : columns) body += ',' + TCombinationTable::CellText(c->percents[r]);
      body += '\n';
    }
  }
  results.push_back({body, "", false});
  return WriteProtocolTable(header, results, csvOut);
}

const CliCommand reg{"combine",
                     std::string("combine PROTOCOL.vtp FILE... [--dataset N] [--csv OUT] ") + kTextFormatUsage,
                     RunCombine};

}  // namespace
}  // namespace vortalis::cli
