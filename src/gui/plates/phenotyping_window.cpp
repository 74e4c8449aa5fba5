#include "gui/plates/phenotyping_window.h"

#include <qcustomplot.h>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/binary_stream.h"
#include "core/base/histogram.h"
#include "core/base/messages.h"
#include "core/data/data.h"
#include "core/io/data_import.h"
#include "core/plots/scatter_mapper.h"
#include "gui/base/dialogs.h"
#include "gui/plates/plate_widget.h"
#include "gui/plots/gate_tool.h"
#include "gui/shell/main_window.h"

namespace vortalis {
namespace {

constexpr int kBins = 1024;
constexpr const char* kSection = "Phenotyping";

QColor ToQColor(TColor c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }
QString Text(const std::string& s) { return QString::fromStdString(s); }


// The named colours in the order of the colour-name table, without black,
// white and red.
std::vector<TColor> GroupPalette() {
  return {Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0),   Rgb(0, 0, 128),     Rgb(128, 0, 128),
          Rgb(0, 128, 128),   Rgb(128, 128, 128), Rgb(192, 192, 192), Rgb(0, 255, 0),     Rgb(255, 255, 0),
          Rgb(0, 0, 255),     Rgb(255, 0, 255),   Rgb(0, 255, 255),   Rgb(192, 220, 192), Rgb(166, 202, 240),
          Rgb(255, 251, 240), Rgb(160, 160, 164)};
}

// "Graph" cells: a red bar, the cell width times the count over the tube's events.
class BarDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QVariant share = index.data(Qt::UserRole);
    if (!share.isValid()) return QStyledItemDelegate::paint(p, option, index);
    const QRect r = option.rect.adjusted(1, 2, -1, -2);
    p->fillRect(QRect(r.left(), r.top(), int(r.width() * share.toDouble()), r.height()), Qt::red);
  }
};

}  // namespace

// The 3-D towers drawn on a QCustomPlot: Qt Data Visualization's Q3DBars
// needs an OpenGL context, which the offscreen platform (window tests,
// screenshots, remote sessions) does not have, and crashes there. Each
// (code, tube) is a box in an oblique projection: x = code + stepX z, y =
// height + stepY z, drawn from the back row to the front; the steps shrink
// with the number of tubes so that the rows stay within about three codes.
class TowerLayer : public QCPLayerable {
 public:
  explicit TowerLayer(QCustomPlot* plot) : QCPLayerable(plot) {}
  std::vector<std::vector<std::int32_t>> counts;
  std::int32_t maxval = 0;
  double stepX = 0.5, stepY = 0.35;
  static constexpr double kHeight = 6;
  void SetTubes(int tubes) {
    stepX = std::min(0.5, 3.0 / std::max(tubes, 1));
    stepY = std::min(0.35, 2.5 / std::max(tubes, 1));
  }

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(true); }
  void draw(QCPPainter* painter) override {
    if (maxval <= 0) return;
    QCPAxis* x = parentPlot()->xAxis;
    QCPAxis* y = parentPlot()->yAxis;
    painter->setClipRect(parentPlot()->axisRect()->rect());
    const auto at = [&](double cx, double cy) { return QPointF(x->coordToPixel(cx), y->coordToPixel(cy)); };
    for (int z = static_cast<int>(counts.size()) - 1; z >= 0; --z) {
      const QColor base = QColor::fromHsv((z * 47) % 360, 160, 220);
      for (std::size_t code = 0; code < counts[static_cast<std::size_t>(z)].size(); ++code) {
        const double h = kHeight * counts[static_cast<std::size_t>(z)][code] / maxval;
        const double x0 = code + stepX * z + 0.15, x1 = x0 + 0.6, y0 = stepY * z;
        const double dx = stepX * 0.8, dy = stepY * 0.8;
        const QPolygonF front{at(x0, y0), at(x1, y0), at(x1, y0 + h), at(x0, y0 + h)};
        const QPolygonF top{at(x0, y0 + h), at(x1, y0 + h), at(x1 + dx, y0 + h + dy), at(x0 + dx, y0 + h + dy)};
        const QPolygonF side{at(x1, y0), at(x1 + dx, y0 + dy), at(x1 + dx, y0 + h + dy), at(x1, y0 + h)};
        painter->setPen(QPen(base.darker(200), 0.5));
        painter->setBrush(base);
        painter->drawPolygon(front);
        painter->setBrush(base.lighter(130));
        painter->drawPolygon(top);
        painter->setBrush(base.darker(140));
        painter->drawPolygon(side);
      }
    }
  }
};

