#include "gui/analysis/view_commands.h"

#include "gui/analysis/combination_window.h"
#include "gui/analysis/experiment_windows.h"
#include "gui/analysis/tabloid_window.h"
#include "gui/analysis/time_plot_window.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {

void InstallViewCommands(MainWindow& main) {
  // Not guarded: with nothing selected the window opens empty, ready for drops.
  main.SetCommand("Time Plot", [&main] {
    DataListWindow* box = main.DataWindow();
    TimePlotWindow::Open(main.MdiArea(), box ? box->SelectedDataList() : std::vector<std::shared_ptr<TData>>{});
  });
  main.SetCommand("Combine", [&main] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->AskSelect()) return;
    CombinationWindow::Open(main.MdiArea(), box, box->SelectedDataList());
  });
  const auto eachSelected = [&main](auto open) {
    return [&main, open] {
      DataListWindow* box = main.DataWindow();
      if (!box || box->AskSelect()) return;
      for (const auto& d : box->SelectedDataList()) open(main.MdiArea(), d);
    };
  };
  main.SetCommand("Tabloid", eachSelected(&TabloidWindow::Open));
  main.SetCommand("Experiment I", eachSelected(&FieldWindow::Open));
  main.SetCommand("Experiment II", eachSelected(&ClasterWindow::Open));
}

}  // namespace vortalis
