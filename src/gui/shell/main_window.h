#pragma once
// The program's frame: an MDI area with the main menu, a left dock for the
// data list window, and the background picture.
#include <QMainWindow>
#include <QMap>
#include <functional>

class QMdiArea;
class QMenu;
class QAction;
class QDockWidget;

namespace vortalis {

class DataListWindow;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  QMdiArea* MdiArea() const { return fMdi; }
  // The menu entry with this caption ("Open", "&Tile", ...), or nullptr.
  QAction* Entry(const QString& caption) const { return fEntries.value(caption); }
  QList<QAction*> Entries() const { return fEntries.values(); }

  // Connects a menu entry to its command and enables it. Every command runs
  // through RunCommand, so an error shows its message and the program goes on.
  void SetCommand(const QString& caption, std::function<void()> command);
  static void RunCommand(const std::function<void()>& command);

  // Docks a window at the left edge (the data list window).
  void DockLeft(QDockWidget* dock);

  // Applies the background-picture option.
  void ApplyBackground();

  // Files handed over by the command line or a second start.
  void OpenFiles(const QStringList& files);
  // What opening a file means; set by the data list window.
  std::function<void(const QString& file)> OpenFileHook;

  // The data list window, docked at the left edge.
  DataListWindow* DataWindow() const { return fDataWindow; }
  // `dock` is the window itself, as a dock (this header does not know its type).
  void SetDataWindow(DataListWindow* window, QDockWidget* dock);

  // Brings the window to the front (a second start asked for it).
  void BringToFront();

 signals:
  // The window is shown for the first time (the start-up update check).
  void firstShown();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddEntry(QMenu* menu, const QString& caption, bool hidden = false);
  void ShowOptions();

  QMdiArea* fMdi = nullptr;
  QMap<QString, QAction*> fEntries;
  int fShowCount = 0;
  DataListWindow* fDataWindow = nullptr;
};

}  // namespace vortalis
