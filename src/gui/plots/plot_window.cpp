/*
 * Shows one data set in a QCustomPlot chart with a control panel docked on the right. When only x
 * channels are checked it draws a histogram, and when both x and y are checked it draws a scatter
 * view. Each checkbox, combo box or notifier change runs DrawData. DrawData turns the checked list
 * items into fProjection, fits the axis scales, then calls DrawHistograms or DrawScatter. For a
 * scatter view, fRaster counts the projected events at the axis rectangle's pixel size, and
 * RasterToImage paints the result onto a RasterLayer; each zoom or resize queues a recount.
 * Contours drawn with the gate tool and the two histogram markers become gated child data sets.
 * Those children reach the window again through the notifier, in OnDataChanged.
 */
#include "gui/plots/plot_window.h"

#include <qcustomplot.h>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/base/histogram.h"
#include "core/base/messages.h"
#include "core/base/notifier.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/data/data_filter.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/plots/axis_ticks.h"
#include "core/plots/density_colors.h"
#include "core/plots/plot_colors.h"
#include "core/plots/plot_gates.h"
#include "core/plots/plot_texts.h"
#include "core/plots/scale_choices.h"
#include "core/shell/options.h"
#include "core/shell/settings.h"
#include "gui/base/colors.h"
#include "gui/base/dialogs.h"
#include "gui/base/gui_services.h"
#include "gui/base/quick_view.h"
#include "gui/plots/gate_tool.h"
#include <QTabWidget>

#include "gui/plots/pca_page.h"
#include "gui/plots/plot_control_panel.h"

namespace vortalis {

// Paints the rasterised events of the scatter view: one image pixel per
// occupied screen pixel of the axis rectangle.
class RasterLayer : public QCPLayerable {
 public:
  // The "raster" layer must already exist when this runs; BuildChart adds it above the grid just
  // before creating the layer object.
  explicit RasterLayer(QCustomPlot* plot) : QCPLayerable(plot, "raster") {}
  // The whole axis rectangle's raster and its top-left corner in chart pixels. RasterToImage sets
  // both; a null image stands for "nothing to paint", as in histogram mode.
  QImage image;
  QPoint origin;

 protected:
  // No antialiasing, so one-pixel dots stay single sharp pixels and are not smeared over their
  // neighbours.
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    painter->setRenderHint(QPainter::Antialiasing, false);
  }
  // Clipped to the axis rectangle, so dots larger than one pixel near the border do not spill over
  // the axes and tick labels.
  QRect clipRect() const override { return mParentPlot->axisRect()->rect(); }
  void draw(QCPPainter* painter) override {
    if (!image.isNull()) painter->drawImage(origin, image);
  }
};

namespace {

// Labels the decades an axis's coordinates stand for; where the visible
// range holds fewer than two of them, ordinary numbers.
class DecadeTicker : public QCPAxisTicker {
 public:
  // Keeps its own copy of the axis description, so the ticker stays usable after the caller's
  // value is gone.
  explicit DecadeTicker(const TDecadeAxis& axis) : fAxis(axis) {}
  void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision, QVector<double>& ticks,
                QVector<double>* subTicks, QVector<QString>* tickLabels) override {
    // The last argument is 6% of the visible span; ValueTicks returns the decade positions and
    // labels it finds between the range ends.
    const auto decades = ValueTicks(fAxis, range.lower, range.upper, range.size() * 0.06);
    // Zoomed in so far that fewer than two decade ticks fit: QCustomPlot's default ticker is used,
    // which yields ordinary numbers.
    if (decades.size() < 2) {
      QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
      return;
    }
    // The base generator is not called here, so the output vectors are emptied by hand; sub-ticks
    // stay empty and decade axes show no minor ticks.
    ticks.clear();
    if (subTicks) subTicks->clear();
    if (tickLabels) tickLabels->clear();
    for (const TAxisTick& t : decades) {
      ticks << t.position;
      if (tickLabels) *tickLabels << QString::fromStdString(t.label);
    }
  }

 private:
  TDecadeAxis fAxis;
};

// A logarithmic axis for values that are intensities; decade labels for
// coordinates that stand for their logarithm; else plain numbers.
void SetAxisTicks(QCPAxis* axis, bool logScale, const std::optional<TDecadeAxis>& decades = std::nullopt) {
  // A logarithmic scale takes precedence over decade labels; decades only apply on a linear axis
  // whose coordinates already stand for logarithms.
  axis->setScaleType(logScale ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
  if (logScale)
    axis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
  else if (decades)
    axis->setTicker(QSharedPointer<DecadeTicker>(new DecadeTicker(*decades)));
  else
    axis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
}

// The title is the text element BuildChart put at row 0, column 0; qobject_cast yields null if
// that cell holds anything else.
QCPTextElement* ChartTitle(QCustomPlot* chart) {
  return qobject_cast<QCPTextElement*>(chart->plotLayout()->element(0, 0));
}

}  // namespace

// The order matters: the chart and its items must exist before the gate tool and mouse
// connections, and the control panel must exist before the tool bar and panel connections, which
// use its widgets. ShowData runs last, so everything it touches is wired.
PlotWindow::PlotWindow(const std::shared_ptr<TData>& d, QWidget* parent) : QMainWindow(parent), data(d) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("PlotWindow");
  BuildChart();
  BuildChartItems();
  ConnectGateTool();
  ConnectChart();
  Control = new PlotControlPanel(this);
  addDockWidget(Qt::RightDockWidgetArea, Control);
  BuildToolbar();
  ConnectControlPanel();
  // A first look at a sample is a density plot.
  Control->density->setChecked(true);
  // Every window hears every data change and event pointing; the two handlers filter by data set
  // themselves.
  connect(&GuiNotifier(), &QtNotifier::dataChanged, this, &PlotWindow::OnDataChanged);
  connect(&GuiNotifier(), &QtNotifier::eventPointed, this, &PlotWindow::OnEventPointed);
  resize(900, 600);
  ShowData();
}

void PlotWindow::BuildChart() {
  Chart = new QCustomPlot(this);
  Chart->setBackground(Qt::white);
  // Row 0 is inserted for the title, which moves the axis rectangle to row 1.
  Chart->plotLayout()->insertRow(0);
  Chart->plotLayout()->addElement(0, 0, new QCPTextElement(Chart, "", QFont("sans", 10, QFont::Bold)));
  // Placed directly above the grid, so grid lines lie under the dots while graphs, gate contours
  // and items on the main layer stay on top.
  Chart->addLayer("raster", Chart->layer("grid"), QCustomPlot::limAbove);
  fLayer = new RasterLayer(Chart);
  Chart->legend->setVisible(false);
  // Only wheel zoom is on at start; dragging to pan is switched on by the tool bar's "Pan" action.
  Chart->setInteractions(QCP::iRangeZoom);
  Chart->setSelectionRectMode(QCP::srmZoom);
  setCentralWidget(Chart);
}

