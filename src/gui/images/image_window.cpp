#include "gui/images/image_window.h"

#include <qcustomplot.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

#include "core/base/histogram.h"
#include "core/base/messages.h"
#include "core/base/notifier.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/data/gating.h"
#include "core/data/image_frames.h"
#include "core/data/transforms.h"
#include "core/images/class_set.h"
#include "core/images/classification.h"
#include "core/images/image_sequence.h"
#include "core/images/selection.h"
#include "gui/analysis/data_calculator_dialog.h"
#include "gui/base/dialogs.h"
#include "gui/base/gui_services.h"
#include "gui/base/quick_view.h"
#include "gui/data/data_drag.h"
#include "gui/images/selection_tools.h"
#include "gui/shell/main_window.h"

namespace vortalis {
namespace {

// The named colours classes take in turn (no black, white or red).
constexpr TColor kClassColors[] = {Rgb(128, 0, 0),   Rgb(0, 128, 0),   Rgb(128, 128, 0),   Rgb(0, 0, 128),
                                   Rgb(128, 0, 128), Rgb(0, 128, 128), Rgb(128, 128, 128), Rgb(192, 192, 192),
                                   Rgb(0, 255, 0),   Rgb(255, 255, 0), Rgb(0, 0, 255),     Rgb(255, 0, 255),
                                   Rgb(0, 255, 255)};

QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QString Fixed5(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%8.5f", v);
  return QString::fromLatin1(text);
}

}  // namespace

// ImageView ------------------------------------------------------------------

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

ImageView::~ImageView() = default;

std::span<TColor> ImageView::Pixels(int width, int height) {
  // Colour words keep red in the low byte, as RGBX bytes do.
  if (fImage.width() != width || fImage.height() != height)
    fImage = QImage(width, height, QImage::Format_RGBX8888);
  static_assert(sizeof(TColor) == 4);
  return {reinterpret_cast<TColor*>(fImage.bits()), static_cast<std::size_t>(width) * static_cast<std::size_t>(height)};
}

void ImageView::SetTool(std::unique_ptr<SelectionTool> tool) {
  fTool = std::move(tool);
  update();
}

QSize ImageView::sizeHint() const { return fImage.isNull() ? QSize(256, 256) : fImage.size().boundedTo({1024, 1024}); }

void ImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!fImage.isNull()) p.drawImage(rect(), fImage);
  if (fTool) fTool->Draw(p);
}

void ImageView::mousePressEvent(QMouseEvent* e) {
  if (fTool) fTool->MouseDown(e);
}

void ImageView::mouseMoveEvent(QMouseEvent* e) {
  if (fTool) fTool->MouseMove(e);
  const QPoint p = e->position().toPoint();
  if (rect().contains(p)) emit pixelHovered(p.x(), p.y());
}

void ImageView::mouseReleaseEvent(QMouseEvent* e) {
  if (fTool) fTool->MouseUp(e);
}

// ImageWindow ----------------------------------------------------------------

