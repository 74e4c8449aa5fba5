#pragma once
// The simulated iQSP box outside the link: a stream switched on directly, so
// that a test can read back the events the box sends in a run.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/acquisition/iqsp_config.h"
#include "core/acquisition/iqsp_simulator.h"
#include "core/acquisition/iqsp_wire.h"

namespace vortalis::testing {

// The table vortalis-cli acquire writes: 40 parameters, 53-word packets.
inline TiQSPConfigTable AcquisitionTable() {
  TiQSPConfigTable table;
  LoadAcquisitionConfigTable(table);
  return table;
}

// The opcode 3 arguments that put `table` into `memory`.
inline std::vector<std::uint16_t> WriteConfigArgs(const TiQSPConfigTable& table, std::uint16_t memory) {
  std::vector<std::uint16_t> args{memory};
  args.insert(args.end(), table.begin(), table.begin() + iqsp_word::kWrittenWords);
  return args;
}

// Puts `table` into the box's working memory and switches its stream on, so
// that GeneratedPacket gives the events of a run with that table.
inline void StartSimulatedStream(TiQSPSimulator& box, const TiQSPConfigTable& table) {
  using namespace iqsp_wire;
  auto device = box.Open(kVendorId, kProductId);
  if (!device) throw std::runtime_error("the simulated box is not there");
  std::vector<std::uint8_t> report(device->ReportLengths().output);
  BuildControlRequest(report, kControlReportId, kOpWriteConfig, WriteConfigArgs(table, 0));
  device->WriteOutput(report);
  const std::uint16_t on[] = {kKey1, kKey2, 1};
  BuildControlRequest(report, kControlReportId, kOpStreaming, on);
  device->WriteOutput(report);
}

}  // namespace vortalis::testing