// The histogram markers, the crosshair and the gate annotation, all hidden
// until used.
void PlotWindow::BuildChartItems() {
  // Each item is created hidden and not selectable, so clicks pass through to the chart and the
  // gate tool.
  auto makeMarker = [this](int width) {
    auto* m = new QCPItemStraightLine(Chart);
    m->setPen(QPen(QColor(128, 0, 0), width));
    m->setVisible(false);
    m->setSelectable(false);
    return m;
  };
  // Mark1 is drawn 4 px wide and Mark2 3 px wide, so the two markers can be told apart.
  Mark1 = makeMarker(4);
  Mark2 = makeMarker(3);
  PointerH = makeMarker(1);
  PointerV = makeMarker(1);
  PointerH->setPen(QPen(Qt::black, 1, Qt::DashLine));
  PointerV->setPen(QPen(Qt::black, 1, Qt::DashLine));
  Annotation = new QCPItemText(Chart);
  // Axis-rectangle ratios keep the box 2% in from the left and 3% down from the top, whatever the
  // zoom.
  Annotation->position->setType(QCPItemPosition::ptAxisRectRatio);
  Annotation->position->setCoords(0.02, 0.03);
  Annotation->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
  Annotation->setTextAlignment(Qt::AlignLeft);
  Annotation->setBrush(QColor(255, 255, 225));
  Annotation->setPen(QPen(Qt::gray));
  Annotation->setPadding(QMargins(4, 2, 4, 2));
  Annotation->setVisible(false);
}

void PlotWindow::ConnectGateTool() {
  // The tool lives on the chart; it is deleted by hand in the destructor, before the chart.
  gateTool = new GateTool(Chart);
  connect(gateTool, &GateTool::endGateDrawing, this, &PlotWindow::SubData);
  connect(gateTool, &GateTool::regate, this, &PlotWindow::Regate);
  connect(gateTool, &GateTool::annotation, this, &PlotWindow::ShowGateAnnotation);
  connect(gateTool, &GateTool::annotationLeave, this, &PlotWindow::HideGateAnnotation);
}

// The hovered contour's tag leads back to its child data set. The annotation shows the child's
// short name, its event count, the parent's count (0 when there is no parent), and the mean
// position of the child's events on the current axes.
void PlotWindow::ShowGateAnnotation(QCPCurve* contour) {
  const auto child = ChildOfContour(contour);
  if (!child) return;
  const auto parent = child->GetParent();
  const TDoublePoint mean = MeanAt(Xs(), Ys(), child->link(), XGateAxis(), YGateAxis());
  const std::string text =
      GateAnnotationText(child->GetShortName(), child->Getevents(), parent ? parent->Getevents() : 0, mean.x, mean.y);
  // The text comes with '\r' line breaks, and QCPItemText breaks lines only at '\n'.
  Annotation->setText(QString::fromStdString(text).replace('\r', '\n'));
  Annotation->setVisible(true);
  Chart->replot(QCustomPlot::rpQueuedReplot);
}

void PlotWindow::HideGateAnnotation() {
  // Leaving a contour fires often; returning while hidden avoids a replot each time.
  if (!Annotation->visible()) return;
  Annotation->setVisible(false);
  Chart->replot(QCustomPlot::rpQueuedReplot);
}

void PlotWindow::ConnectChart() {
  connect(Chart, &QCustomPlot::mousePress, this, &PlotWindow::OnMouseDown);
  connect(Chart, &QCustomPlot::mouseMove, this, &PlotWindow::OnMouseMove);
  connect(Chart, &QCustomPlot::mouseRelease, this, &PlotWindow::OnMouseUp);
  // Every zoom, pan or resize recounts the events at pixel resolution.
  connect(Chart->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &PlotWindow::QueueRecount);
  // One zoom changes both axes, so two signals arrive; QueueRecount folds them into a single
  // recount.
  connect(Chart->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &PlotWindow::QueueRecount);
  // afterLayout fires on every replot, and Recount itself replots. A recount is queued only when
  // the plot area's size differs from the size last counted, which stops that loop after one
  // round.
  connect(Chart, &QCustomPlot::afterLayout, this, [this] {
    const QRect r = Chart->axisRect()->rect();
    const auto& info = fRaster.Points();
    if (fScatter && (r.width() != info.W || r.height() != info.H)) QueueRecount();
  });
}

// One recount after the current burst of range and size changes.
void PlotWindow::QueueRecount() {
  // The flag keeps at most one timer pending. A zero-delay single shot runs once the current
  // signals are handled, so both axes already hold their new ranges. Its context object drops the
  // call if the window is destroyed first.
  if (!fScatter || fRecountQueued) return;
  fRecountQueued = true;
  QTimer::singleShot(0, this, [this] {
    fRecountQueued = false;
    Recount();
  });
}

void PlotWindow::ConnectControlPanel() {
  // An axis click, or any of the four lin/log boxes, redraws with the new projection.
  connect(Control, &PlotControlPanel::axisChosen, this, &PlotWindow::DrawData);
  for (QCheckBox* c : {Control->xlin, Control->ylin, Control->xlog, Control->ylog})
    connect(c, &QCheckBox::clicked, this, &PlotWindow::DrawData);
  // While the PCA page shows, "Redraw" decomposes the events again first
  // (they may have changed since), then draws.
  connect(Control->Redrawbutt, &QPushButton::clicked, this, [this] {
    if (Control->Pages->currentWidget() == Control->pcaPage) Control->pcaPage->DoPCA();
    DrawData();
  });
  // The display scales are remembered for the next window, like the channels.
  for (auto [box, key] : {std::pair{Control->xscale, "XScale"}, {Control->yscale, "YScale"}}) {
    {
      // Signals are blocked while the remembered choice is restored, so this neither writes the
      // setting back nor draws before ShowData has data on the lists.
      const QSignalBlocker block(box);
      const int index = box->findText(QString::fromStdString(Settings().ReadString("Plot", key, "Linear")));
      // findText gives -1 for a stored name the box does not hold; the box then falls back to its
      // first entry.
      box->setCurrentIndex(std::max(index, 0));
    }
    // A new choice is stored for later windows, and the redraw refits the scale.
    connect(box, &QComboBox::currentIndexChanged, this, [this, box = box, key = key] {
      Settings().WriteString("Plot", key, box->currentText().toStdString());
      DrawData();
    });
  }
  // The settings buttons are enabled from the restored choice; index 0 is the linear scale, which
  // has no parameters.
  Control->xscaleSettings->setEnabled(Control->xscale->currentIndex() > 0);
  Control->yscaleSettings->setEnabled(Control->yscale->currentIndex() > 0);
  connect(Control->xscaleSettings, &QToolButton::clicked, this, [this] { EditScaleParameters(false); });
  connect(Control->yscaleSettings, &QToolButton::clicked, this, [this] { EditScaleParameters(true); });
  connect(Control->multi, &QCheckBox::clicked, this, &PlotWindow::DrawData);
  // Only the scatter view is recoloured here; a histogram has no per-event colours, and the next
  // scatter draw reads the button anyway.
  connect(Control->density, &QPushButton::toggled, this, [this] {
    if (fScatter) {
      SetColors();
      Chart->replot();
    }
  });
  // A new dot size only repaints the counted pixels into the image; it needs no recount.
  connect(Control->points, &QSpinBox::valueChanged, this, [this] {
    RasterToImage();
    Chart->replot();
  });
  connect(Control->Labels, &QCheckBox::toggled, this, [this] { Chart->replot(); });
  // Drawing mode hands mouse presses to the gate tool (see OnMouseDown) and turns the crosshair
  // off.
  connect(Control->poly, &QPushButton::toggled, this, [this](bool on) {
    gateTool->SetGenesis(on);
    if (on) Control->ShowPointer->setChecked(false);
    ShowPolygonHint(on);
  });
  connect(Control->OneDGate, &QPushButton::clicked, this, &PlotWindow::OneDGateClick);
  connect(Control->markers, &QPushButton::toggled, this, &PlotWindow::ShowMarkers);
  connect(Control->ShowPointer, &QCheckBox::toggled, this, [this](bool on) {
    PointerH->setVisible(on);
    PointerV->setVisible(on);
    Chart->replot(QCustomPlot::rpQueuedReplot);
  });
  connect(Control->ColorPoints, &QPushButton::clicked, this, [this] {
    // QString::toInt gives 0 for text that is not a number; PaintPointsRange decides what such
    // bounds mean.
    PaintPointsDialog dialog(this);
    if (ExecDialog(dialog) != QDialog::Accepted) return;
    PaintPoints(dialog.p1->text().toInt(), dialog.p2->text().toInt(), dialog.color);
  });
}

