// The day-to-day path on a real instrument file: open, plot FSC against SSC,
// zoom, gate, look at the child's histogram, drag the gate. With
// $VORTALIS_SCREENSHOTS set to a folder, each step is also saved as a picture.
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>

#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/fcs/fcs_reader.h"
#include "gui/app/app_setup.h"
#include "gui/data/data_list_window.h"
#include "gui/io/file_commands.h"
#include "gui/plots/gate_tool.h"
#include "gui/plots/plot_control_panel.h"
#include "gui/plots/plot_window.h"
#include "gui/shell/main_window.h"
#include "support/main_window_test.h"
#include "support/screenshots.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::Snapshot;

using UserFlow = testing::MainWindowTest;

TEST_F(UserFlow, GateARealSampleAndDragTheGate) {
  VORTALIS_REQUIRE_FIXTURES(fixtures);
  const auto file = fixtures / "fcsparser" / "FACS_Diva_facs_diva_test.fcs";
  main->resize(1400, 900);
  main->show();
  auto data = OpenDataFile(*main, QString::fromStdString(file.string()));
  ASSERT_TRUE(data);
  ASSERT_EQ(data->Getevents(), 83411);
  DataListWindow& box = *main->DataWindow();
  box.SelectData(data);
  Snapshot(main.get(), "1-opened");

  // Double click opens the plot window.
  emit box.List->doubleClicked(box.NodeOf(data.get()));
  auto windows = main->MdiArea()->subWindowList();
  ASSERT_EQ(windows.size(), 1);
  auto* plot = qobject_cast<PlotWindow*>(windows[0]->widget());
  ASSERT_NE(plot, nullptr);
  windows[0]->showMaximized();
  QTest::qWait(20);
  // It opens on a density plot of the first two channels that are not time.
  ASSERT_TRUE(plot->ScatterView());
  Snapshot(main.get(), "2a-first-look");
  const int fsc = data->ParIndexByName("FSC-A"), ssc = data->ParIndexByName("SSC-A");
  ASSERT_GE(fsc, 0);
  ASSERT_GE(ssc, 0);
  plot->Control->xlist->item(fsc)->setCheckState(Qt::Checked);
  plot->Control->ylist->item(ssc)->setCheckState(Qt::Checked);
  QCoreApplication::processEvents();
  ASSERT_TRUE(plot->ScatterView());
  const std::size_t fullPixels = plot->Raster().Points().Count();
  EXPECT_GT(fullPixels, 1000u);
  Snapshot(main.get(), "2-fsc-ssc");

  // Zoom into the lower left quarter: the events are counted again there.
  const QCPRange xr = plot->Chart->xAxis->range(), yr = plot->Chart->yAxis->range();
  plot->Chart->xAxis->setRange(xr.lower, xr.lower + xr.size() / 2);
  plot->Chart->yAxis->setRange(yr.lower, yr.lower + yr.size() / 2);
  QTest::qWait(20);
  EXPECT_NEAR(plot->Raster().Points().cmaxx, xr.lower + xr.size() / 2, xr.size() * 1e-9);
  Snapshot(main.get(), "3-zoomed");

  // A polygon gate drawn with the mouse around the main population.
  auto pixel = [&](double fx, double fy) {
    const QCPRange x = plot->Chart->xAxis->range(), y = plot->Chart->yAxis->range();
    return QPoint(qRound(plot->Chart->xAxis->coordToPixel(x.lower + fx * x.size())),
                  qRound(plot->Chart->yAxis->coordToPixel(y.lower + fy * y.size())));
  };
  plot->Control->poly->setChecked(true);
  const std::vector<std::pair<double, double>> corners{{0.2, 0.1}, {0.8, 0.1}, {0.8, 0.6}, {0.2, 0.6}};
  for (auto [fx, fy] : corners) {
    QTest::mouseMove(plot->Chart, pixel(fx, fy));
    QTest::mouseClick(plot->Chart, Qt::LeftButton, {}, pixel(fx, fy));
  }
  QTest::mouseClick(plot->Chart, Qt::RightButton, {}, pixel(0.2, 0.6));
  QCoreApplication::processEvents();
  ASSERT_EQ(DataList().Count(), 2);
  const auto child = DataList().GetData(1);
  // Count the events inside the drawn rectangle independently.
  const auto& gateX = child->gate->cx;
  const auto& gateY = child->gate->cy;
  const double x0 = *std::min_element(gateX.begin(), gateX.end()), x1 = *std::max_element(gateX.begin(), gateX.end());
  const double y0 = *std::min_element(gateY.begin(), gateY.end()), y1 = *std::max_element(gateY.begin(), gateY.end());
  int inside = 0;
  for (int e = 0; e < data->Getevents(); ++e) {
    const double x = data->At(e, fsc), y = data->At(e, ssc);
    inside += x > x0 && x < x1 && y > y0 && y < y1;
  }
  EXPECT_NEAR(child->Getevents(), inside, inside * 0.002 + 2);  // edges of a hand-drawn polygon
  EXPECT_GT(child->Getevents(), 0);
  box.SelectData(child);
  EXPECT_TRUE(box.Values->item(3, 1)->text().endsWith("%"));
  Snapshot(main.get(), "4-gated");

  // The child's histogram with its CV between the markers.
  auto* histogram = PlotWindow::Open(main->MdiArea(), child);
  histogram->parentWidget()->resize(1050, 640);
  // It opens on the last pair used (FSC-A, SSC-A): SSC-A off the y list
  // leaves the histogram of FSC-A.
  ASSERT_TRUE(histogram->Control->xlist->item(fsc)->checkState() == Qt::Checked);
  histogram->Control->ylist->item(ssc)->setCheckState(Qt::Unchecked);
  histogram->Control->markers->setChecked(true);
  const auto graphs = histogram->Histograms();
  ASSERT_EQ(graphs.size(), 1u);
  EXPECT_TRUE(graphs[0]->name().startsWith("CV=")) << graphs[0]->name().toStdString();
  Snapshot(main.get(), "5-child-histogram");
  histogram->parentWidget()->close();

  // Drag the whole gate to the right: the child is gated again.
  main->MdiArea()->setActiveSubWindow(windows[0]);
  QCoreApplication::processEvents();
  const int before = child->Getevents();
  const auto oldX = child->gate->cx;
  QTest::mouseMove(plot->Chart, pixel(0.5, 0.35));
  ASSERT_NE(plot->gateTool->PolygonTool(), nullptr);
  QTest::mousePress(plot->Chart, Qt::LeftButton, {}, pixel(0.5, 0.35));
  QTest::mouseMove(plot->Chart, pixel(0.55, 0.35));
  QTest::mouseMove(plot->Chart, pixel(0.6, 0.35));
  QTest::mouseRelease(plot->Chart, Qt::LeftButton, {}, pixel(0.6, 0.35));
  QCoreApplication::processEvents();
  EXPECT_NE(child->gate->cx, oldX);
  EXPECT_NE(child->Getevents(), before);
  Snapshot(main.get(), "6-dragged");

  // "lin->log" on both axes: the ticks name the decades.
  plot->Control->xlin->click();
  plot->Control->ylin->click();
  QTest::qWait(20);
  Snapshot(main.get(), "7-log-axes");
}

}  // namespace
}  // namespace vortalis
