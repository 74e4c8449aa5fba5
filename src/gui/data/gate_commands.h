#pragma once

namespace vortalis {

class MainWindow;

// "Breed gates": the first selected object's gates onto every other root.
void InstallGateCommands(MainWindow& main);

}  // namespace vortalis
