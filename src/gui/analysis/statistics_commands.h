#pragma once
// The "Statistics" entry of the Analyze menu.

namespace vortalis {

class MainWindow;

// One statistics window for the selected objects, side by side.
void InstallStatisticsCommands(MainWindow& main);

}  // namespace vortalis
