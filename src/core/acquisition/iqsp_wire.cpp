#include "core/acquisition/iqsp_wire.h"

#include <algorithm>

namespace vortalis::iqsp_wire {

std::uint16_t WordSum(const std::uint8_t* report, std::size_t first, std::size_t count) {
  // Low and high bytes summed apart keep the loop simple enough to vectorise.
  const std::uint8_t* p = report + 2 * first;
  std::uint32_t low = 0, high = 0;
  for (std::size_t i = 0; i < count; ++i) {
    low += p[2 * i];
    high += p[2 * i + 1];
  }
  return static_cast<std::uint16_t>(low + (high << 8));
}

std::size_t BuildControlRequest(std::span<std::uint8_t> report, std::uint8_t reportId, std::uint16_t opcode,
                                std::span<const std::uint16_t> args) {
  const std::size_t words = kRequestArgs + args.size() + 1;
  if (2 * words > report.size()) return 0;
  std::fill(report.begin(), report.end(), std::uint8_t{0});
  std::uint8_t* r = report.data();
  PutWord(r, 0, reportId);
  for (std::size_t i = 0; i < 3; ++i) PutWord(r, 1 + i, kCodon[i]);
  PutWord(r, kRequestOpcode, opcode);
  PutWord(r, kRequestCount, static_cast<std::uint16_t>(args.size()));
  for (std::size_t i = 0; i < args.size(); ++i) PutWord(r, kRequestArgs + i, args[i]);
  PutWord(r, words - 1, static_cast<std::uint16_t>(-WordSum(r, 1, words - 2)));
  return words;
}

void SetDataRequestReports(std::uint8_t* request, std::uint16_t reports) {
  PutWord(request, kDataRequestReports, reports);
  PutWord(request, kDataRequestChecksum, static_cast<std::uint16_t>(-WordSum(request, 1, 8)));
}

}  // namespace vortalis::iqsp_wire
