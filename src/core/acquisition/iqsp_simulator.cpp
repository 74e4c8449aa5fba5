#include "core/acquisition/iqsp_simulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/acquisition/iqsp_decoder.h"

namespace vortalis {

using namespace iqsp_wire;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint8_t kDataReportId = 2;
constexpr std::uint8_t kForeignReportId = 5;
constexpr std::size_t kPoolEvents = 4096;
constexpr int kMaxGroupChannels = 64;  // per channel group; more is out of range
constexpr double kRawPerUnit = 16384.0 / 560.0;

// Mean and spread of the six displayed channels (FS, SS, FL1-FL4) in decoded
// units; everything else is detector noise around 0.
struct TPopulation {
  double share;
  std::array<double, 6> mean, sd;
};
constexpr std::array<TPopulation, 4> kPopulations{{
    {0.40, {500, 150, 900, 100, 60, 300}, {40, 20, 90, 30, 20, 40}},      // lymphocytes
    {0.15, {900, 450, 200, 600, 80, 500}, {60, 50, 50, 70, 25, 50}},      // monocytes
    {0.35, {1100, 1200, 120, 150, 700, 250}, {80, 120, 40, 40, 80, 40}},  // granulocytes
    {0.10, {120, 80, 30, 30, 30, 30}, {60, 40, 30, 30, 30, 30}},          // debris
}};
constexpr double kNoiseSd = 5.0;

class TRandom {
 public:
  explicit TRandom(std::uint32_t seed) : fGen(seed) {}
  double Uniform() { return (static_cast<double>(fGen()) + 0.5) / 4294967296.0; }
  double Normal() {
    const double radius = std::sqrt(-2.0 * std::log(Uniform()));
    return radius * std::cos(6.283185307179586 * Uniform());
  }

 private:
  std::mt19937 fGen;
};

// The stream's events: a pool of packets laid out as the working table says,
// and the time of event n in 10 ns units (n slots of one trigger period, each
// event somewhere in its slot with the edge trigger).
class TEventSource {
 public:
  void Build(const TiQSPConfigTable& table, double edgeRateHz, std::uint32_t seed) {
    const TiQSPDecoder layout = TiQSPDecoder::FromConfig(table, false);
    fWords = layout.PacketLength() / 2;
    fTickCount = std::max<std::uint32_t>(1, ConfigDWord(table, iqsp_word::kTickCount));
    const bool internal = table[iqsp_word::kTriggerMode] != 0;
    fPeriod = internal ? std::max<std::uint32_t>(1, ConfigDWord(table, iqsp_word::kTriggerPeriods))
                       : static_cast<std::uint64_t>(std::max(1.0, std::round(1e8 / edgeRateHz)));
    fStampWord = layout.TimeStamp() ? fWords - 2 - (layout.EventWidth() ? 2 : 0) : -1;

    TRandom random(seed);
    const int channels = layout.ChannelCount();
    // The displayed channels follow the first 32, which the host reverses.
    const int firstShown = channels >= 38 ? 32 : 0;
    fPool.assign(kPoolEvents * static_cast<std::size_t>(fWords) * 2, 0);
    fJitter.assign(kPoolEvents, 0);
    std::vector<double> values(static_cast<std::size_t>(channels));
    for (std::size_t e = 0; e < kPoolEvents; ++e) {
      double pick = random.Uniform();
      std::size_t p = 0;
      while (p + 1 < kPopulations.size() && pick >= kPopulations[p].share) pick -= kPopulations[p++].share;
      for (int c = 0; c < channels; ++c) {
        const int shown = c - firstShown;
        values[static_cast<std::size_t>(c)] =
            shown >= 0 && shown < 6
                ? std::max(0.0, kPopulations[p].mean[static_cast<std::size_t>(shown)] +
                                    kPopulations[p].sd[static_cast<std::size_t>(shown)] * random.Normal())
                : kNoiseSd * random.Normal();
      }
      // Bigger cells take longer to pass: the width follows FS.
      const double fs = channels > firstShown ? values[static_cast<std::size_t>(firstShown)] : 200.0;
      const double width = std::max(1.0, fs / 20.0 + 2.0 * random.Normal());
      Encode(layout, values, static_cast<std::uint16_t>(0x8000 | (e & 0x1FFF)), width,
             &fPool[e * static_cast<std::size_t>(fWords) * 2]);
      if (!internal) fJitter[e] = static_cast<std::uint32_t>(random.Uniform() * static_cast<double>(fPeriod));
    }
  }

