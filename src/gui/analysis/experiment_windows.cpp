/*
 * ChartWindow gives both experiment windows a zoomable chart with a title row and a "Fit" tool-bar
 * action, shown in a self-deleting MDI sub-window. FieldWindow runs a long pairwise-density
 * computation on a worker pool of its own, polls progress with a timer, and when the pool reports
 * completion draws the histogram plus a filtered version in a quick view. Objects dropped on its
 * panel extend the projection base; objects dropped on the chart are projected onto it.
 * ClasterWindow draws one histogram curve per channel, once, at construction.
 */
#include "gui/analysis/experiment_windows.h"

#include <qcustomplot.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/base/messages.h"
#include "core/data/data.h"
#include "gui/base/colors.h"
#include "gui/base/quick_view.h"
#include "gui/data/data_drag.h"
#include "gui/shell/main_window.h"

namespace vortalis {

ChartWindow::ChartWindow(QWidget* parent) : QWidget(parent) {
  Chart = new QCustomPlot;
  Chart->setObjectName("Chart");
  Chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  // The inserted row above the axis rect is where the title element goes, at cell (0, 0).
  Chart->plotLayout()->insertRow(0);
  Title = new QCPTextElement(Chart, "");
  Chart->plotLayout()->addElement(0, 0, Title);
  Tools = new QToolBar;
  Tools->addAction("Fit", this, [this] {
    Chart->rescaleAxes();
    Chart->replot();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Tools);
  layout->addWidget(Chart, 1);
}

void ChartWindow::ShowIn(QMdiArea* area) {
  QMdiSubWindow* sub = area->addSubWindow(this);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // The size is capped at 800x500 and at the viewport, with the viewport counted as at least
  // 400x300; a 600x250 viewport gives 600x300.
  sub->resize(QSize(800, 500).boundedTo(area->viewport()->size().expandedTo(QSize(400, 300))));
  sub->show();
}

// ---------------------------------------------------------------- Field

FieldWindow::FieldWindow(const std::shared_ptr<TData>& d, QWidget* parent) : ChartWindow(parent), data(d) {
  setObjectName("FieldWindow");
  setWindowTitle("Field");
  DropPanel = new QLabel("Drop vector here.");
  DropPanel->setObjectName("DropPanel");
  DropPanel->setFrameShape(QFrame::Box);
  DropPanel->setAlignment(Qt::AlignCenter);
  DropPanel->setMinimumHeight(40);
  DropPanel->setAcceptDrops(true);
  DropPanel->installEventFilter(this);
  Chart->setAcceptDrops(true);
  Chart->installEventFilter(this);
  // Index 1 puts the panel between the tool bar and the chart in the base class's layout.
  static_cast<QVBoxLayout*>(layout())->insertWidget(1, DropPanel);
  // Counts and Base are graphs 0 and 1; AddVector relies on this and removes only graphs above
  // them.
  Counts = Chart->addGraph();
  Counts->setName("counts");
  Counts->setPen(QPen(Qt::black));
  Base = Chart->addGraph();
  Base->setLineStyle(QCPGraph::lsNone);
  Base->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, Qt::red, Qt::red, 8));
  fTimer = new QTimer(this);
  fTimer->setInterval(200);
  connect(fTimer, &QTimer::timeout, this, [this] {
    // std::max turns any negative progress from the pool into 0.
    if (Progress && fPool) Progress->setValue(std::max(0, fPool->Progress()));
  });
}

FieldWindow::~FieldWindow() {
  // The workers write into fDensities: they must be done before it goes.
  if (fPool) fPool->Stop();
}

FieldWindow* FieldWindow::Open(QMdiArea* area, const std::shared_ptr<TData>& data) {
  auto* window = new FieldWindow(data);
  window->ShowIn(area);
  window->Start();
  return window;
}

int FieldWindow::SampleSize() const { return fDensities ? fDensities->Events() : 0; }

void FieldWindow::Start() {
  const int events = data->Getevents();
  int size = events;
  // The question is asked only above kFieldSampleSize events; any answer but Yes keeps every
  // event.
  if (events > kFieldSampleSize &&
      AskQuestion("\"" + data->GetFullName() + "\" has " + std::to_string(events) +
                  " events; comparing every pair of them may take hours. Use a random sample of " +
                  std::to_string(kFieldSampleSize) + " events instead?") == TAnswer::Yes)
    size = kFieldSampleSize;
  const bool sampled = size < events;
  Title->setText(QString::fromStdString(
      sampled ? "Field of " + data->GetFullName() + ": random sample of " + std::to_string(size) + " of " +
                    std::to_string(events) + " events"
              : "Field of " + data->GetFullName() + ": " + std::to_string(events) + " events"));
  // A pool of its own: the shared one serves the plot windows' redraws,
  // which would otherwise abort this long run.
  if (!fPool) fPool = std::make_unique<TMultiThread>();
  // The pool is stopped before fDensities is replaced, so no worker still writes into the object
  // being destroyed.
  fPool->Stop();
  // The seed is a constant, so repeated runs pass SampleEvents the same arguments.
  fDensities = std::make_unique<TFieldDensities>(*fPool, *data, SampleEvents(events, size, 20240611u));
  // The QPointer lets the callback skip Finished when the window is already gone.
  QPointer<FieldWindow> self(this);
  fDensities->OnTerminate = [self](bool completed) {
    if (self) self->Finished(completed);
  };
  if (size < 2) {
    // No pairs to compare: every density is ln(1) = 0 already.
    Finished(true);
    return;
  }
  Progress = new QProgressDialog("Comparing every pair of events...", "Cancel", 0, 100, this);
  Progress->setWindowTitle("Field");
  Progress->setObjectName("Progress");
  Progress->setMinimumDuration(0);
  // Auto-close and auto-reset are off, so the dialog stays up at 100 until Finished removes it.
  Progress->setAutoClose(false);
  Progress->setAutoReset(false);
  connect(Progress, &QProgressDialog::canceled, this, &FieldWindow::Cancel);
  Progress->show();
  // fRunning and the timer are set before the workers start, so Finished, which clears both,
  // always comes after.
  fRunning = true;
  fTimer->start();
  fDensities->Start();
}

