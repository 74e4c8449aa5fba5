// vortalis-cli gatingml: evaluates a Gating-ML 2.0 file on one data file and
// tabulates each gate's events, or converts a protocol file to Gating-ML.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "cli/cli_protocol_run.h"
#include "core/analysis/event_columns.h"
#include "core/analysis/gatingml.h"
#include "core/base/binary_stream.h"
#include "core/base/text_codec.h"
#include "core/data/gating.h"
#include "core/data/protocol.h"
#include "core/io/data_import.h"

namespace vortalis::cli {
namespace {

void WriteText(const std::string& path, const std::string& text) {
  WriteFileAtomically(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The membership file of each gate id, in order: characters that would
// leave the folder or that file systems refuse become "_", and a name taken
// already (by another id, in any letter case) gets "_2", "_3", ...
std::vector<std::string> MembershipFileNames(const std::vector<TGmlResult>& results) {
  std::set<std::string> taken;
  std::vector<std::string> names;
  for (const auto& r : results) {
    std::string s = r.id;
    for (char& c : s)
      if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) c = '_';
    if (s.empty() || s == "." || s == "..") s = "_" + s;
    std::string name = s + ".txt";
    for (int k = 2; !taken.insert(UpperCase(name)).second; ++k) name = s + "_" + std::to_string(k) + ".txt";
    names.push_back(name);
  }
  return names;
}

// The events the gates see: an FCS file's linear values, or another file's
// table.
std::optional<TEventColumns> OpenColumns(const std::string& file, int dataSet) {
  if (ImportKind(file) == TImportKind::Fcs) return ReadFcsColumns(file, dataSet);
  const auto data = OpenDataObject(file, dataSet, TFileFormat{});
  if (!data) return std::nullopt;
  return LinearColumns(*data);
}

int Export(CliArgReader& reader) {
  const auto out = reader.Option("-o");
  const auto positional = reader.Positional();
  if (!out) throw CliUsageError("--export needs -o OUT.xml");
  if (positional.empty() || positional.size() > 2)
    throw CliUsageError("--export takes a PROTOCOL.vtp (and optionally a FILE naming the channels)");
  const auto protocol = ReadProtocolArgument(positional[0]);
  if (!protocol) return 2;
  std::vector<std::string> names;
  TProtocol gates = *protocol;
  if (positional.size() == 2) {
    const auto data = OpenDataObject(positional[1], 0, TFileFormat{});
    if (!data) return 2;
    for (int p = 0; p < data->GetCaseSize(); ++p) names.push_back(data->Desc(p).pname);
    // Gates saved before they kept data values take the file's display scales.
    bool guessed = false;
    for (auto& node : gates.nodes) guessed = ResolveDisplayUnits(node.gate, *data) || guessed;
    if (guessed)
      std::fprintf(stderr, "%s\n",
                   ("The protocol was saved before gates kept data values: its gates on log-scaled channels are "
                    "read on the display scales of \"" + positional[1] + "\".").c_str());
  } else if (!protocol->channels.empty()) {
    // The protocol keeps the display names ("FL1-A / CD3"); Gating-ML wants the short ones.
    for (const std::string& name : protocol->channels) names.push_back(name.substr(0, name.find(" / ")));
  } else {
    int most = 0;
    for (const auto& n : protocol->nodes) most = std::max(most, n.gate.GetDimension());
    for (int p = 0; p < most; ++p) names.push_back("Ch" + std::to_string(p + 1));
  }
  const TGatingML doc = GatingMLFromProtocol(gates, names);
  for (const auto& w : doc.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  WriteText(*out, WriteGatingML(doc));
  return 0;
}

// A Gating-ML file as a protocol for batch runs; the channels are the names
// the file's dimensions use, in the order they first appear.
int Import(CliArgReader& reader, const std::string& file) {
  const auto out = reader.Option("-o");
  if (!out) throw CliUsageError("--import GATES.xml needs -o PROTOCOL.vtp");
  if (!reader.Positional().empty()) throw CliUsageError("--import takes no other file");
  const TGatingML doc = ReadGatingML(file);
  for (const auto& w : doc.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  std::vector<std::string> channels;
  const auto add = [&](const std::string& name) {
    if (!name.empty() && std::find(channels.begin(), channels.end(), name) == channels.end()) channels.push_back(name);
  };
  for (const auto& g : doc.gates)
    for (const auto& d : g.dimensions) add(d.name);
  std::vector<std::string> warnings;
  const TProtocol protocol = ProtocolFromGatingML(doc, channels, warnings);
  for (const auto& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (protocol.nodes.empty()) {
    std::fprintf(stderr, "%s holds no gate a protocol can replay\n", file.c_str());
    return 2;
  }
  if (!WriteProtocolFile(protocol, *out)) return 2;
  return 0;
}

int RunGatingML(const CliArgs& args) {
  CliArgReader reader(args);
  if (reader.Flag("--export")) return Export(reader);
  if (const auto file = reader.Option("--import")) return Import(reader, *file);
  const int dataSet = TakeDataSet(reader);
  const auto membership = reader.Option("--membership");
  const auto csvOut = reader.Option("--csv");
  const auto positional = reader.Positional();
  if (positional.size() != 2) throw CliUsageError("GATES.xml and FILE expected");

  const TGatingML doc = ReadGatingML(positional[0]);
  for (const auto& w : doc.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  const auto columns = OpenColumns(positional[1], dataSet);
  if (!columns) return 2;
  const TGmlEvaluation ev = EvaluateGatingML(doc, *columns, membership ? TGmlKeep::memberships : TGmlKeep::counts);
  for (const auto& w : ev.warnings) std::fprintf(stderr, "%s\n", w.c_str());

  std::string table = "gate,events,in_gate\n";
  for (const auto& r : ev.results)
    table += CsvField(r.id) + ',' + std::to_string(columns->events) + ',' + std::to_string(r.Count()) + '\n';
  if (membership) {
    std::filesystem::create_directories(*membership);
    const std::vector<std::string> names = MembershipFileNames(ev.results);
    std::string index = "gate,file\n";
    for (std::size_t i = 0; i < ev.results.size(); ++i) {
      const auto& r = ev.results[i];
      std::string text;
      text.reserve(r.inside.size() * 2);
      for (const auto v : r.inside) {
        text += v ? '1' : '0';
        text += '\n';
      }
      WriteText((std::filesystem::path(*membership) / names[i]).string(), text);
      index += CsvField(r.id) + ',' + CsvField(names[i]) + '\n';
    }
    WriteText((std::filesystem::path(*membership) / "gates.csv").string(), index);
  }
  if (csvOut)
    WriteText(*csvOut, table);
  else
    std::fwrite(table.data(), 1, table.size(), stdout);
  return 0;
}

const CliCommand reg{"gatingml",
                     "gatingml GATES.xml FILE [--dataset N] [--membership DIR] [--csv OUT]\n"
                     "       vortalis-cli gatingml --export PROTOCOL.vtp [FILE] -o OUT.xml\n"
                     "       vortalis-cli gatingml --import GATES.xml -o PROTOCOL.vtp",
                     RunGatingML};

}  // namespace
}  // namespace vortalis::cli
