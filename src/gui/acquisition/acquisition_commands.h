#pragma once
// The "Acquisition" and "Zavudida" commands: each opens its window once
// (modal; a second command brings it to the front).
#include <memory>

namespace vortalis {

class MainWindow;
class TiQSPTransport;

// The box the windows talk to: the simulated one when "Use simulated iQSP
// box" is set or $VORTALIS_IQSP is "simulate", else hidapi (null when the
// library is missing).
std::shared_ptr<TiQSPTransport> AcquisitionTransport();

void InstallAcquisitionCommands(MainWindow& main);

}  // namespace vortalis
