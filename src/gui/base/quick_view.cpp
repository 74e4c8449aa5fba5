#include "gui/base/quick_view.h"

#include <qcustomplot.h>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/base/colors.h"

namespace vortalis {

QuickView::QuickView(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setWindowTitle("Quick View");
  resize(420, 280);
  Chart = new QCustomPlot(this);
  Chart->setBackground(Qt::white);
  Chart->legend->setVisible(false);
  for (QCPAxis* a : {Chart->xAxis, Chart->yAxis}) {
    a->setBasePen(QPen(Qt::black));
    a->setTickPen(QPen(Qt::black));
    a->setSubTickPen(QPen(Qt::black));
    a->setTickLabelColor(Qt::black);
  }
  Chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Chart);
}

void QuickView::AddCurve(std::span<const double> X, std::span<const double> Y, TColor color) {
  const std::size_t n = std::min(X.size(), Y.size());
  QVector<double> xs(X.begin(), X.begin() + static_cast<long>(n)), ys(Y.begin(), Y.begin() + static_cast<long>(n));
  QCPGraph* g = Chart->addGraph();
  g->setPen(QPen(ToQColor(color), 1.5));
  g->setData(xs, ys);
  Chart->rescaleAxes();
  Chart->replot();
}

void QuickView::Showme(std::span<const double> values, TColor color, int number) {
  std::vector<double> x(values.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
  Showme(x, values, color, number);
}

void QuickView::Showme(std::span<const double> X, std::span<const double> Y, TColor color, int number) {
  setWindowTitle(QString("Event #  %1").arg(number));
  AddCurve(X, Y, color);
}

void QuickView::Showme(std::span<const double> X, std::span<const double> Y, const QString& caption, TColor color) {
  setWindowTitle(caption);
  AddCurve(X, Y, color);
}

void QuickView::Clear() {
  Chart->clearGraphs();
  Chart->replot();
}

int QuickView::CurveCount() const { return Chart->graphCount(); }

void QuickView::hideEvent(QHideEvent* event) {
  Clear();
  QWidget::hideEvent(event);
}

QuickView* ShowInQuickview(std::span<const double> values, TColor color, int number, QuickView* window,
                           QWidget* owner) {
  if (window)
    window->Clear();
  else
    window = new QuickView(owner);
  window->Showme(values, color, number);
  window->show();
  return window;
}

QPointer<QuickView>& SharedQuickview() {
  static QPointer<QuickView> shared;
  return shared;
}

}  // namespace vortalis
