// The multi-sample views from the menus: the time plot (pages, drops,
// smoothing and its message), the combination table (its checks and the
// data set made from it), the tabloid (double click, scroll bar, deletion)
// and the experimental views (sampling, cancel, the filtered counts).
#include <gtest/gtest.h>

#include <qcustomplot.h>

#include <QAction>
#include <QComboBox>
#include <QDropEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <set>

#include "core/analysis/combination.h"
#include "core/analysis/field_experiments.h"
#include "core/analysis/time_series.h"
#include "core/data/data.h"
#include "core/data/gating.h"
#include "gui/analysis/combination_window.h"
#include "gui/analysis/experiment_windows.h"
#include "gui/analysis/tabloid_window.h"
#include "gui/analysis/time_plot_window.h"
#include "gui/base/dialogs.h"
#include "gui/base/quick_view.h"
#include "gui/data/data_drag.h"
#include "gui/data/data_list_model.h"
#include "gui/data/data_list_window.h"
#include "gui/io/file_commands.h"
#include "gui/plots/plot_window.h"
#include "support/data_tables.h"
#include "support/main_window_test.h"
#include "support/screenshots.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

const std::string kDemo = std::string(VORTALIS_SOURCE_DIR) + "/data/demo.fcs";

// A range on one channel (events with lo < value < hi).
TGate Range(int params, int channel, double lo, double hi, const std::string& name) {
  std::vector<double> x(static_cast<std::size_t>(params), 0.0), y(x);
  x[static_cast<std::size_t>(channel)] = 1;
  TGate g(x, y, {lo, hi, hi, lo, lo}, {-1, -1, 1, 1, -1}, nullptr);
  g.name = name;
  return g;
}

// Drops data objects on `target` with what the data list's tree gives a
// drag, through the window's filter of that child (the offscreen platform
// runs no drag).
void DropOn(DataListWindow& box, QWidget* window, QWidget* target, const std::vector<std::shared_ptr<TData>>& objects) {
  QModelIndexList rows;
  for (const auto& d : objects) rows << box.NodeOf(d.get());
  std::unique_ptr<QMimeData> mime(box.Model->mimeData(rows));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject*>(window)->eventFilter(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject*>(window)->eventFilter(target, &drop);
}

template <typename W>
W* Active(MainWindow& main) {
  for (auto* sub : main.MdiArea()->subWindowList())
    if (auto* w = qobject_cast<W*>(sub->widget())) return w;
  return nullptr;
}

class ViewWindowsTest : public testing::MainWindowTest {
 protected:
  void Run(const char* caption) {
    QAction* entry = main->Entry(caption);
    ASSERT_TRUE(entry) << caption;
    // A hidden entry cannot be triggered; it is shown for the run as a
    // build with the experimental views in its menu would show it.
    const bool hidden = !entry->isVisible();
    entry->setVisible(true);
    ASSERT_TRUE(entry->isEnabled()) << caption;
    entry->trigger();
    entry->setVisible(!hidden);
  }
  std::shared_ptr<TData> Demo() {
    auto d = OpenDataFile(*main, QString::fromStdString(kDemo));
    EXPECT_TRUE(d) << kDemo;
    return d;
  }
  std::shared_ptr<TData> Listed(std::shared_ptr<TData> d) {
    Box().Add(d);
    return d;
  }
  void ShowMain() {
    main->resize(1200, 800);
    main->show();
  }
};

TEST_F(ViewWindowsTest, TimePlotPagesDropsSmoothingAndItsMessage) {
  ShowMain();
  const auto demo = Demo();
  ASSERT_TRUE(demo);
  Box().SelectData(demo);
  Run("Time Plot");
  TimePlotWindow* w = Active<TimePlotWindow>(*main);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->PageCount(), 1);
  // Time across, CD4 ticked: one series named after its channel alone.
  TimeDataPage* page = w->Page(0);
  constexpr int kCd4 = 3, kTime = 7;
  ASSERT_EQ(demo->Desc(kTime).pname, "Time");
  page->xlist->setCurrentIndex(kTime);
  page->ylist->item(kCd4)->setCheckState(Qt::Checked);
  ASSERT_EQ(w->SeriesCount(), 1);
  EXPECT_EQ(w->Chart->graph(0)->name(), "FL2-A / CD4");
  const TTimeBinning bins(*demo, kTime);
  EXPECT_EQ(w->SeriesValues(0), bins.Means(*demo, kCd4));
  EXPECT_EQ(w->sigma->maximum(), SigmaMaximum(w->SeriesValues(0).size()));

  // A second object dropped from the data list: x 3, 3, 5 makes bins for
  // 3, 4 and 5, the middle one 0; series are now named object:channel.
  const auto small = Listed(testing::MakeTable("Small", {"Cycle", "Y"}, {{3, 10}, {3, 20}, {5, 7}, {4.6, 0}, {6, 1}}));
  DropOn(Box(), w, w->xpanel, {small});
  ASSERT_EQ(w->PageCount(), 2);
  EXPECT_EQ(w->xpanel->tabText(1), "Small");
  w->Page(1)->xlist->setCurrentIndex(0);
  w->Page(1)->ylist->item(1)->setCheckState(Qt::Checked);
  ASSERT_EQ(w->SeriesCount(), 2);
  EXPECT_EQ(w->SeriesValues(1), (std::vector<double>{15, 0, 3.5, 1}));
  EXPECT_EQ(w->Chart->graph(1)->name(), "Small:Y");

  // Sigma 2 needs 7 points: the demo series is smoothed, the short one
  // stays as it was, and the message says why.
  const auto before = w->SeriesValues(0);
  w->sigma->setValue(2);
  testing::MessageCapture messages;
  w->SmoothButton->click();
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"The Sigma should be less then 1.33333333333333"});
  EXPECT_NE(w->SeriesValues(0), before);
  EXPECT_EQ(w->SeriesValues(1), (std::vector<double>{15, 0, 3.5, 1}));
  testing::Snapshot(main.get(), "time-plot");

  // The command brings the same window back; deleting an object takes its page away.
  Run("Time Plot");
  EXPECT_EQ(Active<TimePlotWindow>(*main), w);
  Box().SelectData(small);
  Box().RemoveSelected();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->PageCount() == 1; }));

  // An object with the same channels takes the first page's choice and is
  // drawn at once.
  const auto big = Listed(Gated(demo, Range(demo->GetCaseSize(), 0, 400, 1e9, "Big"), DataList()));
  DropOn(Box(), w, w->xpanel, {big});
  ASSERT_EQ(w->PageCount(), 2);
  EXPECT_EQ(w->Page(1)->XChannel(), kTime);
  EXPECT_EQ(w->Page(1)->YChannels(), std::vector<int>{kCd4});
  ASSERT_EQ(w->SeriesCount(), 2);
  EXPECT_EQ(w->SeriesValues(1), TTimeBinning(*big, kTime).Means(*big, kCd4));
}

