#include "gui/shell/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <stdexcept>

#include "core/base/messages.h"
#include "core/base/multi_thread.h"
#include "core/base/version.h"
#include "core/shell/options.h"
#include "core/shell/settings.h"
#include "gui/base/dialogs.h"
#include "gui/shell/options_dialog.h"

namespace vortalis {

namespace {

// The frame's background picture, drawn for the area's size so that nothing
// is cut off: a soft scatter of events, like a dot plot, and the name.
QPixmap BackgroundPicture(QSize size) {
  QPixmap pm(size);
  QPainter p(&pm);
  QLinearGradient g(0, 0, size.width(), size.height());
  g.setColorAt(0, QColor(18, 36, 64));
  g.setColorAt(1, QColor(40, 90, 120));
  p.fillRect(pm.rect(), g);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(120, 200, 255, 60));
  const double w = size.width(), h = size.height();
  quint32 seed = 12345;
  for (int i = 0; i < 1500; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double a = (seed >> 8) % 1000 / 1000.0;
    seed = seed * 1664525u + 1013904223u;
    const double b = (seed >> 8) % 1000 / 1000.0;
    p.drawEllipse(QPointF(w * (0.25 + 0.42 * a + 0.1 * (b - 0.5)), h * (0.75 - 0.48 * a * a - 0.19 * (b - 0.5))), 3, 3);
  }
  p.setPen(QColor(220, 235, 250, 200));
  QFont f = p.font();
  f.setPixelSize(std::max(24, static_cast<int>(h / 12)));
  f.setBold(true);
  p.setFont(f);
  p.drawText(pm.rect().adjusted(0, 0, -40, -30), Qt::AlignRight | Qt::AlignBottom, kProgramName);
  return pm;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainWindow");
  setWindowTitle(QString("%1 %2 64 bit").arg(kProgramName, kVersion));
  fMdi = new QMdiArea(this);
  fMdi->viewport()->installEventFilter(this);
  setCentralWidget(fMdi);
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
  BuildMenus();
  ApplyBackground();

  const auto& s = Settings();
  const int top = static_cast<int>(s.ReadInteger("Main", "Top", 0));
  const int left = static_cast<int>(s.ReadInteger("Main", "Left", 0));
  resize(1200, 800);
  move(left, top);
  WorkerPool();  // its threads start now and wait for work
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::AddEntry(QMenu* menu, const QString& caption, bool hidden) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(caption);
  a->setVisible(!hidden);
  a->setEnabled(false);  // enabled when its command is connected
  fEntries.insert(caption, a);
  return a;
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  AddEntry(file, "Zavudida", true);
  AddEntry(file, "Acquisition");
  file->addSeparator();
  AddEntry(file, "Open");
  AddEntry(file, "Open Plate", true);
  AddEntry(file, "Open Picture");
  AddEntry(file, "Open Multipage Image");
  AddEntry(file, "Open Kodak Multipage", true);
  file->addSeparator();
  AddEntry(file, "Load Protocol");
  AddEntry(file, "Save Protocol");
  AddEntry(file, "Import Gating-ML");
  AddEntry(file, "Export Gating-ML");
  file->addSeparator();
  AddEntry(file, "Remove");
  file->addSeparator();
  AddEntry(file, "Save As FCS");
  AddEntry(file, "Save Gate Table");
  AddEntry(file, "Save As CSV");
  AddEntry(file, "Save as Multipage Image");
  AddEntry(file, "Save For Cluster");
  AddEntry(file, "Save All Gate_1s");
  file->addSeparator();
  AddEntry(file, "Exit");

  QMenu* analyze = menuBar()->addMenu("&Analyze");
  for (const char* c : {"2D Plot"}) AddEntry(analyze, c);
  AddEntry(analyze, "Gate Projection", true);
  for (const char* c : {"Average", "Normalized Average", "Distribution", "Time Plot", "Tabloid", "Statistics"})
    AddEntry(analyze, c);
  for (const char* c : {"Phenotyping", "Experiment I", "Experiment II", "Test", "SVM"}) AddEntry(analyze, c, true);