ImageWindow::ImageWindow(std::shared_ptr<TData> data, QWidget* parent) : QWidget(parent), fData(std::move(data)) {
  setWindowTitle(QString::fromStdString(fData->GetShortName()));
  PictureSize(*fData, fWidth, fHeight);
  const bool sequence = fData->GetIsSequence();
  for (int p = 0; p < fData->GetCaseSize(); ++p)
    WaveTable.push_back(sequence ? fData->seq->frames[static_cast<std::size_t>(p)].wavelength : p);
  MinMarker.assign(static_cast<std::size_t>(fData->GetCaseSize()), 0.0);
  MaxMarker = MinMarker;
  Histo.resize(MinMarker.size());

  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* tools = new QToolBar(this);
  tools->addAction("Create a data set from selected region", this,
                   [this] { MainWindow::RunCommand([this] { CreateDataSetFromRegion(); }); });
  const auto toolButton = [&](const char* text) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(text);
    b->setCheckable(true);
    tools->addWidget(b);
    connect(b, &QToolButton::toggled, this, [this, b](bool on) { ChooseTool(on ? b : nullptr); });
    return b;
  };
  RectButton = toolButton("Rectangle");
  GridButton = toolButton("Grid");
  PolygonButton = toolButton("Polygon");
  auto* menuButton = new QToolButton(this);
  menuButton->setText("Classes");
  menuButton->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(menuButton);
  const auto entry = [&](const char* caption, std::function<void()> work) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(caption);
    connect(a, &QAction::triggered, this, [work] { MainWindow::RunCommand(work); });
  };
  entry("Save Classes", [this] {
    const QString f = AskSaveFileName(this, "Save Classes", "", "Set of class (*.soc);;All (*)");
    if (!f.isEmpty()) SaveClasses(f);
  });
  entry("Load Classes", [this] {
    const QString f = AskOpenFileName(this, "Load Classes", "", "Set of class (*.soc);;All (*)");
    if (!f.isEmpty()) LoadClasses(f);
  });
  entry("Create Class", [this] { CreateClass(); });
  entry("Calculator", [this] { Calculator(); });
  entry("Decomposition", [this] { Decomposition(); });
  entry("Hyperspherical", [this] { Hyperspherical(); });
  entry("SAM Classification", [this] { SamClassification(); });
  entry("SD Classification", [this] { SdClassification(); });
  entry("Delete CLass", [this] { DeleteClass(); });
  entry("Start Over", [this] { StartOver(); });
  menuButton->setMenu(menu);
  tools->addWidget(menuButton);
  left->addWidget(tools);
  View = new ImageView(this);
  left->addWidget(View, 1);
  auto* frameRow = new QHBoxLayout;
  Frame = new QSlider(Qt::Horizontal, this);
  Frame->setRange(0, std::max(0, fData->GetCaseSize() - 1));
  Frame->setEnabled(sequence);
  FrameLabel = new QLabel(this);
  frameRow->addWidget(Frame, 1);
  frameRow->addWidget(FrameLabel);
  left->addLayout(frameRow);
  layout->addLayout(left, 1);

  auto* side = new QTabWidget(this);
  side->setMaximumWidth(330);
  auto* imagePage = new QWidget(side);
  auto* form = new QFormLayout(imagePage);
  Mode = new QComboBox(imagePage);
  if (sequence)
    Mode->addItems({"Single", "Pseudo", "Multi"});
  else
    Mode->addItems({"Original", "Pseudo"});
  Mode->setCurrentIndex(sequence ? 2 : 0);
  form->addRow("Mode", Mode);
  Gamma = new QDoubleSpinBox(imagePage);
  Gamma->setRange(0.1, 10);
  Gamma->setSingleStep(0.1);
  Gamma->setDecimals(1);
  Gamma->setValue(1.0);
  form->addRow("Gamma", Gamma);
  WellRadius = new QDoubleSpinBox(imagePage);
  WellRadius->setRange(0.05, 0.5);
  WellRadius->setSingleStep(0.05);
  WellRadius->setDecimals(2);
  WellRadius->setValue(TGridShape().radius);
  form->addRow("Well radius", WellRadius);
  Spectrum = new QCheckBox("Spectrum", imagePage);
  form->addRow(Spectrum);
  Info = new QTableWidget(sequence ? 4 : 2, 2, imagePage);
  Info->horizontalHeader()->hide();
  Info->verticalHeader()->hide();
  Info->setItem(0, 0, new QTableWidgetItem("Width"));
  Info->setItem(1, 0, new QTableWidgetItem("Height"));
  if (sequence) {
    Info->setItem(2, 0, new QTableWidgetItem("Name"));
    Info->setItem(3, 0, new QTableWidgetItem("Wavelength"));
  }
  form->addRow("Image Info", Info);
  side->addTab(imagePage, "Image");

  auto* classPage = new QWidget(side);
  auto* classLayout = new QVBoxLayout(classPage);
  ClassGrid = new QTableWidget(0, 5, classPage);
  ClassGrid->setHorizontalHeaderLabels({"", "Name", "SD", "Test SD", "%"});
  ClassGrid->verticalHeader()->hide();
  ClassGrid->setColumnWidth(0, 24);
  ClassGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  ClassGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ClassGrid->viewport()->setAcceptDrops(true);
  ClassGrid->viewport()->installEventFilter(this);
  classLayout->addWidget(ClassGrid, 1);
  auto* sigmaRow = new QHBoxLayout;
  UseSigma = new QCheckBox("Use Sigma", classPage);
  Sigma = new QLineEdit("3.0", classPage);
  sigmaRow->addWidget(UseSigma);
  sigmaRow->addWidget(Sigma);
  classLayout->addLayout(sigmaRow);
  Viewer = new QuickView(classPage);
  Viewer->setWindowFlags(Qt::Widget);
  Viewer->setMinimumHeight(180);
  classLayout->addWidget(Viewer, 1);
  side->addTab(classPage, "Classes");

  HistogramChart = new QCustomPlot(side);
  HistogramChart->addGraph()->setPen(QPen(Qt::darkGray));
  for (int i = 0; i < 2; ++i) {
    auto* marker = new QCPItemStraightLine(HistogramChart);
    marker->setPen(QPen(i ? Qt::red : Qt::blue, 2));
  }
  side->addTab(HistogramChart, "Histogram");
  layout->addWidget(side);
  side->setCurrentIndex(trainset.empty() ? 0 : 1);

  connect(Mode, &QComboBox::currentIndexChanged, this, [this] { Repaint(); });
  connect(Gamma, &QDoubleSpinBox::valueChanged, this, [this] { Repaint(); });
  connect(Frame, &QSlider::valueChanged, this, [this] { Repaint(); });
  connect(WellRadius, &QDoubleSpinBox::valueChanged, this, [this](double r) {
    if (auto* grid = dynamic_cast<SelectGrid*>(View->Tool())) grid->SetRadius(r);
  });
  connect(View, &ImageView::pixelHovered, this, [this](int x, int y) {
    const int px = PaintToImage(x, View->width(), fWidth), py = PaintToImage(y, View->height(), fHeight);
    const int e = px + fWidth * py;
    if (e < 0 || e >= fData->Getevents()) return;
    fData->ActivEvent = e;
    Notifier().EventPointed(fData, e);
    if (Spectrum->isChecked()) {
      Viewer->Clear();
      const auto row = fData->RowValues(e);
      Viewer->Showme(WaveTable, row, QString("%1x%2").arg(x).arg(y), fData->GetNativeColor());
    }
  });
  connect(ClassGrid, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column != 0 || row < 0 || row >= static_cast<int>(checked.size())) return;
    checked[static_cast<std::size_t>(row)] = !checked[static_cast<std::size_t>(row)];
    if (row < static_cast<int>(testset.size())) {
      testset[static_cast<std::size_t>(row)]->SetColorDisabled(!checked[static_cast<std::size_t>(row)], DataList());
      Repaint();
    }
    FillClassGrid();
    RefreshSpectra();
  });
  HistogramChart->setInteractions(QCP::iNone);
  connect(HistogramChart, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { fDraggedMarker = GrabMarker(e); });
  connect(HistogramChart, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
    const double px = e->position().x();
    if (fDraggedMarker < 0) {
      const bool over = std::abs(MarkerPixel(0) - px) <= 4 || std::abs(MarkerPixel(1) - px) <= 4;
      HistogramChart->setCursor(over ? Qt::SplitHCursor : Qt::ArrowCursor);
      return;
    }
    PlaceMarker(fDraggedMarker, HistogramChart->xAxis->pixelToCoord(px));
    HistogramChart->replot(QCustomPlot::rpQueuedReplot);
  });
  connect(HistogramChart, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) {
    fDraggedMarker = -1;
    const double a = MarkerAt(0), b = MarkerAt(1);
    if (CurrentMode() == TImageMode::multi && a != b) SetFrameRange(Frame->value(), std::min(a, b), std::max(a, b));
  });
  connect(&GuiNotifier(), &QtNotifier::dataChanged, this,
          [this](const std::shared_ptr<TData>& d) { OnDataChanged(d); });
  datamodified = fData->GetModified();
  Repaint();
}

