#include "gui/plates/plate_commands.h"

#include "core/base/messages.h"
#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/plates/load_plate.h"
#include "core/shell/settings.h"
#include "gui/base/busy.h"
#include "gui/base/dialogs.h"
#include "gui/data/data_list_window.h"
#include "gui/plates/phenotyping_window.h"
#include "gui/plates/plate_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {

void InstallPlateCommands(MainWindow& main) {
  main.SetCommand("Open Plate", [&main] {
    const QString folder = AskDirectory(&main, "Select Plate Dorectory",
                                        QString::fromStdString(Settings().ReadString("Main", "OpenPlatePath", "")));
    if (folder.isEmpty()) return;
    Settings().WriteString("Main", "OpenPlatePath", folder.toStdString());
    const TPlateLoad plate = RunBusy(&main, "Opening the plate", [&] { return LoadPlate(folder.toStdString()); });
    std::string message = plate.SkippedMessage();
    if (!plate.data)
      message +=
          std::string(message.empty() ? "" : "\n") + "No well file of " + folder.toStdString() + " could be read";
    if (!message.empty()) ShowMessage(message);
    if (!plate.data) return;
    DataList().Add(plate.data);
    plate.data->Announce();
    PlateWindow::Open(main.MdiArea(), plate.data);
  });
  main.SetCommand("Phenotyping", [&main] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->AskSelect()) return;
    const auto selected = box->SelectedDataList();
    for (const auto& d : selected)
      if (d->GetCaseSize() != selected[0]->GetCaseSize()) {
        ShowMessage("Sorry, all selected files must have the same number of parameters");
        return;
      }
    PhenotypingWindow* window = PhenotypingWindow::Open(main.MdiArea());
    for (const auto& d : selected) window->Add(d);
  });
}

}  // namespace vortalis
