// Acquisition from the simulated iQSP box, standard 53-word packets of the
// 38-channel layout, buffered runs as a recording window makes them:
//
// - BM_SimulatedBoxAlone: what the box itself costs (reports read straight
//   from the simulated device), so that it can be taken off the total;
// - BM_BoxToDecodedEvents: box -> link (command thread, buffers of 1 MiB) ->
//   every event decoded into a table in memory on the caller's thread.
//
// Counters: events per second; process CPU per million events, in all and
// for the host side (the total less the box's own share); memory
// allocations per million events (operator new is counted here), which
// shows that nothing is allocated per event.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/acquisition/iqsp_config.h"
#include "core/acquisition/iqsp_decoder.h"
#include "core/acquisition/iqsp_link.h"
#include "core/acquisition/iqsp_simulator.h"
#include "core/acquisition/iqsp_wire.h"

namespace {

std::atomic<std::int64_t> gAllocations{0};

}  // namespace

// Every allocation is counted; memory still comes from malloc. (GCC takes
// the pairing of these replacements with malloc and free for a mismatch.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace vortalis;

constexpr std::int64_t kEvents = 1'000'000;
constexpr int kParams = 40;
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
constexpr int kInputBuffers = 200;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::vector<std::uint16_t> ConfigurationArgs() {
  TiQSPConfigTable table;
  LoadAcquisitionConfigTable(table);
  std::vector<std::uint16_t> args{0};
  args.insert(args.end(), table.begin(), table.begin() + iqsp_word::kWrittenWords);
  return args;
}

// Reads reports of `kEvents` events straight from a simulated device, in
// batches of 100 as the link asks for them; returns the CPU seconds taken.
double ReadBoxAlone() {
  using namespace iqsp_wire;
  TiQSPSimulator box;
  auto device = box.Open(kVendorId, kProductId);
  const TiQSPReportLengths lengths = device->ReportLengths();
  std::vector<std::uint8_t> request(lengths.output), report(lengths.input);
  BuildControlRequest(request, kControlReportId, kOpWriteConfig, ConfigurationArgs());
  device->WriteOutput(request);
  const std::uint16_t on[] = {kKey1, kKey2, 1}, batch[] = {kKey1, kKey2, 100};
  BuildControlRequest(request, kControlReportId, kOpStreaming, on);
  device->WriteOutput(request);
  std::size_t got = 0;
  device->ReadInput(report, 1000, nullptr, got);  // the acknowledgement
  BuildControlRequest(request, kControlReportId, kOpDataRequest, batch);
  const double start = ProcessCpuSeconds();
  for (std::int64_t events = 0; events < kEvents;) {
    device->WriteOutput(request);
    for (int r = 0; r < 100; ++r) {
      device->ReadInput(report, -1, nullptr, got);
      events += GetWord(report.data(), kDataEvents);
    }
  }
  return ProcessCpuSeconds() - start;
}

void BM_SimulatedBoxAlone(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) cpu += ReadBoxAlone();
  const auto runs = static_cast<double>(state.iterations());
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(kEvents) * runs, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_Mevents"] = 1e3 * cpu / runs * 1e6 / static_cast<double>(kEvents);
}
BENCHMARK(BM_SimulatedBoxAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// Full buffers on their way from the link's thread to the decoding one.
struct THandoff {
  std::mutex lock;
  std::condition_variable changed;
  std::array<std::pair<std::uint8_t*, std::size_t>, 16> full{};
  std::size_t head = 0, tail = 0;
  bool ended = false;
  std::int32_t status = 0;
};

void BM_BoxToDecodedEvents(benchmark::State& state) {
  static const double boxCpuPerEvent = ReadBoxAlone() / static_cast<double>(kEvents);
  auto box = std::make_shared<TiQSPSimulator>();
  if (!iQSPStartup(box)) return state.SkipWithError("the link did not start");
  TiQSPErrorCell error{0};
  std::uint32_t id = 0;
  iQSPInit(kInputBuffers, id, error);
  std::uint16_t count = 0;
  iQSPControl(iqsp_wire::kOpWriteConfig, ConfigurationArgs(), 1000, count, {}, error);
  if (error != 0) {
    iQSPShutdown();
    return state.SkipWithError("the box could not be configured");
  }
  TiQSPConfigTable table;
  LoadAcquisitionConfigTable(table);
  TiQSPDecoder decoder = TiQSPDecoder::FromConfig(table, true);
  const auto packetBytes = static_cast<std::size_t>(decoder.PacketLength());
  std::vector<float> decoded(static_cast<std::size_t>(kEvents) * kParams, 1.0f);
  std::vector<std::vector<std::uint8_t>> buffers(4, std::vector<std::uint8_t>(kBufferBytes, 0));

  double cpu = 0, allocations = 0;
  std::int64_t decodedTotal = 0;
  for (auto _ : state) {
    THandoff handoff;
    TiQSPEventCounter counter{0};
    const auto callback = [&handoff](std::int32_t status, std::uint8_t* buffer, std::size_t bytes) {
      std::lock_guard l(handoff.lock);
      if (buffer) {
        handoff.full[handoff.tail++ % handoff.full.size()] = {buffer, bytes};
      } else {
        handoff.ended = true;
        handoff.status = status;
      }
      handoff.changed.notify_all();
    };
    for (auto& b : buffers) iQSPQueueBuffer(b.data(), b.size());
    const double cpuStart = ProcessCpuSeconds();
    const std::int64_t allocationsStart = gAllocations.load();
    iQSPStartData(true, counter, error, callback, nullptr);

    std::int64_t events = 0;
    bool aborted = false;
    for (;;) {
      std::pair<std::uint8_t*, std::size_t> full{};
      {
        std::unique_lock l(handoff.lock);
        handoff.changed.wait(l, [&] { return handoff.head != handoff.tail || handoff.ended; });
        if (handoff.head == handoff.tail) break;
        full = handoff.full[handoff.head++ % handoff.full.size()];
      }
      std::uint16_t header = 0;
      for (std::size_t at = 0; at + packetBytes <= full.second && events < kEvents; at += packetBytes, ++events)
        decoder.Convert(std::span<const std::uint8_t>(full.first + at, packetBytes),
                        std::span<float>(&decoded[static_cast<std::size_t>(events) * kParams], kParams), header);
      if (events < kEvents) {
        iQSPQueueBuffer(full.first, kBufferBytes);
      } else if (!aborted) {
        aborted = true;
        iQSPAbort(error);
      }
    }
    cpu += ProcessCpuSeconds() - cpuStart;
    allocations += static_cast<double>(gAllocations.load() - allocationsStart);
    decodedTotal += events;
    if (handoff.status != 0 || events < kEvents) {
      state.SkipWithError("a report was lost or the run failed");
      break;
    }
    benchmark::DoNotOptimize(decoded.data());
  }
  iQSPShutdown();
  const double millions = static_cast<double>(decodedTotal) / 1e6;
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(decodedTotal), benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_Mevents"] = 1e3 * cpu / millions;
  state.counters["host_cpu_ms_per_Mevents"] = 1e3 * (cpu / millions - boxCpuPerEvent * 1e6);
  state.counters["allocs_per_Mevents"] = allocations / millions;
}
BENCHMARK(BM_BoxToDecodedEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