ImageWindow::~ImageWindow() { View->SetTool(nullptr); }

ImageWindow* ImageWindow::Open(QMdiArea* area, const std::shared_ptr<TData>& data) {
  auto* window = new ImageWindow(data);
  QMdiSubWindow* sub = area->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  int w = 0, h = 0;
  PictureSize(*data, w, h);
  const QSize wanted(std::clamp(w, 256, 900) + 340, std::clamp(h, 256, 700) + 90);
  sub->resize(wanted.boundedTo(area->viewport()->size()).expandedTo(sub->minimumSizeHint()));
  sub->show();
  return window;
}

TImageMode ImageWindow::CurrentMode() const {
  const int m = Mode->currentIndex();
  return m == 2 ? TImageMode::multi : m == 1 ? TImageMode::pseudo : TImageMode::single;
}

void ImageWindow::Repaint() {
  Info->setItem(0, 1, new QTableWidgetItem(QString::number(fWidth)));
  Info->setItem(1, 1, new QTableWidgetItem(QString::number(fHeight)));
  const int f = Frame->value();
  const auto fi = static_cast<std::size_t>(f);
  if (CurrentMode() == TImageMode::multi && fi < WaveTable.size()) {
    FrameLabel->setText(QString::number(WaveTable[fi]));
    Info->setItem(2, 1, new QTableWidgetItem(QString::fromStdString(fData->Desc(f).GetName())));
    Info->setItem(3, 1, new QTableWidgetItem(QString::number(WaveTable[fi])));
    ShowHistogram(f);
  }
  RenderImage(*fData, CurrentMode(), f, fi < MinMarker.size() ? MinMarker[fi] : 0,
              fi < MaxMarker.size() ? MaxMarker[fi] : 0, Gamma->value(), View->Pixels(fWidth, fHeight));
  View->update();
}

