#include <gtest/gtest.h>

#include <QModelIndex>

#include <qcustomplot.h>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <cmath>
#include <random>

#include "core/base/histogram.h"
#include "core/data/axis_conversion.h"
#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/data/stored_events.h"
#include "core/io/data_import.h"
#include "gui/base/dialogs.h"
#include "core/plots/plot_texts.h"
#include "core/plots/projection.h"
#include "core/shell/options.h"
#include "gui/app/app_setup.h"
#include "gui/base/quick_view.h"
#include "gui/data/data_list_window.h"
#include "gui/plots/gate_tool.h"
#include "gui/plots/plot_control_panel.h"
#include "gui/plots/plot_window.h"
#include "gui/shell/main_window.h"
#include "support/screenshots.h"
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
    d->Set(e, 0, e % 20 + 0.5);
    d->Set(e, 1, e / 20 + 0.5);
    d->Set(e, 2, d->At(e, 0) + d->At(e, 1));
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
    for (int p = 0; p < 4; ++p) d->Set(e, p, e * (p + 1) % 97 + p);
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
  EXPECT_TRUE(room.contains(w->parentWidget()->geometry()))
      << w->parentWidget()->geometry().x() << "," << w->parentWidget()->geometry().y() << " "
      << w->parentWidget()->geometry().width() << "x" << w->parentWidget()->geometry().height() << " in "
      << room.width() << "x" << room.height();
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
    d->Set(e, 0, 4.0 * e / 199);
    d->Set(e, 1, std::pow(10.0, 4.0 * e / 199));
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
  for (const char* decade : {"1", "10", "100", "1000", "10⁴"})
    EXPECT_TRUE(y.contains(decade)) << y.join(' ').toStdString();
  EXPECT_FALSE(y.contains("2"));
}

// Logicle and arcsinh axes: events at their scaled values, ticks in data
// units, a gate that selects what was drawn, and the choice remembered.
TEST_F(PlotWindowTest, LogicleAndArcsinhAxesDrawScaledValuesAndGateInDataUnits) {
  ScatterAB();
  window->Control->xscale->setCurrentText("Logicle");
  window->Control->yscale->setCurrentText("Arcsinh");
  QCoreApplication::processEvents();
  ASSERT_TRUE(window->ScatterView());
  std::vector<double> a(400), b(400);
  for (int e = 0; e < 400; ++e) {
    a[e] = data->At(e, 0);
    b[e] = data->At(e, 1);
  }
  const TAxisScale logicle = FitAxisScale(TAxisScaleKind::logicle, a);
  EXPECT_EQ(logicle.Params().T, 19.5);  // the largest value
  ASSERT_EQ(window->Xs().size(), 400u);
  for (int e = 0; e < 400; e += 37) {
    EXPECT_DOUBLE_EQ(window->Xs()[e], logicle.Apply(a[e])) << e;
    EXPECT_DOUBLE_EQ(window->Ys()[e], std::asinh(b[e] / 150)) << e;
  }
  // The x ticks name intensities where the scale puts them.
  const Ticks xt = TicksOf(window->Chart->xAxis);
  const int ten = xt.labels.indexOf("10");
  ASSERT_GE(ten, 0) << xt.labels.join(' ').toStdString();
  EXPECT_NEAR(xt.at[ten], logicle.Apply(10), 1e-12);
  EXPECT_TRUE(xt.labels.contains("1")) << xt.labels.join(' ').toStdString();

  // Both scales keep the order of values: a rectangle drawn on them holds
  // the events of A in 2 .. 8 and B in 2 .. 6, as on linear axes.
  const TAxisScale arcsinh = TAxisScale::Arcsinh(150);
  DrawPolygon({{logicle.Apply(2), arcsinh.Apply(2)},
               {logicle.Apply(8), arcsinh.Apply(2)},
               {logicle.Apply(8), arcsinh.Apply(6)},
               {logicle.Apply(2), arcsinh.Apply(6)}});
  ASSERT_EQ(DataList().Count(), 2);
  const auto child = DataList().GetData(1);
  EXPECT_EQ(child->Getevents(), 24);
  ASSERT_TRUE(child->gate);
  EXPECT_TRUE(child->gate->scalex == logicle);
  EXPECT_TRUE(child->gate->scaley == arcsinh);
  // On linear axes the gate's corners stand at their data values.
  window->Control->xscale->setCurrentText("Linear");
  window->Control->yscale->setCurrentText("Linear");
  QCoreApplication::processEvents();
  ASSERT_EQ(window->gateTool->ContourCount(), 1);
  const auto corners = ContourPoints(window->gateTool->GetContours(0));
  ASSERT_GE(corners.size(), 3u);
  EXPECT_NEAR(corners[1].x(), 8, 0.2);
  EXPECT_NEAR(corners[1].y(), 2, 0.2);
  EXPECT_NEAR(corners[2].y(), 6, 0.2);

  // A conversion and a display scale exclude each other; a new window
  // starts with the last choice.
  window->Control->yscale->setCurrentText("Arcsinh");
  window->Control->ylin->click();
  EXPECT_EQ(window->Control->yscale->currentText(), "Linear");
  window->Control->xscale->setCurrentText("Logicle");
  EXPECT_FALSE(window->Control->xlin->isChecked());
  auto* next = PlotWindow::Open(main->MdiArea(), data);
  EXPECT_EQ(next->Control->xscale->currentText(), "Logicle");
  EXPECT_EQ(next->Control->yscale->currentText(), "Linear");
}

