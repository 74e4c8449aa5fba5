#include "gui/plates/plate_window.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/analysis/band_fit.h"
#include "core/analysis/band_list.h"
#include "core/base/binary_stream.h"
#include "core/base/histogram.h"
#include "core/base/messages.h"
#include "core/data/data.h"
#include "core/plots/projection.h"
#include "gui/base/dialogs.h"
#include "gui/plates/plate_widget.h"
#include "gui/shell/main_window.h"

namespace vortalis {
namespace {

constexpr int kWellBins = 64;
constexpr const char* kSection = "Plate";


}  // namespace

PlateWindow::PlateWindow(std::shared_ptr<TData> data, QWidget* parent) : QWidget(parent), fData(std::move(data)) {
  setWindowTitle(QString::fromStdString(fData->GetShortName()));
  fPlate.PlateName = fData->GetShortName();
  fPlate.ShowText = true;
  int rows = static_cast<int>(fData->Wells.size()), cols = 0;
  for (const auto& r : fData->Wells) cols = std::max(cols, static_cast<int>(r.size()));
  fPlate.CellType = TCellType::ctHorizontal;
  fPlate.SetPlateType(rows <= 8 && cols <= 12 ? TPlateType::pt96 : TPlateType::pt384);

  auto* layout = new QVBoxLayout(this);
  Tools = new QToolBar(this);
  Parameter = new QComboBox(this);
  for (const auto& name : fData->ParNames()) Parameter->addItem(QString::fromStdString(name));
  CellTypeBox = new QComboBox(this);
  CellTypeBox->addItems({"Circle", "Horizontal", "Vertical", "Polar", "Polar Inverted"});
  CellTypeBox->setCurrentIndex(static_cast<int>(TCellType::ctHorizontal));
  Tools->addWidget(Parameter);
  Tools->addWidget(CellTypeBox);
  Tools->addAction("Fit Bands", this, [this] { MainWindow::RunCommand([this] { FitBands(); }); });
  Tools->addAction("Load Concentrations", this, [this] {
    const QString f = AskOpenFileName(this, "Load Concentrations", RememberedFolder(kSection), "Concentrations (*.con *.csv *.txt)");
    if (f.isEmpty()) return;
    RememberFolderOf(f, kSection);
    MainWindow::RunCommand([&] { fPlate.LoadCon(f.toStdString()); });
    Grid->update();
  });
  Tools->addAction("Save Concentrations", this, [this] {
    const QString f = AskSaveFileName(this, "Save Concentrations", RememberedFolder(kSection), "Concentrations (*.con)");
    if (f.isEmpty()) return;
    RememberFolderOf(f, kSection);
    MainWindow::RunCommand([&] { fPlate.SaveCon(f.toStdString()); });
  });
  Tools->addAction("Export CSV", this, [this] {
    QString f = AskSaveFileName(this, "Export CSV", RememberedFolder(kSection), "CSV files (*.csv)");
    if (f.isEmpty()) return;
    if (QFileInfo(f).suffix().isEmpty()) f += ".csv";
    RememberFolderOf(f, kSection);
    MainWindow::RunCommand([&] { ExportCsv(f); });
  });
  Tools->addAction("Export Well Table", this, [this] {
    QString type;
    QString f = AskSaveFileName(this, "Export Well Table", RememberedFolder(kSection),
                                "Excel workbook (*.xlsx);;Text (*.txt)", &type);
    if (f.isEmpty()) return;
    // The kind of file chosen, also when no extension was typed.
    if (QFileInfo(f).suffix().isEmpty()) f += type.contains("*.xlsx") ? ".xlsx" : ".txt";
    RememberFolderOf(f, kSection);
    MainWindow::RunCommand([&] { ExportWellTable(f); });
  });
  Tools->addAction("Import Well Table", this, [this] {
    const QString f = AskOpenFileName(this, "Import Well Table", RememberedFolder(kSection), "Well table (*.csv *.txt)");
    if (f.isEmpty()) return;
    RememberFolderOf(f, kSection);
    MainWindow::RunCommand([&] {
      const auto bytes = ReadWholeFile(f.toStdString());
      fPlate.ImportWellTable(std::string(bytes.begin(), bytes.end()));
      fPlate.SetConcentrations();
    });
    Grid->update();
  });
  layout->addWidget(Tools);
  Grid = new PlateWidget(fPlate, this);
  layout->addWidget(Grid, 1);
  Info = new QLabel(this);
  layout->addWidget(Info);

  connect(Parameter, &QComboBox::currentIndexChanged, this, [this](int p) { ShowParameter(p); });
  connect(CellTypeBox, &QComboBox::currentIndexChanged, this, [this](int t) {
    fPlate.CellType = static_cast<TCellType>(t);
    for (auto& row : fPlate.Wells)
      for (auto& w : row) w->CellType = fPlate.CellType;
    Grid->update();
  });
  connect(Grid, &PlateWidget::selectionChanged, this, [this] { ShowSelection(); });
  connect(Grid, &PlateWidget::wellRightPressed, this, [this](int c, int r) { WellMenu(c, r); });

  const int first = DefaultPlotAxes(fData->ParNames(), "", "").x;
  Parameter->setCurrentIndex(std::max(0, first));
  ShowParameter(Parameter->currentIndex());
}

PlateWindow* PlateWindow::Open(QMdiArea* area, const std::shared_ptr<TData>& data) {
  auto* window = new PlateWindow(data);
  QMdiSubWindow* sub = area->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->resize(QSize(760, 560).boundedTo(area->viewport()->size()).expandedTo(sub->minimumSizeHint()));
  sub->show();
  return window;
}

void PlateWindow::ShowParameter(int p) {
  if (p < 0 || p >= fData->GetCaseSize()) return;
  const TColumn column = fData->Column(p);
  for (int r = 0; r < fPlate.RowCount(); ++r)
    for (int c = 0; c < fPlate.ColCount(); ++c) {
      TWell& w = fPlate.Well(c, r);
      w.Legend = WellName(c, r);
      const bool has = r < static_cast<int>(fData->Wells.size()) && c < static_cast<int>(fData->Wells[r].size()) &&
                       fData->Wells[r][c].Y > 0;
      if (!has) {
        w.SetHisto(nullptr);
        continue;
      }
      const TWellPoint at = fData->Wells[r][c];
      std::vector<double> values(static_cast<std::size_t>(at.Y));
      column.CopyTo(static_cast<std::size_t>(at.X), values.size(), values.data());
      w.DataOffset = at.X;
      w.DataCount = at.Y;
      w.Pars.Count = w.Pars.TotalCount = w.Pars.FilteredCount = at.Y;
      w.Pars.Percent = 100;
      w.SetHisto(std::make_unique<Histogram>(values, kWellBins));
      w.Color = Rgb(60, 140, 220);
      w.YValues.clear();
      w.Gauss().Clear();
      w.AbsMax = std::max(1.0, w.Histo()->MaxY());
    }
  ShowSelection();
  Grid->update();
}

void PlateWindow::FitBands() {
  std::vector<std::string> failed, poor;
  for (auto& row : fPlate.Wells)
    for (auto& w : row) {
      if (!w->Histo()) continue;
      TBandList& list = w->Gauss();
      list.Clear();
      for (const char* name : {"G1", "G2"}) list[list.Add(1, 0, 1)].Name = name;
      const auto X = w->Histo()->Xvalue();
      const auto Y = w->Histo()->Yvalue();
      bool ok = false;
      try {
        ok = FitWithAutomaticStart(list, X, Y, 0);
      } catch (const std::exception&) {
        ok = false;
      }
      if (!ok) {
        failed.push_back(WellName(w->Col, w->Row));
        list.Clear();
        w->YValues.clear();
        continue;
      }
      for (int b = 0; b < list.Count(); ++b) list[b].B0 = list[b].Position();
      w->YValues = list.Eval(X);
      w->AbsMax = std::max(w->Histo()->MaxY(), *std::max_element(w->YValues.begin(), w->YValues.end()));
      if (const TFitJudgement judged = JudgeFit(list, X, Y); judged.poor)
        poor.push_back(WellName(w->Col, w->Row) + ": " + judged.Warning());
    }
  Grid->update();
  std::string text;
  if (!failed.empty()) {
    text = "No two bands could be fitted in";
    for (const auto& f : failed) text += " " + f;
  }
  // Drawn all the same, so that the user sees where the curve misses.
  for (const auto& p : poor) text += (text.empty() ? "" : "\n") + p;
  if (!text.empty()) ShowMessage(text);
}

void PlateWindow::ToggleWellType(int col, int row, TWellType type) {
  TWell& w = fPlate.Well(col, row);
  w.WellType ^= type;
  w.Standard = w.WellType != 0;
  Grid->update();
}

void PlateWindow::ExportCsv(const QString& file) { fPlate.ExportCSV(file.toStdString()); }

void PlateWindow::ExportWellTable(const QString& file) {
  if (file.endsWith(".xlsx", Qt::CaseInsensitive)) {
    const std::string message = fPlate.ExportWellTableXlsx(file.toStdString(), "Plate", 1, "A");
    if (!message.empty()) ShowMessage(message);
  } else {
    fPlate.ExportWellTableText(file.toStdString());
  }
}

void PlateWindow::ShowSelection() {
  long long events = 0;
  int wells = 0;
  for (const TWell* w : fPlate.GetSelectedList()) {
    events += w->DataCount;
    ++wells;
  }
  Info->setText(
      QString("%1 wells, %2 events%3")
          .arg(wells)
          .arg(events)
          .arg(fPlate.SelectedCount() > 0 ? QString(", %1 selected").arg(fPlate.SelectedCount()) : QString()));
}

void PlateWindow::WellMenu(int col, int row) {
  QMenu menu(this);
  TWell& w = fPlate.Well(col, row);
  QAction* internal = menu.addAction("Internal Standard");
  internal->setCheckable(true);
  internal->setChecked(w.WellType & wtInternalStandard);
  QAction* external = menu.addAction("External Standard");
  external->setCheckable(true);
  external->setChecked(w.WellType & wtExternalStandard);
  QAction* disabled = menu.addAction("Disabled");
  disabled->setCheckable(true);
  disabled->setChecked(!w.FAdminEnabled);
  QAction* chosen = menu.exec(QCursor::pos());
  if (chosen == internal) ToggleWellType(col, row, wtInternalStandard);
  if (chosen == external) ToggleWellType(col, row, wtExternalStandard);
  if (chosen == disabled) {
    w.FAdminEnabled = !w.FAdminEnabled;
    Grid->update();
  }
}

}  // namespace vortalis
