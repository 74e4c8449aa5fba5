#pragma once

namespace vortalis {

class TVortalisMain;

// "2D Plot" and the data list's double click.
void InstallPlotCommands(TVortalisMain& main);

}  // namespace vortalis
