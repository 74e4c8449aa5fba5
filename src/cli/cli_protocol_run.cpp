#include "cli/cli_protocol_run.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <thread>

#include "cli/cli_data_open.h"
#include "core/base/binary_stream.h"
#include "core/base/messages.h"
#include "core/io/batch_messages.h"

namespace vortalis::cli {
namespace {

// Messages shown on a worker thread belong to the file it works on; anything
// else goes straight to standard error.
thread_local std::string* tMessages = nullptr;

// The message hook for the whole run, installed before the workers start and
// restored after they end (the hook itself is shared).
class TRunMessages {
 public:
  TRunMessages()
      : fOldMessage(SetMessageHook([](const std::string& text) {
          if (tMessages)
            *tMessages += text + '\n';
          else
            std::fprintf(stderr, "%s\n", text.c_str());
        })) {}
  ~TRunMessages() { SetMessageHook(std::move(fOldMessage)); }
  TRunMessages(const TRunMessages&) = delete;
  TRunMessages& operator=(const TRunMessages&) = delete;

 private:
  TMessageHook fOldMessage;
};

void GateFile(const TProtocol& protocol, std::size_t index, const std::string& file, int dataSet,
              const TOpenOptions& options, const TTabulate& tabulate, TFileResult& result) {
  tMessages = &result.messages;
  try {
    const auto data = TryOpen(file, dataSet, options);
    if (!data) {
      if (result.messages.empty()) result.messages = NoEventsMessage(file) + '\n';
      result.failed = true;
    } else {
      TDataList list;
      list.Add(data);
      ApplyProtocol(protocol, data, list);
      result.rows = tabulate(index, file, data, list);
    }
  } catch (const std::exception& e) {
    result.messages += std::string(e.what()) + '\n';  // names the file
    result.failed = true;
  }
  tMessages = nullptr;
}

}  // namespace

std::vector<TFileResult> RunProtocolOnFiles(const TProtocol& protocol, const std::vector<std::string>& files,
                                            int dataSet, const TFileFormat& format, const TTabulate& tabulate) {
  std::vector<TFileResult> results(files.size());
  const TRunMessages messages;
  TOpenOptions options;
  options.askTextFormat = [format](const std::string&) { return format; };
  options.tableFormat = format;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= files.size()) return;
      GateFile(protocol, i, files[i], dataSet, options, tabulate, results[i]);
    }
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  {
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < std::min(cores, files.size()); ++t) workers.emplace_back(work);
  }
  return results;
}

std::optional<TProtocol> ReadProtocolArgument(const std::string& fileName) {
  auto protocol = ReadProtocolFile(fileName);  // its messages go to standard error
  if (protocol && !protocol->damage.empty())
    std::fprintf(stderr, "%s\n", ProtocolDamageMessage(fileName, *protocol).c_str());
  return protocol;
}

int WriteProtocolTable(const std::string& header, const std::vector<TFileResult>& results,
                       const std::optional<std::string>& csvOut) {
  std::string table = header;
  bool failed = false;
  for (const auto& r : results) {
    std::fputs(r.messages.c_str(), stderr);
    table += r.rows;
    failed = failed || r.failed;
  }
  if (csvOut) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(table.data());
    WriteFileAtomically(*csvOut, {bytes, table.size()});
  } else {
    std::fwrite(table.data(), 1, table.size(), stdout);
  }
  return failed ? 2 : 0;
}

}  // namespace vortalis::cli
