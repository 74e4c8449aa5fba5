// vortalis-cli acquire: a run of the iQSP box from the command line. The box
// (a real one through hidapi, or the simulated one) gets the default
// configuration table as the acquisition windows write it; the run goes on until the event or time limit, the raw
// packets go to a log file, and the events after the first 32 parameters are saved as an FCS 3.2 file in the float
// layout of the acquisition windows (or the ZavudIda-compatible integer layout).
//
// A buffered run records every event. An unbuffered run only counts them; the
// events it writes are those offered to the display, one per data report.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "core/acquisition/iqsp_config.h"
#include "core/acquisition/iqsp_decoder.h"
#include "core/acquisition/iqsp_hidapi.h"
#include "core/acquisition/iqsp_link.h"
#include "core/acquisition/iqsp_save.h"
#include "core/acquisition/iqsp_simulator.h"
#include "core/base/number_text.h"

namespace vortalis::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInputBuffers = 200;
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
constexpr int kControlTimeoutMs = 1000;
constexpr double kTimeResolution = 0.1;  // seconds per step of the compatible time channel
// The longest run --seconds takes: far beyond any real one, and far below
// the clock's range (about 9.2e9 s), past which the deadline would wrap.
constexpr double kMaxSeconds = 365.0 * 24 * 3600;

struct TAcquireOptions {
  bool simulate = false, buffered = true, zavudida = false;
  std::int64_t events = 0;  // 0: no limit
  double seconds = 0;       // 0: no limit
  std::optional<TiQSPFaultPlan> fault;
  std::string logPath, outPath;
};

int LinkError(std::int32_t code) {
  std::string text;
  iQSPErrorText(text, code);
  std::fprintf(stderr, "%s\n", text.c_str());
  return 2;
}

// The raw packets of the run, in the file the windows call "Buffer.log";
// without --log a temporary one beside the output, removed at the end.
class TPacketLog {
 public:
  TPacketLog(const std::string& logPath, const std::string& outPath)
      : fPath(logPath.empty() ? outPath + ".packets.tmp" : logPath), fTemporary(logPath.empty()) {
    fFile = std::fopen(fPath.c_str(), "wb");
    if (!fFile) throw std::runtime_error("Cannot create file " + fPath);
  }
  ~TPacketLog() {
    if (fFile) std::fclose(fFile);
    if (fTemporary) {
      std::error_code ec;
      std::filesystem::remove(fPath, ec);
    }
  }
  TPacketLog(const TPacketLog&) = delete;
  TPacketLog& operator=(const TPacketLog&) = delete;

  void Write(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, fFile) != size) throw std::runtime_error("Cannot write file " + fPath);
  }
  void Close() {
    if (!fFile) return;
    const bool closed = std::fclose(fFile) == 0;
    fFile = nullptr;
    if (!closed) throw std::runtime_error("Cannot write file " + fPath);
  }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
  bool fTemporary;
  std::FILE* fFile = nullptr;
};

// Stops the link however the command ends.
struct TLinkSession {
  ~TLinkSession() { iQSPShutdown(); }
};

// Ends a data run before the buffers, counter and callbacks it uses go away
// (a failed log write leaves the loop with the run still going).
struct TRunGuard {
  ~TRunGuard() {
    TiQSPErrorCell ignored{0};
    iQSPAbort(ignored);
  }
};

// What the link's thread hands to the command's thread.
struct TRunState {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::pair<std::uint8_t*, std::size_t>> filled;  // full buffers, and the partial one at abort
  std::vector<std::uint8_t> shown;                           // unbuffered: events offered to the display
  bool ended = false;
  std::int32_t status = 0;
};

std::shared_ptr<TiQSPTransport> MakeTransport(const TAcquireOptions& o) {
  if (!o.simulate) return LoadHidapiTransport();
  TiQSPSimulator::TOptions options;
  options.realTime = true;
  auto simulator = std::make_shared<TiQSPSimulator>(options);
  if (o.fault) simulator->SetFault(*o.fault);
  return simulator;
}

int ListBoxes(bool simulate) {
  TAcquireOptions o;
  o.simulate = simulate;
  const auto transport = MakeTransport(o);
  if (!transport) {
    std::fprintf(stderr, "%s\n", kiQSPLibraryMissing);
    return 2;
  }
  const auto boxes = transport->Enumerate(iqsp_wire::kVendorId, iqsp_wire::kProductId);
  if (boxes.empty()) std::printf("No iQSP box found\n");
  for (const TiQSPDeviceInfo& b : boxes)
    std::printf("%s\t%s\t%s\n", b.path.c_str(), b.product.c_str(), b.serial.c_str());
  return 0;
}