void ImageWindow::ShowHistogram(int frame) {
  auto& h = Histo[static_cast<std::size_t>(frame)];
  if (!h) {
    std::vector<double> scratch;
    h = std::make_unique<Histogram>(fData->Column(frame).Span(scratch), 1024);
  }
  const Histogram& shown = *h;
  const auto x = shown.Xvalue(), y = shown.Yvalue();
  HistogramChart->graph(0)->setData(QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()), true);
  HistogramChart->rescaleAxes();
  for (int i = 0; i < 2; ++i) PlaceMarker(i, (i ? MaxMarker : MinMarker)[static_cast<std::size_t>(frame)]);
  HistogramChart->replot();
}

void ImageWindow::PlaceMarker(int i, double x) {
  auto* marker = static_cast<QCPItemStraightLine*>(HistogramChart->item(i));
  marker->point1->setCoords(x, 0);
  marker->point2->setCoords(x, 1);
}

double ImageWindow::MarkerAt(int i) const {
  return static_cast<QCPItemStraightLine*>(HistogramChart->item(i))->point1->coords().x();
}

double ImageWindow::MarkerPixel(int i) const { return HistogramChart->xAxis->coordToPixel(MarkerAt(i)); }

int ImageWindow::GrabMarker(QMouseEvent* e) {
  // A marker within 4 pixels is taken where it is (the nearer one; of two
  // on one spot, the one on the side of the press). Elsewhere the left
  // button brings the lower marker, the right one the upper marker.
  const double px = e->position().x();
  const double d0 = std::abs(MarkerPixel(0) - px), d1 = std::abs(MarkerPixel(1) - px);
  if (std::min(d0, d1) <= 4) {
    if (d0 != d1) return d0 < d1 ? 0 : 1;
    const int upper = MarkerAt(1) >= MarkerAt(0) ? 1 : 0;
    return px >= MarkerPixel(upper) ? upper : 1 - upper;
  }
  const int marker = e->button() == Qt::RightButton ? 1 : 0;
  PlaceMarker(marker, HistogramChart->xAxis->pixelToCoord(px));
  HistogramChart->replot(QCustomPlot::rpQueuedReplot);
  return marker;
}

void ImageWindow::SetFrameRange(int frame, double lo, double hi) {
  if (frame < 0 || frame >= static_cast<int>(MinMarker.size())) return;
  MinMarker[static_cast<std::size_t>(frame)] = lo;
  MaxMarker[static_cast<std::size_t>(frame)] = hi;
  Repaint();
}

std::pair<double, double> ImageWindow::FrameRange(int frame) const {
  if (frame < 0 || frame >= static_cast<int>(MinMarker.size())) return {0, 0};
  return {MinMarker[static_cast<std::size_t>(frame)], MaxMarker[static_cast<std::size_t>(frame)]};
}