// The window opens on a plot: the last pair of channels used, or the first
// two that are not a time axis.
void PlotWindow::ShowData() {
  // The modification stamp is taken even when the data is missing (as -1), so OnDataChanged can
  // compare against it later.
  datamodified = data ? data->GetModified() : -1;
  if (!data) return;
  setWindowTitle(QString::fromStdString(PlotWindowTitle(*data)));
  ChartTitle(Chart)->setText(QString::fromStdString(data->GetFullName()));
  Control->setWindowTitle(QString::fromStdString(data->GetScreenName()));
  FillLists();
  const auto names = data->ParNames();
  const TDefaultAxes axes =
      DefaultPlotAxes(names, Settings().ReadString("Plot", "LastX", ""), Settings().ReadString("Plot", "LastY", ""));
  // No usable channel found: the lists stay unchecked and the chart stays empty.
  if (axes.x < 0) return;
  // Without a second channel, the same index is passed for y. SetXY then checks only x, so the
  // first view is a histogram of that one channel.
  SetXY(axes.x, axes.y < 0 ? axes.x : axes.y);
  DrawData();
}

PlotWindow::~PlotWindow() {
  // closeEvent disables the raster too; calling it here also covers a window destroyed without a
  // close event.
  fRaster.Disable();
  // The tool's editor gives the chart back its zoom and pan when it goes:
  // that must happen while the chart is still whole.
  delete gateTool;
}

// The window opens whole inside the workspace, so its control panel is
// never hidden beyond the edge.
PlotWindow* PlotWindow::Open(QMdiArea* area, const std::shared_ptr<TData>& data) {
  // The window is created without a parent; addSubWindow reparents it into the MDI frame. Both get
  // WA_DeleteOnClose, so closing either frees both.
  auto* window = new PlotWindow(data);
  QMdiSubWindow* sub = area->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  const QSize room = area->viewport()->size();
  // Example: a 1200×500 viewport gives min(900,1200)×min(600,500) = 900×500, then enlarged to the
  // frame's minimum size hint if that is bigger.
  sub->resize(QSize(900, 600).boundedTo(room).expandedTo(sub->minimumSizeHint()));
  sub->show();
  // Example: room 1000 wide, frame 900 wide at x = 300 clamps to 100. std::max(0, …) keeps the
  // upper bound from going below the lower when the frame is wider than the room.
  const QPoint at(std::clamp(sub->x(), 0, std::max(0, room.width() - sub->width())),
                  std::clamp(sub->y(), 0, std::max(0, room.height() - sub->height())));
  sub->move(at);
  return window;
}

void PlotWindow::BuildToolbar() {
  QToolBar* bar = Control->TeeCommander;
  // Zoom and Pan are kept mutually exclusive by hand; each handler rechecks its own action, so
  // clicking the active one does not leave both unchecked.
  QAction* zoom = bar->addAction("Zoom");
  QAction* pan = bar->addAction("Pan");
  zoom->setCheckable(true);
  pan->setCheckable(true);
  zoom->setChecked(true);
  zoom->setToolTip("Drag a rectangle to zoom; the wheel zooms too");
  pan->setToolTip("Drag to move the view");
  connect(zoom, &QAction::triggered, this, [this, zoom, pan] {
    zoom->setChecked(true);
    pan->setChecked(false);
    Chart->setSelectionRectMode(QCP::srmZoom);
    Chart->setInteraction(QCP::iRangeDrag, false);
  });
  connect(pan, &QAction::triggered, this, [this, zoom, pan] {
    pan->setChecked(true);
    zoom->setChecked(false);
    Chart->setSelectionRectMode(QCP::srmNone);
    Chart->setInteraction(QCP::iRangeDrag, true);
  });
  QAction* reset = bar->addAction("Reset");
  reset->setObjectName("UndoZoom");
  reset->setToolTip("Undo zoom: show the whole data range");
  // In scatter mode the raster forgets its zoom, and the axes take the full counted bounds with
  // signals blocked, so no second recount is queued. The image is then repainted from the unzoomed
  // counts. Histograms just rescale to their graphs.
  connect(reset, &QAction::triggered, this, [this] {
    if (fScatter) {
      fRaster.Unzoom();
      const auto& p = fRaster.Points();
      const QSignalBlocker bx(Chart->xAxis), by(Chart->yAxis);
      Chart->xAxis->setRange(p.cminx, p.cmaxx);
      Chart->yAxis->setRange(p.cminy, p.cmaxy);
      RasterToImage();
    } else {
      Chart->rescaleAxes();
    }
    Chart->replot();
  });
  QAction* save = bar->addAction("Save");
  save->setToolTip("Save the chart as PNG, SVG or PDF");
  connect(save, &QAction::triggered, this, &PlotWindow::SaveChart);
  // Framed buttons: flat text on a tool bar reads as a label.
  for (QAction* a : bar->actions())
    if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a))) b->setAutoRaise(false);
}

void PlotWindow::SaveChart() {
  // The suggested name is the data set's full name plus ".png", or "chart.png" without data.
  const QString name =
      AskSaveFileName(this, "Save Chart", QString::fromStdString(data ? data->GetFullName() : "chart") + ".png",
                      "PNG Image (*.png);;SVG Image (*.svg);;PDF Document (*.pdf)");
  if (name.isEmpty()) return;
  // The format follows the suffix the user typed: "pdf" and "svg" are written as such, and any
  // other suffix, including none, is written as PNG.
  const QString ext = QFileInfo(name).suffix().toLower();
  bool ok;
  if (ext == "pdf") {
    ok = Chart->savePdf(name);
  } else if (ext == "svg") {
    // SVG is painted through a QCPPainter into a generator sized to the chart widget, so the file
    // matches what is on screen.
    QSvgGenerator svg;
    svg.setFileName(name);
    svg.setSize(Chart->size());
    svg.setViewBox(Chart->rect());
    QCPPainter painter;
    ok = painter.begin(&svg);
    if (ok) {
      Chart->toPainter(&painter, Chart->width(), Chart->height());
      painter.end();
    }
  } else {
    ok = Chart->savePng(name);
  }
  if (!ok) ShowMessage("Cannot write file " + name.toStdString());
}