void FieldWindow::Cancel() {
  // Only stops the pool; the dialog and chart are left for Finished.
  if (!fRunning) return;
  fPool->Stop();
}

void FieldWindow::Finished(bool completed) {
  fRunning = false;
  fTimer->stop();
  if (Progress) {
    // deleteLater defers destruction to the event loop, so the dialog is not destroyed while one
    // of its own calls may still be on the stack.
    Progress->deleteLater();
    Progress = nullptr;
  }
  if (!completed) {
    Title->setText(Title->text() + " (cancelled)");
    Chart->replot();
    return;
  }
  const std::vector<double> counts = FieldHistogram(fDensities->D());
  const std::vector<double> filtered = WienerFilter(counts);
  QVector<double> keys(kFieldBins), values(counts.begin(), counts.end());
  for (int i = 0; i < kFieldBins; ++i) keys[i] = i;
  Counts->setData(keys, values, true);
  Chart->rescaleAxes();
  Chart->replot();
  // A new top-level quick view per completed run; it deletes itself on close and the QPointer then
  // becomes null.
  Filtered = new QuickView;
  Filtered->setAttribute(Qt::WA_DeleteOnClose);
  // Both curves go to the same row 0: the raw counts in black, the filtered ones in red.
  Filtered->Showme(counts, Rgb(0, 0, 0), 0);
  Filtered->Showme(filtered, Rgb(255, 0, 0), 0);
  Filtered->show();
}

void FieldWindow::AddVector(const std::shared_ptr<TData>& d) {
  fBase.AddVector(*d);
  DrawBase();
  // The events already shown are drawn against the new base.
  const auto shown = datas;
  datas.clear();
  while (Chart->graphCount() > 2) Chart->removeGraph(Chart->graphCount() - 1);
  for (const auto& s : shown) AddData(s);
}

void FieldWindow::DrawBase() {
  Base->data()->clear();
  // clearItems removes the old labels, so only one label per current base point remains.
  Chart->clearItems();
  const auto points = fBase.BasePoints();
  for (std::size_t k = 0; k < points.size(); ++k) {
    Base->addData(points[k].first, points[k].second);
    auto* label = new QCPItemText(Chart);
    label->position->setCoords(points[k].first, points[k].second);
    label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->setText(QString::fromStdString(fBase.labels()[k]));
  }
  Chart->rescaleAxes();
  Chart->replot();
}

void FieldWindow::AddData(const std::shared_ptr<TData>& d) {
  std::vector<double> xs, ys;
  fBase.Project(*d, xs, ys);
  // Kept so AddVector can project the same objects again on a new base.
  datas.push_back(d);
  QCPGraph* g = Chart->addGraph();
  g->setName(QString::fromStdString(d->GetFullName()));
  g->setLineStyle(QCPGraph::lsNone);
  const QColor color = ToQColor(d->GetNativeColor());
  g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, color, 3));
  g->setData(QVector<double>(xs.begin(), xs.end()), QVector<double>(ys.begin(), ys.end()));
  Chart->rescaleAxes();
  Chart->replot();
}

bool FieldWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only drags that carry data objects are accepted, but the event is consumed either way.
  if ((watched == DropPanel || watched == Chart) && event->type() == QEvent::DragEnter) {
    auto* e = static_cast<QDragEnterEvent*>(event);
    if (CarriesData(e->mimeData())) e->acceptProposedAction();
    return true;
  }
  if ((watched == DropPanel || watched == Chart) && event->type() == QEvent::Drop) {
    auto* e = static_cast<QDropEvent*>(event);
    const auto objects = DroppedData(e->mimeData(), DataList());
    MainWindow::RunCommand([&] {
      // A drop on the panel extends the base; a drop on the chart projects the objects onto it.
      for (const auto& d : objects) watched == DropPanel ? AddVector(d) : AddData(d);
    });
    e->acceptProposedAction();
    return true;
  }
  return ChartWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- Claster

ClasterWindow::ClasterWindow(const std::shared_ptr<TData>& d, QWidget* parent) : ChartWindow(parent), data(d) {
  setObjectName("ClasterWindow");
  setWindowTitle("Claster");
  Title->setText(QString::fromStdString(data->GetFullName()));
  Chart->legend->setVisible(true);
  const auto histo = ChannelHistograms(*data);
  const auto names = data->ParNames();
  for (std::size_t p = 0; p < histo.size(); ++p) {
    QCPGraph* g = Chart->addGraph();
    g->setName(QString::fromStdString(names[p]));
    // Hues are spread evenly as p*360/n, so 4 channels get 0, 90, 180 and 270; the max keeps the
    // divisor from being zero.
    g->setPen(QPen(QColor::fromHsv(static_cast<int>(p * 360 / std::max<std::size_t>(histo.size(), 1)), 255, 200)));
    g->setAdaptiveSampling(true);
    g->setData(QVector<double>(histo[p].x.begin(), histo[p].x.end()),
               QVector<double>(histo[p].y.begin(), histo[p].y.end()), true);
  }
  Chart->rescaleAxes();
}

ClasterWindow* ClasterWindow::Open(QMdiArea* area, const std::shared_ptr<TData>& data) {
  auto* window = new ClasterWindow(data);
  window->ShowIn(area);
  return window;
}

}  // namespace vortalis