  QMenu* tools = menuBar()->addMenu("&Tools");
  for (const char* c : {"Add Gate Table To Data Table",
                        "/BoxcarWidth",
                        "*BoxcarWidth",
                        "Discriminate",
                        "Join",
                        "Decomposition",
                        "Convert To Log Scale",
                        "Compensate",
                        "Logicle",
                        "Arcsinh",
                        "Centered Logratio Transform",
                        "Convert to Hyperspherical Coordinates",
                        "Spectra",
                        "Delete channels",
                        "Swap Channels order",
                        "Cut Noise",
                        "Add noise",
                        "Transpose",
                        "Breed gates",
                        "Combine",
                        "Convert Form Cyan To Normal",
                        "Find Signal",
                        "Scale 0..1023"})
    AddEntry(tools, c);
  tools->addSeparator();
  AddEntry(tools, "Properties");

  QMenu* window = menuBar()->addMenu("&Window");
  for (const char* c : {"&New Window", "&Tile", "&Cascade", "&Arrange All", "&Hide", "&Show..."}) AddEntry(window, c);

  QAction* update = menuBar()->addAction("Check For Update");
  update->setObjectName("Check For Update");
  update->setEnabled(false);
  fEntries.insert("Check For Update", update);

  SetCommand("Exit", [this] { close(); });
  SetCommand("&Tile", [this] { fMdi->tileSubWindows(); });
  SetCommand("&Cascade", [this] { fMdi->cascadeSubWindows(); });
  SetCommand("Properties", [this] { ShowOptions(); });
}

void MainWindow::SetCommand(const QString& caption, std::function<void()> command) {
  QAction* a = fEntries.value(caption);
  // A caption that names no entry is a fault in the program, not in its use.
  if (!a) throw std::logic_error("SetCommand: no menu entry \"" + caption.toStdString() + "\"");
  a->disconnect(this);
  connect(a, &QAction::triggered, this, [command] { RunCommand(command); });
  a->setEnabled(true);
}

void MainWindow::RunCommand(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  } catch (...) {
    ShowMessage("Unknown error");
  }
}

void MainWindow::DockLeft(QDockWidget* dock) {
  dock->setAllowedAreas(Qt::LeftDockWidgetArea);
  addDockWidget(Qt::LeftDockWidgetArea, dock);
  resizeDocks({dock}, {200}, Qt::Horizontal);
}

void MainWindow::SetDataWindow(DataListWindow* window, QDockWidget* dock) {
  fDataWindow = window;
  DockLeft(dock);
}

void MainWindow::ApplyBackground() {
  if (Options().showBackground) {
    fMdi->setBackground(QBrush(BackgroundPicture(fMdi->viewport()->size().expandedTo(QSize(400, 300)))));
  } else {
    fMdi->setBackground(palette().brush(QPalette::Dark));
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fMdi->viewport()) {
    if (event->type() == QEvent::Resize) ApplyBackground();
    // Clicking the picture applies the option again.
    if (event->type() == QEvent::MouseButtonPress && fMdi->subWindowList().isEmpty()) ApplyBackground();
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::ShowOptions() {
  OptionsDialog dialog(this);
  ExecDialog(dialog);
  ApplyBackground();
}

void MainWindow::OpenFiles(const QStringList& files) {
  for (const QString& f : files) {
    if (f.isEmpty()) continue;
    if (OpenFileHook) RunCommand([&] { OpenFileHook(f); });
  }
}

void MainWindow::BringToFront() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
  ++fShowCount;
  QMainWindow::showEvent(event);
  if (fShowCount == 1) emit firstShown();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  auto& s = Settings();
  s.WriteInteger("Main", "Top", y());
  s.WriteInteger("Main", "Left", x());
  fMdi->closeAllSubWindows();
  QMainWindow::closeEvent(event);
}

}  // namespace vortalis