  int Words() const { return fWords; }
  bool Built() const { return !fPool.empty(); }

  void Packet(std::uint64_t n, std::uint8_t* out) const {
    const std::size_t bytes = static_cast<std::size_t>(fWords) * 2;
    std::memcpy(out, &fPool[(n % kPoolEvents) * bytes], bytes);
    if (fStampWord >= 0) {
      const auto ticks = static_cast<std::uint32_t>(Time10ns(n) / fTickCount);
      PutWord(out, static_cast<std::size_t>(fStampWord), static_cast<std::uint16_t>(ticks));
      PutWord(out, static_cast<std::size_t>(fStampWord) + 1, static_cast<std::uint16_t>(ticks >> 16));
    }
  }

  std::chrono::nanoseconds Time(std::uint64_t n) const { return std::chrono::nanoseconds(10 * Time10ns(n)); }

 private:
  std::uint64_t Time10ns(std::uint64_t n) const { return n * fPeriod + fJitter[n % kPoolEvents]; }

  // The packet layout the decoder reads: header, blocks of up to 8 values
  // with their sign word (and a trailer word with R), time stamp, width.
  static void Encode(const TiQSPDecoder& layout, const std::vector<double>& values, std::uint16_t header, double width,
                     std::uint8_t* out) {
    std::size_t word = 0, next = 0;
    PutWord(out, word++, header);
    std::array<int, 4> left{layout.Nc(0), layout.Nc(1), layout.Nc(2), layout.Nc(3)};
    for (int remaining = layout.ChannelCount(); remaining > 0;) {
      for (int& group : left) {
        const int m = std::min(group, 8);
        if (m == 0) continue;
        group -= m;
        remaining -= m;
        std::uint16_t signs = 0;
        for (int i = 0; i < m; ++i) {
          const double v = values[next++];
          const double raw = std::min(65535.0, std::round(std::fabs(v) * kRawPerUnit));
          PutWord(out, word++, static_cast<std::uint16_t>(raw));
          if (v < 0 && raw > 0) signs = static_cast<std::uint16_t>(signs | (1u << i));
        }
        PutWord(out, word++, signs);
        if (layout.BlockTrailer()) PutWord(out, word++, 0);
      }
    }
    if (layout.TimeStamp()) word += 2;  // filled per event
    if (layout.EventWidth()) {
      const auto raw = static_cast<std::uint32_t>(std::round(width * 100.0));
      PutWord(out, word++, static_cast<std::uint16_t>(raw));
      PutWord(out, word++, static_cast<std::uint16_t>(raw >> 16));
    }
  }

  int fWords = 1, fStampWord = -1;
  std::uint32_t fTickCount = 1;
  std::uint64_t fPeriod = 1;
  std::vector<std::uint8_t> fPool;
  std::vector<std::uint32_t> fJitter;
};

bool HitsStream(const TiQSPFaultPlan& plan) {
  switch (plan.kind) {
    case TiQSPFault::DropReport:
    case TiQSPFault::Unplug:
    case TiQSPFault::SlowHost:
      return true;
    case TiQSPFault::BadChecksum:
    case TiQSPFault::SizeTooLarge:
    case TiQSPFault::Timeout:
      return plan.dataReport.has_value();
    default:
      return false;
  }
}

}  // namespace

