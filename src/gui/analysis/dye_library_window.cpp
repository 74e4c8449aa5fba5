/*
 * The window reads the library's name list once, at construction, and shows it in two lists: All
 * holds every entry, Used holds those the search text matches. Every list item stores its index
 * into fEntries, so drawing looks up the entry and reads its spectrum file on demand, plotting up
 * to two curves each. The help note is visible only when the library has no entries.
 */
#include "gui/analysis/dye_library_window.h"

#include <qcustomplot.h>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vortalis {
namespace {

// Entries carry their index into the library's list.
constexpr int kEntryRole = Qt::UserRole + 1;

// An empty x series adds no graph, so a file with a single curve draws just that one.
void AddCurve(QCustomPlot* chart, const std::vector<double>& x, const std::vector<double>& y, const QColor& color) {
  if (x.empty()) return;
  QCPGraph* g = chart->addGraph();
  g->setPen(QPen(color, 1.5));
  g->setData(QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()));
}

}  // namespace

QString DyeLibraryWindow::LibraryFolder() {
  const QDir exeDir(QCoreApplication::applicationDirPath());
  const QString beside = exeDir.filePath("spectra");
  // The folder beside the executable wins whenever it exists; otherwise the installed path is
  // returned as an absolute path whether or not it exists.
  if (QFileInfo(beside).isDir()) return beside;
  return QFileInfo(exeDir.filePath("../share/vortalis/spectra")).absoluteFilePath();
}

DyeLibraryWindow::DyeLibraryWindow(QString folder, QWidget* parent)
    : QWidget(parent, Qt::Window), fFolder(folder.isEmpty() ? LibraryFolder() : std::move(folder)) {
  setWindowTitle("spectra");
  auto* layout = new QHBoxLayout(this);
  auto* side = new QVBoxLayout;
  SearchField = new QLineEdit(this);
  All = new QListWidget(this);
  Used = new QListWidget(this);
  for (QListWidget* l : {All, Used}) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Multi = new QCheckBox("Multi", this);
  ClearButton = new QPushButton("Clear Chart", this);
  side->addWidget(All, 1);
  side->addWidget(SearchField);
  side->addWidget(Used, 1);
  side->addWidget(Multi);
  side->addWidget(ClearButton);
  layout->addLayout(side);
  Chart = new QCustomPlot(this);
  Chart->setBackground(Qt::white);
  Chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  Chart->xAxis->setLabel("nm");
  Note = new QLabel(this);
  Note->setWordWrap(true);
  Note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* right = new QVBoxLayout;
  right->addWidget(Note);
  right->addWidget(Chart, 1);
  layout->addLayout(right, 1);
  resize(760, 440);

  // Entries are read only here, so later changes to the folder show only in a new window.
  fEntries = ReadSpectraNames(fFolder.toStdString());
  // The first placeholder is the path of the "names" file, the second the folder itself.
  Note->setText(QString("No spectra in %1.\nThe library is the folder %2: a file \"names\" with two lines per "
                        "spectrum (the name shown, then its file), and one CSV file per spectrum (a header line, "
                        "then lines \"nm,value\"; \"nm,value,nm2,value2\" for excitation and emission). "
                        "Add a spectrum by putting its file in the folder and its two lines in \"names\". "
                        "Spectra recorded from a sample (Analyze > Average, \"Save as Spectrum\") go to the "
                        "database of Tools > Decomposition instead.")
                    .arg(QDir(fFolder).filePath("names"), fFolder));
  Note->setVisible(fEntries.empty());
  for (std::size_t i = 0; i < fEntries.size(); ++i) {
    auto* item = new QListWidgetItem(QString::fromStdString(fEntries[i].name), All);
    // The stored index survives filtering, unlike the row number in Used.
    item->setData(kEntryRole, static_cast<int>(i));
  }
  // Fills Used with whatever SpectrumNameMatches accepts for an empty search.
  Search({});

  connect(All, &QListWidget::itemClicked, this, [this] { DrawSelected(All); });
  connect(Used, &QListWidget::itemClicked, this, [this] { DrawSelected(Used); });
  connect(ClearButton, &QPushButton::clicked, this, [this] { ClearChart(); });
  connect(SearchField, &QLineEdit::textChanged, this, [this](const QString& t) { Search(t); });
}

void DyeLibraryWindow::DrawSelected(QListWidget* list) {
  // Without Multi each click replaces the drawing; with it curves accumulate until Clear Chart.
  if (!Multi->isChecked()) Chart->clearGraphs();
  for (const QListWidgetItem* item : list->selectedItems()) {
    const auto& entry = fEntries[static_cast<std::size_t>(item->data(kEntryRole).toInt())];
    // The file is read again on every click, not cached.
    const TSpectrumCurves c = ReadSpectrumFile(fFolder.toStdString() + "/" + entry.file);
    // Blue for the first curve of the file, red for the second, so the two stay apart when both
    // exist.
    AddCurve(Chart, c.x1, c.y1, QColor(20, 90, 200));
    AddCurve(Chart, c.x2, c.y2, QColor(200, 40, 40));
  }
  Chart->rescaleAxes();
  Chart->replot();
}

void DyeLibraryWindow::ClearChart() {
  Chart->clearGraphs();
  Chart->replot();
}

void DyeLibraryWindow::Search(const QString& text) {
  // Used is rebuilt on every text change, so any selection in it is lost.
  Used->clear();
  const std::string search = text.toStdString();
  for (std::size_t i = 0; i < fEntries.size(); ++i)
    if (SpectrumNameMatches(fEntries[i].name, search)) {
      auto* item = new QListWidgetItem(QString::fromStdString(fEntries[i].name), Used);
      item->setData(kEntryRole, static_cast<int>(i));
    }
}

}  // namespace vortalis