TEST_F(PlotWindowTest, TheHistogramIsReadable) {
  // 50,000 events of one peak, in a pale yellow sample.
  auto d = TData::Create("Yellow", 50000, 1);
  d->Desc(0).pname = "FL1-A";
  std::mt19937 random(3);
  std::normal_distribution<double> peak(500, 50);
  for (int e = 0; e < 50000; ++e) d->Set(e, 0, peak(random));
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

// --- Mouse work on the chart, and the panel's view switches ---------------

// The raster point (one per lit pixel) nearest to a place in data values.
std::size_t RasterPointNear(const TRasterPoints& p, double x, double y) {
  std::size_t best = 0;
  double bestDistance = 1e300;
  for (std::size_t i = 0; i < p.Count(); ++i) {
    const double d = std::hypot(p.x[i] - x, p.y[i] - y);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Which of red, green and blue a raster colour (red in the low byte) shows.
char Hue(TColor c) {
  const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  if (r > 0 && g == 0 && b == 0) return 'r';
  if (g > 0 && r == 0 && b == 0) return 'g';
  if (b > 0 && r == 0 && g == 0) return 'b';
  return '?';
}

TEST_F(PlotWindowTest, ARightDragTurnsAndScalesTheContourAboutItsCentre) {
  ScatterAB();
  DrawPolygon({{6, 6}, {10, 6}, {10, 10}, {6, 10}});
  const auto child = DataList().GetData(1);
  ASSERT_EQ(child->Getevents(), 16);
  QCoreApplication::processEvents();
  ASSERT_EQ(window->gateTool->ContourCount(), 1);
  // The centre the turn is about: the mean pixel of the contour's points.
  const auto before = ContourPoints(window->gateTool->GetContours(0));
  QPointF centre;
  for (const QPointF& v : before) centre += QPointF(Pixel(v.x(), v.y()));
  centre /= static_cast<double>(before.size());
  // Grab 40 pixels right of the centre, let go 80 pixels above it: a quarter
  // turn (counter-clockwise on screen) at twice the size.
  const QPoint grab = (centre + QPointF(40, 0)).toPoint();
  const QPoint release = (centre + QPointF(0, -80)).toPoint();
  QTest::mouseMove(window->Chart, grab);
  ASSERT_NE(window->gateTool->PolygonTool(), nullptr);
  QTest::mousePress(window->Chart, Qt::RightButton, {}, grab);
  QTest::mouseMove(window->Chart, (centre + QPointF(30, -30)).toPoint());
  QTest::mouseMove(window->Chart, release);
  QTest::mouseRelease(window->Chart, Qt::RightButton, {}, release);
  QCoreApplication::processEvents();
  // Every vertex of the stored gate stands where the turn puts it.
  ASSERT_EQ(child->gate->cx.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    const QPointF p = QPointF(Pixel(before[i].x(), before[i].y())) - centre;
    const QPointF expected = centre + QPointF(2 * p.y(), -2 * p.x());
    const QPointF got(window->Chart->xAxis->coordToPixel(child->gate->cx[i]),
                      window->Chart->yAxis->coordToPixel(child->gate->cy[i]));
    EXPECT_NEAR(got.x(), expected.x(), 2) << "vertex " << i;
    EXPECT_NEAR(got.y(), expected.y(), 2) << "vertex " << i;
  }
  // Twice the size: about four times the events, gated again at once.
  EXPECT_GT(child->Getevents(), 2 * 16);
}

TEST_F(PlotWindowTest, AContourDragsAtOnceAfterItIsDrawn) {
  ScatterAB();
  // As a user does it: the right click that finishes the contour on its last
  // corner, then at once, without moving first, that corner dragged up.
  DrawPolygon({{2, 2}, {8, 2}, {8, 6}, {2, 6}});
  const auto child = DataList().GetData(1);
  ASSERT_EQ(child->Getevents(), 24);
  QCoreApplication::processEvents();
  QTest::mousePress(window->Chart, Qt::LeftButton, {}, Pixel(2, 6));
  QTest::mouseMove(window->Chart, Pixel(2, 7));
  QTest::mouseMove(window->Chart, Pixel(2, 8));
  QTest::mouseRelease(window->Chart, Qt::LeftButton, {}, Pixel(2, 8));
  QCoreApplication::processEvents();
  // (2, 6) went to (2, 8): a triangle more on the left, up to B = 7.5.
  const int afterCorner = child->Getevents();
  EXPECT_GT(afterCorner, 24);
  for (int e = 0; e < afterCorner; ++e) EXPECT_LT(child->At(e, 1), 8);
  // And the next grab inside moves the whole contour four units right.
  QTest::mouseMove(window->Chart, Pixel(4, 4));
  QTest::mousePress(window->Chart, Qt::LeftButton, {}, Pixel(4, 4));
  QTest::mouseMove(window->Chart, Pixel(6, 4));
  QTest::mouseMove(window->Chart, Pixel(8, 4));
  QTest::mouseRelease(window->Chart, Qt::LeftButton, {}, Pixel(8, 4));
  QCoreApplication::processEvents();
  ASSERT_FALSE(child->gate->cx.empty());
  EXPECT_NEAR(child->gate->cx[0], 6, 0.1);
  EXPECT_GT(child->Getevents(), 24);
  for (int e = 0; e < child->Getevents(); ++e) EXPECT_GT(child->At(e, 0), 6);
}

TEST_F(PlotWindowTest, AfterAGateIsDrawnARectangleStillZooms) {
  ScatterAB();
  DrawPolygon({{2, 2}, {5, 2}, {5, 5}});
  ASSERT_EQ(DataList().Count(), 2);
  QCoreApplication::processEvents();
  // Away from the contour, a dragged rectangle zooms into it.
  QTest::mouseMove(window->Chart, Pixel(12, 12));
  ASSERT_EQ(window->gateTool->PolygonTool(), nullptr);
  QTest::mousePress(window->Chart, Qt::LeftButton, {}, Pixel(12, 12));
  QTest::mouseMove(window->Chart, Pixel(14, 14));
  QTest::mouseMove(window->Chart, Pixel(16, 16));
  QTest::mouseRelease(window->Chart, Qt::LeftButton, {}, Pixel(16, 16));
  QCoreApplication::processEvents();
  EXPECT_NEAR(window->Chart->xAxis->range().lower, 12, 0.1);
  EXPECT_NEAR(window->Chart->xAxis->range().upper, 16, 0.1);
}

TEST_F(PlotWindowTest, TheQuickViewShowsTheClickedEvent) {
  ScatterAB();
  data->SetColor(47, 0x00C000);
  QTest::mouseClick(window->Control->bquickview, Qt::LeftButton);
  ASSERT_TRUE(window->Control->bquickview->isChecked());
  // Event 47 sits at A = 7.5, B = 2.5; C = 10.
  QTest::mouseClick(window->Chart, Qt::LeftButton, {}, Pixel(7.5, 2.5) + QPoint(2, -1));
  QuickView* view = SharedQuickview();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->windowTitle(), "Event #  48");
  ASSERT_EQ(view->CurveCount(), 1);
  QCPGraph* curve = view->Chart->graph(0);
  ASSERT_EQ(curve->dataCount(), 3);
  const double expected[] = {7.5, 2.5, 10};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(curve->data()->at(i)->key, i);
    EXPECT_EQ(curve->data()->at(i)->value, expected[i]);
  }
  EXPECT_EQ(curve->pen().color(), QColor(0, 0xC0, 0));
  // The next click shows the next event in the same window, alone.
  QTest::mouseClick(window->Chart, Qt::LeftButton, {}, Pixel(0.5, 0.5));
  EXPECT_EQ(SharedQuickview().data(), view);
  EXPECT_EQ(view->windowTitle(), "Event #  1");
  EXPECT_EQ(view->CurveCount(), 1);
  // Without the button a click is the chart's own.
  QTest::mouseClick(window->Control->bquickview, Qt::LeftButton);
  QTest::mouseClick(window->Chart, Qt::LeftButton, {}, Pixel(7.5, 2.5));
  EXPECT_EQ(view->windowTitle(), "Event #  1");
  view->close();
}

TEST_F(PlotWindowTest, TheCrosshairFollowsTheMouseAndTheEventPointedAt) {
  ScatterAB();
  EXPECT_FALSE(window->PointerV->visible());
  window->Control->ShowPointer->click();
  EXPECT_TRUE(window->PointerV->visible());
  EXPECT_TRUE(window->PointerH->visible());
  QTest::mouseMove(window->Chart, Pixel(3, 12));
  EXPECT_NEAR(window->PointerV->point1->coords().x(), 3, 0.05);
  EXPECT_NEAR(window->PointerV->point2->coords().x(), 3, 0.05);
  EXPECT_NEAR(window->PointerH->point1->coords().y(), 12, 0.05);
  EXPECT_NEAR(window->PointerH->point2->coords().y(), 12, 0.05);
  // An event clicked in another window of the same object: the crosshair
  // jumps to it here.
  auto* other = PlotWindow::Open(main->MdiArea(), data);
  QCoreApplication::processEvents();
  QTest::mouseClick(other->Control->bquickview, Qt::LeftButton);
  QTest::mouseClick(
      other->Chart, Qt::LeftButton, {},
      QPoint(qRound(other->Chart->xAxis->coordToPixel(15.5)), qRound(other->Chart->yAxis->coordToPixel(7.5))));
  QCoreApplication::processEvents();
  EXPECT_EQ(data->ActivEvent, 7 * 20 + 15);
  EXPECT_EQ(window->PointerV->point1->coords().x(), 15.5);
  EXPECT_EQ(window->PointerH->point1->coords().y(), 7.5);
  // Starting a polygon puts the crosshair away.
  QTest::mouseClick(window->Control->poly, Qt::LeftButton);
  EXPECT_FALSE(window->Control->ShowPointer->isChecked());
  EXPECT_FALSE(window->PointerV->visible());
  if (SharedQuickview()) SharedQuickview()->close();
}

TEST_F(PlotWindowTest, DensityColoursByCrowdingAndOffShowsTheEventsOwnColour) {
  // 300 events on one spot, one far away, a few to span the axes; all green.
  auto d = TData::Create("Crowd", 310, 2);
  d->Desc(0).pname = "X";
  d->Desc(1).pname = "Y";
  for (int e = 0; e < 310; ++e) {
    d->Set(e, 0, e < 300 ? 20 : e == 300 ? 80 : e - 300);
    d->Set(e, 1, e < 300 ? 20 : e == 300 ? 80 : 100 - (e - 300));
  }
  d->SetColors(0x00FF00);
  main->DataWindow()->Add(d);
  auto* w = PlotWindow::Open(main->MdiArea(), d);
  QTest::qWait(20);
  ASSERT_TRUE(w->ScatterView());
  ASSERT_TRUE(w->Control->density->isChecked());
  auto hueAt = [&](double x, double y) {
    const TRasterPoints& p = w->Raster().Points();
    return Hue(p.colors[RasterPointNear(p, x, y)]);
  };
  EXPECT_EQ(hueAt(20, 20), 'r');
  EXPECT_EQ(hueAt(80, 80), 'b');
  QTest::mouseClick(w->Control->density, Qt::LeftButton);
  ASSERT_FALSE(w->Control->density->isChecked());
  EXPECT_EQ(hueAt(20, 20), 'g');
  EXPECT_EQ(hueAt(80, 80), 'g');
  QTest::mouseClick(w->Control->density, Qt::LeftButton);
  EXPECT_EQ(hueAt(20, 20), 'r');
}

TEST_F(PlotWindowTest, DotSizeDrawsEachEventAsABiggerSquare) {
  // Four green events well inside the plot, two blue ones at its corners,
  // no density colouring.
  auto d = TData::Create("Dots", 6, 2);
  d->Desc(0).pname = "X";
  d->Desc(1).pname = "Y";
  const double at[6][2] = {{3, 3}, {7, 3}, {3, 7}, {7, 7}, {0, 0}, {10, 10}};
  for (int e = 0; e < 6; ++e) {
    d->Set(e, 0, at[e][0]);
    d->Set(e, 1, at[e][1]);
    d->SetColor(e, e < 4 ? 0x00FF00 : 0xFF0000);
  }
  main->DataWindow()->Add(d);
  auto* w = PlotWindow::Open(main->MdiArea(), d);
  QTest::qWait(20);
  QTest::mouseClick(w->Control->density, Qt::LeftButton);
  ASSERT_FALSE(w->Control->density->isChecked());
  ASSERT_TRUE(w->ScatterView());
  auto greenPixels = [&] {
    const QImage img = w->Chart->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        n += c.green() > 100 && c.red() < 60 && c.blue() < 60;
      }
    return n;
  };
  EXPECT_EQ(greenPixels(), 4);
  // "Dot Size" 5, typed as a user types it.
  QSpinBox* size = w->Control->points;
  size->setFocus();
  QTest::keyClick(size, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(size, "5");
  QTest::keyClick(size, Qt::Key_Return);
  ASSERT_EQ(size->value(), 5);
  EXPECT_EQ(greenPixels(), 4 * 5 * 5);
}

TEST_F(PlotWindowTest, DisableColorGivesTheParentsEventsTheirOwnColourBack) {
  window->Control->density->setChecked(false);
  data->SetColors(0x0000FF);  // red
  ScatterAB();
  DrawPolygon({{2, 2}, {8, 2}, {8, 6}, {2, 6}});
  ASSERT_EQ(DataList().Count(), 2);
  const auto child = DataList().GetData(1);
  QCoreApplication::processEvents();
  const TColor gateColor = child->GetNativeColor();
  ASSERT_NE(gateColor, 0x0000FFu);
  const int inside = child->link()[0];
  EXPECT_EQ(data->GetColor(inside), gateColor);
  // Right click on the child in the data list, "Disable Color" on its menu.
  DataListWindow& box = *main->DataWindow();
  QTreeView* tree = box.List;
  const QRect node = tree->visualRect(box.NodeOf(child.get()));
  ASSERT_TRUE(node.isValid());
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, node.center(), tree->viewport()->mapToGlobal(node.center()));
  QApplication::sendEvent(tree->viewport(), &menuEvent);
  ASSERT_TRUE(box.Popup->isVisible());
  EXPECT_FALSE(box.disableColor->isChecked());
  QTest::mouseClick(box.Popup, Qt::LeftButton, {}, box.Popup->actionGeometry(box.disableColor).center());
  QCoreApplication::processEvents();
  EXPECT_TRUE(child->GetColorDisabled());
  for (int e : child->link()) EXPECT_EQ(data->GetColor(e), 0x0000FFu) << "event " << e;
  // The plot shows them red again: no pixel keeps the gate's colour.
  const TRasterPoints& p = window->Raster().Points();
  ASSERT_GT(p.Count(), 0u);
  EXPECT_EQ(Hue(p.colors[RasterPointNear(p, data->At(inside, 0), data->At(inside, 1))]), 'r');
  // "Enable Color" paints them again.
  box.SelectData(child);
  box.enableColor->trigger();
  EXPECT_EQ(data->GetColor(inside), gateColor);
}

}  // namespace
}  // namespace vortalis

