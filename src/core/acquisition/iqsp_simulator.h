#pragma once
// A simulated iQSP box behind the transport interface, for tests and for
// acquisition without hardware. It keeps the configuration table in two
// memories (0 working, 1 stored), answers opcodes 3, 4, 7, 11 and feature
// requests, NAKs bad requests with the box's codes, and streams data reports
// in numbered batches, built from events of a blood-like sample laid out as
// the working table says. Faults can be injected to see the link's checks.
//
// Events come from a pool of pre-built packets (only the time stamp changes),
// so the box costs little next to the host it feeds. Event n of a stream is a
// pure function of n: GeneratedPacket gives it back for comparison.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/acquisition/iqsp_config.h"
#include "core/acquisition/iqsp_link.h"
#include "core/acquisition/iqsp_transport.h"
#include "core/acquisition/iqsp_wire.h"

namespace vortalis {

enum class TiQSPFault {
  None,
  DropReport,     // a data report is lost on the way (a gap in the numbering)
  BadChecksum,    // a reply or data report with a wrong checksum
  WrongCodon,     // a reply without the start codon
  WrongOpcode,    // a reply that mirrors another opcode
  SizeTooLarge,   // a reply with N = 2002 or a data report with N = 2040
  Nak,            // the request is NAKed with `nakCode` and no index (N = 2)
  NakIndex,       // NAKed "argument out of range" at table index `nakIndex` (N = 3)
  ForeignReport,  // another input report comes before the reply
  Timeout,        // no reply; for data: no further data reports
  Unplug,         // the box goes away (before that data report)
  SlowHost,       // the host's input queue is full: reports that do not fit are lost
};

// One fault, used once.
struct TiQSPFaultPlan {
  TiQSPFault kind = TiQSPFault::None;
  // A fault of a reply hits the next reply to this opcode ...
  std::uint16_t opcode = iqsp_wire::kOpWriteConfig;
  // ... a fault of the data stream the data report with this number, counted
  // from 0 when streaming is switched on. DropReport, Unplug and SlowHost
  // always hit the stream (report 0 when not given); BadChecksum,
  // SizeTooLarge and Timeout hit it when it is given.
  std::optional<std::uint64_t> dataReport;
  std::uint16_t nakCode = iqsp_nak::kInvalidCommand;
  std::uint16_t nakIndex = 3;
};

// The faults by their command-line names ("drop", "checksum", "codon",
// "opcode", "size", "nak", "nak-index", "foreign-report", "timeout",
// "unplug"): reply faults hit the configuration write, stream faults the
// 21st data report.
std::optional<TiQSPFaultPlan> iQSPFaultByName(std::string_view name);
inline constexpr const char* kiQSPFaultNames =
    "drop, checksum, codon, opcode, size, nak, nak-index, foreign-report, timeout, unplug";

class TiQSPSimulator : public TiQSPTransport {
 public:
  struct TOptions {
    std::string speed = "High";         // device string 3
    std::string deviceId = "0925C0DE";  // device string 4: 8 hexadecimal digits
    // Deliver no event before its time stamp, as a real box does; otherwise
    // as fast as the host reads.
    bool realTime = false;
    double edgeRateHz = 50'000;  // mean event rate with the edge trigger
    std::uint32_t seed = 20240117;
    // N of every data report (at most 2039; the events that fit, then
    // padding); 0: as many whole events as fit.
    int payloadWords = 0;
    TiQSPReportLengths lengths{iqsp_wire::kBoxInputReportBytes, iqsp_wire::kBoxOutputReportBytes,
                               iqsp_wire::kBoxFeatureReportBytes};
  };

  TiQSPSimulator() : TiQSPSimulator(TOptions{}) {}
  explicit TiQSPSimulator(TOptions options);
  ~TiQSPSimulator() override;

  std::vector<TiQSPDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
  std::unique_ptr<TiQSPDevice> Open(std::uint16_t vendorId, std::uint16_t productId) override;

  void SetFault(const TiQSPFaultPlan& plan);
  // Pulling the cable: open handles fail from now on, and no box is found
  // until Replug.
  void Unplug();
  void Replug();

  TiQSPConfigTable Memory(int type) const;
  // Words per event packet of the current (or last) stream.
  int PacketWords() const;
  // Event `n` of the current (or last) stream, PacketWords() * 2 bytes.
  void GeneratedPacket(std::uint64_t n, std::span<std::uint8_t> out) const;
  // Events that reached the host in data reports since streaming began.
  std::uint64_t EventsDelivered() const;
  // Requests taken (control, feature and data requests).
  std::uint64_t RequestsReceived() const;
  int InputBuffers() const;

  struct TBox;

 private:
  std::shared_ptr<TBox> fBox;
};

}  // namespace vortalis
