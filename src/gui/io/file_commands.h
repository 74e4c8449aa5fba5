#pragma once
// The main window's commands that open and remove data objects.
#include <QString>
#include <QStringList>
#include <memory>

namespace vortalis {

class TData;
class MainWindow;

// "Open", "Remove", and the files of the command line and of a second start.
void InstallFileCommands(MainWindow& main);

// Opens one file as data set 0 (busy cursor, responsive window) and adds the
// object to the data list; nothing for a file without events, or for one
// that cannot be read (after showing why).
std::shared_ptr<TData> OpenDataFile(MainWindow& main, const QString& file);

// Case-insensitive, locale order of the open dialog's names.
QStringList SortFileNames(QStringList names);

}  // namespace vortalis
