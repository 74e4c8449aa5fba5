#include "gui/plots/plot_control_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <tuple>

#include "core/data/axis_conversion.h"
#include "gui/plots/pca_page.h"
#include "gui/plots/plot_window.h"

namespace vortalis {

namespace {

QPushButton* Toggle(const QString& text, const QString& hint) {
  auto* b = new QPushButton(text);
  b->setCheckable(true);
  b->setToolTip(hint);
  return b;
}

QListWidget* AxisList(const QString& name) {
  auto* l = new QListWidget;
  l->setObjectName(name);
  // Room for channel names like "FL1-A" and "SSC-Width"; longer ones show
  // whole in their tooltip.
  l->setMinimumWidth(130);
  l->setMinimumHeight(8 * l->fontMetrics().height());  // about eight channels in view
  return l;
}

}  // namespace

PlotControlPanel::PlotControlPanel(PlotWindow* plot) : QDockWidget("Noname", plot), aPlot(plot) {
  setObjectName("PlotControlPanel");
  // The panel can be floated and docked again but not closed.
  setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);

  auto* gates = new QGroupBox("Gates");
  auto* gatesLayout = new QGridLayout(gates);
  poly = Toggle("2 D", "Draw a polygon gate");
  OneDGate = new QPushButton("1 D");
  OneDGate->setToolTip("Interval gate between the markers");
  markers = Toggle("Markers", "Show Markers");
  Reverse = new QCheckBox("Inverse gate");
  gatesLayout->addWidget(poly, 0, 0);
  gatesLayout->addWidget(OneDGate, 0, 1);
  gatesLayout->addWidget(markers, 1, 0);
  gatesLayout->addWidget(Reverse, 1, 1);
  layout->addWidget(gates);

  auto* view = new QGroupBox("View");
  auto* viewLayout = new QGridLayout(view);
  points = new QSpinBox;
  points->setRange(1, 20);
  points->setValue(1);
  Labels = new QCheckBox("Show Labels");
  ShowPointer = new QCheckBox("Show Pointer");
  ColorPoints = new QPushButton("Paint");
  ColorPoints->setToolTip("Paint Points");
  density = Toggle("Density", "Colour points by local density");
  bquickview = Toggle("Quick view", "Push and Click any data point to preview");
  viewLayout->addWidget(new QLabel("Dot Size"), 0, 0);
  viewLayout->addWidget(points, 0, 1);
  viewLayout->addWidget(Labels, 1, 0);
  viewLayout->addWidget(ShowPointer, 1, 1);
  viewLayout->addWidget(ColorPoints, 2, 0);
  viewLayout->addWidget(density, 2, 1);
  viewLayout->addWidget(bquickview, 3, 0, 1, 2);
  layout->addWidget(view);

  TeeCommander = new QToolBar;
  TeeCommander->setIconSize(QSize(16, 16));
  layout->addWidget(TeeCommander);

