// vortalis-cli gate: replays a protocol file on many samples and tabulates the
// populations it makes, one line per gated object.
//
// Files are opened and gated on worker threads, each with a data list of its
// own (the program's list is not meant for several threads); the table keeps
// the files' order whatever order they finish in.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/io/data_import.h"
#include "core/data/data.h"
#include "core/base/binary_stream.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/data/protocol.h"

namespace vortalis::cli {
namespace {

constexpr const char* kHeader = "file,population,events,percent_of_parent\n";

struct TFileResult {
  std::string rows;      // table lines of this file
  std::string messages;  // what went to the user while it was read
  bool failed = false;
};

// Messages shown on a worker thread belong to the file it works on; anything
// else goes straight to standard error.
thread_local std::string* tMessages = nullptr;

// The message and text-format hooks for the whole run, installed before the
// workers start and restored after they end (the hooks themselves are shared).
class TRunHooks {
 public:
  explicit TRunHooks(const TFileFormat& format)
      : fOldMessage(SetMessageHook([](const std::string& text) {
          if (tMessages)
            *tMessages += text + '\n';
          else
            std::fprintf(stderr, "%s\n", text.c_str());
        })),
        fOldFormat(SetFileFormatHook([format](const std::string&) { return format; })) {}
  ~TRunHooks() {
    SetFileFormatHook(std::move(fOldFormat));
    SetMessageHook(std::move(fOldMessage));
  }
  TRunHooks(const TRunHooks&) = delete;
  TRunHooks& operator=(const TRunHooks&) = delete;

 private:
  TMessageHook fOldMessage;
  TFileFormatHook fOldFormat;
};

void GateFile(const TProtocol& protocol, const std::string& file, int dataSet, TFileResult& result) {
  tMessages = &result.messages;
  try {
    const auto data = TryOpen(file, dataSet);
    if (!data) {
      if (result.messages.empty()) result.messages = NoEventsMessage(file) + '\n';
      result.failed = true;
    } else {
      TDataList list;
      list.Add(data);
      ApplyProtocol(protocol, data, list);
      for (const auto& d : data->GetOffspringList(list)) {
        const int parentEvents = d->GetParent()->Getevents();
        const double percent = parentEvents > 0 ? 100.0 * d->Getevents() / parentEvents : 0.0;
        result.rows += CsvField(file) + ',' + CsvField(d->GetFullName()) + ',' +
                       std::to_string(d->Getevents()) + ',' + FormatFixed(percent, 1) + '\n';
      }
    }
  } catch (const std::exception& e) {
    result.messages += std::string(e.what()) + '\n';  // names the file
    result.failed = true;
  }
  tMessages = nullptr;
}

int RunGate(const CliArgs& args) {
  CliArgReader reader(args);
  const int dataSet = TakeDataSet(reader);
  const auto csvOut = reader.Option("--csv");
  const TFileFormat format = TakeTextFormat(reader);
  const auto positional = reader.Positional();
  if (positional.size() < 2) throw CliUsageError("a PROTOCOL and at least one FILE expected");

  const auto protocol = ReadProtocolFile(positional[0]);  // its messages go to standard error
  if (!protocol) return 2;
  if (!protocol->damage.empty())
    std::fprintf(stderr, "%s: damaged record after %zu gates (%s); the rest is ignored\n", positional[0].c_str(),
                 protocol->nodes.size(), protocol->damage.c_str());

  const std::vector<std::string> files(positional.begin() + 1, positional.end());
  std::vector<TFileResult> results(files.size());
  {
    const TRunHooks hooks(format);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (;;) {
        const std::size_t i = next.fetch_add(1);
        if (i >= files.size()) return;
        GateFile(*protocol, files[i], dataSet, results[i]);
      }
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < std::min(cores, files.size()); ++t) workers.emplace_back(work);
  }

  std::string table = kHeader;
  bool failed = false;
  for (const auto& r : results) {
    std::fputs(r.messages.c_str(), stderr);
    table += r.rows;
    failed = failed || r.failed;
  }
  if (csvOut) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(table.data());
    WriteFileAtomically(*csvOut, {bytes, table.size()});
  } else if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() || std::fflush(stdout) != 0) {
    throw std::runtime_error("Cannot write the table");
  }
  return failed ? 2 : 0;
}

const CliCommand reg{"gate",
                     std::string("gate PROTOCOL.vtp FILE... [--dataset N] [--csv OUT] ") + kTextFormatUsage,
                     RunGate};

}  // namespace
}  // namespace vortalis::cli
