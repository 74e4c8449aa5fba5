#pragma once
// The iQSP box's USB reports, as both ends of the link build and check them.
// A report is a run of 16-bit little-endian words; word 0 holds the HID
// report ID in its low byte. A checksum word is the two's complement of the
// 16-bit sum of the words it protects, so that those words and the checksum
// add up to 0 modulo 65536.
//
// Control request (output report 17; feature report 1 for opcode 170):
//   0 report ID, 1-3 start codon 67 77 68 ("CMD"), 4 opcode, 5 argument
//   count n, 6 ... 5+n arguments, 6+n checksum over words 1 ... 5+n.
// Control reply (input report 17), counted after dropping word 0:
//   0-2 codon, 3 mirrored opcode, 4 N (words before the checksum), 5 status
//   (0 acknowledged), 6 ... 4+N results, or the NAK code and, when N >= 3,
//   the configuration-table index it refers to; 5+N checksum over 0 ... 4+N.
// Data report (input report, word 0 kept):
//   0 report ID, 1-4 header (only checksummed), 5 N payload words, 6 events,
//   7 words per event, 8 sequence number in the batch (k-1 down to 0),
//   9 ... 8+N payload, 9+N checksum over words 1 ... 8+N.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vortalis::iqsp_wire {

constexpr std::uint16_t kVendorId = 0x0925;
constexpr std::uint16_t kProductId = 0x1234;

constexpr std::uint8_t kControlReportId = 17;
constexpr std::uint8_t kFeatureReportId = 1;
constexpr std::uint16_t kCodon[3] = {67, 77, 68};

constexpr std::uint16_t kOpWriteConfig = 3;
constexpr std::uint16_t kOpReadConfig = 4;
constexpr std::uint16_t kOpBackground = 7;
constexpr std::uint16_t kOpDataRequest = 9;
constexpr std::uint16_t kOpStreaming = 11;
constexpr std::uint16_t kOpFeature = 170;
// The first two arguments of opcodes 7, 9 and 11.
constexpr std::uint16_t kKey1 = 85, kKey2 = 170;

constexpr int kMaxReplyCount = 2001;   // N of a control reply
constexpr int kMaxDataPayload = 2039;  // N of a data report

// Control request words; the arguments start at kRequestArgs.
constexpr std::size_t kRequestOpcode = 4, kRequestCount = 5, kRequestArgs = 6;
// Data report words.
constexpr std::size_t kDataCount = 5, kDataEvents = 6, kDataWordsPerEvent = 7, kDataSequence = 8, kDataPayload = 9;
// The report count of a data request, and its checksum.
constexpr std::size_t kDataRequestReports = 8, kDataRequestChecksum = 9;

// The host's buffer for one report of any kind.
constexpr std::size_t kReportBufferBytes = 12000;

// The box's own report sizes in bytes (report ID byte included): the largest
// data report, and the longest request the program sends (opcode 3: the
// memory type and 1248 table words).
constexpr std::size_t kBoxInputReportBytes = 2 * (kDataPayload + kMaxDataPayload + 1);
constexpr std::size_t kBoxOutputReportBytes = 2 * (kRequestArgs + 1249 + 1);
constexpr std::size_t kBoxFeatureReportBytes = kBoxOutputReportBytes;

inline std::uint16_t GetWord(const std::uint8_t* report, std::size_t word) {
  return static_cast<std::uint16_t>(report[2 * word] | (report[2 * word + 1] << 8));
}
inline void PutWord(std::uint8_t* report, std::size_t word, std::uint16_t value) {
  report[2 * word] = static_cast<std::uint8_t>(value);
  report[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The 16-bit sum of `count` words from word `first`.
std::uint16_t WordSum(const std::uint8_t* report, std::size_t first, std::size_t count);

// Writes a control request into `report` (zeroed first) and returns its
// length in words; 0 when it does not fit.
std::size_t BuildControlRequest(std::span<std::uint8_t> report, std::uint8_t reportId, std::uint16_t opcode,
                                std::span<const std::uint16_t> args);

// Fills the report count of a prepared data request and its checksum.
void SetDataRequestReports(std::uint8_t* request, std::uint16_t reports);

}  // namespace vortalis::iqsp_wire
