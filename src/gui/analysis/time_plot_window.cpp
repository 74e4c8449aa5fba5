#include "gui/analysis/time_plot_window.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/analysis/time_series.h"
#include "core/base/messages.h"
#include "core/data/data.h"
#include "gui/base/gui_services.h"
#include "gui/data/data_drag.h"
#include "gui/shell/main_window.h"

namespace vortalis {
namespace {

QPointer<TimePlotWindow> gCurrent;
int gPageNumber = 0;

// Colours of the series in drawing order.
const QColor kSeriesColors[] = {Qt::red, Qt::blue, Qt::darkGreen, Qt::magenta, Qt::darkCyan,
                                Qt::darkYellow, Qt::black, QColor(255, 128, 0), Qt::darkRed, Qt::darkBlue};

}  // namespace

TimeDataPage::TimeDataPage(const std::shared_ptr<TData>& d, QWidget* parent) : QWidget(parent), data(d) {
  setObjectName(QString("TimeDataPage%1").arg(++gPageNumber));
  xlist = new QComboBox;
  xlist->setObjectName("xlist");
  ylist = new QListWidget;
  ylist->setObjectName("ylist");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("X"));
  layout->addWidget(xlist);
  layout->addWidget(new QLabel("Y"));
  layout->addWidget(ylist, 1);
  FillLists();
  connect(xlist, &QComboBox::currentIndexChanged, this, &TimeDataPage::choiceChanged);
  connect(ylist, &QListWidget::itemChanged, this, &TimeDataPage::choiceChanged);
}

void TimeDataPage::FillLists() {
  const QSignalBlocker bx(xlist), by(ylist);
  const int x = xlist->currentIndex();
  const std::vector<int> ys = YChannels();
  xlist->clear();
  ylist->clear();
  for (const auto& name : data->ParNames()) {
    xlist->addItem(QString::fromStdString(name));
    auto* item = new QListWidgetItem(QString::fromStdString(name), ylist);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  xlist->setCurrentIndex(x < xlist->count() ? x : -1);
  for (int y : ys)
    if (y < ylist->count()) ylist->item(y)->setCheckState(Qt::Checked);
}

int TimeDataPage::XChannel() const { return xlist->currentIndex(); }

std::vector<int> TimeDataPage::YChannels() const {
  std::vector<int> ys;
  for (int i = 0; i < ylist->count(); ++i)
    if (ylist->item(i)->checkState() == Qt::Checked) ys.push_back(i);
  return ys;
}

void TimeDataPage::ChooseLike(const TimeDataPage& other) {
  const QSignalBlocker bx(xlist), by(ylist);
  if (other.XChannel() >= 0) xlist->setCurrentIndex(xlist->findText(other.xlist->currentText()));
  for (int y : other.YChannels()) {
    const auto found = ylist->findItems(other.ylist->item(y)->text(), Qt::MatchExactly);
    if (!found.isEmpty()) found.front()->setCheckState(Qt::Checked);
  }
}

TimePlotWindow::TimePlotWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("TimePlotWindow");
  setWindowTitle("Time Plot");
  Chart = new QCustomPlot;
  Chart->setObjectName("Chart");
  Chart->legend->setVisible(true);
  Chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  Chart->xAxis->setLabel("bin");
  sigma = new QSpinBox;
  sigma->setObjectName("sigma");
  sigma->setRange(1, 1);
  sigma->setValue(1);
  SmoothButton = new QPushButton("Smooth");
  RedrawButton = new QPushButton("Redraw");
  xpanel = new QTabWidget;
  xpanel->setObjectName("xpanel");
  xpanel->setAcceptDrops(true);
  xpanel->installEventFilter(this);

  auto* tools = new QHBoxLayout;
  tools->addWidget(new QLabel("Sigma"));
  tools->addWidget(sigma);
  tools->addWidget(SmoothButton);
  tools->addWidget(RedrawButton);
  tools->addStretch();
  auto* left = new QVBoxLayout;
  left->addLayout(tools);
  left->addWidget(Chart, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 3);
  layout->addWidget(xpanel, 1);

  connect(SmoothButton, &QPushButton::clicked, this, [this] { MainWindow::RunCommand([this] { Smooth(); }); });
  connect(RedrawButton, &QPushButton::clicked, this, [this] { MainWindow::RunCommand([this] { Redraw(); }); });
  connect(&GuiNotifier(), &QtNotifier::dataChanged, this, &TimePlotWindow::OnDataChanged);
  gCurrent = this;
}

TimePlotWindow::~TimePlotWindow() = default;

TimePlotWindow* TimePlotWindow::Current() { return gCurrent; }

