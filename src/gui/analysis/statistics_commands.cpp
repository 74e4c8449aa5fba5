#include "gui/analysis/statistics_commands.h"

#include "gui/analysis/statistics_window.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {

void InstallStatisticsCommands(MainWindow& main) {
  main.SetCommand("Statistics", [&main] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->AskSelect()) return;
    StatisticsWindow::Open(main.MdiArea(), box->SelectedDataList());
  });
}

}  // namespace vortalis
