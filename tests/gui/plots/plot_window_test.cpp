#include <gtest/gtest.h>

#include <QModelIndex>

#include <QCheckBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <qcustomplot.h>

#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/base/histogram.h"
#include "core/plots/plot_texts.h"
#include "core/plots/projection.h"
#include "core/shell/options.h"
#include "gui/data/data_list_window.h"
#include "gui/plots/gate_tool.h"
#include "gui/plots/plot_control_panel.h"
#include "gui/plots/plot_window.h"
#include "gui/app/app_setup.h"
#include "gui/shell/main_window.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

// 400 events on a 20 x 20 grid in channels A and B (0.5 .. 19.5), C = A + B.
std::shared_ptr<TData> GridData() {
  auto d = TData::Create("S1", 400, 3);
  d->Desc(0).SetName("A");
  d->Desc(1).SetName("B");
  d->Desc(2).SetName("C");
  for (int e = 0; e < 400; ++e) {
    d->At(e, 0) = e % 20 + 0.5;
    d->At(e, 1) = e / 20 + 0.5;
    d->At(e, 2) = d->At(e, 0) + d->At(e, 1);
  }
  return d;
}

class PlotWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main = CreateMainWindow();
    main->resize(1400, 900);
    main->show();
    data = GridData();
    main->DataWindow()->Add(data);
    window = PlotWindow::Open(main->MdiArea(), data);
    window->parentWidget()->resize(1000, 700);
    QTest::qWait(10);
  }
  void TearDown() override {
    main.reset();
    DataList().Clear();
  }

  void Check(QListWidget* list, int item) { list->item(item)->setCheckState(Qt::Checked); }
  void Uncheck(QListWidget* list, int item) { list->item(item)->setCheckState(Qt::Unchecked); }
  // The histogram of A: the window opens on (A, B), so B comes off the y list.
  void HistogramOfA() {
    Uncheck(window->Control->ylist, 1);
    QCoreApplication::processEvents();
  }
  QPoint Pixel(double x, double y) {
    return QPoint(qRound(window->Chart->xAxis->coordToPixel(x)), qRound(window->Chart->yAxis->coordToPixel(y)));
  }
  void Click(Qt::MouseButton button, QPoint p) {
    QTest::mousePress(window->Chart, button, {}, p);
    QTest::mouseRelease(window->Chart, button, {}, p);
  }
  // Draws a polygon through the given data points and finishes it with a right click.
  void DrawPolygon(const std::vector<QPointF>& vertices) {
    window->Control->poly->setChecked(true);
    for (const QPointF& v : vertices) {
      QTest::mouseMove(window->Chart, Pixel(v.x(), v.y()));
      Click(Qt::LeftButton, Pixel(v.x(), v.y()));
    }
    Click(Qt::RightButton, Pixel(vertices.back().x(), vertices.back().y()));
    QCoreApplication::processEvents();
  }
  void ScatterAB() {
    Check(window->Control->xlist, 0);
    Check(window->Control->ylist, 1);
    QCoreApplication::processEvents();
  }

  testing::ScopedUserFolder home;
  std::unique_ptr<MainWindow> main;
  std::shared_ptr<TData> data;
  PlotWindow* window = nullptr;
};

TEST_F(PlotWindowTest, OnlyXGivesAHistogramTitledWithItsCV) {
  HistogramOfA();
  ASSERT_FALSE(window->ScatterView());
  const auto graphs = window->Histograms();
  ASSERT_EQ(graphs.size(), 1u);
  // The markers start at a quarter and three quarters of the range: a real
  // CV, the one the histogram model gives for channel A between them.
  const double m1 = window->Mark1->point1->coords().x(), m2 = window->Mark2->point1->coords().x();
  EXPECT_LT(m1, m2);
  std::vector<double> a(400);
  for (int e = 0; e < 400; ++e) a[e] = data->At(e, 0);
  const Histogram h(a, HistogramBinsFor(400, Options().HistogramBinCount()));
  EXPECT_EQ(graphs[0]->name().toStdString(), HistogramTitle(h.CV(m1, m2)));
  EXPECT_NE(graphs[0]->name(), "CV=0.0");
  EXPECT_EQ(window->Chart->yAxis->label(), "Freq");
  EXPECT_EQ(window->Chart->xAxis->label(), "A");
}

TEST_F(PlotWindowTest, MultiShowsOneHistogramPerChannelAndALegend) {
  window->Control->multi->setChecked(true);
  HistogramOfA();
  Check(window->Control->xlist, 1);
  const auto graphs = window->Histograms();
  ASSERT_EQ(graphs.size(), 2u);
  EXPECT_TRUE(window->Chart->legend->visible());
  EXPECT_EQ(window->Chart->xAxis->label(), "A,B");
  EXPECT_TRUE(graphs[0]->name().startsWith("A CV=")) << graphs[0]->name().toStdString();
  EXPECT_NE(graphs[0]->pen().color(), graphs[1]->pen().color());
}