void ImageWindow::ChooseTool(QToolButton* button) {
  // The three tools are exclusive: choosing one frees the others.
  for (QToolButton* b : {RectButton, GridButton, PolygonButton})
    if (b != button && b->isChecked()) {
      const QSignalBlocker block(b);
      b->setChecked(false);
    }
  if (button == RectButton)
    View->SetTool(std::make_unique<SelectRectangle>(View));
  else if (button == GridButton) {
    auto grid = std::make_unique<SelectGrid>(View);
    grid->SetRadius(WellRadius->value());
    View->SetTool(std::move(grid));
  }
  else if (button == PolygonButton)
    View->SetTool(std::make_unique<SelectPolygon>(View));
  else
    View->SetTool(nullptr);
}

std::shared_ptr<TData> ImageWindow::SelectionData() {
  const int pw = View->width(), ph = View->height();
  if (auto* rect = dynamic_cast<SelectRectangle*>(View->Tool()); rect && rect->Visible()) {
    const TGate gate(ImageRect(rect->Left(), rect->Top(), rect->Right(), rect->Bottom(), pw, ph, fWidth, fHeight));
    auto child = Gated(fData, gate, DataList());
    if (child) {
      PseudoColors(*child);
      child->img = CreatePseudoImage(*child);
    }
    return child;
  }
  if (auto* poly = dynamic_cast<SelectPolygon*>(View->Tool())) {
    auto pixels = PolygonPixels(poly->Vertices, pw, ph, fWidth, fHeight);
    return Gated(fData, TGate(std::vector<int>(pixels.begin(), pixels.end()), TGateType::gtSubset), DataList());
  }
  return nullptr;
}

void ImageWindow::CreateDataSetFromRegion() {
  if (auto d = SelectionData()) {
    DataList().Add(d);
    d->Announce();
  }
  if (auto* grid = dynamic_cast<SelectGrid*>(View->Tool()); grid && grid->Visible()) {
    const auto pixels = GridPixels(grid->Shape(), View->width(), View->height(), fWidth, fHeight);
    TGate gate(std::vector<int>(pixels.begin(), pixels.end()), TGateType::gtSubset);
    gate.name = "Grid";
    if (auto d = Gated(fData, gate, DataList())) {
      DataList().Add(d);
      d->Announce();
    }
  }
}

void ImageWindow::CreateClass() {
  auto c = SelectionData();
  if (!c) return;
  const auto name = AskText(this, "Class Name", "Name it!", QString("Class %1").arg(trainset.size() + 1));
  if (!name) return;
  c->SetShortName(name->toStdString());
  c->Compensate = false;
  AddClass(c);
  c->ChangeColor(kClassColors[colorindex++ % std::size(kClassColors)], DataList());
  RefreshSpectra();
}

void ImageWindow::AddClass(const std::shared_ptr<TData>& c) {
  if (!DataList().Contains(c.get())) {
    DataList().Add(c);
    c->Announce();
  }
  trainset.push_back(c);
  checked.push_back(true);
  FillClassGrid();
}

void ImageWindow::ShowResults(std::vector<std::shared_ptr<TData>> results) {
  // A new run replaces the last one: its objects leave the list, and with
  // them their colours leave the picture.
  for (const auto& old : testset)
    if (DataList().Contains(old.get())) DataList().Delete(old);
  testset = std::move(results);
  for (const auto& r : testset) DataList().Add(r);
  fData->Grandpa()->UpdateColors(DataList());
  FillClassGrid();
  Repaint();
}

void ImageWindow::SamClassification() {
  if (trainset.empty()) return;
  double sigma = -1;
  if (UseSigma->isChecked()) {
    const auto v = ParseDouble(Sigma->text().toStdString());
    if (!v) throw std::invalid_argument("\"" + Sigma->text().toStdString() + "\" is not a number");
    sigma = *v;
  }
  const TSamResult result = SamClassify(*fData, trainset, sigma);
  trainSd = result.trainSd;
  ShowResults(SamResultObjects(fData, trainset, result, DataList()));
}

void ImageWindow::SdClassification() {
  if (trainset.empty()) return;
  trainSd.clear();
  ShowResults(SdClassify(fData, trainset, DataList()));
}

