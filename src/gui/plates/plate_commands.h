#pragma once
// "Open Plate" and "Phenotyping" (both hidden entries of the main menu).
namespace vortalis {

class MainWindow;
void InstallPlateCommands(MainWindow& main);

}  // namespace vortalis