void PlotWindow::FillLists() {
  // The list items are the data's channels followed by one "PC0", "PC1", … per filter component.
  QListWidget* lists[] = {Control->xlist, Control->ylist};
  QStringList names;
  for (const auto& n : data->ParNames()) names << QString::fromStdString(n);
  if (data->filter)
    for (int i = 0; i < data->filter->GetCount(); ++i) names << QString("PC%1").arg(i);
  for (QListWidget* list : lists) {
    // Signals are blocked, so restoring checks does not run the panel's click handlers and redraw
    // per item.
    const QSignalBlocker block(list);
    std::vector<Qt::CheckState> states;
    // Check states are kept by position: an item checked before the refill stays checked if its
    // index still exists; new items start unchecked.
    for (int i = 0; i < list->count(); ++i) states.push_back(list->item(i)->checkState());
    list->clear();
    for (int i = 0; i < names.size(); ++i) {
      auto* item = new QListWidgetItem(names[i], list);
      item->setToolTip(names[i]);  // long channel names do not fit the list
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(i < static_cast<int>(states.size()) ? states[i] : Qt::Unchecked);
    }
  }
}

void PlotWindow::SetXY(int nx, int ny) {
  // Blocked lists emit no axisChosen, so nothing redraws while checks change; callers draw
  // afterwards.
  const QSignalBlocker bx(Control->xlist), by(Control->ylist);
  for (QListWidget* l : {Control->xlist, Control->ylist})
    for (int i = 0; i < l->count(); ++i) l->item(i)->setCheckState(Qt::Unchecked);
  if (nx >= 0 && nx < Control->xlist->count()) Control->xlist->item(nx)->setCheckState(Qt::Checked);
  // When ny equals nx, y stays unchecked, which makes DrawData draw a histogram.
  if (ny != nx && ny >= 0 && ny < Control->ylist->count()) Control->ylist->item(ny)->setCheckState(Qt::Checked);
}

// The indices come back in list order, channels first, then components.
std::vector<int> PlotWindow::Checked(bool xList) const {
  const QListWidget* l = xList ? Control->xlist : Control->ylist;
  std::vector<int> out;
  for (int i = 0; i < l->count(); ++i)
    if (l->item(i)->checkState() == Qt::Checked) out.push_back(i);
  return out;
}

TAxisFlags PlotWindow::XFlags() const { return {Control->xlin->isChecked(), Control->xlog->isChecked(), fXScale}; }
TAxisFlags PlotWindow::YFlags() const { return {Control->ylin->isChecked(), Control->ylog->isChecked(), fYScale}; }
// Both gate axes are built from fProjection as last computed. SubData and OneDGateClick recompute
// fProjection first, so their gates follow the lists as they stand.
TGateAxis PlotWindow::XGateAxis() const { return PlotAxis(*data, fProjection.xvector, fProjection.PCAModeX, XFlags()); }
TGateAxis PlotWindow::YGateAxis() const { return PlotAxis(*data, fProjection.yvector, fProjection.PCAModeY, YFlags()); }

namespace {
// A box text that names no known scale counts as linear.
TAxisScaleKind ChosenScale(const QComboBox* box) {
  return AxisScaleKindNamed(box->currentText().toStdString()).value_or(TAxisScaleKind::linear);
}
}  // namespace

// The y scale is fitted only when there is a y axis; a histogram keeps a default-constructed scale
// for y.
void PlotWindow::FitScales() {
  fXScale = ChosenAxisScale(false);
  fYScale = SquaredLength(fProjection.yvector) < 1e-16 ? TAxisScale() : ChosenAxisScale(true);
}

// A channel name is returned only when the axis is one unit column of the data, and is not a
// component while a filter exists. Sums, mixtures and components give an empty string, which means
// no per-channel parameters.
std::string PlotWindow::AxisChannel(bool yAxis) const {
  const bool pca = yAxis ? fProjection.PCAModeY : fProjection.PCAModeX;
  const int channel = UnitColumn(yAxis ? fProjection.yvector : fProjection.xvector, data->GetCaseSize());
  return channel >= 0 && !(pca && data->filter) ? data->Desc(channel).pname : std::string();
}

// Parameters the user stored for this channel and scale kind win; otherwise the scale is fitted to
// the projected events.
TAxisScale PlotWindow::ChosenAxisScale(bool yAxis) const {
  const TAxisScaleKind kind = ChosenScale(yAxis ? Control->yscale : Control->xscale);
  if (const auto set = RememberedAxisScale(kind, AxisChannel(yAxis))) return *set;
  return FitProjectedScale(*data, fProjection, yAxis, kind);
}

// A linear scale has nothing to edit, and parameters are stored per channel, so an axis without a
// single channel cannot take them.
void PlotWindow::EditScaleParameters(bool yAxis) {
  if (!data) return;
  const TAxisScale& now = yAxis ? fYScale : fXScale;
  if (now.Kind() == TAxisScaleKind::linear) return;
  const std::string channel = AxisChannel(yAxis);
  if (channel.empty()) {
    ShowMessage("Scale parameters are kept per channel: show one channel on this axis to set them.");
    return;
  }
  const bool logicle = now.Kind() == TAxisScaleKind::logicle;
  const QString prompt = QString::fromStdString(channel) +
                         (logicle ? ": T, W, M, A (empty: fitted to the data)" : ": cofactor (empty: fitted)");
  const auto answer = AskText(this, "Scale Parameters", prompt, QString::fromStdString(AxisScaleText(now)));
  // AskText returns nothing when the dialog is cancelled; the scale is then left as it was.
  if (!answer) return;
  // An empty answer drops the stored parameters, so the next draw fits them to the data again.
  if (answer->trimmed().isEmpty()) {
    ForgetAxisScale(now.Kind(), channel);
  } else {
    try {
      RememberAxisScale(channel, ParseAxisScale(now.Kind(), answer->toStdString()));
    } catch (const std::invalid_argument& e) {
      // Text that does not parse leaves the stored parameters untouched and skips the redraw.
      ShowMessage(std::string("Scale parameters not changed: ") + e.what());
      return;
    }
  }
  DrawData();
}

// Both lists hold the same names in the same order, so the x list serves for y indices too.
QString PlotWindow::ChannelName(int item) const { return Control->xlist->item(item)->text(); }

void PlotWindow::DrawData() {
  ++fDrawCount;
  // Contours, graphs, annotation and raster image are cleared before anything else, so every early
  // return leaves a blank chart.
  gateTool->DeleteContours();
  Chart->clearPlottables();
  Annotation->setVisible(false);
  fScatter = false;
  fLayer->image = QImage();
  if (!data) return;
  const auto xChecked = Checked(true), yChecked = Checked(false);
  fProjection = UpdateProjection(*data, Control->xlist->count(), xChecked, yChecked);
  // An x vector this close to zero length means no x item is checked; nothing is drawn.
  if (SquaredLength(fProjection.xvector) < 1e-16) {
    Chart->replot();
    return;
  }
  // The wait cursor is restored after both the histogram and the scatter branch.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FitScales();
  if (SquaredLength(fProjection.yvector) < 1e-16) {
    DrawHistograms();
  } else {
    // The key is both axis vectors, the four lin/log flags, and each scale's kind, T, W and
    // cofactor. Pressing Redraw with nothing changed gives an equal key and keeps the zoom;
    // checking another y channel changes it and shows the full range.
    std::vector<double> axes = fProjection.xvector;
    axes.insert(axes.end(), fProjection.yvector.begin(), fProjection.yvector.end());
    for (bool f : {XFlags().linlog, XFlags().loglin, YFlags().linlog, YFlags().loglin}) axes.push_back(f);
    for (const TAxisScale* s : {&fXScale, &fYScale})
      axes.insert(axes.end(), {static_cast<double>(s->Kind()), s->Params().T, s->Params().W, s->Cofactor()});
    const bool unZoom = axes != fLastAxes;  // a redraw of the same axes keeps the zoom
    fLastAxes = axes;
    DrawScatter(unZoom);
  }
  QApplication::restoreOverrideCursor();
  Chart->replot();
}

