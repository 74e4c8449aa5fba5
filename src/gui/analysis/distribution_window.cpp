/*
 * A bar chart of a data object's value histogram is shown in an MDI sub-window that deletes itself
 * on close. Open converts the object to linear values first and passes them to Add, which draws
 * one bar series per call.
 */
#include "gui/analysis/distribution_window.h"

#include <qcustomplot.h>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include "core/analysis/average.h"
#include "core/base/histogram.h"
#include "core/data/data.h"
#include "core/data/data_list.h"

namespace vortalis {

DistributionWindow::DistributionWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle("distr");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  Chart = new QCustomPlot(this);
  Chart->setBackground(Qt::white);
  Chart->legend->setVisible(false);
  Chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  layout->addWidget(Chart);
}

DistributionWindow* DistributionWindow::Open(QMdiArea* area, const std::shared_ptr<TData>& data) {
  auto* window = new DistributionWindow;
  QMdiSubWindow* sub = area->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->resize(480, 360);
  // Linear values: log channels' display coordinates would all fall into
  // the first bins beside linear channels and leave the chart looking empty.
  window->Add(*LinearValues(data, DataList()));
  sub->show();
  return window;
}

void DistributionWindow::Add(const TData& data) {
  const auto histogram = data.Distribution();
  auto* bars = new QCPBars(Chart->xAxis, Chart->yAxis);
  QVector<double> x(histogram->Xvalue().begin(), histogram->Xvalue().end());
  QVector<double> y(histogram->Yvalue().begin(), histogram->Yvalue().end());
  // The bar width equals the bin step, so neighbouring bars touch without gaps.
  bars->setWidth(histogram->Step());
  bars->setPen(Qt::NoPen);
  bars->setBrush(QColor(60, 90, 200));
  // The final true tells QCustomPlot the keys are already sorted, so no sort is done.
  bars->setData(x, y, true);
  // Every call adds another series; the axes rescale to cover all of them.
  Chart->rescaleAxes();
  Chart->replot();
}

}  // namespace vortalis
