/*
 * A small tool window that floats on top and plots event traces as line curves. Each Showme sets
 * the title and adds one curve through AddCurve, which refits the axes to everything drawn. Curves
 * pile up until Clear, which hiding the window also calls. ShowInQuickview clears a given window,
 * or makes a new one, and shows one trace. SharedQuickview keeps one window pointer that all
 * callers share.
 */
#include "gui/plots/quick_view.h"

#include <QVBoxLayout>
#include <algorithm>
#include <qcustomplot.h>

#include "gui/shell/colors.h"

namespace vortalis {

// A tool window with stay-on-top, so it floats over its owner; the chart can be dragged and zoomed
// with the wheel.
TQuickview::TQuickview(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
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

// Draws only the first min(X, Y) points, so 5 x values and 3 y values draw 3 points. Each call
// adds a graph, so earlier curves stay, and the axes are refitted to all of them.
void TQuickview::AddCurve(std::span<const double> X, std::span<const double> Y, TColor color) {
  const std::size_t n = std::min(X.size(), Y.size());
  QVector<double> xs(X.begin(), X.begin() + static_cast<long>(n)), ys(Y.begin(), Y.begin() + static_cast<long>(n));
  QCPGraph* g = Chart->addGraph();
  g->setPen(QPen(ToQColor(color), 1.5));
  g->setData(xs, ys);
  Chart->rescaleAxes();
  Chart->replot();
}

void TQuickview::Showme(std::span<const double> values, TColor color, int number) {
  std::vector<double> x(values.size());
  // Plots the values against their index, 0 .. size - 1.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
  Showme(x, values, color, number);
}

void TQuickview::Showme(std::span<const double> X, std::span<const double> Y, TColor color, int number) {
  setWindowTitle(QString("Event #  %1").arg(number));
  AddCurve(X, Y, color);
}

void TQuickview::Showme(std::span<const double> X, std::span<const double> Y, const QString& caption,
                        TColor color) {
  setWindowTitle(caption);
  AddCurve(X, Y, color);
}

void TQuickview::Clear() {
  Chart->clearGraphs();
  Chart->replot();
}

int TQuickview::CurveCount() const { return Chart->graphCount(); }

void TQuickview::hideEvent(QHideEvent* event) {
  // Hiding drops every curve, so a window shown again starts empty.
  Clear();
  QWidget::hideEvent(event);
}

TQuickview* ShowInQuickview(std::span<const double> values, TColor color, int number, TQuickview* window,
                            QWidget* owner) {
  // Reuses `window` after clearing it, or creates one owned by `owner`; the caller keeps the
  // returned pointer to pass back next time.
  if (window)
    window->Clear();
  else
    window = new TQuickview(owner);
  window->Showme(values, color, number);
  window->show();
  return window;
}

QPointer<TQuickview>& SharedQuickview() {
  // QPointer reads null once the shared window is destroyed, so callers can test it before reuse.
  static QPointer<TQuickview> shared;
  return shared;
}

}  // namespace vortalis