void ImageWindow::Decomposition() {
  std::vector<std::shared_ptr<TData>> chosen;
  for (std::size_t i = 0; i < trainset.size(); ++i)
    if (checked[i]) chosen.push_back(trainset[i]);
  if (chosen.empty()) return;
  if (auto result = DecomposeOnClasses(fData, chosen, DataList())) {
    DataList().Add(result);
    result->Announce();
  }
}

void ImageWindow::Hyperspherical() {
  if (auto result = Spherical(fData, DataList())) {
    DataList().Add(result);
    result->Announce();
  }
}

void ImageWindow::Calculator() {
  if (auto result = DataCalculatorDialog::Execute(trainset, this)) AddClass(result);
}

void ImageWindow::SaveClasses(const QString& file) { SaveClassSet(file.toStdString(), trainset); }

void ImageWindow::LoadClasses(const QString& file) { AddClasses(LoadClassSet(file.toStdString())); }

void ImageWindow::AddClasses(const std::vector<std::shared_ptr<TData>>& classes) {
  CheckClassChannels(*fData, classes);
  for (const auto& c : classes) AddClass(c);
  RefreshSpectra();
}

bool ImageWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != ClassGrid->viewport()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* e = static_cast<QDragMoveEvent*>(event);
      if (CarriesData(e->mimeData())) e->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      const auto dropped = DroppedData(e->mimeData(), DataList());
      if (dropped.empty()) return true;
      e->acceptProposedAction();
      MainWindow::RunCommand([this, dropped] { AddClasses(dropped); });
      return true;
    }
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void ImageWindow::DeleteClass() {
  const int row = ClassGrid->currentRow();
  if (row < 0 || row >= static_cast<int>(trainset.size())) return;
  DataList().Delete(trainset[static_cast<std::size_t>(row)]);
  trainset.erase(trainset.begin() + row);
  checked.erase(checked.begin() + row);
  testset.clear();
  trainSd.clear();
  FillClassGrid();
  RefreshSpectra();
}

void ImageWindow::StartOver() {
  trainset.clear();
  testset.clear();
  checked.clear();
  trainSd.clear();
  FillClassGrid();
  RefreshSpectra();
}

void ImageWindow::FillClassGrid() {
  ClassGrid->setRowCount(static_cast<int>(trainset.size()));
  for (int i = 0; i < static_cast<int>(trainset.size()); ++i) {
    const auto& c = trainset[static_cast<std::size_t>(i)];
    auto* mark = new QTableWidgetItem(checked[static_cast<std::size_t>(i)] ? QString::fromUtf8("\u2713") : QString());
    mark->setBackground(ToQColor(c->GetNativeColor()));
    ClassGrid->setItem(i, 0, mark);
    ClassGrid->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(c->GetShortName())));
    ClassGrid->setItem(
        i, 2,
        new QTableWidgetItem(i < static_cast<int>(trainSd.size()) ? Fixed5(trainSd[static_cast<std::size_t>(i)])
                                                                  : QString()));
    const bool sam = !trainSd.empty();
    ClassGrid->setItem(i, 3,
                       new QTableWidgetItem(sam && i < static_cast<int>(testset.size())
                                                ? Fixed5(testset[static_cast<std::size_t>(i)]->Deviation)
                                                : QString()));
    ClassGrid->setItem(i, 4, new QTableWidgetItem());
  }
}

void ImageWindow::RefreshSpectra() {
  Viewer->Clear();
  for (std::size_t i = 0; i < trainset.size(); ++i)
    if (checked[i]) {
      const auto mean = trainset[i]->Average(0, 0);
      Viewer->Showme(WaveTable, mean, QString::fromStdString(trainset[i]->GetShortName()),
                     trainset[i]->GetNativeColor());
    }
}

void ImageWindow::OnDataChanged(const std::shared_ptr<TData>& d) {
  if (!d || d->Grandpa() != fData->Grandpa()) return;
  if (fData->IsDeleted()) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
      sub->close();
    else
      close();
    return;
  }
  if (fData->GetModified() != datamodified) {
    datamodified = fData->GetModified();
    for (auto& h : Histo) h.reset();
    Repaint();
  }
}

}  // namespace vortalis
