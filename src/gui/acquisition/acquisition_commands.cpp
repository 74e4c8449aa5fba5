#include "gui/acquisition/acquisition_commands.h"

#include <QPointer>
#include <cstdlib>
#include <cstring>

#include "core/acquisition/iqsp_hidapi.h"
#include "core/acquisition/iqsp_simulator.h"
#include "core/shell/options.h"
#include "gui/acquisition/mif_acquisition_window.h"
#include "gui/acquisition/zavudida_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {

std::shared_ptr<TiQSPTransport> AcquisitionTransport() {
  const char* env = std::getenv("VORTALIS_IQSP");
  if (Options().simulateIqsp || (env && std::strcmp(env, "simulate") == 0)) {
    TiQSPSimulator::TOptions o;
    o.realTime = true;  // events at the box's own pace, as a user would see them
    return std::make_shared<TiQSPSimulator>(o);
  }
  return LoadHidapiTransport();
}

namespace {

template <class Window>
void OpenSingle(QPointer<AcquisitionWindow>& instance, MainWindow& main) {
  if (instance) {
    instance->raise();
    instance->activateWindow();
    return;
  }
  instance = new Window(AcquisitionTransport(), &main);
  instance->show();
}

}  // namespace

void InstallAcquisitionCommands(MainWindow& main) {
  static QPointer<AcquisitionWindow> mif, zavudida;
  main.SetCommand("Acquisition", [&main] { OpenSingle<MifAcquisitionWindow>(mif, main); });
  // The menu keeps this entry hidden; its action still opens the window.
  main.SetCommand("Zavudida", [&main] { OpenSingle<ZavudIdaWindow>(zavudida, main); });
}

}  // namespace vortalis