namespace vortalis {
namespace {

// The walks of a gate between instruments, through the windows: drawn with
// the mouse on a log-amplified sample's FSC-A / SSC-A, saved as a protocol,
// loaded on a linear instrument's file, exported to Gating-ML and imported
// back; and a histogram's markers kept in data values when the axis changes
// to a logicle.
class GatesTravelWindowTest : public PlotWindowTest {
 protected:
  // The plot window of `d` showing channels x and y (histogram when y < 0).
  PlotWindow* Show(const std::shared_ptr<TData>& d, int x, int y) {
    auto* w = PlotWindow::Open(main->MdiArea(), d);
    w->parentWidget()->resize(1000, 760);
    for (int i = 0; i < w->Control->xlist->count(); ++i) {
      w->Control->xlist->item(i)->setCheckState(i == x ? Qt::Checked : Qt::Unchecked);
      w->Control->ylist->item(i)->setCheckState(i == y ? Qt::Checked : Qt::Unchecked);
    }
    QTest::qWait(20);
    window = w;
    return w;
  }
  static double Quantile(const TData& d, int column, double fraction) {
    std::vector<double> v(static_cast<std::size_t>(d.Getevents()));
    d.Column(column).CopyTo(v);
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
  }
};

TEST_F(GatesTravelWindowTest, AProtocolAndGatingMLCarryTheGateByDataValue) {
  const auto fixtures = testing::FixturesDir();
  if (!fixtures) GTEST_SKIP() << "FCS fixtures not found (set VORTALIS_FIXTURES)";
  const auto source = TryOpen((*fixtures / "flowio/100715.fcs").string(), 0);
  const auto target = TryOpen((*fixtures / "flowio/G11.fcs").string(), 0);
  ASSERT_TRUE(source && target);
  main->DataWindow()->Add(source);
  main->DataWindow()->Add(target);
  Show(source, 0, 2);  // FSC-A, SSC-A (shown on its hyperlog display)
  ASSERT_TRUE(window->ScatterView());
  const double x0 = Quantile(*source, 0, 0.05), x1 = Quantile(*source, 0, 0.9);
  // Up to the highest SSC-A, where the other instrument's values begin.
  const double y0 = Quantile(*source, 2, 0.2), y1 = 0.999 * Quantile(*source, 2, 1.0);
  DrawPolygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  const auto drawn = source->GetKids(DataList());
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_GT(drawn[0]->Getevents(), 1000);

  testing::TempDir dir;
  testing::MessageCapture messages;
  DialogAnswers answers;
  answers.files = {{QString::fromStdString(dir.File("lymphs.vtp"))}};
  main->DataWindow()->SelectData(source);
  main->Entry("Save Protocol")->trigger();
  answers.files = {{QString::fromStdString(dir.File("lymphs.vtp"))}};
  main->DataWindow()->SelectData(target);
  main->Entry("Load Protocol")->trigger();
  const auto replayed = target->GetKids(DataList());
  ASSERT_EQ(replayed.size(), 1u);
  // The drawn polygon, on the view it was drawn on, holds these G11 events.
  const TGate& gate = *drawn[0]->gate;
  TDoublePointVector polygon;
  for (std::size_t i = 0; i + 1 < gate.cx.size(); ++i)
    polygon.push_back({gate.AxisX().Coordinate(gate.cx[i]), gate.AxisY().Coordinate(gate.cy[i])});
  int expected = 0;
  for (int e = 0; e < target->Getevents(); ++e)
    expected += PointInPolygon({gate.AxisX().Coordinate(target->At(e, 1)), gate.AxisY().Coordinate(target->At(e, 2))},
                               polygon)
                    ? 1
                    : 0;
  EXPECT_GT(expected, 50);
  EXPECT_EQ(replayed[0]->Getevents(), expected);
  testing::Snapshot(window->parentWidget(), "gate-on-log-ssc");

  // Gating-ML out and back in onto the same sample: the same events.
  answers.files = {{QString::fromStdString(dir.File("lymphs.xml"))}};
  main->DataWindow()->SelectData(source);
  main->Entry("Export Gating-ML")->trigger();
  answers.files = {{QString::fromStdString(dir.File("lymphs.xml"))}};
  main->Entry("Import Gating-ML")->trigger();
  const auto kids = source->GetKids(DataList());
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[1]->link(), kids[0]->link());
  EXPECT_EQ(kids[1]->GetShortName(), kids[0]->GetShortName() + "_2");  // beside the original
  EXPECT_EQ(kids[1]->gate->color, kids[0]->gate->color);
}

TEST_F(GatesTravelWindowTest, MarkersKeepTheirDataValuesOnALogicleAxis) {
  const auto fixtures = testing::FixturesDir();
  if (!fixtures) GTEST_SKIP() << "FCS fixtures not found (set VORTALIS_FIXTURES)";
  const auto sample = TryOpen((*fixtures / "flowio/100715.fcs").string(), 0);
  ASSERT_TRUE(sample);
  main->DataWindow()->Add(sample);
  Show(sample, 4, -1);  // R780-A / CD3, log-amplified, as a histogram
  ASSERT_FALSE(window->ScatterView());
  window->Control->markers->setChecked(true);
  // Markers at two display positions; what lies between, in data values.
  const TScale shown = ChannelDisplayScale(*sample, 4);
  const double a = Quantile(*sample, 4, 0.3), b = Quantile(*sample, 4, 0.8);
  window->SetMarkers(a, b);
  const auto title = [&] { return qobject_cast<QCPTextElement*>(window->Chart->plotLayout()->element(0, 0))->text(); };
  std::vector<double> values;
  for (int e = 0; e < sample->Getevents(); ++e) values.push_back(shown.Inverse(sample->At(e, 4)));
  const TIntervalStats stats = IntervalStatsOf(values, shown.Inverse(a), shown.Inverse(b));
  const QString expected = QString::fromStdString(
      HistogramMarkerText(IntervalCV(stats), shown.Inverse(a), shown.Inverse(b), stats.count, stats.mean));
  ASSERT_GT(stats.count, 100);
  EXPECT_TRUE(title().endsWith(expected)) << title().toStdString() << " / " << expected.toStdString();
  // On a logicle axis of the data values the same markers say the same.
  window->Control->xscale->setCurrentText("Logicle");
  QCoreApplication::processEvents();
  EXPECT_TRUE(title().endsWith(expected)) << title().toStdString();
  testing::Snapshot(window->parentWidget(), "logicle-histogram-markers");
  // The ticks name data values, zoomed in too.
  const QCPRange r = window->Chart->xAxis->range();
  window->Chart->xAxis->setRange(r.lower + r.size() * 0.6, r.lower + r.size() * 0.62);
  const Ticks ticks = TicksOf(window->Chart->xAxis);
  ASSERT_GE(ticks.labels.size(), 2);
  for (int i = 0; i < ticks.labels.size(); ++i) {
    const double value = ticks.labels[i].toDouble();
    EXPECT_GT(value, 1) << ticks.labels[i].toStdString();  // data values, not logicle's 0 .. 1
  }
  window->Chart->replot();
  testing::Snapshot(window->parentWidget(), "logicle-histogram-zoomed");
}

}  // namespace
}  // namespace vortalis