PhenotypingWindow::PhenotypingWindow(QWidget* parent) : QWidget(parent), fPalette(GroupPalette()) {
  setWindowTitle("Phenotyping");
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  layout->addWidget(bar);
  bar->addAction("Recount", this, [this] {
    fFeno.Count();
    ShowCounts();
  });
  Lock = new QCheckBox("Lock", this);
  bar->addWidget(Lock);
  CreateGroup = new QToolButton(this);
  CreateGroup->setText("Create Group");
  CreateGroup->setCheckable(true);
  CreateGroup->setAutoFillBackground(true);
  bar->addWidget(CreateGroup);
  connect(CreateGroup, &QToolButton::toggled, this, [this](bool down) {
    if (down) fColorIndex = (fColorIndex + 1) % fPalette.size();
    CreateGroup->setStyleSheet(down ? QString("background: %1").arg(ToQColor(fPalette[fColorIndex]).name())
                                    : QString());
  });
  const auto scaleCharts = [this](int how) {
    for (int i = 0; i < fFeno.TubeCount(); ++i)
      for (int j = 0; j < fFeno.DieCount(); ++j) {
        QCustomPlot* c = Chart(i, j);
        if (!c) continue;
        if (how == 0)
          c->yAxis->rescale();
        else
          c->yAxis->setRangeUpper(how > 0 ? c->yAxis->range().upper * 2 : c->yAxis->range().upper / 2);
        c->replot();
      }
  };
  bar->addAction("Halve Max", this, [scaleCharts] { scaleCharts(-1); });
  bar->addAction("Auto Max", this, [scaleCharts] { scaleCharts(0); });
  bar->addAction("Double Max", this, [scaleCharts] { scaleCharts(1); });
  bar->addAction("Save Project", this, [this] {
    const QString f = AskSaveFileName(this, "Save Project", RememberedFolder(kSection), "Phenotyping Project (*.phe)");
    if (f.isEmpty()) return;
    RememberFolderOf(f, kSection);
    MainWindow::RunCommand([&] { SaveProject(f); });
  });
  bar->addAction("Load Project", this, [this] {
    const QString f = AskOpenFileName(this, "Load Project", RememberedFolder(kSection), "Phenotyping Project (*.phe)");
    if (f.isEmpty()) return;
    RememberFolderOf(f, kSection);
    MainWindow::RunCommand([&] { LoadProject(f); });
  });

  auto* split = new QSplitter(Qt::Vertical, this);
  layout->addWidget(split, 1);
  auto* top = new QSplitter(Qt::Horizontal, split);
  TubeGrid = new QTableWidget(top);
  TubeGrid->verticalHeader()->setVisible(false);
  TubeGrid->horizontalHeader()->setVisible(false);
  TubeGrid->horizontalHeader()->setDefaultSectionSize(150);
  TubeGrid->verticalHeader()->setDefaultSectionSize(90);

  auto* right = new QWidget(top);
  auto* rl = new QHBoxLayout(right);
  Overview = new QCustomPlot(right);
  Overview->setMinimumSize(260, 220);
  Overview->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  rl->addWidget(Overview, 1);
  auto* side = new QVBoxLayout;
  rl->addLayout(side);
  FileBox = new QListWidget(right);
  ParamsBox = new QListWidget(right);
  TipButton = new QPushButton("Set/Unset As Tip", right);
  FillButton = new QPushButton("Fill Tubes", right);
  TubeCountField = new QLineEdit(right);
  TubeCountField->setReadOnly(true);
  Together = new QCheckBox("together", right);
  auto* newGate = new QPushButton("New Gate", right);
  auto* unzoom = new QPushButton("Undo Zoom", right);
  connect(unzoom, &QPushButton::clicked, this, [this] { UnzoomOverview(); });
  side->addWidget(FileBox);
  side->addWidget(ParamsBox, 1);
  side->addWidget(TipButton);
  side->addWidget(FillButton);
  side->addWidget(new QLabel("Tube Count", right));
  side->addWidget(TubeCountField);
  side->addWidget(Together);
  side->addWidget(newGate);
  side->addWidget(unzoom);
  fGateTool = new GateTool(Overview);
  connect(newGate, &QPushButton::clicked, this, [this] { fGateTool->SetGenesis(true); });

  Pages = new QTabWidget(split);
  Table = new QTableWidget(Pages);
  Graph = new QTableWidget(Pages);
  Graph->setItemDelegate(new BarDelegate(Graph));
  auto* mabPage = new QWidget(Pages);
  auto* ml = new QVBoxLayout(mabPage);
  auto* mabBar = new QToolBar(mabPage);
  Mabs = new QTableWidget(mabPage);
  ml->addWidget(mabBar);
  ml->addWidget(Mabs, 1);
  Towers = new QCustomPlot(Pages);
  fTowers = new TowerLayer(Towers);
  fHeatPlate.SetPlateType(TPlateType::pt96);
  HeatMap = new PlateWidget(fHeatPlate, Pages);
  Pages->addTab(Table, "Table");
  Pages->addTab(Graph, "Graph");
  Pages->addTab(mabPage, "MABs");
  Pages->addTab(Towers, "3-D");
  Pages->addTab(HeatMap, "Heat Map");

  mabBar->addAction("Add Row", this, [this] {
    fFeno.mabs.push_back(std::vector<std::string>(fFeno.mabs.empty() ? 2 : fFeno.mabs[0].size()));
    fFeno.RenumberMabs();
    ShowMabs();
  });
  mabBar->addAction("Add Col", this, [this] {
    for (auto& r : fFeno.mabs) r.emplace_back();
    ShowMabs();
  });
  mabBar->addAction("Remove Last Row", this, [this] {
    if (fFeno.mabs.size() <= 1 || AskQuestion("Are you sure?") != TAnswer::Yes) return;
    fFeno.mabs.pop_back();
    ShowMabs();
  });
  mabBar->addAction("Remove Last Col", this, [this] {
    if (fFeno.mabs.empty() || fFeno.mabs[0].size() <= 1 || AskQuestion("Are you sure?") != TAnswer::Yes) return;
    for (auto& r : fFeno.mabs) r.pop_back();
    ShowMabs();
  });
  mabBar->addAction("Save Table", this, [this] {
    const QString f = AskSaveFileName(this, "Save Table", RememberedFolder(kSection), "MAB files (*.mab)");
    if (f.isEmpty()) return;
    RememberFolderOf(f, kSection);
    MainWindow::RunCommand([&] { SaveMabs(f); });
  });
  mabBar->addAction("Load Table", this, [this] {
    const QString f = AskOpenFileName(this, "Load Table", RememberedFolder(kSection), "MAB files (*.mab)");
    if (f.isEmpty()) return;
    RememberFolderOf(f, kSection);
    MainWindow::RunCommand([&] { LoadMabs(f); });
  });
  connect(Mabs, &QTableWidget::itemChanged, this, [this] { MabsEdited(); });
  connect(Mabs, &QTableWidget::cellClicked, this, [this](int row, int) {
    if (!CreateGroup->isChecked() || row < 1 || row > fFeno.TubeCount()) return;
    TColor& g = fFeno.Group[static_cast<std::size_t>(row - 1)];
    g = g == fPalette[fColorIndex] ? 0 : fPalette[fColorIndex];
    BuildCharts();
    ShowMabs();
  });

  connect(FileBox, &QListWidget::currentRowChanged, this, [this] { ShowParameters(); });
  connect(ParamsBox, &QListWidget::itemChanged, this, [this] { ApplyTicks(); });
  connect(TipButton, &QPushButton::clicked, this, [this] { ToggleTip(); });
  connect(FillButton, &QPushButton::clicked, this, [this] { FillTubes(); });
  connect(Together, &QCheckBox::toggled, this, [this] { ShowOverview(); });
  connect(Overview->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { QueueRecount(); });
  connect(Overview->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { QueueRecount(); });
  connect(Overview, &QCustomPlot::axisClick, this,
          [this](QCPAxis* axis, QCPAxis::SelectablePart, QMouseEvent*) { AxisMenu(axis == Overview->xAxis); });

  Towers->xAxis->setLabel("Phenotype");
  Towers->yAxis->setLabel("Count");
  Towers->yAxis->setTicks(false);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  ShowMabs();
}