void PlotWindow::DrawHistograms() {
  const auto xChecked = Checked(true);
  // Multi draws one histogram per checked channel; otherwise all checked x items are summed into
  // one, labelled "a+b".
  const bool several = Control->multi->isChecked() && xChecked.size() > 1;
  QStringList names;
  for (int i : xChecked) names << ChannelName(i);
  Chart->xAxis->setLabel(names.join(several ? "," : "+"));
  Chart->yAxis->setLabel("Freq");
  // The x axis becomes logarithmic when its lin->log box is checked; otherwise it gets decade
  // labels if its coordinates stand for logarithms.
  SetAxisTicks(Chart->xAxis, XFlags().linlog, DecadeAxisOf(*data, fProjection.xvector, fProjection.PCAModeX, XFlags()));
  SetAxisTicks(Chart->yAxis, YFlags().linlog);
  Chart->legend->setVisible(several);
  fHistogram.reset();
  fHistogramValues.clear();

  // The bin count comes from the number of values and the configured count. The first histogram
  // made is the one kept in fHistogram, which UpdateHistogramTitle checks.
  auto addHistogram = [&](std::span<const double> values, const QString& prefix, TColor color) {
    auto h = std::make_unique<Histogram>(
        values, HistogramBinsFor(static_cast<std::int64_t>(values.size()), Options().HistogramBinCount()));
    QCPGraph* g = Chart->addGraph();
    // The CV between the markers follows once they are placed (MarkersMoved).
    const QString title = QString::fromStdString(HistogramTitle(0));
    g->setName(prefix.isEmpty() ? title : prefix + " " + title);
    // A dark outline over a light fill of the colour: a yellow or pale
    // colour still reads on white.
    const QColor c = ToQColor(color);
    g->setPen(QPen(c.darker(170), 1.5));
    QColor fill = c;
    fill.setAlpha(70);
    g->setBrush(fill);
    QVector<double> x, y;
    for (int i = 0; i < h->Count(); ++i) {
      const double pos = h->Xvalue()[i];
      x << (XFlags().linlog ? ConvertExponent(pos) : pos);
      y << h->Yvalue()[i];
    }
    // true tells QCustomPlot the bin positions are already in ascending order, so it does not sort
    // them.
    g->setData(x, y, true);
    if (!fHistogram) fHistogram = std::move(h);
    return g;
  };

  if (several) {
    // Readable colours on white, one per channel, so the legend tells them apart.
    static const TColor kSeriesColors[] = {0x0000C0, 0xC00000, 0x008000, 0xC000C0,
                                           0x0080FF, 0x808000, 0x404040, 0x8000FF};
    // One buffer sized to the event count is reused for every series.
    std::vector<double> column(static_cast<std::size_t>(data->Getevents()));
    int series = 0;
    for (int p : xChecked) {
      // Component items have no single data column here and are skipped in Multi mode.
      if (p >= data->GetCaseSize()) continue;
      ProjectEventsX(*data, UpdateProjection(*data, data->GetCaseSize(), std::vector{p}, {}), XFlags(), column);
      // Colours cycle: the ninth channel gets the first colour again.
      addHistogram(column, ChannelName(p), kSeriesColors[series++ % std::size(kSeriesColors)]);
    }
  } else {
    // fHistogramX is the buffer EventsX may fill; the returned span is what gets binned.
    const auto xs = EventsX(*data, fProjection, XFlags(), fHistogramX);
    addHistogram(xs, "", data->GetNativeColor());
    // The markers' counts, means and CVs are of data values.
    const TGateAxis axis = XGateAxis();
    fHistogramValues.resize(xs.size());
    // Each event's plotted coordinate is turned back into its data value for the marker
    // statistics.
    for (std::size_t e = 0; e < xs.size(); ++e) fHistogramValues[e] = axis.Value(xs[e]);
    // Each child data set is overlaid in its own colour, projected the same way as the parent.
    for (const auto& kid : data->GetKids(DataList())) {
      std::vector<double> kx(static_cast<std::size_t>(kid->Getevents()));
      ProjectEventsX(*kid, fProjection, XFlags(), kx);
      addHistogram(kx, "", kid->GetNativeColor());
    }
  }
  Chart->rescaleAxes();
  // Counts start at 0 on a linear axis, so heights compare by eye.
  if (!YFlags().linlog) Chart->yAxis->setRange(0, std::max(1.0, Chart->yAxis->range().upper * 1.05));
  // Until the user places the markers they stand at a quarter and three
  // quarters of the first histogram's range, so the first CV means something.
  if (!fMarkersPlaced) {
    fMarkersPlaced = true;
    const QCPRange r = Chart->xAxis->range();
    // Example: an x range of 0 to 1000 puts the markers at 250 and 750.
    SetMarkers(r.lower + r.size() / 4, r.lower + r.size() * 3 / 4);
  } else {
    // The markers keep their data values on another view of the axis.
    const TGateAxis axis = XGateAxis();
    // The stored data values are mapped to coordinates on the current axis, so the markers stay on
    // the same data values after a lin/log or scale change.
    SetMarkers(MarkerAt(fMarkerValue1, axis), MarkerAt(fMarkerValue2, axis));
  }
  UpdateHistogramTitle();
}

// The sample's name, and while the markers show, what lies between them.
void PlotWindow::UpdateHistogramTitle() {
  // Scatter titles are set by DrawScatter; this only serves histograms.
  if (fScatter || !data) return;
  QString title = QString::fromStdString(data->GetFullName());
  // Mark1 stands for both markers, since ShowMarkers shows and hides them together.
  if (fHistogram && Mark1->visible()) {
    // Of the events' data values between the markers' data values.
    const TIntervalStats stats = IntervalStatsOf(fHistogramValues, fMarkerValue1, fMarkerValue2);
    title += "\n" + QString::fromStdString(
                        HistogramMarkerText(IntervalCV(stats), fMarkerValue1, fMarkerValue2, stats.count, stats.mean));
  }
  ChartTitle(Chart)->setText(title);
}

