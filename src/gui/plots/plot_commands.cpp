#include "gui/plots/plot_commands.h"

#include "core/data/data.h"
#include "gui/data/data_list_window.h"
#include "gui/plots/plot_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {

void InstallPlotCommands(MainWindow& main) {
  main.SetCommand("2D Plot", [&main] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->AskSelect()) return;
    for (const auto& d : box->SelectedDataList()) PlotWindow::Open(main.MdiArea(), d);
  });
  if (main.DataWindow())
    main.DataWindow()->OpenDataHook = [&main](const std::shared_ptr<TData>& d) { PlotWindow::Open(main.MdiArea(), d); };
}

}  // namespace vortalis