std::optional<TiQSPFaultPlan> iQSPFaultByName(std::string_view name) {
  struct TNamed {
    std::string_view name;
    TiQSPFault kind;
    bool stream;
  };
  static constexpr TNamed kFaults[] = {
      {"drop", TiQSPFault::DropReport, true},     {"checksum", TiQSPFault::BadChecksum, true},
      {"codon", TiQSPFault::WrongCodon, false},   {"opcode", TiQSPFault::WrongOpcode, false},
      {"size", TiQSPFault::SizeTooLarge, true},   {"nak", TiQSPFault::Nak, false},
      {"nak-index", TiQSPFault::NakIndex, false}, {"foreign-report", TiQSPFault::ForeignReport, false},
      {"timeout", TiQSPFault::Timeout, false},    {"unplug", TiQSPFault::Unplug, true},
  };
  for (const TNamed& f : kFaults) {
    if (f.name != name) continue;
    TiQSPFaultPlan plan;
    plan.kind = f.kind;
    if (f.stream) plan.dataReport = 20;
    return plan;
  }
  return std::nullopt;
}

// The box: its memories, the reports on their way to the host, the stream.
// Device handles share it; one lock guards it all.
struct TiQSPSimulator::TBox {
  explicit TBox(TOptions o) : options(std::move(o)) {
    for (auto& m : memory) LoadDefaultConfigTable(m, true);
  }

  // Input reports waiting for the host, in order: ready ones (replies,
  // foreign reports) and batches of data reports, made when read.
  struct TInput {
    std::vector<std::uint8_t> report;
    std::uint32_t dataLeft = 0;
  };
  enum class TStep { Delivered, Skipped, Unplugged };

  TOptions options;
  mutable std::mutex lock;
  std::condition_variable changed;
  std::array<TiQSPConfigTable, 2> memory;
  bool plugged = true;
  std::uint64_t generation = 0;  // handles of an older generation are dead
  int inputBuffers = 32;
  std::uint64_t requests = 0;
  TiQSPFaultPlan fault;
  std::deque<TInput> input;
  std::vector<std::uint8_t> featureReply;

  bool streaming = false, stalled = false;
  TEventSource source;
  Clock::time_point streamStart;
  std::uint64_t nextEvent = 0, dataReports = 0, delivered = 0;

  bool Alive(std::uint64_t handle) const { return plugged && handle == generation; }

  void GoAway() {
    plugged = false;
    ++generation;
    input.clear();
    streaming = false;
    changed.notify_all();
  }

  // --- requests ----------------------------------------------------------

