#include "gui/analysis/spectral_commands.h"

#include <QPointer>

#include "gui/analysis/average_window.h"
#include "gui/analysis/decomposition_dialog.h"
#include "gui/analysis/distribution_window.h"
#include "gui/analysis/dye_library_window.h"
#include "gui/base/dialogs.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {
namespace {

// The guard, then the selected objects.
std::vector<std::shared_ptr<TData>> GuardedSelection(MainWindow& main) {
  DataListWindow* box = main.DataWindow();
  if (!box || box->AskSelect()) return {};
  return box->SelectedDataList();
}

void ShowAverage(MainWindow& main, bool compensate) {
  for (const auto& d : GuardedSelection(main)) {
    d->Compensate = compensate;
    AverageWindow::Open(main.MdiArea(), d);
  }
}

}  // namespace

void InstallSpectralCommands(MainWindow& main) {
  main.SetCommand("Average", [&main] { ShowAverage(main, false); });
  main.SetCommand("Normalized Average", [&main] { ShowAverage(main, true); });
  main.SetCommand("Distribution", [&main] {
    for (const auto& d : GuardedSelection(main)) DistributionWindow::Open(main.MdiArea(), d);
  });
  // Both live as long as the main window and are shown again on each use.
  auto* decomposition = new DecompositionDialog(&main);
  decomposition->setObjectName("DecompositionDialog");
  main.SetCommand("Decomposition", [&main, decomposition] {
    for (const auto& d : GuardedSelection(main)) {
      decomposition->SetData(d);
      ExecDialog(*decomposition);
      decomposition->Release();
    }
  });
  auto spectra = std::make_shared<QPointer<DyeLibraryWindow>>();
  main.SetCommand("Spectra", [&main, spectra] {
    if (!*spectra) *spectra = new DyeLibraryWindow({}, &main);
    (*spectra)->show();
    (*spectra)->raise();
  });
}

}  // namespace vortalis