void PlotWindow::DrawScatter(bool unZoom) {
  fScatter = true;
  const auto xChecked = Checked(true), yChecked = Checked(false);
  QStringList xn, yn;
  for (int i : xChecked) xn << ChannelName(i);
  for (int i : yChecked) yn << ChannelName(i);
  Chart->xAxis->setLabel(xn.join("+"));
  Chart->yAxis->setLabel(yn.join("+"));
  // Points are the converted coordinates on linear axes; where they stand
  // for logarithms the ticks name the decades.
  SetAxisTicks(Chart->xAxis, false, DecadeAxisOf(*data, fProjection.xvector, fProjection.PCAModeX, XFlags()));
  SetAxisTicks(Chart->yAxis, false, DecadeAxisOf(*data, fProjection.yvector, fProjection.PCAModeY, YFlags()));
  RememberAxes(xChecked, yChecked);
  Chart->legend->setVisible(false);
  ChartTitle(Chart)->setText(QString::fromStdString(data->GetFullName()));
  // The last redraw's arrays are filled again: a redraw maps no new memory.
  std::vector<double> xs, ys;
  std::vector<TColor> colors;
  fRaster.TakeBuffers(xs, ys, colors);
  const std::size_t n = static_cast<std::size_t>(data->Getevents());
  xs.resize(n);
  ys.resize(n);
  ProjectEvents(*data, fProjection, XFlags(), YFlags(), xs, ys);
  // One pass finds the ranges both the density colours and the raster need.
  const TScatterBounds bounds = ScatterBounds(xs, ys);
  FillEventColors(xs, ys, colors, &bounds);
  const QRect r = Chart->axisRect()->rect();
  // -1 is passed when the axis rectangle has no size yet, before the first layout; the afterLayout
  // handler recounts once the size is known.
  fRaster.SetPlotSize(r.width() > 0 ? r.width() : -1, r.height() > 0 ? r.height() : -1);
  fRaster.SetView(Chart->xAxis->range().lower, Chart->xAxis->range().upper, Chart->yAxis->range().lower,
                  Chart->yAxis->range().upper);
  fRaster.NewData(std::move(xs), std::move(ys), std::move(colors), bounds.xmin, bounds.xmax, bounds.ymin, bounds.ymax,
                  unZoom);
  RasterToImage();
  // The ranges are set with axis signals blocked, because NewData has just counted the view and a
  // queued recount would repeat that work.
  if (unZoom) {
    // The data range, also when the chart has no plot area to count on yet.
    const TMapData& m = fRaster.MapInfo();
    const QSignalBlocker bx(Chart->xAxis), by(Chart->yAxis);
    // A range is applied only when it is not empty, so data with one value on an axis keep the
    // chart's range.
    if (m.maxx > m.minx) Chart->xAxis->setRange(m.minx, m.maxx);
    if (m.maxy > m.miny) Chart->yAxis->setRange(m.miny, m.maxy);
  }
  // Gates are drawn after the ranges are final, over the fresh projection.
  DrawGates();
}

// The next window starts with the channels of the last scatter plot.
void PlotWindow::RememberAxes(const std::vector<int>& xChecked, const std::vector<int>& yChecked) {
  // Only a plain pair, one channel on each axis, is remembered; sums and components are not.
  if (xChecked.size() != 1 || yChecked.size() != 1) return;
  if (xChecked[0] >= data->GetCaseSize() || yChecked[0] >= data->GetCaseSize()) return;  // components
  const std::string x = ChannelName(xChecked[0]).toStdString(), y = ChannelName(yChecked[0]).toStdString();
  // Settings are written only when the name changes, not on every redraw.
  if (Settings().ReadString("Plot", "LastX", "") != x) Settings().WriteString("Plot", "LastX", x);
  if (Settings().ReadString("Plot", "LastY", "") != y) Settings().WriteString("Plot", "LastY", y);
}

void PlotWindow::FillEventColors(std::span<const double> x, std::span<const double> y, std::vector<TColor>& colors,
                                 const TScatterBounds* bounds) const {
  // The data's per-event colours come first; density shading, when on, then works on them.
  data->CopyColors(colors);
  if (Control->density->isChecked()) {
    // DrawScatter passes the bounds it has already found; SetColors passes none, so the bounds are
    // computed again from the events.
    if (bounds)
      ApplyDensityColors(x, y, colors, *bounds);
    else
      ApplyDensityColors(x, y, colors);
  }
  // The rasteriser draws events in their own colour (shaded by density).
  for (TColor& c : colors) c = AsOwnColor(c);
}

// The colours are refreshed without projecting the events again; the raster then repaints its
// counts with them.
void PlotWindow::SetColors() {
  std::vector<TColor> colors;
  FillEventColors(Xs(), Ys(), colors);
  fRaster.SetColors(std::move(colors));
  fRaster.Replot();
  RasterToImage();
}

// The plot size and view are taken from the chart as they are now; Rezoom counts the events inside
// that view at that size.
void PlotWindow::Recount() {
  if (!fScatter) return;
  const QRect r = Chart->axisRect()->rect();
  fRaster.SetPlotSize(r.width(), r.height());
  fRaster.SetView(Chart->xAxis->range().lower, Chart->xAxis->range().upper, Chart->yAxis->range().lower,
                  Chart->yAxis->range().upper);
  fRaster.Rezoom();
  RasterToImage();
  Chart->replot();
}

// The image is one pixel larger than the counted size in each direction, so column W and row H
// index inside it.
void PlotWindow::RasterToImage() {
  const TRasterPoints& p = fRaster.Points();
  if (!fScatter || p.W <= 0 || p.H <= 0) {
    fLayer->image = QImage();
    return;
  }
  const int dot = Control->points->value();
  QImage img(p.W + 1, p.H + 1, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  const std::size_t count = p.Count();
  if (dot <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      const TColor c = p.colors[i];
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(p.H - p.rows[i]));
      // The colour's low byte is taken as red, the next as green and the third as blue; qRgb gives
      // an opaque pixel.
      line[p.cols[i]] = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }
  } else {
    QPainter painter(&img);
    // Larger dots are squares centred on the pixel. Example: size 4 gives half 2, covering columns
    // col−2 to col+1.
    const int half = dot / 2;
    for (std::size_t i = 0; i < count; ++i)
      painter.fillRect(p.cols[i] - half, p.H - p.rows[i] - half, dot, dot, ToQColor(p.colors[i]));
  }
  // Event labels only where they can be read.
  const std::span<const double> xs = Xs(), ys = Ys();
  // Labels are drawn only up to 2000 events, so they can be read.
  if (Control->Labels->isChecked() && xs.size() <= 2000) {
    QPainter painter(&img);
    painter.setPen(Qt::black);
    QFont f = painter.font();
    f.setPointSize(7);
    painter.setFont(f);
    // Event names are used only when there is exactly one per event; otherwise each event is
    // labelled with its 0-based index.
    const bool names = data->Eventnames.size() == xs.size();
    for (std::size_t e = 0; e < xs.size(); ++e) {
      // Labels are placed with the raster's bounds mapped onto the image's pixels, then offset 5
      // px right and up from the event.
      const double cx = (xs[e] - p.cminx) / (p.cmaxx - p.cminx) * p.W;
      const double cy = p.H - (ys[e] - p.cminy) / (p.cmaxy - p.cminy) * p.H;
      painter.drawText(QPointF(cx + 5, cy - 5),
                       names ? QString::fromStdString(data->Eventnames[e]) : QString::number(e));
    }
  }
  fLayer->image = img;
  // The image is drawn at the axis rectangle's corner, the same rectangle whose size the raster
  // counted.
  fLayer->origin = Chart->axisRect()->topLeft();
}