  void Request(std::span<const std::uint8_t> report, bool feature) {
    ++requests;
    const std::size_t words = report.size() / 2;
    const std::uint8_t* r = report.data();
    if (words < kRequestArgs + 1) return Nak(0, iqsp_nak::kIncompleteCommand, feature);
    const std::uint16_t opcode = GetWord(r, kRequestOpcode);
    for (std::size_t i = 0; i < 3; ++i)
      if (GetWord(r, 1 + i) != kCodon[i]) return Nak(opcode, iqsp_nak::kBadCodon, feature);
    const std::size_t n = GetWord(r, kRequestCount);
    if (kRequestArgs + n + 1 > words) return Nak(opcode, iqsp_nak::kTooManyArguments, feature);
    if (WordSum(r, 1, kRequestArgs + n) != 0) return Nak(opcode, iqsp_nak::kBadChecksum, feature);
    // Read in place: data requests come in their thousands.
    const auto arg = [r](std::size_t i) { return GetWord(r, kRequestArgs + i); };
    const bool keyed = n == 3 && arg(0) == kKey1 && arg(1) == kKey2;

    if (feature != (opcode == kOpFeature)) return Nak(opcode, iqsp_nak::kInvalidCommand, feature);
    switch (opcode) {
      case kOpFeature: {
        std::vector<std::uint16_t> echo(n);
        for (std::size_t i = 0; i < n; ++i) echo[i] = arg(i);
        return Ack(opcode, echo, true);
      }
      case kOpWriteConfig: {
        if (n < 1 + iqsp_word::kWrittenWords) return Nak(opcode, iqsp_nak::kIncompleteCommand, feature);
        if (n > 1 + iqsp_word::kWrittenWords) return Nak(opcode, iqsp_nak::kTooManyArguments, feature);
        if (arg(0) > 1) return Nak(opcode, iqsp_nak::kArgumentOutOfRange, feature);
        for (std::size_t g = 0; g < 4; ++g)
          if (arg(1 + iqsp_word::kChannelCounts + g) > kMaxGroupChannels)
            return Nak(opcode, iqsp_nak::kArgumentOutOfRange, feature,
                       static_cast<std::uint16_t>(iqsp_word::kChannelCounts + g));
        for (std::size_t i = 0; i < iqsp_word::kWrittenWords; ++i) memory[arg(0)][i] = arg(1 + i);
        return Ack(opcode, {}, feature);
      }
      case kOpReadConfig: {
        if (n != 1) return Nak(opcode, iqsp_nak::kBadLength, feature);
        if (arg(0) > 1) return Nak(opcode, iqsp_nak::kArgumentOutOfRange, feature);
        const TiQSPConfigTable& m = memory[arg(0)];
        return Ack(opcode, std::vector<std::uint16_t>(m.begin(), m.end()), feature);
      }
      case kOpBackground:
        if (n != 3) return Nak(opcode, iqsp_nak::kBadLength, feature);
        if (!keyed || arg(2) != 2) return Nak(opcode, iqsp_nak::kArgumentOutOfRange, feature);
        return Ack(opcode, {}, feature);
      case kOpStreaming:
        if (n != 3) return Nak(opcode, iqsp_nak::kBadLength, feature);
        if (!keyed || arg(2) > 1) return Nak(opcode, iqsp_nak::kArgumentOutOfRange, feature);
        if (arg(2) == 1)
          StartStream();
        else
          StopStream();
        return Ack(opcode, {}, feature);
      case kOpDataRequest:
        if (n != 3) return Nak(opcode, iqsp_nak::kBadLength, feature);
        if (!keyed || arg(2) == 0) return Nak(opcode, iqsp_nak::kArgumentOutOfRange, feature);
        if (!streaming) return Nak(opcode, iqsp_nak::kInvalidCommand, feature);
        input.push_back({{}, arg(2)});
        changed.notify_all();
        return;
      default:
        return Nak(opcode, iqsp_nak::kInvalidCommand, feature);
    }
  }

  void StartStream() {
    source.Build(memory[0], options.edgeRateHz, options.seed);
    streaming = true;
    stalled = false;
    nextEvent = dataReports = delivered = 0;
    streamStart = Clock::now();
  }

  // Requests not yet answered are dropped with the stream.
  void StopStream() {
    streaming = stalled = false;
    std::erase_if(input, [](const TInput& i) { return i.dataLeft > 0; });
  }

  void Ack(std::uint16_t opcode, const std::vector<std::uint16_t>& results, bool feature) {
    std::vector<std::uint16_t> body{0};
    body.insert(body.end(), results.begin(), results.end());
    Reply(opcode, body, feature);
  }

  void Nak(std::uint16_t opcode, std::uint16_t code, bool feature, std::optional<std::uint16_t> index = std::nullopt) {
    std::vector<std::uint16_t> body{1, code};
    if (index) body.push_back(*index);
    Reply(opcode, body, feature);
  }