TEST_F(ViewWindowsTest, CombinationTableChecksGatesAndMakesADataSet) {
  ShowMain();
  const auto demo = Demo();
  ASSERT_TRUE(demo);
  const int p = demo->GetCaseSize();
  Listed(Gated(demo, Range(p, 0, 0, 400, "Small"), DataList()));     // FSC-A
  Listed(Gated(demo, Range(p, 3, 300, 1e9, "CD4+"), DataList()));    // FL2-A / CD4
  // A second sample with the gates in the other order.
  std::vector<std::vector<double>> rows;
  for (int e = 0; e < 40; ++e) rows.push_back({e * 2000.0, e * 100.0});
  const auto other = Listed(testing::MakeTable("Other", {"FSC-A", "CD4"}, rows));
  Listed(Gated(other, Range(2, 1, 1001, 1e9, "CD4+"), DataList()));
  Listed(Gated(other, Range(2, 0, -1, 59999, "Small"), DataList()));
  const auto odd = Listed(testing::MakeTable("Odd", {"FSC-A", "CD4"}, rows));
  Listed(Gated(odd, Range(2, 0, -1, 59999, "Small"), DataList()));
  Listed(Gated(odd, Range(2, 1, 0, 60000, "Big"), DataList()));

  Box().SelectData(demo);
  Box().SelectData(other, true);
  Box().SelectData(odd, true);
  testing::MessageCapture messages;
  Run("Combine");
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"Names of the gates must be the same"});
  CombinationWindow* w = Active<CombinationWindow>(*main);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle(), "Table");
  QTableWidget* g = w->Grid;
  ASSERT_EQ(g->rowCount(), 4);
  ASSERT_EQ(g->columnCount(), 4);
  EXPECT_EQ(g->horizontalHeaderItem(0)->text(), "Small");
  EXPECT_EQ(g->horizontalHeaderItem(2)->text(), QString::fromStdString(demo->GetFullName()));
  const char* codes[] = {"--", "-+", "+-", "++"};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(g->item(r, 0)->text() + g->item(r, 1)->text(), codes[r]);
    EXPECT_EQ(g->item(r, 0)->font().pointSize(), 16);
  }
  // Other: FSC below 59999 is e < 30, CD4 above 1001 is e > 10.
  EXPECT_EQ(g->item(0, 3)->text(), "0");     // neither
  EXPECT_EQ(g->item(1, 3)->text(), "25");    // e 30..39
  EXPECT_EQ(g->item(2, 3)->text(), "27.5");  // e 0..10
  EXPECT_EQ(g->item(3, 3)->text(), "47.5");  // e 11..29
  testing::Snapshot(main.get(), "combination-table");

  DialogAnswers answers;
  answers.files.push_back({"Gate mix"});
  const int before = Box().GetCount();
  w->CreateButton->click();
  ASSERT_EQ(Box().GetCount(), before + 1);
  const auto made = Box().GetItem(before);
  EXPECT_EQ(made->GetShortName(), "Gate mix");
  EXPECT_EQ(made->Getevents(), 2);
  EXPECT_EQ(made->ParNames(), (std::vector<std::string>{"--", "-+", "+-", "++"}));
  EXPECT_EQ(made->At(1, 3), 47.5);
  EXPECT_EQ(answers.lastCaption, "Data Set Name");

  // A third gate on the demo sample, then Combine on it again: the open
  // table is refreshed with three gates instead of refusing the sample.
  Listed(Gated(demo, Range(p, 4, 300, 1e9, "CD8+"), DataList()));  // FL3-A / CD8
  Box().SelectData(demo);
  {
    testing::MessageCapture again;
    Run("Combine");
    EXPECT_TRUE(again.Messages().empty()) << again.Messages().front();
  }
  EXPECT_EQ(Active<CombinationWindow>(*main), w);
  EXPECT_EQ(w->Table().gates().size(), 3u);
  ASSERT_EQ(g->rowCount(), 8);
  ASSERT_EQ(g->columnCount(), 4);
  EXPECT_EQ(g->horizontalHeaderItem(2)->text(), "CD8+");
  EXPECT_EQ(g->horizontalHeaderItem(3)->text(), QString::fromStdString(demo->GetFullName()));
}

