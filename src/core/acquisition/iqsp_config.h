#pragma once
// The iQSP box's configuration table: 2000 unsigned 16-bit words, read whole
// from the box and written back (words 0 ... 1247). A 32-bit value occupies
// two consecutive words, low word first. Only the words below mean something
// to the program; the others are copied unchanged.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vortalis {

constexpr std::size_t kiQSPConfigWords = 2000;
using TiQSPConfigTable = std::array<std::uint16_t, kiQSPConfigWords>;

namespace iqsp_word {
constexpr std::size_t kChannelCounts = 3;      // 3 ... 6: channels of the four groups
constexpr std::size_t kWriteZero = 7;          // set to 0 before every write
constexpr std::size_t kBackground = 71;        // background subtraction: 4 on, 0 off
constexpr std::size_t kTimeStamp = 72;         // time-stamp flag
constexpr std::size_t kTickCount = 74;         // 74-75: 32-bit tick count, tick = value * 10 ns
constexpr std::size_t kBlockTrailer = 82;      // block-trailer flag
constexpr std::size_t kWidthCompanion = 90;    // written together with the event-width flag
constexpr std::size_t kEventWidth = 91;        // event-width flag
constexpr std::size_t kTriggerMode = 100;      // 0 edge, 1 internal
constexpr std::size_t kTriggerPeriods = 104;   // 104-111: four 32-bit periods in 10 ns ticks
constexpr std::size_t kIntegrationTime = 112;  // 112-113: 32-bit, 10 ns ticks
constexpr std::size_t kWrittenWords = 1248;    // words 0 ... 1247 go to the box
}  // namespace iqsp_word

// The factory default table. Unless `keepAsStored`, words 90 and 91 are set
// to 1 (event width on) and word 1245 is lowered by 2 so that the sum of
// words 0 ... 1247 the box checks stays the stored one.
void LoadDefaultConfigTable(TiQSPConfigTable& table, bool keepAsStored);

// The default table as the acquisition windows first write it to the box:
// word 7 cleared, time stamps on, edge trigger. Its packets are the standard
// 38-channel layout of 53 words, decoded into 40 parameters.
void LoadAcquisitionConfigTable(TiQSPConfigTable& table);

// The 32-bit value at `index` (low word) and `index` + 1 (high word).
std::uint32_t ConfigDWord(const TiQSPConfigTable& table, std::size_t index);

// Exchanges the two bytes of each of the size / 2 words of `buffer` (an odd
// last byte stays).
void SwapByteOrder(std::span<std::uint8_t> buffer);

}  // namespace vortalis
