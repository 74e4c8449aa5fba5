#pragma once

namespace vortalis {

class MainWindow;

// "Save As FCS", "Save All Gate_1s", "Save As CSV", "Save Gate Table" and
// "Add Gate Table To Data Table".
void InstallExportCommands(MainWindow& main);

}  // namespace vortalis