PhenotypingWindow::~PhenotypingWindow() {
  if (fRaster) fRaster->Disable();
  // The tool gives the chart back its zoom and pan when it goes: that must
  // happen while the chart is still whole.
  delete fGateTool;
}

PhenotypingWindow* PhenotypingWindow::Open(QMdiArea* area) {
  auto* window = new PhenotypingWindow;
  QMdiSubWindow* sub = area->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->resize(QSize(1100, 800).boundedTo(area->viewport()->size()).expandedTo(sub->minimumSizeHint()));
  sub->show();
  return window;
}

void PhenotypingWindow::Add(const std::shared_ptr<TData>& data) {
  fFeno.Add(data);
  FileBox->addItem(Text(data->GetFullName()));
  FileBox->setCurrentRow(FileBox->count() - 1);
  TipButton->setEnabled(fFeno.datas.size() == 1);
  popupY = static_cast<int>(fFeno.datas.size());
  ShowParameters();
}

void PhenotypingWindow::Add(const QString& fileName) {
  if (auto d = TryOpen(fileName.toStdString(), 0)) Add(d);
}

void PhenotypingWindow::ShowParameters() {
  const int i = FileBox->currentRow();
  if (i < 0 || i >= static_cast<int>(fFeno.datas.size())) return;
  const TData& d = *fFeno.datas[static_cast<std::size_t>(i)];
  const QSignalBlocker block(ParamsBox);
  ParamsBox->clear();
  const auto names = d.ParNames();
  for (int p = 0; p < static_cast<int>(names.size()); ++p) {
    auto* item = new QListWidgetItem(
        Text(names[static_cast<std::size_t>(p)]) + (p == d.Gettipchannel() ? " (tip)" : ""), ParamsBox);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    const bool ticked = std::find(d.Selected.begin(), d.Selected.end(), p) != d.Selected.end();
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  }
  if (!Together->isChecked()) ShowOverview();
}

