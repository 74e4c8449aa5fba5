// vortalis-cli gate: replays a protocol file on many samples and tabulates the
// populations it makes, one line per gated object.
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "cli/cli_protocol_run.h"
#include "core/base/number_text.h"
#include "core/data/data.h"

namespace vortalis::cli {
namespace {

constexpr const char* kHeader = "file,population,events,percent_of_parent\n";

std::string GateRows(std::size_t, const std::string& file, const std::shared_ptr<TData>& data, const TDataList& list) {
  std::string rows;
  for (const auto& d : data->GetOffspringList(list)) {
    const int parentEvents = d->GetParent()->Getevents();
    const double percent = parentEvents > 0 ? 100.0 * d->Getevents() / parentEvents : 0.0;
    rows += CsvField(file) + ',' + CsvField(d->GetFullName()) + ',' + std::to_string(d->Getevents()) + ',' +
            FormatFixed(percent, 1) + '\n';
  }
  return rows;
}

int RunGate(const CliArgs& args) {
  CliArgReader reader(args);
  const int dataSet = TakeDataSet(reader);
  const auto csvOut = reader.Option("--csv");
  const TFileFormat format = TakeTextFormat(reader);
  const auto positional = reader.Positional();
  if (positional.size() < 2) throw CliUsageError("a PROTOCOL and at least one FILE expected");

  const auto protocol = ReadProtocolArgument(positional[0]);
  if (!protocol) return 2;
  const std::vector<std::string> files(positional.begin() + 1, positional.end());
  return WriteProtocolTable(kHeader, RunProtocolOnFiles(*protocol, files, dataSet, format, GateRows), csvOut);
}

const CliCommand reg{"gate", std::string("gate PROTOCOL.vtp FILE... [--dataset N] [--csv OUT] ") + kTextFormatUsage,
                     RunGate};

}  // namespace
}  // namespace vortalis::cli
