#pragma once

namespace vortalis {

class MainWindow;

// "2D Plot" and the data list's double click.
void InstallPlotCommands(MainWindow& main);

}  // namespace vortalis