void PhenotypingWindow::ApplyTicks() {
  for (const auto& d : fFeno.datas) {
    d->Select(-1);
    for (int p = 0; p < ParamsBox->count() && p < d->GetCaseSize(); ++p)
      if (ParamsBox->item(p)->checkState() == Qt::Checked && p != d->Gettipchannel()) d->Select(p);
  }
  popupY = static_cast<int>(fFeno.datas.size());
  ShowOverview();
}

void PhenotypingWindow::ToggleTip() {
  const int i = FileBox->currentRow();
  if (i < 0 || i >= static_cast<int>(fFeno.datas.size())) return;
  TData& d = *fFeno.datas[static_cast<std::size_t>(i)];
  const int p = ParamsBox->currentRow();
  d.Settipchannel(p < 0 || p == d.Gettipchannel() ? -1 : p);
  if (p >= 0 && p < ParamsBox->count()) ParamsBox->item(p)->setCheckState(Qt::Unchecked);
  ShowParameters();
  FillTubes();
}

void PhenotypingWindow::FillTubes() {
  fFeno.FillTubes();
  BuildCharts();
  ShowMabs();
  ShowCounts();
}

QCustomPlot* PhenotypingWindow::Chart(int tube, int die) const {
  return qobject_cast<QCustomPlot*>(TubeGrid->cellWidget(tube + 1, die + 1));
}

