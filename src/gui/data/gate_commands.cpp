#include "gui/data/gate_commands.h"

#include "core/data/data.h"
#include "core/data/gating.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {

void InstallGateCommands(MainWindow& main) {
  main.SetCommand("Breed gates", [&main] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->AskSelect()) return;
    const auto source = box->GetSelected(0);
    if (!source) return;
    // A copy of the list: breeding adds children to it.
    const auto items = DataList().Items();
    for (const auto& target : items)
      if (target->IsRoot() && target != source) CopyGates(target, *source, DataList());
  });
}

}  // namespace vortalis