  // `body`: the status word and what follows it (N words).
  void Reply(std::uint16_t opcode, std::vector<std::uint16_t> body, bool feature) {
    TiQSPFault kind = TiQSPFault::None;
    if (fault.kind != TiQSPFault::None && !HitsStream(fault) && fault.opcode == opcode) {
      kind = fault.kind;
      fault.kind = TiQSPFault::None;
    }
    if (kind == TiQSPFault::Timeout) return;
    if (kind == TiQSPFault::Nak) body = {1, fault.nakCode};
    if (kind == TiQSPFault::NakIndex) body = {1, iqsp_nak::kArgumentOutOfRange, fault.nakIndex};

    const std::size_t length = feature ? options.lengths.feature : options.lengths.input;
    std::vector<std::uint8_t> report(std::max(length, 2 * (body.size() + 7)), 0);
    std::uint8_t* r = report.data();
    PutWord(r, 0, feature ? kFeatureReportId : kControlReportId);
    for (std::size_t i = 0; i < 3; ++i) PutWord(r, 1 + i, kCodon[i]);
    PutWord(r, 4, kind == TiQSPFault::WrongOpcode ? static_cast<std::uint16_t>(opcode + 1) : opcode);
    PutWord(r, 5, static_cast<std::uint16_t>(body.size()));
    for (std::size_t i = 0; i < body.size(); ++i) PutWord(r, 6 + i, body[i]);
    if (kind == TiQSPFault::WrongCodon) PutWord(r, 1, 'X');
    const std::size_t checksum = 6 + body.size();
    PutWord(r, checksum, static_cast<std::uint16_t>(-WordSum(r, 1, checksum - 1)));
    if (kind == TiQSPFault::BadChecksum) PutWord(r, checksum, static_cast<std::uint16_t>(GetWord(r, checksum) + 1));
    if (kind == TiQSPFault::SizeTooLarge) PutWord(r, 5, kMaxReplyCount + 1);
    report.resize(length);

    if (feature) {
      featureReply = std::move(report);
      return;
    }
    if (kind == TiQSPFault::ForeignReport) {
      std::vector<std::uint8_t> foreign(length, 0);
      PutWord(foreign.data(), 0, kForeignReportId);
      for (std::size_t i = 0; i < 3; ++i) PutWord(foreign.data(), 1 + i, kCodon[i]);
      input.push_back({std::move(foreign), 0});
    }
    input.push_back({std::move(report), 0});
    changed.notify_all();
  }

  // --- data reports ------------------------------------------------------

  std::uint32_t Outstanding() const {
    std::uint32_t n = 0;
    for (const TInput& i : input) n += i.dataLeft;
    return n;
  }

  std::size_t PayloadWords() const {
    const auto w = static_cast<std::size_t>(source.Words());
    return options.payloadWords > 0 ? static_cast<std::size_t>(options.payloadWords) : (kMaxDataPayload / w) * w;
  }

  // Takes the next data report of the front batch off the queue; it reaches
  // the host in `out` when given.
  void NextSequence(std::uint8_t* out, std::size_t size, std::size_t& got) {
    TInput& batch = input.front();
    const auto sequence = static_cast<std::uint16_t>(--batch.dataLeft);
    const std::size_t w = static_cast<std::size_t>(source.Words()), n = PayloadWords();
    const std::size_t e = n / w;
    if (out) {
      PutWord(out, 0, kDataReportId);
      PutWord(out, 1, static_cast<std::uint16_t>(dataReports));
      PutWord(out, 2, static_cast<std::uint16_t>(dataReports >> 16));
      PutWord(out, 3, 0);
      PutWord(out, 4, 0);
      PutWord(out, kDataCount, static_cast<std::uint16_t>(n));
      PutWord(out, kDataEvents, static_cast<std::uint16_t>(e));
      PutWord(out, kDataWordsPerEvent, static_cast<std::uint16_t>(w));
      PutWord(out, kDataSequence, sequence);
      std::uint8_t* payload = out + 2 * kDataPayload;
      for (std::size_t i = 0; i < e; ++i) source.Packet(nextEvent + i, payload + 2 * w * i);
      std::memset(payload + 2 * e * w, 0, size - 2 * e * w - 2 * kDataPayload);
      PutWord(out, kDataPayload + n, static_cast<std::uint16_t>(-WordSum(out, 1, kDataPayload + n - 1)));
      got = size;
      delivered += e;
    }
    nextEvent += e;
    ++dataReports;
    if (batch.dataLeft == 0) input.pop_front();
  }