void PhenotypingWindow::BuildCharts() {
  const int T = fFeno.TubeCount(), D = fFeno.DieCount();
  TubeCountField->setText(QString::number(T));
  TubeGrid->clearContents();
  TubeGrid->setRowCount(T + 1);
  TubeGrid->setColumnCount(D + 1);
  TubeGrid->setColumnWidth(0, 60);
  TubeGrid->setItem(0, 0, new QTableWidgetItem("Tube #"));
  TubeGrid->setRowHeight(0, 24);
  for (int j = 0; j < D; ++j)
    TubeGrid->setItem(0, j + 1,
                      new QTableWidgetItem(Text(fFeno.mabs.empty() || j + 1 >= static_cast<int>(fFeno.mabs[0].size())
                                                    ? ""
                                                    : fFeno.mabs[0][static_cast<std::size_t>(j + 1)])));
  fCursors.assign(static_cast<std::size_t>(T), std::vector<QCPItemStraightLine*>(static_cast<std::size_t>(D), nullptr));
  for (int i = 0; i < T; ++i) {
    TubeGrid->setItem(i + 1, 0, new QTableWidgetItem(QString::number(i + 1)));
    const TColor g = fFeno.Group[static_cast<std::size_t>(i)];
    const QColor barColor = g ? ToQColor(g) : QColor(Qt::red);
    for (int j = 0; j < D; ++j) {
      auto* chart = new QCustomPlot;
      chart->plotLayout()->insertRow(0);
      chart->plotLayout()->addElement(0, 0, new QCPTextElement(chart, Text(fFeno.Title(i, j)), QFont("sans", 7)));
      chart->xAxis->setTickLabelFont(QFont("sans", 6));
      chart->yAxis->setTickLabelFont(QFont("sans", 6));
      const auto& values = fFeno.Tubes[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      if (!values.empty()) {
        const Histogram h(values, kBins);
        auto* bars = new QCPBars(chart->xAxis, chart->yAxis);
        bars->setData(QVector<double>(h.Xvalue().begin(), h.Xvalue().end()),
                      QVector<double>(h.Yvalue().begin(), h.Yvalue().end()), true);
        bars->setWidth(h.Step());
        bars->setPen(Qt::NoPen);
        bars->setBrush(barColor);
        chart->yAxis->setRange(0, std::max(1.0, h.MaxY()));
      }
      chart->xAxis->setRange(0, fFeno.M > 0 ? fFeno.M : 1);
      auto* cursor = new QCPItemStraightLine(chart);
      const double t = fFeno.Marks[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      cursor->point1->setCoords(t, 0);
      cursor->point2->setCoords(t, 1);
      cursor->setPen(QPen(Qt::blue, 1.5));
      fCursors[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = cursor;
      const auto move = [this, chart, i, j](QMouseEvent* e) {
        if (!(e->buttons() & Qt::LeftButton)) return;
        MoveThreshold(i, j, chart->xAxis->pixelToCoord(e->position().x()));
      };
      connect(chart, &QCustomPlot::mousePress, this, move);
      connect(chart, &QCustomPlot::mouseMove, this, move);
      TubeGrid->setCellWidget(i + 1, j + 1, chart);
    }
  }
}

void PhenotypingWindow::MoveThreshold(int tube, int die, double value) {
  fFeno.MoveThreshold(tube, die, value, Lock->isChecked());
  for (int i = 0; i < fFeno.TubeCount() && i < static_cast<int>(fCursors.size()); ++i) {
    QCPItemStraightLine* c = fCursors[static_cast<std::size_t>(i)][static_cast<std::size_t>(die)];
    const double t = fFeno.Marks[static_cast<std::size_t>(i)][static_cast<std::size_t>(die)];
    if (c && c->point1->coords().x() != t) {
      c->point1->setCoords(t, 0);
      c->point2->setCoords(t, 1);
      c->parentPlot()->replot(QCustomPlot::rpQueuedReplot);
    }
  }
  ShowCounts();
}

void PhenotypingWindow::ShowCounts() {
  const int T = fFeno.TubeCount(), D = fFeno.DieCount();
  const int codes = D > 0 ? 1 << D : 0;
  for (QTableWidget* t : {Table, Graph}) {
    t->clear();
    t->setRowCount(T + 1);
    t->setColumnCount(codes + 1);
    t->verticalHeader()->setVisible(false);
    t->horizontalHeader()->setVisible(false);
    for (int a = 0; a < codes; ++a) t->setItem(0, a + 1, new QTableWidgetItem(Text(PhenotypeLabel(a, D))));
    for (int i = 0; i < T; ++i) t->setItem(i + 1, 0, new QTableWidgetItem(QString::number(i + 1)));
  }
  for (int i = 0; i < T; ++i) {
    const auto& g = fFeno.gramma[static_cast<std::size_t>(i)];
    long long sum = 0;
    for (const auto v : g) sum += v;
    for (int a = 0; a < codes && a < static_cast<int>(g.size()); ++a) {
      Table->setItem(i + 1, a + 1, new QTableWidgetItem(QString::number(g[static_cast<std::size_t>(a)])));
      auto* bar = new QTableWidgetItem;
      if (fFeno.maxval != 0 && sum > 0)
        bar->setData(Qt::UserRole, double(g[static_cast<std::size_t>(a)]) / double(sum));
      Graph->setItem(i + 1, a + 1, bar);
    }
  }
  fTowers->counts = fFeno.gramma;
  fTowers->maxval = fFeno.maxval;
  QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
  for (int a = 0; a < codes; ++a) ticker->addTick(a + 0.45, Text(PhenotypeLabel(a, D)));
  Towers->xAxis->setTicker(ticker);
  fTowers->SetTubes(T);
  Towers->xAxis->setRange(-0.2, codes + fTowers->stepX * std::max(T, 1) + 0.5);
  Towers->yAxis->setRange(-0.2, TowerLayer::kHeight + fTowers->stepY * std::max(T, 1) + 0.8);
  Towers->replot();
}

void PhenotypingWindow::ShowMabs() {
  const QSignalBlocker block(Mabs);
  Mabs->clear();
  Mabs->setRowCount(static_cast<int>(fFeno.mabs.size()));
  Mabs->setColumnCount(fFeno.mabs.empty() ? 0 : static_cast<int>(fFeno.mabs[0].size()));
  for (int r = 0; r < Mabs->rowCount(); ++r)
    for (int c = 0; c < Mabs->columnCount() && c < static_cast<int>(fFeno.mabs[static_cast<std::size_t>(r)].size());
         ++c) {
      auto* item = new QTableWidgetItem(Text(fFeno.mabs[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
      if (r >= 1 && r <= fFeno.TubeCount() && fFeno.Group[static_cast<std::size_t>(r - 1)]) {
        const QColor g = ToQColor(fFeno.Group[static_cast<std::size_t>(r - 1)]);
        item->setBackground(g);
        item->setForeground(QColor(255 - g.red(), 255 - g.green(), 255 - g.blue()));
      }
      Mabs->setItem(r, c, item);
    }
}

void PhenotypingWindow::MabsEdited() {
  for (int r = 0; r < Mabs->rowCount() && r < static_cast<int>(fFeno.mabs.size()); ++r)
    for (int c = 1; c < Mabs->columnCount(); ++c)
      if (const QTableWidgetItem* item = Mabs->item(r, c);
          item && c < static_cast<int>(fFeno.mabs[static_cast<std::size_t>(r)].size()))
        fFeno.mabs[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = item->text().toStdString();
  fFeno.RenumberMabs();
  // Chart titles follow the table.
  for (int i = 0; i < fFeno.TubeCount(); ++i)
    for (int j = 0; j < fFeno.DieCount(); ++j)
      if (QCustomPlot* chart = Chart(i, j))
        if (auto* title = qobject_cast<QCPTextElement*>(chart->plotLayout()->element(0, 0))) {
          title->setText(Text(fFeno.Title(i, j)));
          chart->replot(QCustomPlot::rpQueuedReplot);
        }
}

void PhenotypingWindow::SaveProject(const QString& file) { fFeno.SaveProject(file.toStdString()); }

void PhenotypingWindow::LoadProject(const QString& file) {
  fFeno.LoadProject(file.toStdString());
  FileBox->clear();
  for (const auto& d : fFeno.datas) FileBox->addItem(Text(d->GetFullName()));
  TipButton->setEnabled(fFeno.datas.size() == 1);
  if (!fFeno.datas.empty()) FileBox->setCurrentRow(0);
  BuildCharts();
  ShowMabs();
  ShowCounts();
}

void PhenotypingWindow::SaveMabs(const QString& file) {
  const std::string text = fFeno.MabText();
  WriteFileAtomically(file.toStdString(),
                      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void PhenotypingWindow::LoadMabs(const QString& file) {
  const auto bytes = ReadWholeFile(file.toStdString());
  fFeno.ReadMabText(std::string(bytes.begin(), bytes.end()));
  ShowMabs();
  MabsEdited();
}

void PhenotypingWindow::ShowOverview() {
  Overview->clearPlottables();
  Overview->clearItems();
  fRaster.reset();
  fPixmap = nullptr;
  const int current = FileBox->currentRow();
  if (current < 0 || current >= static_cast<int>(fFeno.datas.size())) {
    Overview->replot();
    return;
  }
  std::vector<std::shared_ptr<TData>> shown;
  if (Together->isChecked())
    shown = fFeno.datas;
  else
    shown = {fFeno.datas[static_cast<std::size_t>(current)]};
  const int params = shown[0]->GetCaseSize();
  popupX = std::clamp(popupX, 0, std::max(0, params - 1));
  const auto names = shown[0]->ParNames();
  std::vector<double> xs, ys;
  std::vector<TColor> colors;
  for (const auto& d : shown) {
    if (popupX >= d->GetCaseSize()) continue;
    const std::size_t at = xs.size();
    xs.resize(at + static_cast<std::size_t>(d->Getevents()));
    d->Column(popupX).CopyTo(std::span<double>(xs).subspan(at));
    if (popupY >= 0 && popupY < params && popupY < d->GetCaseSize()) {
      ys.resize(xs.size());
      d->Column(popupY).CopyTo(std::span<double>(ys).subspan(at));
      for (const TColor c : d->GetColors()) colors.push_back(AsOwnColor(c));
    }
  }
  Overview->xAxis->setLabel(Text(names[static_cast<std::size_t>(popupX)]));
  if (popupY < 0 || popupY >= params) {
    Overview->yAxis->setLabel("Count");
    if (!xs.empty()) {
      const Histogram h(xs, kBins);
      auto* bars = new QCPBars(Overview->xAxis, Overview->yAxis);
      bars->setData(QVector<double>(h.Xvalue().begin(), h.Xvalue().end()),
                    QVector<double>(h.Yvalue().begin(), h.Yvalue().end()), true);
      bars->setWidth(h.Step());
      bars->setPen(Qt::NoPen);
      bars->setBrush(QColor(200, 0, 0));
      Overview->rescaleAxes();
    }
  } else {
    Overview->yAxis->setLabel(Text(names[static_cast<std::size_t>(popupY)]));
    Overview->replot();  // lays out the plot area the events are counted for
    const QRect r = Overview->axisRect()->rect();
    fRaster = std::make_unique<TScatterRaster>();
    fRaster->SetPlotSize(r.width(), r.height());
    fRaster->NewData(std::move(xs), std::move(ys), std::move(colors), true);
    fPixmap = new QCPItemPixmap(Overview);
    fPixmap->setScaled(true);
    const TRasterPoints& pts = fRaster->Points();
    const QSignalBlocker bx(Overview->xAxis), by(Overview->yAxis);
    Overview->xAxis->setRange(pts.cminx, pts.cmaxx);
    Overview->yAxis->setRange(pts.cminy, pts.cmaxy);
    PaintRaster();
  }
  Overview->replot();
}

void PhenotypingWindow::PaintRaster() {
  if (!fRaster || !fPixmap) return;
  const TRasterPoints& pts = fRaster->Points();
  if (pts.W <= 0 || pts.H <= 0) return;
  QImage img(pts.W, pts.H, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (std::size_t k = 0; k < pts.Count(); ++k) {
    const TColor c = pts.colors[k];
    if (pts.cols[k] >= 0 && pts.cols[k] < pts.W && pts.rows[k] >= 0 && pts.rows[k] < pts.H)
      img.setPixel(pts.cols[k], pts.H - 1 - pts.rows[k], qRgb(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff));
  }
  fPixmap->setPixmap(QPixmap::fromImage(img));
  fPixmap->topLeft->setCoords(pts.cminx, pts.cmaxy);
  fPixmap->bottomRight->setCoords(pts.cmaxx, pts.cminy);
}

// Zooming and panning count the events again for the new view, once per
// burst of range changes.
void PhenotypingWindow::QueueRecount() {
  if (!fRaster || fRecountQueued) return;
  fRecountQueued = true;
  QTimer::singleShot(0, this, [this] {
    fRecountQueued = false;
    if (!fRaster) return;
    const QRect r = Overview->axisRect()->rect();
    fRaster->SetPlotSize(r.width(), r.height());
    fRaster->SetView(Overview->xAxis->range().lower, Overview->xAxis->range().upper, Overview->yAxis->range().lower,
                     Overview->yAxis->range().upper);
    fRaster->Rezoom();
    PaintRaster();
    Overview->replot();
  });
}

void PhenotypingWindow::UnzoomOverview() {
  if (!fRaster) {
    Overview->rescaleAxes();
    Overview->replot();
    return;
  }
  fRaster->Unzoom();
  const TRasterPoints& pts = fRaster->Points();
  const QSignalBlocker bx(Overview->xAxis), by(Overview->yAxis);
  Overview->xAxis->setRange(pts.cminx, pts.cmaxx);
  Overview->yAxis->setRange(pts.cminy, pts.cmaxy);
  PaintRaster();
  Overview->replot();
}

void PhenotypingWindow::AxisMenu(bool xAxis) {
  if (fFeno.datas.empty()) return;
  const auto names = fFeno.datas[0]->ParNames();
  QMenu menu(this);
  for (int p = 0; p < static_cast<int>(names.size()); ++p)
    menu.addAction(Text(names[static_cast<std::size_t>(p)]))->setData(p);
  if (!xAxis) menu.addAction("Count")->setData(static_cast<int>(names.size()));
  if (QAction* a = menu.exec(QCursor::pos())) {
    (xAxis ? popupX : popupY) = a->data().toInt();
    ShowOverview();
  }
}

}  // namespace vortalis