TEST_F(ViewWindowsTest, TabloidFillsEveryCellOpensPairsScrollsAndClosesWithItsObject) {
  ShowMain();
  const auto demo = Demo();
  ASSERT_TRUE(demo);
  Box().SelectData(demo);
  Run("Tabloid");
  TabloidWindow* w = Active<TabloidWindow>(*main);
  ASSERT_TRUE(w);
  // The cells in view are made when they are painted; those out of view
  // when the scroll bar brings them in.
  const int p = demo->GetCaseSize();
  w->grid->repaint();
  EXPECT_TRUE(w->Model().Created(0, 0));
  EXPECT_TRUE(w->Model().Created(1, 0));
  EXPECT_FALSE(w->Model().Created(p - 1, p - 1));
  testing::Snapshot(main.get(), "tabloid");
  w->Diagonal->setValue(p - 1);
  w->grid->repaint();
  EXPECT_TRUE(w->Model().Created(p - 1, p - 1));
  w->Diagonal->setValue(0);

  // Row 1 (SSC-A) and column 0 (FSC-A): a double click there plots FSC-A
  // across and SSC-A upward.
  const QPoint cell(kThumbSize + kThumbSize / 2, 2 * kThumbSize + kThumbSize / 2);
  EXPECT_EQ(w->CellAt(cell), std::make_pair(1, 0));
  QTest::mouseDClick(w->grid, Qt::LeftButton, Qt::NoModifier, cell);
  ASSERT_TRUE(w->scat);
  EXPECT_EQ(w->scat->Data(), demo);
  ASSERT_TRUE(w->scat->ScatterView());
  EXPECT_EQ(w->scat->Xs().front(), demo->At(0, 0));
  EXPECT_EQ(w->scat->Ys().front(), demo->At(0, 1));
  // The scroll bar moves the first row and column together.
  w->Diagonal->setValue(2);
  EXPECT_EQ(w->CellAt(cell), std::make_pair(3, 2));
  EXPECT_EQ(w->CellAt(QPoint(5, 5)), std::make_pair(-1, -1));

  // A change of the object makes the thumbnails again from its new values.
  demo->Set(0, 0, 1e6);
  demo->Announce();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Model().dels(0) == 1e6 - w->Model().mins(0); }));

  QPointer<TabloidWindow> alive(w);
  Box().SelectData(demo);
  Box().RemoveSelected();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !alive; }));
}

TEST_F(ViewWindowsTest, TabloidOfAnInstrumentFile) {
  VORTALIS_REQUIRE_FIXTURES(fixtures);
  ShowMain();
  const auto d = OpenDataFile(*main, QString::fromStdString((fixtures / "flowcore/060909.001").string()));
  ASSERT_TRUE(d);
  Box().SelectData(d);
  Run("Tabloid");
  TabloidWindow* w = Active<TabloidWindow>(*main);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Model().Parameters(), d->GetCaseSize());
  // Some pair shows more than one density colour.
  const auto& cell = w->Model().Cell(1, 0);
  std::set<TColor> colors(cell.begin(), cell.end());
  EXPECT_GT(colors.size(), 3u);
}

