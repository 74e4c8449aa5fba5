#pragma once

namespace vortalis {

class MainWindow;

// "Save Protocol" (the gates below the first selected object into a ".vtp"
// file) and "Load Protocol" (such a file replayed on every selected object).
void InstallProtocolCommands(MainWindow& main);

}  // namespace vortalis
