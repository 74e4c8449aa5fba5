#include "gui/images/image_commands.h"

#include <QApplication>

#include "core/base/messages.h"
#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/images/image_sequence.h"
#include "core/images/picture.h"
#include "core/shell/settings.h"
#include "gui/base/dialogs.h"
#include "gui/base/sequence_progress_dialog.h"
#include "gui/data/data_list_window.h"
#include "gui/images/image_window.h"
#include "gui/images/multipage_folder_dialog.h"
#include "gui/shell/main_window.h"

namespace vortalis {
namespace {

using TSequenceLoader = std::shared_ptr<TData> (*)(const std::string&, const TFrameProgress&);

// Loads a folder of frames with the progress window, whose "Stop" ends the
// load between two frames. The chooser starts in the folder last loaded
// with this command (settings "Main"/`key`).
void OpenSequence(MainWindow& main, MultipageFolderDialog& chooser, const char* key, TSequenceLoader load) {
  const QString folder = chooser.Choose(RememberedFolder("Main", key));
  if (folder.isEmpty()) return;
  SequenceProgressDialog progress(&main);
  progress.show();
  const auto data = load(folder.toStdString(), [&progress](int done, int total) {
    progress.SetMinMax(1, total);
    progress.SetPosition(done);
    QApplication::processEvents();
    return !progress.Cancelled;
  });
  progress.hide();
  Settings().WriteString("Main", key, folder.toStdString());
  if (!data) return;
  DataList().Add(data);
  data->Announce();
}

}  // namespace

void InstallImageCommands(MainWindow& main) {
  main.SetCommand("Open Picture", [&main] {
    const QString file = AskOpenFileName(&main, "Open Picture",
                                         RememberedFolder("Main", "OpenPicturePath"),
                                         "Pictures (*.png *.bmp *.jpg *.jpeg *.gif *.tif *.tiff);;All (*)");
    if (file.isEmpty()) return;
    auto data = CreatePictureData(LoadPicture(file.toStdString()));
    data->SetFileName(file.toStdString());
    data->SetShortName("picture");
    DataList().Add(data);
    data->Announce();
    ImageWindow::Open(main.MdiArea(), data);
    RememberFolderOf(file, "Main", "OpenPicturePath");
  });
  auto* chooser = new MultipageFolderDialog(&main);
  main.SetCommand("Open Multipage Image",
                  [&main, chooser] { OpenSequence(main, *chooser, "MultiBMP", LoadMultiPage); });
  main.SetCommand("Open Kodak Multipage",
                  [&main, chooser] { OpenSequence(main, *chooser, "MultiBIP", KodakLoadMultiPage); });
  main.SetCommand("Save as Multipage Image", [&main] {
    DataListWindow* box = main.DataWindow();
    if (!box || box->AskSelect()) return;
    const auto selected = box->SelectedDataList();
    const QString folder = AskSaveFileName(&main, "Save as Multipage Image",
                                           QString::fromStdString(selected[0]->GetFullName()), "Folder (*)");
    if (folder.isEmpty()) return;
    for (const auto& d : selected) SaveMultiImg(*d, folder.toStdString());
  });
  // A double click on an image object opens its image window; other objects
  // keep what the click did before.
  DataListWindow* box = main.DataWindow();
  box->OpenDataHook = [&main, previous = box->OpenDataHook](const std::shared_ptr<TData>& d) {
    if (d->IsRoot() && d->GetIsPicture())
      ImageWindow::Open(main.MdiArea(), d);
    else if (previous)
      previous(d);
  };
}

}  // namespace vortalis