int Acquire(const TAcquireOptions& o) {
  const auto transport = MakeTransport(o);
  if (!transport) {
    std::fprintf(stderr, "%s\n", kiQSPLibraryMissing);
    return 2;
  }
  iQSPStartup(transport);
  TLinkSession session;

  TiQSPErrorCell error{0};
  std::uint32_t deviceId = 0;
  iQSPInit(kInputBuffers, deviceId, error);
  if (error != 0) return LinkError(error);
  TiQSPConfigTable table;
  LoadAcquisitionConfigTable(table);
  std::vector<std::uint16_t> configuration{0};  // memory 0, the one the box acquires with
  configuration.insert(configuration.end(), table.begin(), table.begin() + iqsp_word::kWrittenWords);
  std::uint16_t resultCount = 0;
  iQSPControl(iqsp_wire::kOpWriteConfig, configuration, kControlTimeoutMs, resultCount, {}, error);
  if (error != 0) return LinkError(error);
  const TiQSPDecoder decoder = TiQSPDecoder::FromConfig(table, true);

  TPacketLog log(o.logPath, o.outPath);
  TRunState state;
  std::vector<std::uint8_t> taken;
  TiQSPDisplaySlot display([&] {
    int words = 0;
    if (!display.Take(taken, words)) return;
    std::lock_guard l(state.lock);
    state.shown.insert(state.shown.end(), taken.begin(), taken.end());
    state.changed.notify_all();
  });
  const auto callback = [&state](std::int32_t status, std::uint8_t* buffer, std::size_t bytes) {
    std::lock_guard l(state.lock);
    if (buffer) {
      if (bytes > 0) state.filled.emplace_back(buffer, bytes);
    } else {
      state.ended = true;
      state.status = status;
    }
    state.changed.notify_all();
  };

  std::vector<std::uint8_t> buffer1(kBufferBytes), buffer2(kBufferBytes);
  if (o.buffered) {
    iQSPQueueBuffer(buffer1.data(), buffer1.size());
    iQSPQueueBuffer(buffer2.data(), buffer2.size());
  }
  TiQSPEventCounter counter{0};
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline =
      o.seconds > 0 ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds))
                    : Clock::time_point::max();
  TRunGuard run;
  iQSPStartData(o.buffered, counter, error, callback, o.buffered ? nullptr : &display);
  if (error != 0) return LinkError(error);

  // Writes what the link handed back and hands full buffers to it again,
  // until the run has ended; a limit reached aborts it.
  bool stopping = false;
  for (bool ended = false; !ended;) {
    std::deque<std::pair<std::uint8_t*, std::size_t>> filled;
    std::vector<std::uint8_t> shown;
    {
      std::unique_lock l(state.lock);
      state.changed.wait_until(l, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)),
                               [&] { return !state.filled.empty() || !state.shown.empty() || state.ended; });
      filled.swap(state.filled);
      shown.swap(state.shown);
      ended = state.ended;
    }
    for (const auto& [buffer, bytes] : filled) {
      log.Write(buffer, bytes);
      if (!stopping) iQSPQueueBuffer(buffer, kBufferBytes);
    }
    log.Write(shown.data(), shown.size());
    const bool limit = (o.events > 0 && counter >= o.events) || Clock::now() >= deadline;
    if (!ended && !stopping && limit) {
      stopping = true;
      iQSPAbort(error);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  log.Close();

  const std::int64_t written = o.zavudida ? SaveDataInt(decoder, log.Path(), o.outPath, o.events, kTimeResolution)
                                          : SaveData(decoder, log.Path(), o.outPath, o.events);
  if (state.status != 0) {
    LinkError(state.status);
    std::fprintf(stderr, "%lld events received before the error were written to %s\n", static_cast<long long>(written),
                 o.outPath.c_str());
    return 2;
  }
  const std::int64_t events = counter;
  std::printf("%lld events in %s s (%s events/s), %lld written to %s\n", static_cast<long long>(events),
              FormatFixed(seconds, 2).c_str(),
              FormatFixed(seconds > 0 ? static_cast<double>(events) / seconds : 0, 0).c_str(),
              static_cast<long long>(written), o.outPath.c_str());
  return 0;
}

int RunAcquire(const CliArgs& args) {
  CliArgReader reader(args);
  TAcquireOptions o;
  o.simulate = reader.Flag("--simulate");
  const bool list = reader.Flag("--list");
  const bool buffered = reader.Flag("--buffered"), unbuffered = reader.Flag("--unbuffered");
  o.zavudida = reader.Flag("--zavudida");
  const auto events = reader.Option("--events");
  const auto seconds = reader.Option("--seconds");
  const auto fault = reader.Option("--fault");
  o.logPath = reader.Option("--log").value_or("");
  const auto out = reader.Option("-o");
  if (!reader.Positional().empty()) throw CliUsageError("no FILE expected");
  if (list) return ListBoxes(o.simulate);

  if (buffered && unbuffered) throw CliUsageError("--buffered or --unbuffered, not both");
  o.buffered = !unbuffered;
  if (events) {
    const auto n = ParseInteger(*events);
    if (!n || *n < 1) throw CliUsageError("--events needs a positive whole number");
    o.events = *n;
  }
  if (seconds) {
    const auto s = ParseDouble(*seconds);
    if (!s || !(*s > 0) || !(*s <= kMaxSeconds))
      throw CliUsageError("--seconds needs a positive number of at most " + FormatShortest(kMaxSeconds) +
                          " (a year), not \"" + *seconds + "\"");
    o.seconds = *s;
  }
  if (!events && !seconds) throw CliUsageError("--events N or --seconds S expected");
  if (fault) {
    if (!o.simulate) throw CliUsageError("--fault needs --simulate");
    o.fault = iQSPFaultByName(*fault);
    if (!o.fault) throw CliUsageError("--fault is one of " + std::string(kiQSPFaultNames));
  }
  if (!out || out->empty()) throw CliUsageError("-o OUT.fcs expected");
  o.outPath = *out;
  return Acquire(o);
}

const CliCommand reg{"acquire",
                     "acquire [--simulate] [--events N] [--seconds S] [--buffered|--unbuffered] "
                     "[--fault KIND] [--log RAW.log] [--zavudida] -o OUT.fcs\n"
                     "       vortalis-cli acquire --list [--simulate]\n"
                     "         (KIND, with --simulate: " + std::string(kiQSPFaultNames) + ")",
                     RunAcquire};

}  // namespace
}  // namespace vortalis::cli
