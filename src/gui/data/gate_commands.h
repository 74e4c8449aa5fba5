#pragma once

namespace vortalis {

class TVortalisMain;

// "Breed gates": the first selected object's gates onto every other root.
void InstallGateCommands(TVortalisMain& main);

}  // namespace vortalis
