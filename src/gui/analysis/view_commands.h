#pragma once
// The multi-sample views of the Analyze and Tools menus: "Time Plot",
// "Tabloid", "Combine" and the hidden "Experiment I" and "Experiment II".

namespace vortalis {

class MainWindow;

void InstallViewCommands(MainWindow& main);

}  // namespace vortalis