  Pages = new QTabWidget;
  auto* scatter = new QWidget;
  auto* scatterLayout = new QGridLayout(scatter);
  xlist = AxisList("xlist");
  ylist = AxisList("ylist");
  xlin = new QCheckBox("lin->log");
  ylin = new QCheckBox("lin->log");
  xlog = new QCheckBox("log->lin");
  ylog = new QCheckBox("log->lin");
  for (QComboBox** box : {&xscale, &yscale}) {
    *box = new QComboBox;
    for (const auto kind : {TAxisScaleKind::linear, TAxisScaleKind::logicle, TAxisScaleKind::arcsinh})
      (*box)->addItem(AxisScaleName(kind));
    (*box)->setToolTip("Display scale: logicle and arcsinh show values around zero near-linearly");
  }
  xscale->setObjectName("xscale");
  yscale->setObjectName("yscale");
  for (QToolButton** b : {&xscaleSettings, &yscaleSettings}) {
    *b = new QToolButton;
    (*b)->setText("...");
    (*b)->setToolTip("Scale Parameters: the logicle's T, W, M, A or the arcsinh cofactor of this channel");
    (*b)->setEnabled(false);
  }
  xscaleSettings->setObjectName("xscaleSettings");
  yscaleSettings->setObjectName("yscaleSettings");
  Redrawbutt = new QPushButton("Redraw");
  multi = new QCheckBox("Multi");
  scatterLayout->addWidget(new QLabel("X"), 0, 0);
  scatterLayout->addWidget(new QLabel("Y"), 0, 1);
  scatterLayout->addWidget(xlist, 1, 0);
  scatterLayout->addWidget(ylist, 1, 1);
  scatterLayout->addWidget(xlin, 2, 0);
  scatterLayout->addWidget(ylin, 2, 1);
  scatterLayout->addWidget(xlog, 3, 0);
  scatterLayout->addWidget(ylog, 3, 1);
  const auto withSettings = [](QComboBox* box, QToolButton* settings) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(box, 1);
    row->addWidget(settings);
    return row;
  };
  scatterLayout->addLayout(withSettings(xscale, xscaleSettings), 4, 0);
  scatterLayout->addLayout(withSettings(yscale, yscaleSettings), 4, 1);
  scatterLayout->addWidget(multi, 5, 0);
  scatterLayout->addWidget(Redrawbutt, 5, 1);
  pcaPage = new PcaPage(plot);
  Pages->addTab(pcaPage, "PCA");
  Pages->addTab(scatter, "Scatter");
  Pages->setCurrentWidget(scatter);
  layout->addWidget(Pages, 1);
  // A narrow panel leaves the room to the chart; in a small window it
  // scrolls rather than pushing the window beyond the workspace.
  body->setMaximumWidth(330);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(body);
  scroll->setMinimumWidth(body->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
  setWidget(scroll);

  // Checking one conversion of an axis unchecks the other.
  for (auto [a, b] : {std::pair{xlin, xlog}, {xlog, xlin}, {ylin, ylog}, {ylog, ylin}})
    connect(a, &QCheckBox::toggled, this, [b = b](bool on) {
      if (on) b->setChecked(false);
    });
  // A display scale replaces the conversions, and a conversion the scale.
  for (auto [box, lin, log, settings] :
       {std::tuple{xscale, xlin, xlog, xscaleSettings}, {yscale, ylin, ylog, yscaleSettings}}) {
    connect(box, &QComboBox::currentIndexChanged, this, [lin = lin, log = log, settings = settings](int index) {
      settings->setEnabled(index > 0);
      if (index > 0) {
        lin->setChecked(false);
        log->setChecked(false);
      }
    });
    for (QCheckBox* c : {lin, log})
      connect(c, &QCheckBox::toggled, this, [box = box](bool on) {
        if (on) box->setCurrentIndex(0);
      });
  }
  connect(xlist, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { XClicked(item); });
  connect(ylist, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { YClicked(item); });
}

namespace {
int CheckedCount(const QListWidget* l) {
  int n = 0;
  for (int i = 0; i < l->count(); ++i) n += l->item(i)->checkState() == Qt::Checked;
  return n;
}
}  // namespace

void PlotControlPanel::XClicked(QListWidgetItem* item) {
  if (item->checkState() != Qt::Checked) {
    emit axisChosen();
    return;
  }
  const QSignalBlocker block(xlist);
  // Several x items only for "Multi" histograms (nothing on y).
  if (!(multi->isChecked() && CheckedCount(ylist) == 0))
    for (int i = 0; i < xlist->count(); ++i)
      if (xlist->item(i) != item) xlist->item(i)->setCheckState(Qt::Unchecked);
  emit axisChosen();
}

void PlotControlPanel::YClicked(QListWidgetItem* item) {
  if (item->checkState() == Qt::Checked) {
    const QSignalBlocker blockY(ylist);
    for (int i = 0; i < ylist->count(); ++i)
      if (ylist->item(i) != item) ylist->item(i)->setCheckState(Qt::Unchecked);
    const QSignalBlocker blockX(xlist);
    bool first = true;
    for (int i = 0; i < xlist->count(); ++i)
      if (xlist->item(i)->checkState() == Qt::Checked) {
        if (!first) xlist->item(i)->setCheckState(Qt::Unchecked);
        first = false;
      }
  }
  emit axisChosen();
}

}  // namespace vortalis