TimePlotWindow* TimePlotWindow::Open(QMdiArea* area, const std::vector<std::shared_ptr<TData>>& objects) {
  TimePlotWindow* window = gCurrent;
  if (!window) {
    window = new TimePlotWindow;
    QMdiSubWindow* sub = area->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->resize(QSize(900, 550).boundedTo(area->viewport()->size().expandedTo(QSize(400, 300))));
    sub->show();
  } else if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
    area->setActiveSubWindow(sub);
  }
  for (const auto& d : objects) window->AddData(d);
  return window;
}

void TimePlotWindow::AddData(const std::shared_ptr<TData>& data) {
  for (int i = 0; i < PageCount(); ++i)
    if (Page(i)->Data() == data) return;
  auto* page = new TimeDataPage(data);
  // A new page starts with the channels chosen on the first, so that one
  // choice draws every sample.
  if (PageCount() > 0) page->ChooseLike(*Page(0));
  xpanel->addTab(page, QString::fromStdString(data->GetFullName()));
  connect(page, &TimeDataPage::choiceChanged, this, [this] { MainWindow::RunCommand([this] { Redraw(); }); });
  if (page->XChannel() >= 0 && !page->YChannels().empty()) MainWindow::RunCommand([this] { Redraw(); });
}

int TimePlotWindow::PageCount() const { return xpanel->count(); }

TimeDataPage* TimePlotWindow::Page(int i) const { return qobject_cast<TimeDataPage*>(xpanel->widget(i)); }

void TimePlotWindow::Redraw() {
  fSeries.clear();
  Chart->clearGraphs();
  std::vector<QString> titles;
  const int pages = PageCount();
  for (int i = 0; i < pages; ++i) {
    const TimeDataPage* page = Page(i);
    const int x = page->XChannel();
    const auto ys = page->YChannels();
    if (x < 0 || ys.empty()) continue;
    const TData& d = *page->Data();
    const TTimeBinning bins(d, x);
    for (int y : ys) {
      fSeries.push_back(bins.Means(d, y));
      const QString name = QString::fromStdString(d.Desc(y).GetName());
      titles.push_back(pages == 1 ? name : QString::fromStdString(d.GetFullName()) + ":" + name);
    }
  }
  std::size_t longest = 0;
  for (std::size_t k = 0; k < fSeries.size(); ++k) {
    QCPGraph* g = Chart->addGraph();
    g->setName(titles[k]);
    g->setPen(QPen(kSeriesColors[k % std::size(kSeriesColors)]));
    longest = std::max(longest, fSeries[k].size());
  }
  sigma->setMaximum(std::max(1, SigmaMaximum(longest)));
  ShowSeries(true);
}

void TimePlotWindow::Smooth() {
  std::vector<std::span<double>> spans(fSeries.begin(), fSeries.end());
  try {
    GaussSmoothAll(spans, sigma->value());
  } catch (const std::runtime_error& e) {
    ShowSeries(false);
    ShowMessage(e.what());
    return;
  }
  ShowSeries(false);
}

void TimePlotWindow::ShowSeries(bool rescale) {
  for (std::size_t k = 0; k < fSeries.size(); ++k) {
    QVector<double> keys(static_cast<qsizetype>(fSeries[k].size())), values(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
      keys[i] = static_cast<double>(i);
      values[i] = fSeries[k][static_cast<std::size_t>(i)];
    }
    Chart->graph(static_cast<int>(k))->setData(keys, values, true);
  }
  if (rescale) Chart->rescaleAxes();
  Chart->replot();
}

bool TimePlotWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == xpanel && event->type() == QEvent::DragEnter) {
    auto* e = static_cast<QDragEnterEvent*>(event);
    if (CarriesData(e->mimeData())) e->acceptProposedAction();
    return true;
  }
  if (watched == xpanel && event->type() == QEvent::Drop) {
    auto* e = static_cast<QDropEvent*>(event);
    for (const auto& d : DroppedData(e->mimeData(), DataList())) AddData(d);
    e->acceptProposedAction();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TimePlotWindow::OnDataChanged(const std::shared_ptr<TData>& changed) {
  if (!changed) return;
  bool redraw = false;
  for (int i = PageCount() - 1; i >= 0; --i) {
    TimeDataPage* page = Page(i);
    if (page->Data()->IsDeleted()) {
      xpanel->removeTab(i);
      page->deleteLater();
      redraw = true;
    } else if (page->Data()->Grandpa() == changed->Grandpa()) {
      page->FillLists();
      redraw = true;
    }
  }
  if (redraw) MainWindow::RunCommand([this] { Redraw(); });
}

}  // namespace vortalis