namespace vortalis {
namespace {

// "Scale Parameters" sets a channel's logicle for this and every later plot
// of it; an empty answer goes back to the fitted one; nonsense changes nothing.
TEST_F(PlotWindowTest, ScaleParametersAreSetAndRememberedPerChannel) {
  HistogramOfA();
  window->Control->xscale->setCurrentText("Logicle");
  ASSERT_TRUE(window->Control->xscaleSettings->isEnabled());
  const auto decadeAt = [](PlotWindow* w, const QString& label) {
    const Ticks t = TicksOf(w->Chart->xAxis);
    const int i = t.labels.indexOf(label);
    return i < 0 ? std::nan("") : t.at[i];
  };
  const TAxisScale set = TAxisScale::Logicle({1000, 1.5, 4.5, 0});
  testing::MessageCapture messages;
  DialogAnswers answers;
  answers.files = {{"1000, 1.5, 4.5, 0"}};
  window->Control->xscaleSettings->click();
  EXPECT_EQ(answers.lastCaption, "Scale Parameters");
  EXPECT_NEAR(decadeAt(window, "10"), set.Apply(10), 1e-9);
  // The next window of channel A starts with it.
  auto* next = PlotWindow::Open(main->MdiArea(), data);
  next->Control->ylist->item(1)->setCheckState(Qt::Unchecked);
  QCoreApplication::processEvents();
  EXPECT_EQ(next->Control->xscale->currentText(), "Logicle");
  EXPECT_NEAR(decadeAt(next, "10"), set.Apply(10), 1e-9);
  // A wrong answer says why and keeps the parameters.
  answers.files = {{"1000, 9, 4.5, 0"}};
  window->Control->xscaleSettings->click();
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_NE(messages.Messages()[0].find("Scale parameters not changed"), std::string::npos);
  EXPECT_NEAR(decadeAt(window, "10"), set.Apply(10), 1e-9);
  // Empty: fitted to the data again (A's top is 19.5).
  answers.files = {{""}};
  window->Control->xscaleSettings->click();
  EXPECT_NEAR(decadeAt(window, "10"), FitAxisScale(TAxisScaleKind::logicle, std::vector<double>{0.5, 19.5}).Apply(10),
              1e-9);
}

}  // namespace
}  // namespace vortalis
