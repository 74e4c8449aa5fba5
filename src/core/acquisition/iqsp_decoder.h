#pragma once
// Decoding of the iQSP box's event packets. A packet is a run of
// little-endian 16-bit words:
//   1. a header word (a real event when (header & 0xE000) == 0x8000);
//   2. channel blocks, taken in turn from the four channel groups: in each
//      pass every group with channels left emits min(8, left) value words,
//      a sign word (bit i set: value i is negative) and, with the block
//      trailer on, one more word that is skipped;
//   3. with time stamps on, the time stamp as two words, low word first;
//   4. with event widths on, the width as two words, low word first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/acquisition/iqsp_config.h"

namespace vortalis {

// The decoded real events of a packet file, row-major: one row per event,
// one column per selected parameter (in parameter order).
struct TiQSPEventTable {
  std::vector<float> values;
  std::size_t EventNum = 0;
  std::size_t cols = 0;
  float At(std::size_t event, std::size_t col) const { return values[event * cols + col]; }
};

class TiQSPDecoder {
 public:
  // Flags count as on when non-zero; one time-stamp tick is tickCount * 10 ns.
  // `flip` reverses the order of the first 32 values when there are that many.
  TiQSPDecoder(std::uint16_t nc0, std::uint16_t nc1, std::uint16_t nc2, std::uint16_t nc3, std::uint16_t R,
               std::uint16_t ts, std::uint16_t bw, std::uint32_t tickCount, bool flip);
  // Channel counts, flags and tick count from their configuration words.
  static TiQSPDecoder FromConfig(const TiQSPConfigTable& table, bool flip);

  static bool IsRealEvent(std::uint16_t header) { return (header & 0xE000) == 0x8000; }

  // Channels, then the time stamp in seconds, then the event width.
  int ParamCount() const { return fParamCount; }
  int ChannelCount() const { return fChannelCount; }
  // Bytes per packet.
  int PacketLength() const { return fPacketLength; }
  std::uint16_t Nc(int group) const { return nc[static_cast<std::size_t>(group)]; }
  bool BlockTrailer() const { return R; }
  bool TimeStamp() const { return ts; }
  bool EventWidth() const { return bw; }
  double SecondsPerTick() const { return tsr; }
  bool Flip() const { return flip; }

  // Decodes one packet (at least PacketLength bytes) into ParamCount values.
  // Throws std::invalid_argument when the packet or the destination is short.
  void Convert(std::span<const std::uint8_t> packet, std::span<double> dest, std::uint16_t& header) const;
  // The same values in single precision (uses the decoder's scratch array, so
  // one decoder serves one thread).
  void Convert(std::span<const std::uint8_t> packet, std::span<float> dest, std::uint16_t& header);
  // Also puts into `selected` (cleared first; its capacity is reused) the
  // values of parameters 32, 33, ... whose mask entry (parameter - 32) is
  // true; mask entries beyond its end count as false.
  void Convert(std::span<const std::uint8_t> packet, std::span<double> dest, std::uint16_t& header,
               const std::vector<bool>& mask, std::vector<double>& selected) const;

  // Every real event of a file of packets, with the parameters whose Params
  // entry is true (entries beyond its end count as false). A tail shorter
  // than a packet is ignored. Throws std::runtime_error when the file cannot
  // be read.
  TiQSPEventTable AsMatrix(const std::string& fileName, const std::vector<bool>& Params) const;

 private:
  std::array<std::uint16_t, 4> nc;
  bool R, ts, bw;
  double tsr;
  std::vector<double> tmpdbl;
  bool flip;
  int fParamCount, fChannelCount, fPacketLength;
};

}  // namespace vortalis
