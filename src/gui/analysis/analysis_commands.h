#pragma once
// File > "Import Gating-ML" / "Export Gating-ML" and Tools > "Compensate",
// "Logicle", "Arcsinh".
namespace vortalis {

class MainWindow;

void InstallAnalysisCommands(MainWindow& main);

}  // namespace vortalis
