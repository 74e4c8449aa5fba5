#include "gui/data/protocol_commands.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "core/base/messages.h"
#include "core/data/data.h"
#include "core/data/protocol.h"
#include "gui/base/dialogs.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {

void InstallProtocolCommands(MainWindow& main) {
  main.SetCommand("Save Protocol", [&main] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->SelectionCount() == 0) {
      ShowMessage("Select one data set");
      return;
    }
    const auto object = box->GetSelected(0);
    const QString name = QString::fromStdString(object->GetShortName()) + ".vtp";
    const QString folder = RememberedFolder("Protocol");
    QString file = AskSaveFileName(&main, "Save Protocol", folder.isEmpty() ? name : QDir(folder).filePath(name),
                                   "Protol file (*.vtp)");
    if (file.isEmpty()) return;
    if (QFileInfo(file).suffix().isEmpty()) {
      file += ".vtp";  // the dialog's default extension
      // The dialog asked about the name typed, not about this one.
      if (QFileInfo::exists(file) &&
          AskQuestion(file.toStdString() + " already exists.\nDo you want to replace it?") != TAnswer::Yes)
        return;
    }
    RememberFolderOf(file, "Protocol");
    SaveProtocolFile(*object, file.toStdString(), DataList());
  });

  main.SetCommand("Load Protocol", [&main] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->SelectionCount() == 0) {
      ShowMessage("Select data to apply to");
      return;
    }
    const QString file = AskOpenFileName(&main, "Load Protocol", RememberedFolder("Protocol"), "Protocol File (*.vtp)");
    if (file.isEmpty()) return;
    RememberFolderOf(file, "Protocol");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TRestoreCursor {
      ~TRestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    for (const auto& object : box->SelectedDataList())
      if (!ApplyProtocolFile(object, file.toStdString(), DataList())) break;
  });
}

}  // namespace vortalis