TEST_F(PlotWindowTest, APolygonMakesAChildOfExactlyTheEventsInside) {
  ScatterAB();
  ASSERT_TRUE(window->ScatterView());
  EXPECT_GT(window->Raster().Points().Count(), 0u);
  DrawPolygon({{2, 2}, {8, 2}, {8, 6}, {2, 6}});
  ASSERT_EQ(DataList().Count(), 2);
  const auto child = DataList().GetData(1);
  EXPECT_EQ(child->GetParent(), data);
  // Inside the rectangle: A in 2.5 .. 7.5 (6 values), B in 2.5 .. 5.5 (4 values).
  EXPECT_EQ(child->Getevents(), 24);
  for (int e = 0; e < child->Getevents(); ++e) {
    EXPECT_GT(child->At(e, 0), 2);
    EXPECT_LT(child->At(e, 0), 8);
    EXPECT_GT(child->At(e, 1), 2);
    EXPECT_LT(child->At(e, 1), 6);
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(main->DataWindow()->NodeOf(child.get()).isValid());
  EXPECT_EQ(window->gateTool->ContourCount(), 1);
}

TEST_F(PlotWindowTest, TheGateShowsSwappedOnBAAndNotOnAC) {
  ScatterAB();
  DrawPolygon({{2, 2}, {8, 2}, {8, 6}});
  ASSERT_EQ(DataList().Count(), 2);
  auto* other = PlotWindow::Open(main->MdiArea(), data);
  other->SetXY(1, 0);
  other->DrawData();
  ASSERT_EQ(other->gateTool->ContourCount(), 1);
  const auto points = ContourPoints(other->gateTool->GetContours(0));
  ASSERT_GE(points.size(), 2u);
  EXPECT_NEAR(points[1].x(), 2, 0.2);  // (8, 2) on (A, B) is (2, 8) on (B, A)
  EXPECT_NEAR(points[1].y(), 8, 0.2);
  other->SetXY(0, 2);
  other->DrawData();
  EXPECT_EQ(other->gateTool->ContourCount(), 0);
}

TEST_F(PlotWindowTest, DraggingAVertexRegatesAndAClickWithoutMovingChangesNothing) {
  ScatterAB();
  DrawPolygon({{2, 2}, {8, 2}, {8, 6}, {2, 6}});
  const auto child = DataList().GetData(1);
  ASSERT_EQ(child->Getevents(), 24);
  QCoreApplication::processEvents();  // the redraw after the announcement
  const int drawsBefore = window->DrawCount();
  // Hover over the contour, then press and release on a vertex without moving.
  QTest::mouseMove(window->Chart, Pixel(5, 4));
  ASSERT_NE(window->gateTool->PolygonTool(), nullptr);
  Click(Qt::LeftButton, Pixel(8, 6));
  QCoreApplication::processEvents();
  EXPECT_EQ(child->Getevents(), 24);
  EXPECT_EQ(window->DrawCount(), drawsBefore);
  // Drag the corner (8, 6) to (12, 6): two more columns of A inside.
  QTest::mouseMove(window->Chart, Pixel(8, 6));
  QTest::mousePress(window->Chart, Qt::LeftButton, {}, Pixel(8, 6));
  QTest::mouseMove(window->Chart, Pixel(10, 6));
  QTest::mouseMove(window->Chart, Pixel(12, 6));
  QTest::mouseRelease(window->Chart, Qt::LeftButton, {}, Pixel(12, 6));
  QCoreApplication::processEvents();
  EXPECT_GT(child->Getevents(), 24);
  EXPECT_EQ(child->gate->cx.size(), 6u);  // four clicks, the floating vertex, the closing copy
}

TEST_F(PlotWindowTest, AnIntervalGateSelectsByXBetweenTheMarkers) {
  HistogramOfA();
  window->SetMarkers(4.9, 9.1);
  window->OneDGateClick();
  ASSERT_EQ(DataList().Count(), 2);
  const auto child = DataList().GetData(1);
  // A in 5.5 .. 8.5 over all 20 rows of B.
  EXPECT_EQ(child->Getevents(), 4 * 20);
}

TEST_F(PlotWindowTest, AContourOfFewerThanTwoPointsMakesNothing) {
  ScatterAB();
  window->Control->poly->setChecked(true);
  Click(Qt::RightButton, Pixel(5, 5));
  QCoreApplication::processEvents();
  EXPECT_EQ(DataList().Count(), 1);
  EXPECT_FALSE(window->Control->poly->isChecked());
}

TEST_F(PlotWindowTest, DeletingTheObjectClosesTheWindow) {
  QPointer<PlotWindow> watched(window);
  main->DataWindow()->SelectData(data);
  main->DataWindow()->RemoveSelected();
  for (int i = 0; i < 5 && watched; ++i) QTest::qWait(20);
  EXPECT_TRUE(watched.isNull());
}

TEST_F(PlotWindowTest, PaintPointsColoursARangeAndRefusesABadOne) {
  window->PaintPoints(2, 3, 0x00FF00);
  EXPECT_EQ(data->GetColor(1), 0x00FF00u);
  EXPECT_EQ(data->GetColor(2), 0x00FF00u);
  EXPECT_NE(data->GetColor(3), 0x00FF00u);
  window->PaintPoints(5, 4, 0x0000FF);
  EXPECT_NE(data->GetColor(4), 0x0000FFu);
}

}  // namespace
}  // namespace vortalis
