#include "gui/app/app_setup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "core/acquisition/calibration.h"
#include "core/base/version.h"
#include "core/shell/settings.h"
#include "core/shell/syslog.h"
#include "gui/acquisition/acquisition_commands.h"
#include "gui/analysis/analysis_commands.h"
#include "gui/analysis/spectral_commands.h"
#include "gui/analysis/statistics_commands.h"
#include "gui/analysis/view_commands.h"
#include "gui/base/gui_services.h"
#include "gui/data/data_list_window.h"
#include "gui/data/gate_commands.h"
#include "gui/data/protocol_commands.h"
#include "gui/data/transform_commands.h"
#include "gui/images/image_commands.h"
#include "gui/io/export_commands.h"
#include "gui/io/file_commands.h"
#include "gui/io/file_format_dialog.h"
#include "gui/plates/plate_commands.h"
#include "gui/plots/plot_commands.h"
#include "gui/shell/main_window.h"
#include "gui/shell/single_instance.h"
#include "gui/update/update_commands.h"

namespace vortalis {

QString SeedSettingsFile() {
  const QDir exeDir(QCoreApplication::applicationDirPath());
  const QString beside = exeDir.filePath("vortalis.ini");
  if (QFileInfo::exists(beside)) return beside;
  const QString shared = exeDir.filePath("../share/vortalis/vortalis.ini");
  return QFileInfo::exists(shared) ? QFileInfo(shared).absoluteFilePath() : QString();
}

std::unique_ptr<MainWindow> CreateMainWindow() {
  InstallGuiServices();
  auto main = std::make_unique<MainWindow>();
  auto* dataWindow = new DataListWindow(main.get());
  main->SetDataWindow(dataWindow, dataWindow);
  InstallFileCommands(*main);
  InstallExportCommands(*main);
  InstallGateCommands(*main);
  InstallTransformCommands(*main);
  InstallPlotCommands(*main);
  InstallStatisticsCommands(*main);
  InstallProtocolCommands(*main);
  InstallAnalysisCommands(*main);
  InstallSpectralCommands(*main);
  InstallAcquisitionCommands(*main);
  InstallViewCommands(*main);
  InstallUpdateCommands(*main);
  InstallPlateCommands(*main);
  InstallImageCommands(*main);
  return main;
}

void AcceptHandOvers(SingleInstance& instance, MainWindow& main) {
  QObject::connect(&instance, &SingleInstance::raiseRequested, &main, &MainWindow::BringToFront);
  QObject::connect(&instance, &SingleInstance::fileHandedOver, &main, [&main](const QString& f) {
    Syslog().Log("handed over: " + f.toStdString());
    main.OpenFiles({f});
  });
}

int RunDesktopProgram(QApplication& app) {
  app.setApplicationName(kProgramName);
  app.setApplicationVersion(kVersion);
  InitSettings(SeedSettingsFile().toStdString());

  const QStringList args = app.arguments().mid(1);
  const QString file = args.value(0);
  if (SingleInstance::HandOver(file, 500)) return 0;

  SingleInstance instance;
  instance.Listen();
  Syslog().Log(std::string(kVersionLine) + " started");
  InitCalibration(Settings());

  auto main = CreateMainWindow();
  AcceptHandOvers(instance, *main);
  main->show();
  // Every file named on the command line opens, in the order given.
  main->OpenFiles(args);
  return app.exec();
}

}  // namespace vortalis
