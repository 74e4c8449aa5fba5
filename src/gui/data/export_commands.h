#pragma once

namespace vortalis {

class TVortalisMain;

// "Save As FCS", "Save All Gate_1s", "Save As CSV", "Save Gate Table" and
// "Add Gate Table To Data Table".
void InstallExportCommands(TVortalisMain& main);

}  // namespace vortalis
