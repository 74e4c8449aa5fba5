#pragma once
// Analyze > "Average", "Normalized Average", "Distribution" and Tools >
// "Decomposition", "Spectra".
namespace vortalis {

class MainWindow;

void InstallSpectralCommands(MainWindow& main);

}  // namespace vortalis
