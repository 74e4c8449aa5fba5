#include <gtest/gtest.h>

#include <QModelIndex>

#include <QCheckBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QToolBar>
#include <QToolButton>
#include <cmath>
#include <random>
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


// A click on the check box of a list item, where a user clicks.
void ClickCheckBox(QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  list->scrollToItem(item);
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.rect = list->visualItemRect(item);
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QPoint at = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Channels as an instrument names them, time first.
std::shared_ptr<TData> InstrumentData() {
  auto d = TData::Create("Tube", 300, 4);
  const char* names[] = {"Time", "FSC-A", "SSC-A", "FL1-A 488/530nm long name"};
  for (int p = 0; p < 4; ++p) d->Desc(p).pname = names[p];
  for (int e = 0; e < 300; ++e)
    for (int p = 0; p < 4; ++p) d->At(e, p) = e * (p + 1) % 97 + p;
  return d;
}

TEST_F(PlotWindowTest, ANewWindowShowsTwoChannelsAsADensityPlotInsideTheWorkspace) {
  auto d = InstrumentData();
  main->DataWindow()->Add(d);
  QMdiArea* area = main->MdiArea();
  main->resize(1000, 640);
  QCoreApplication::processEvents();
  auto* w = PlotWindow::Open(area, d);
  QTest::qWait(20);
  // Time is skipped: FSC-A against SSC-A, drawn at once, by density.
  EXPECT_EQ(w->Control->xlist->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(w->Control->ylist->item(2)->checkState(), Qt::Checked);
  ASSERT_TRUE(w->ScatterView());
  EXPECT_GT(w->Raster().Points().Count(), 0u);
  EXPECT_TRUE(w->Control->density->isChecked());
  // The whole window, control panel included, lies inside the workspace.
  const QRect room = area->viewport()->rect();
  EXPECT_TRUE(room.contains(w->parentWidget()->geometry())) << w->parentWidget()->geometry().x() << "," << w->parentWidget()->geometry().y() << " " << w->parentWidget()->geometry().width() << "x" << w->parentWidget()->geometry().height() << " in " << room.width() << "x" << room.height();
  const QRect panel(w->Control->mapTo(area->viewport(), QPoint(0, 0)), w->Control->size());
  EXPECT_TRUE(room.contains(panel));
  // Long names are readable in full.
  EXPECT_EQ(w->Control->xlist->item(3)->toolTip(), "FL1-A 488/530nm long name");
  // Ticking a channel redraws at once.
  const int draws = w->DrawCount();
  ClickCheckBox(w->Control->ylist, 3);
  QCoreApplication::processEvents();
  EXPECT_GT(w->DrawCount(), draws);
  EXPECT_EQ(w->Chart->yAxis->label(), "FL1-A 488/530nm long name");
  // The next window starts with the pair used last.
  auto* next = PlotWindow::Open(area, d);
  EXPECT_EQ(next->Control->xlist->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(next->Control->ylist->item(3)->checkState(), Qt::Checked);
}

// The ticks an axis's ticker gives for its present range, as it draws them.
struct Ticks {
  QVector<double> at;
  QStringList labels;
};
Ticks TicksOf(QCPAxis* axis) {
  Ticks t;
  QVector<QString> labels;
  axis->ticker()->generate(axis->range(), QLocale::c(), 'g', 6, t.at, nullptr, &labels);
  t.labels = QStringList(labels.begin(), labels.end());
  return t;
}

TEST_F(PlotWindowTest, LogAxesAreLabelledWithTheDecadesTheyStandFor) {
  // A: a logarithmic FCS channel, held as hyperlog coordinates 0 .. 4.
  // B: linear intensities 1 .. 10000.
  auto d = TData::Create("Log", 200, 2);
  d->Desc(0).pname = "FL2-H";
  d->Desc(0).log = true;
  d->Desc(1).pname = "FL3-A";
  for (int e = 0; e < 200; ++e) {
    d->At(e, 0) = 4.0 * e / 199;
    d->At(e, 1) = std::pow(10.0, 4.0 * e / 199);
  }
  main->DataWindow()->Add(d);
  auto* w = PlotWindow::Open(main->MdiArea(), d);
  w->parentWidget()->resize(900, 650);
  QTest::qWait(20);
  ASSERT_TRUE(w->ScatterView());
  const Ticks xt = TicksOf(w->Chart->xAxis);
  const QStringList& x = xt.labels;
  for (const char* decade : {"0", "10", "100", "1000"}) EXPECT_TRUE(x.contains(decade)) << x.join(' ').toStdString();
  // "1000" stands where the hyperlog puts an intensity of 1000, not at 3.
  const int at = x.indexOf("1000");
  ASSERT_GE(at, 0);
  EXPECT_NEAR(xt.at[at], std::log10(1000 + std::sqrt(1000.0 * 1000 + 1)), 1e-6);
  // A linear channel has ordinary numbers until "lin->log" is ticked.
  EXPECT_FALSE(TicksOf(w->Chart->yAxis).labels.contains("1000"));
  w->Control->ylin->click();
  const QStringList y = TicksOf(w->Chart->yAxis).labels;
  for (const char* decade : {"1", "10", "100", "1000", "10⁴"}) EXPECT_TRUE(y.contains(decade)) << y.join(' ').toStdString();
  EXPECT_FALSE(y.contains("2"));
}

TEST_F(PlotWindowTest, TheHistogramIsReadable) {
  // 50,000 events of one peak, in a pale yellow sample.
  auto d = TData::Create("Yellow", 50000, 1);
  d->Desc(0).pname = "FL1-A";
  std::mt19937 random(3);
  std::normal_distribution<double> peak(500, 50);
  for (int e = 0; e < 50000; ++e) d->At(e, 0) = peak(random);
  d->SetColors(0x00FFFF);  // yellow
  main->DataWindow()->Add(d);
  auto* w = PlotWindow::Open(main->MdiArea(), d);
  QTest::qWait(20);
  ASSERT_FALSE(w->ScatterView());
  const auto graphs = w->Histograms();
  ASSERT_EQ(graphs.size(), 1u);
  auto* title = qobject_cast<QCPTextElement*>(w->Chart->plotLayout()->element(0, 0));
  ASSERT_NE(title, nullptr);
  // The sample's name, and no CV while no marker shows.
  EXPECT_EQ(title->text(), "Yellow");
  EXPECT_EQ(w->Chart->yAxis->range().lower, 0);
  // A dark outline and a filled area: a yellow curve reads on white.
  EXPECT_LT(graphs[0]->pen().color().lightnessF(), 0.4);
  EXPECT_NE(graphs[0]->brush().style(), Qt::NoBrush);
  // Few enough bins that the peak's curve is smooth: neighbouring bins
  // near the top differ by far less than the top itself.
  EXPECT_LE(graphs[0]->dataCount(), 256);
  double top = 0, jump = 0;
  for (auto it = graphs[0]->data()->constBegin(); it + 1 != graphs[0]->data()->constEnd(); ++it) {
    top = std::max(top, it->value);
    jump = std::max(jump, std::abs((it + 1)->value - it->value));
  }
  EXPECT_LT(jump, top * 0.2);
  // With the markers: where they stand, the count and mean between them.
  QTest::mouseClick(w->Control->markers, Qt::LeftButton);
  const QString text = title->text();
  EXPECT_TRUE(text.startsWith("Yellow\nCV=")) << text.toStdString();
  EXPECT_TRUE(text.contains(" between ") && text.contains(" events, mean ")) << text.toStdString();
}

TEST_F(PlotWindowTest, ToolsSayWhatTheyDoAndAChildWindowNamesNoMissingFile) {
  // Drawing a polygon: the status bar says how to finish it.
  QTest::mouseClick(window->Control->poly, Qt::LeftButton);
  EXPECT_EQ(window->statusBar()->currentMessage(), PlotWindow::kPolygonHint);
  DrawPolygon({{2, 2}, {8, 2}, {8, 6}});
  EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
  // Zoom, Pan, Reset and Save are framed buttons.
  for (QAction* a : window->Control->TeeCommander->actions()) {
    auto* b = qobject_cast<QToolButton*>(window->Control->TeeCommander->widgetForAction(a));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->autoRaise()) << a->text().toStdString();
  }
  // The child's window names its sample's file and the gate, not a file
  // "S1_Gate_1" that does not exist.
  ASSERT_EQ(DataList().Count(), 2);
  data->SetFileName("/data/S1.fcs");
  const auto child = DataList().GetData(1);
  auto* w = PlotWindow::Open(main->MdiArea(), child);
  const QString title = w->windowTitle();
  EXPECT_TRUE(title.startsWith("/data/S1.fcs")) << title.toStdString();
  EXPECT_TRUE(title.endsWith(QString::fromStdString(child->GetShortName()))) << title.toStdString();
  EXPECT_FALSE(title.contains(QString::fromStdString(child->GetFileName())));
}

}  // namespace
}  // namespace vortalis
