#include "gui/update/update_commands.h"

#include "core/base/messages.h"
#include "core/shell/options.h"
#include "core/shell/syslog.h"
#include "gui/shell/main_window.h"
#include "gui/update/qt_http_client.h"
#include "gui/update/update_dialog.h"

namespace vortalis {

UpdateService::UpdateService(MainWindow& main)
    : QObject(&main),
      fMain(main),
      fUpdate([] { return std::make_unique<QtHttpClient>(); }, [this](TUpdate&) { Offer(); },
              // A listing that cannot be read is no news for the user; the log keeps why.
              [](const std::string& reason) { ShowError(reason); }) {
  setObjectName("UpdateService");
}

void UpdateService::Check(bool fromMenu) {
  const AppOptions& o = Options();
  if (o.updateServer.empty()) {
    if (fromMenu) ShowMessage("No update server is set");
    return;
  }
  try {
    fUpdate.Start(o.updateServer, kProductWord, o.updatePlatform);
  } catch (const EUpdateError& e) {
    if (fromMenu) throw;
    ShowError(e.what());
  }
}

void UpdateService::Offer() {
  auto* dialog = new UpdateDialog(fUpdate.State(), &fMain);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this](int result) {
    fUpdate.Finish();
    // The installer runs now: the program ends as on "Exit".
    if (result == QDialog::Accepted) fMain.close();
  });
  dialog->open();
}

void InstallUpdateCommands(MainWindow& main) {
  auto* service = new UpdateService(main);
  main.SetCommand("Check For Update", [service] { service->Check(true); });
  QObject::connect(&main, &MainWindow::firstShown, service, [service] { service->Check(false); });
}

}  // namespace vortalis