  // Makes the next data report, or loses it as the fault planned.
  TStep NextDataReport(std::uint8_t* out, std::size_t size, std::size_t& got) {
    TiQSPFault kind = TiQSPFault::None;
    if (fault.kind != TiQSPFault::None && HitsStream(fault) && fault.dataReport.value_or(0) == dataReports) {
      kind = fault.kind;
      fault.kind = TiQSPFault::None;
    }
    switch (kind) {
      case TiQSPFault::Unplug:
        GoAway();
        return TStep::Unplugged;
      case TiQSPFault::Timeout:
        stalled = true;
        return TStep::Skipped;
      case TiQSPFault::DropReport:
        NextSequence(nullptr, 0, got);
        return TStep::Skipped;
      case TiQSPFault::SlowHost:
        for (std::uint32_t lost = std::max<std::uint32_t>(1, Outstanding() / 2);
             lost > 0 && !input.empty() && input.front().dataLeft > 0; --lost)
          NextSequence(nullptr, 0, got);
        return TStep::Skipped;
      default:
        break;
    }
    NextSequence(out, size, got);
    const std::size_t n = PayloadWords();
    if (kind == TiQSPFault::BadChecksum)
      PutWord(out, kDataPayload + n, static_cast<std::uint16_t>(GetWord(out, kDataPayload + n) + 1));
    if (kind == TiQSPFault::SizeTooLarge) PutWord(out, kDataCount, kMaxDataPayload + 1);
    return TStep::Delivered;
  }

  TiQSPRead Read(std::uint64_t handle, std::span<std::uint8_t> out, int timeoutMs, const TiQSPSignal* abort,
                 std::size_t& got) {
    // Abort is a signal of the link's; it is looked at between short waits.
    constexpr auto kSlice = std::chrono::milliseconds(5);
    const Clock::time_point deadline =
        timeoutMs >= 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
    got = 0;
    std::unique_lock l(lock);
    for (;;) {
      if (!Alive(handle)) return TiQSPRead::Failed;
      if (abort && abort->IsSet()) return TiQSPRead::Aborted;
      Clock::time_point wake = deadline;
      if (!input.empty()) {
        TInput& front = input.front();
        if (front.dataLeft == 0) {
          got = std::min(out.size(), front.report.size());
          std::memcpy(out.data(), front.report.data(), got);
          input.pop_front();
          return TiQSPRead::Done;
        }
        if (!stalled) {
          const std::size_t e = PayloadWords() / static_cast<std::size_t>(source.Words());
          const Clock::time_point due =
              options.realTime && e > 0 ? streamStart + source.Time(nextEvent + e - 1) : Clock::time_point{};
          if (due <= Clock::now()) {
            if (out.size() < 2 * (kDataPayload + PayloadWords() + 1)) return TiQSPRead::Failed;
            switch (NextDataReport(out.data(), out.size(), got)) {
              case TStep::Delivered:
                return TiQSPRead::Done;
              case TStep::Unplugged:
                return TiQSPRead::Failed;
              case TStep::Skipped:
                continue;
            }
          }
          wake = std::min(wake, due);
        }
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return TiQSPRead::TimedOut;
      changed.wait_until(l, std::min(wake, now + kSlice));
    }
  }
};

namespace {

class TSimulatedDevice : public TiQSPDevice {
 public:
  TSimulatedDevice(std::shared_ptr<TiQSPSimulator::TBox> box, std::uint64_t handle)
      : fBox(std::move(box)), fHandle(handle) {}

  TiQSPReportLengths ReportLengths() const override { return fBox->options.lengths; }

  bool WriteOutput(std::span<const std::uint8_t> report) override {
    std::lock_guard l(fBox->lock);
    if (!fBox->Alive(fHandle) || report.size() != fBox->options.lengths.output) return false;
    if (report[0] == kControlReportId) fBox->Request(report, false);
    return true;
  }

  TiQSPRead ReadInput(std::span<std::uint8_t> report, int timeoutMs, const TiQSPSignal* abort,
                      std::size_t& got) override {
    return fBox->Read(fHandle, report, timeoutMs, abort, got);
  }

  bool SetFeature(std::span<const std::uint8_t> report) override {
    std::lock_guard l(fBox->lock);
    if (!fBox->Alive(fHandle) || report.size() != fBox->options.lengths.feature || report[0] != kFeatureReportId)
      return false;
    fBox->Request(report, true);
    return true;
  }

