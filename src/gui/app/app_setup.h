#pragma once
// Start-up of the desktop program, shared by the executable and the window
// tests: settings, hooks, the main window and its long-lived parts.
#include <QStringList>
#include <memory>

class QApplication;

namespace vortalis {

class MainWindow;
class SingleInstance;

// The seed settings file: beside the executable, else in the installed share folder.
QString SeedSettingsFile();

// Settings, hooks and the main window with everything docked into it.
std::unique_ptr<MainWindow> CreateMainWindow();

// A later start's hand-over: the main window comes to the front and opens the file.
void AcceptHandOvers(SingleInstance& instance, MainWindow& main);

// The whole program: single instance, main window, files of the command line,
// event loop. Returns the exit status.
int RunDesktopProgram(QApplication& app);

}  // namespace vortalis