TEST_F(ViewWindowsTest, ExperimentOneCountsAndFiltersAndExperimentTwoDrawsEveryChannel) {
  ShowMain();
  std::vector<std::vector<double>> rows;
  for (int e = 0; e < 300; ++e) rows.push_back({std::sin(e * 0.1) * 10, std::cos(e * 0.37) * 5, e % 7 * 1.0});
  const auto d = Listed(testing::MakeTable("Wave", {"A", "B", "C"}, rows));
  Box().SelectData(d);
  EXPECT_FALSE(main->Entry("Experiment I")->isVisible());
  Run("Experiment I");
  FieldWindow* f = Active<FieldWindow>(*main);
  ASSERT_TRUE(f);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->Running(); }));
  EXPECT_EQ(f->SampleSize(), 300);
  ASSERT_EQ(f->Counts->dataCount(), kFieldBins);
  double total = 0;
  for (int i = 0; i < kFieldBins; ++i) total += f->Counts->data()->at(i)->value;
  EXPECT_EQ(total, 300);
  ASSERT_TRUE(f->Filtered);
  EXPECT_EQ(f->Filtered->CurveCount(), 2);
  EXPECT_TRUE(f->Title->text().contains("300 events")) << f->Title->text().toStdString();

  // Reference vectors dropped on the panel, then the object on the chart.
  for (const char* name : {"R1", "R2", "R3"}) {
    const auto r = Listed(testing::MakeTable(name, {"A", "B", "C"}, {{name[1] == '1' ? 1.0 : 0, name[1] == '2' ? 1.0 : 0, name[1] == '3' ? 1.0 : 0}}));
    DropOn(Box(), f, f->DropPanel, {r});
  }
  EXPECT_EQ(f->Base->dataCount(), 3);
  DropOn(Box(), f, f->Chart, {d});
  ASSERT_EQ(f->Chart->graphCount(), 3);
  EXPECT_EQ(f->Chart->graph(2)->dataCount(), 300);

  // One event has no pairs: its density is ln(1) = 0, at once.
  const auto single = Listed(testing::MakeTable("Single", {"A"}, {{4}}));
  Box().SelectData(single);
  Run("Experiment I");
  FieldWindow* one = nullptr;
  for (auto* sub : main->MdiArea()->subWindowList())
    if (auto* fw = qobject_cast<FieldWindow*>(sub->widget()); fw && fw != f) one = fw;
  ASSERT_TRUE(one);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !one->Running(); }));
  ASSERT_EQ(one->Counts->dataCount(), kFieldBins);
  EXPECT_EQ(one->Counts->data()->at(0)->value, 1);

  Box().SelectData(d);
  Run("Experiment II");
  ClasterWindow* c = Active<ClasterWindow>(*main);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->windowTitle(), "Claster");
  EXPECT_EQ(c->Chart->graphCount(), 3);
}

TEST_F(ViewWindowsTest, ExperimentOneOffersASampleAboveFiftyThousandEventsAndCancels) {
  ShowMain();
  auto big = TData::Create("Big", kFieldSampleSize + 1, 2);
  for (int e = 0; e < big->Getevents(); ++e) big->Set(e, 0, e), big->Set(e, 1, e % 13);
  Listed(big);
  Box().SelectData(big);
  testing::MessageCapture answers(TAnswer::Yes);
  Run("Experiment I");
  ASSERT_EQ(answers.Questions().size(), 1u);
  EXPECT_NE(answers.Questions()[0].find("random sample of 50000 events"), std::string::npos) << answers.Questions()[0];
  FieldWindow* f = Active<FieldWindow>(*main);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->SampleSize(), kFieldSampleSize);
  EXPECT_TRUE(f->Title->text().contains("random sample of 50000 of 50001 events")) << f->Title->text().toStdString();
  ASSERT_TRUE(f->Running());
  ASSERT_TRUE(f->Progress);
  QPushButton* cancel = f->Progress->findChild<QPushButton*>();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->text(), "Cancel");
  cancel->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->Running(); }));
  EXPECT_TRUE(f->Title->text().endsWith("(cancelled)"));
  EXPECT_EQ(f->Counts->dataCount(), 0);
}

TEST_F(ViewWindowsTest, GuardedViewsAskForASelection) {
  testing::MessageCapture messages;
  const auto d = Listed(testing::MakeTable("A", {"x"}, {{1}}));
  Listed(testing::MakeTable("B", {"x"}, {{1}}));
  for (const char* c : {"Tabloid", "Combine", "Experiment II"}) Run(c);
  EXPECT_EQ(messages.Messages(), std::vector<std::string>(3, "Please select at least one data file!"));
  EXPECT_EQ(main->MdiArea()->subWindowList().size(), 0);
}

}  // namespace
}  // namespace vortalis