void PlotWindow::DrawGates() {
  gateTool->DeleteContours();
  fGateKids.clear();
  if (!fScatter) return;
  const TGateAxis xaxis = XGateAxis(), yaxis = YGateAxis();
  for (const auto& kid : data->GetKids(DataList())) {
    if (!kid->gate) continue;
    // A child whose gate has no outline on the current axes gets no contour.
    const auto vertices = GateOnPlot(*kid->gate, fProjection, xaxis, yaxis);
    if (!vertices) continue;
    QCPCurve* contour = gateTool->CreateContour();
    fGateKids.push_back(kid);
    // Tags are 1-based positions in fGateKids; ChildOfContour reverses this, and 0 is left to mean
    // "no child".
    SetContourTag(contour, static_cast<qint64>(fGateKids.size()));
    std::vector<QPointF> points;
    for (const auto& v : *vertices) points.emplace_back(v.x, v.y);
    SetContourPoints(contour, points);
    contour->setPen(QPen(ToQColor(kid->gate->color), 2));
  }
  // The gate tool is told once, after all contours exist.
  gateTool->EndContourDrawing();
}

std::shared_ptr<TData> PlotWindow::ChildOfContour(const QCPCurve* contour) const {
  // A null contour gives tag 0. Tag 0, a tag beyond the list, or a child that no longer exists
  // (lock gives null) all return null.
  const qint64 tag = contour ? ContourTag(contour) : 0;
  if (tag < 1 || tag > static_cast<qint64>(fGateKids.size())) return nullptr;
  return fGateKids[static_cast<std::size_t>(tag - 1)].lock();
}

// In scatter mode this is empty, because DrawData cleared the plottables and a scatter view adds
// no graphs.
std::vector<QCPGraph*> PlotWindow::Histograms() const {
  std::vector<QCPGraph*> out;
  for (int i = 0; i < Chart->graphCount(); ++i) out.push_back(Chart->graph(i));
  return out;
}

// Announcing the new child lets every window showing its family redraw, this one included.
void PlotWindow::AddChild(const std::shared_ptr<TData>& child) {
  DataList().Add(child);
  child->Announce();
}

void PlotWindow::ShowPolygonHint(bool on) {
  if (on)
    statusBar()->showMessage(kPolygonHint);
  else
    statusBar()->clearMessage();
}

void PlotWindow::SubData(QCPCurve* contour) {
  {
    // Signals are blocked, so the poly button's toggled handler does not run on uncheck; the hint
    // is cleared by hand just below.
    const QSignalBlocker block(Control->poly);
    Control->poly->setChecked(false);
  }
  ShowPolygonHint(false);
  // Points and pen colour are read before the contour is removed from the chart.
  const auto points = contour ? ContourPoints(contour) : std::vector<QPointF>{};
  const QColor color = contour ? contour->pen().color() : QColor();
  if (contour) {
    gateTool->Clear();
    Chart->removePlottable(contour);
  }
  // A gate needs a scatter view, data and at least two points; otherwise only the drawn contour
  // disappears.
  if (!fScatter || points.size() < 2 || !data) {
    Chart->replot();
    return;
  }
  // The projection is recomputed from the lists, so the gate is made on the axes as they are
  // checked now.
  fProjection = UpdateProjection(*data, Control->xlist->count(), Checked(true), Checked(false));
  TDoublePointVector vertices;
  for (const QPointF& p : points) vertices.push_back({p.x(), p.y()});
  const TGate gate = MakePolygonGate(vertices, fProjection, XGateAxis(), YGateAxis(), data->filter.get(), FromQColor(color),
                                     Control->Reverse->isChecked());
  // When Gated yields no child, nothing is added.
  if (auto child = Gated(data, gate, DataList())) AddChild(child);
  Chart->replot();
}

void PlotWindow::OneDGateClick() {
  if (!data) return;
  // The interval does not depend on marker order. Example: markers at 750 and 250 give the
  // interval 250 to 750, in data values.
  const double lo = std::min(fMarkerValue1, fMarkerValue2), hi = std::max(fMarkerValue1, fMarkerValue2);
  fProjection = UpdateProjection(*data, Control->xlist->count(), Checked(true), Checked(false));
  // Without an x axis there is nothing to gate on.
  if (SquaredLength(fProjection.xvector) < 1e-16) return;
  const TGate gate =
      MakeIntervalGate(lo, hi, fProjection, XGateAxis().display, data->filter.get(), NewGateColor(fRandom),
                       Control->Reverse->isChecked());
  if (auto child = Gated(data, gate, DataList())) AddChild(child);
}

// A contour changed by the gate tool rewrites its child's gate from the new vertices, rebuilds the
// child's link to the parent, and announces the child.
void PlotWindow::Regate(QCPCurve* contour) {
  const auto child = ChildOfContour(contour);
  if (!child || !child->gate || !data) return;
  const TGateAxis xaxis = XGateAxis(), yaxis = YGateAxis();
  const auto drawn = GateOnPlot(*child->gate, fProjection, xaxis, yaxis);
  TDoublePointVector now;
  for (const QPointF& p : ContourPoints(contour)) now.push_back({p.x(), p.y()});
  // A contour that did not move, such as after a plain click, leaves the gate alone.
  if (drawn && !ContourMoved(now, *drawn)) return;
  RegateFromContour(*child->gate, now, fProjection, xaxis, yaxis);
  Relink(*child, CreateLink(*data, *child->gate), DataList());
  child->Announce();
}

void PlotWindow::ShowMarkers(bool on) {
  Mark1->setVisible(on);
  Mark2->setVisible(on);
  // Each time the markers are shown they start again at a quarter and three quarters of the
  // current x range.
  if (on) {
    const QCPRange r = Chart->xAxis->range();
    SetMarkers(r.lower + r.size() / 4, r.lower + r.size() * 3 / 4);
  }
  UpdateHistogramTitle();
  Chart->replot(QCustomPlot::rpQueuedReplot);
}

// The markers are kept as data values as well as coordinates, so they survive axis changes (see
// DrawHistograms). Without data, a default gate axis is used.
void PlotWindow::SetMarkers(double mark1, double mark2) {
  fMarkersPlaced = true;
  const TGateAxis axis = data ? XGateAxis() : TGateAxis{};
  fMarkerValue1 = MarkerValue(mark1, axis);
  fMarkerValue2 = MarkerValue(mark2, axis);
  // Two points with the same x and y 0 and 1 make the infinite straight line vertical at that x.
  Mark1->point1->setCoords(mark1, 0);
  Mark1->point2->setCoords(mark1, 1);
  Mark2->point1->setCoords(mark2, 0);
  Mark2->point2->setCoords(mark2, 1);
  MarkersMoved();
}

void PlotWindow::MarkersMoved() {
  // Each series' CV between the markers, of its bins' data values.
  const TGateAxis axis = data ? XGateAxis() : TGateAxis{};
  const double a = fMarkerValue1, b = fMarkerValue2;
  const auto graphs = Histograms();
  for (QCPGraph* g : graphs) {
    std::vector<double> x, y;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
      x.push_back(MarkerValue(it->key, axis));
      y.push_back(it->value);
    }
    // Each graph's CV is weighted by its bin heights, over bins whose data values lie between the
    // markers; the bin positions are converted first.
    const double cv = WeightedCV(x, y, std::min(a, b), std::max(a, b));
    g->setName(QString::fromStdString(RetitleWithCV(g->name().toStdString(), cv)));
  }
  UpdateHistogramTitle();
  Chart->replot(QCustomPlot::rpQueuedReplot);
}

