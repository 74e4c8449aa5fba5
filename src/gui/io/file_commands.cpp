#include "gui/io/file_commands.h"

#include <QCollator>
#include <QFileInfo>
#include <algorithm>

#include "core/base/file_input.h"
#include "core/base/messages.h"
#include "core/data/data.h"
#include "core/io/data_import.h"
#include "core/shell/options.h"
#include "gui/base/busy.h"
#include "gui/base/dialogs.h"
#include "gui/data/data_list_window.h"
#include "gui/io/file_format_dialog.h"
#include "gui/shell/main_window.h"

namespace vortalis {

namespace {
// All files first: FCS files come with any extension (CellQuest's ".001",
// plate wells' ".B08"), and the reader checks every file it is given.
const char* const kOpenFilters =
    "All Files (*);;"
    "All Formats (*.log *.txt *.csv *.fcs *.lmd *.hst *.l01 *.fcs.a);;"
    "VuzedudI Files (*.log);;"
    "Text Files (*.txt *.csv);;"
    "Flow Cyto Files (*.fcs *.lmd *.hst *l01 *.fcs.a)";
}  // namespace

QStringList SortFileNames(QStringList names) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(names.begin(), names.end(),
                   [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  return names;
}

std::shared_ptr<TData> OpenDataFile(MainWindow& main, const QString& file) {
  TOpenOptions options;
  options.eventLimit = Options().EventLimit();
  options.askTextFormat = FileFormatQuestion(&main);
  const std::string name = file.toStdString();
  std::shared_ptr<TData> data;
  try {
    data = RunBusy(&main, QString("Opening %1").arg(QFileInfo(file).fileName()),
                   [name, options] { return TryOpen(name, 0, options); });
  } catch (const EReadError& e) {
    ShowMessage(e.what());  // once; the other files still open
    return nullptr;
  }
  if (data && main.DataWindow()) main.DataWindow()->Add(data);
  return data;
}

void InstallFileCommands(MainWindow& main) {
  main.OpenFileHook = [&main](const QString& file) { OpenDataFile(main, file); };
  main.SetCommand("Open", [&main] {
    const QString folder = RememberedFolder("Main", "OpenPath");
    const QStringList files = AskOpenFileNames(&main, "Open", folder, kOpenFilters);
    if (files.isEmpty()) return;
    for (const QString& f : SortFileNames(files)) MainWindow::RunCommand([&] { OpenDataFile(main, f); });
    RememberFolderOf(files.first(), "Main", "OpenPath");
  });
  main.SetCommand("Remove", [&main] {
    if (main.DataWindow()) main.DataWindow()->RemoveSelected();
  });
}

}  // namespace vortalis
