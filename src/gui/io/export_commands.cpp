#include "gui/io/export_commands.h"

#include <QFileInfo>

#include "core/base/messages.h"
#include "core/data/data.h"
#include "core/io/exports.h"
#include "gui/base/busy.h"
#include "gui/base/dialogs.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"
#include "gui/shell/small_dialogs.h"

namespace vortalis {

namespace {

const char* const kFcsFilter = "Flow Cyto Files (*.fcs);;All Files (*)";
const char* const kCsvFilter = "Coma Separated File (*.csv)";

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The save dialog's answer with `extension` added when the name has none;
// the dialog asked about overwriting the name as typed, so a name that only
// now points at an existing file is asked about here. Empty: cancelled.
QString AskSaveName(MainWindow& main, const QString& caption, const QString& preset, const char* filter,
                    const QString& extension) {
  QString name = AskSaveFileName(&main, caption, preset, filter);
  if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty()) return name;
  name += extension;
  if (QFileInfo::exists(name) && AskQuestion(QFileInfo(name).fileName().toStdString() +
                                             " already exists.\nDo you want to replace it?") != TAnswer::Yes)
    return {};
  return name;
}

// Runs `write` off the window's thread; an error reaches RunCommand, which
// shows it.
template <class Write>
void Saving(MainWindow& main, const QString& file, Write&& write) {
  RunBusy(&main, QString("Saving %1").arg(QFileInfo(file).fileName()), std::forward<Write>(write));
}

}  // namespace

void InstallExportCommands(MainWindow& main) {
  // Kept for the program's life, so the choice stays for the next export.
  auto* sopt = new CsvOptionsDialog(&main);

  main.SetCommand("Save As FCS", [&main] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->AskSelect()) return;
    const auto d = box->GetSelected(0);
    if (!d) return;
    const QString name =
        AskSaveName(main, "Save As FCS", Text(d->GetPath() + d->GetFullName() + ".fcs"), kFcsFilter, ".fcs");
    if (name.isEmpty()) return;
    Saving(main, name, [d, file = name.toStdString()] { SaveAsFCS(*d, file); });
  });

  main.SetCommand("Save All Gate_1s", [&main] { Saving(main, "Gate_1 files", [] { SaveAllGate1s(DataList()); }); });

  main.SetCommand("Save As CSV", [&main, sopt] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->AskSelect()) return;
    if (ExecDialog(*sopt) != QDialog::Accepted) return;
    const TCsvValues values = sopt->ScaleTo1023() ? TCsvValues::Scale1023 : TCsvValues::AsIs;
    for (const auto& d : box->SelectedDataList()) {
      MainWindow::RunCommand([&] {
        const QString name =
            AskSaveName(main, "Save As CSV", Text(d->GetPath() + d->GetFullName() + ".csv"), kCsvFilter, ".csv");
        if (name.isEmpty()) return;
        Saving(main, name, [d, file = name.toStdString(), values] { SaveAsCSV(*d, file, values); });
      });
    }
  });

  main.SetCommand("Save Gate Table", [&main] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->AskSelect()) return;
    for (const auto& d : box->SelectedDataList()) {
      MainWindow::RunCommand([&] {
        const QString name = AskSaveName(main, "Save Gate Table", Text(d->GetFullName()), kCsvFilter, ".csv");
        if (name.isEmpty()) return;
        Saving(main, name, [d, file = name.toStdString()] { SaveGateTable(*d, file, DataList()); });
      });
    }
  });

  main.SetCommand("Add Gate Table To Data Table", [&main] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->AskSelect()) return;
    for (const auto& d : box->SelectedDataList())
      if (AddGateTable(*d, DataList())) d->Announce();
  });
}

}  // namespace vortalis
