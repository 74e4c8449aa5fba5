#include "gui/plots/plot_commands.h"

#include "core/data/data.h"
#include "gui/data/data_box.h"
#include "gui/plots/scatter_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {

void InstallPlotCommands(TVortalisMain& main) {
  main.SetCommand("2D Plot", [&main] {
    TDataBox* box = main.DataBox();
    if (!box || box->AskSelect()) return;
    for (const auto& d : box->SelectedDataList()) TScatterProform::Open(main.MdiArea(), d);
  });
  if (main.DataBox())
    main.DataBox()->OpenDataHook = [&main](const std::shared_ptr<TData>& d) {
      TScatterProform::Open(main.MdiArea(), d);
    };
}

}  // namespace vortalis