void PlotWindow::PaintPoints(int from, int to, TColor color) {
  if (!data) return;
  // PaintPointsRange checks from and to against the event count; the data is announced either way.
  if (const auto range = PaintPointsRange(from, to, data->Getevents()))
    for (int e = range->first; e <= range->last; ++e) data->SetColor(e, color);
  data->Announce();
}

// Every event is checked against the pointer in screen pixels; the closest one within 5 px wins,
// and -1 is returned when none is that close.
int PlotWindow::EventAtPixel(double px, double py) const {
  if (!fScatter) return -1;
  const double tolerance = 5;
  int best = -1;
  double bestDistance = tolerance * tolerance;
  const std::span<const double> xs = Xs(), ys = Ys();
  for (std::size_t e = 0; e < xs.size(); ++e) {
    const double dx = Chart->xAxis->coordToPixel(xs[e]) - px, dy = Chart->yAxis->coordToPixel(ys[e]) - py;
    const double d = dx * dx + dy * dy;
    // With <=, a later event at the same distance replaces an earlier one.
    if (d <= bestDistance) {
      bestDistance = d;
      best = static_cast<int>(e);
    }
  }
  return best;
}

void PlotWindow::PreviewEvent(int e) {
  if (!data || e < 0 || e >= data->Getevents()) return;
  // One quick view is shared by all windows; it shows the event's values and colour, numbered from
  // 1.
  SharedQuickview() = ShowInQuickview(data->RowValues(e), data->GetColor(e), e + 1, SharedQuickview().data(), window());
  data->ActivEvent = e;
  Notifier().EventPointed(data, e);
}

void PlotWindow::OnMouseDown(QMouseEvent* event) {
  // While a polygon is being drawn, presses belong to the gate tool.
  if (gateTool->Genesis() || gateTool->PolygonTool()) return;
  const QPointF pos = event->position();
  // Grabbing a marker.
  for (int m = 1; m <= 2; ++m) {
    QCPItemStraightLine* mark = m == 1 ? Mark1 : Mark2;
    // A visible marker within 5 px of the press is grabbed; Mark1 is checked first, so it wins
    // where they overlap.
    if (mark->visible() && std::abs(Chart->xAxis->coordToPixel(mark->point1->coords().x()) - pos.x()) < 5) {
      fDraggedMarker = m;
      // The distance between the markers is kept for a shift-drag.
      CursorDelta = Mark2->point1->coords().x() - Mark1->point1->coords().x();
      // Zoom and pan are switched off so the drag moves only the marker; OnMouseUp restores the
      // saved interactions.
      fSavedInteractions = static_cast<int>(Chart->interactions());
      Chart->setInteractions(QCP::Interactions());
      Chart->setSelectionRectMode(QCP::srmNone);
      return;
    }
  }
  if (Control->bquickview->isChecked() && event->button() == Qt::LeftButton)
    PreviewEvent(EventAtPixel(pos.x(), pos.y()));
}

void PlotWindow::OnMouseMove(QMouseEvent* event) {
  const QPointF pos = event->position();
  const double x = Chart->xAxis->pixelToCoord(pos.x()), y = Chart->yAxis->pixelToCoord(pos.y());
  if (Control->ShowPointer->isChecked()) {
    PointerV->point1->setCoords(x, 0);
    PointerV->point2->setCoords(x, 1);
    PointerH->point1->setCoords(0, y);
    PointerH->point2->setCoords(1, y);
    Chart->replot(QCustomPlot::rpQueuedReplot);
  }
  if (fDraggedMarker == 0) return;
  double m1 = Mark1->point1->coords().x(), m2 = Mark2->point1->coords().x();
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  if (fDraggedMarker == 1) {
    m1 = x;
    // Shift drags both markers at their kept distance. Example: distance 200, Mark1 dragged to 300
    // puts Mark2 at 500.
    if (shift) m2 = m1 + CursorDelta;
  } else {
    m2 = x;
    if (shift) m1 = m2 - CursorDelta;
  }
  SetMarkers(m1, m2);
}

void PlotWindow::OnMouseUp(QMouseEvent*) {
  if (fDraggedMarker == 0) return;
  fDraggedMarker = 0;
  Chart->setInteractions(QCP::Interactions(fSavedInteractions));
  // The saved interactions come back; without panning on, the rubber band returns to zoom.
  if (!Chart->interactions().testFlag(QCP::iRangeDrag)) Chart->setSelectionRectMode(QCP::srmZoom);
}

void PlotWindow::OnEventPointed(const std::shared_ptr<TData>& pointed, int event) {
  // Only events of this window's data set move the crosshair, and only in scatter mode with the
  // pointer shown.
  if (pointed != data || !fScatter || !Control->ShowPointer->isChecked()) return;
  const std::span<const double> xs = Xs(), ys = Ys();
  if (event < 0 || event >= static_cast<int>(xs.size())) return;
  PointerV->point1->setCoords(xs[event], 0);
  PointerV->point2->setCoords(xs[event], 1);
  PointerH->point1->setCoords(0, ys[event]);
  PointerH->point2->setCoords(1, ys[event]);
  Chart->replot(QCustomPlot::rpQueuedReplot);
}

void PlotWindow::OnDataChanged(const std::shared_ptr<TData>& changed) {
  if (!data || !changed) return;
  if (data->IsDeleted()) {
    // In a workspace the frame is closed, so the sub-window goes with the plot.
    if (QWidget* sub = parentWidget(); sub && qobject_cast<QMdiSubWindow*>(sub))
      sub->close();
    else
      close();
    return;
  }
  // Data sets whose Grandpa() differs from this data's are ignored.
  if (changed->Grandpa() != data->Grandpa()) return;
  // An unchanged modification stamp means this window is already up to date, so a change announced
  // twice is drawn once.
  if (data->GetModified() == datamodified) return;
  datamodified = data->GetModified();
  FillLists();
  DrawData();
}

void PlotWindow::closeEvent(QCloseEvent* event) {
  // The raster is disabled before the window closes.
  fRaster.Disable();
  QMainWindow::closeEvent(event);
}

// Both event fields start at "1", and the colour button shows a swatch of the chosen colour.
PaintPointsDialog::PaintPointsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Dialog");
  p1 = new QLineEdit("1");
  p2 = new QLineEdit("1");
  cbutt = new QPushButton;
  SetColor(color);
  connect(cbutt, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(ToQColor(color), this);
    // A cancelled colour dialog returns an invalid colour, which leaves the choice as it was.
    if (c.isValid()) SetColor(FromQColor(c));
  });
  auto* form = new QFormLayout;
  form->addRow("Points :  From : ", p1);
  form->addRow("To : ", p2);
  form->addRow(cbutt);
  auto* buttons = OkCancelButtons(this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void PaintPointsDialog::SetColor(TColor c) {
  color = c;
  // The 16×12 swatch becomes the button's icon beside its "Color" text.
  QPixmap swatch(16, 12);
  swatch.fill(ToQColor(c));
  cbutt->setText("Color");
  cbutt->setIcon(QIcon(swatch));
}

}  // namespace vortalis