  bool GetFeature(std::span<std::uint8_t> report) override {
    std::lock_guard l(fBox->lock);
    if (!fBox->Alive(fHandle) || fBox->featureReply.empty()) return false;
    const std::size_t n = std::min(report.size(), fBox->featureReply.size());
    std::memcpy(report.data(), fBox->featureReply.data(), n);
    fBox->featureReply.clear();
    return true;
  }

  std::optional<std::string> IndexedString(int index) override {
    std::lock_guard l(fBox->lock);
    if (!fBox->Alive(fHandle)) return std::nullopt;
    switch (index) {
      case 1:
        return std::string("Vortalis");
      case 2:
        return std::string("iQSP (simulated)");
      case 3:
        return fBox->options.speed;
      case 4:
        return fBox->options.deviceId;
      default:
        return std::nullopt;
    }
  }

  bool SetNumInputBuffers(int count) override {
    std::lock_guard l(fBox->lock);
    if (!fBox->Alive(fHandle) || count < kMinInputBuffers || count > kMaxInputBuffers) return false;
    fBox->inputBuffers = count;
    return true;
  }

  std::optional<int> GetNumInputBuffers() override {
    std::lock_guard l(fBox->lock);
    if (!fBox->Alive(fHandle)) return std::nullopt;
    return fBox->inputBuffers;
  }

 private:
  std::shared_ptr<TiQSPSimulator::TBox> fBox;
  std::uint64_t fHandle;
};

}  // namespace

TiQSPSimulator::TiQSPSimulator(TOptions options) : fBox(std::make_shared<TBox>(std::move(options))) {}
TiQSPSimulator::~TiQSPSimulator() = default;

std::vector<TiQSPDeviceInfo> TiQSPSimulator::Enumerate(std::uint16_t vendorId, std::uint16_t productId) {
  std::lock_guard l(fBox->lock);
  if (!fBox->plugged || vendorId != kVendorId || productId != kProductId) return {};
  return {{"simulated", kVendorId, kProductId, "iQSP (simulated)", fBox->options.deviceId}};
}

std::unique_ptr<TiQSPDevice> TiQSPSimulator::Open(std::uint16_t vendorId, std::uint16_t productId) {
  std::lock_guard l(fBox->lock);
  if (!fBox->plugged || vendorId != kVendorId || productId != kProductId) return nullptr;
  return std::make_unique<TSimulatedDevice>(fBox, fBox->generation);
}

void TiQSPSimulator::SetFault(const TiQSPFaultPlan& plan) {
  std::lock_guard l(fBox->lock);
  fBox->fault = plan;
}

void TiQSPSimulator::Unplug() {
  std::lock_guard l(fBox->lock);
  fBox->GoAway();
}

void TiQSPSimulator::Replug() {
  std::lock_guard l(fBox->lock);
  fBox->plugged = true;
}

TiQSPConfigTable TiQSPSimulator::Memory(int type) const {
  std::lock_guard l(fBox->lock);
  return fBox->memory.at(static_cast<std::size_t>(type));
}

int TiQSPSimulator::PacketWords() const {
  std::lock_guard l(fBox->lock);
  return fBox->source.Words();
}

void TiQSPSimulator::GeneratedPacket(std::uint64_t n, std::span<std::uint8_t> out) const {
  std::lock_guard l(fBox->lock);
  if (!fBox->source.Built()) throw std::logic_error("TiQSPSimulator.GeneratedPacket: no stream has been started");
  if (out.size() < 2 * static_cast<std::size_t>(fBox->source.Words()))
    throw std::invalid_argument("TiQSPSimulator.GeneratedPacket: buffer shorter than a packet");
  fBox->source.Packet(n, out.data());
}

std::uint64_t TiQSPSimulator::EventsDelivered() const {
  std::lock_guard l(fBox->lock);
  return fBox->delivered;
}

std::uint64_t TiQSPSimulator::RequestsReceived() const {
  std::lock_guard l(fBox->lock);
  return fBox->requests;
}

int TiQSPSimulator::InputBuffers() const {
  std::lock_guard l(fBox->lock);
  return fBox->inputBuffers;
}

}  // namespace vortalis
