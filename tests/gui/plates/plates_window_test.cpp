// "Open Plate" on the demo plate through its hidden entry, the plate
// window's mouse selection and exports, and the phenotyping window driven
// from its tube charts: counts on every page against the core's count.
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "core/analysis/band_list.h"
#include "core/base/histogram.h"
#include "core/cli/cli_run.h"
#include "core/data/data.h"
#include "core/plates/phenotyping.h"
#include "gui/base/dialogs.h"
#include "gui/plates/phenotyping_window.h"
#include "gui/plates/plate_widget.h"
#include "gui/plates/plate_window.h"
#include "support/main_window_test.h"
#include "support/screenshots.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

class PlatesWindowTest : public testing::MainWindowTest {
 protected:
  std::string DemoPlate() {
    const std::string folder = dir.File("Demo plate");
    EXPECT_EQ(0, testing::RunCli("demo --plate '" + folder + "'").status);
    return folder;
  }
  template <class W>
  W* Window() {
    for (QMdiSubWindow* sub : main->MdiArea()->subWindowList())
      if (auto* w = qobject_cast<W*>(sub->widget())) return w;
    return nullptr;
  }
  void Click(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = {}) { QTest::mouseClick(w, Qt::LeftButton, mods, at); }
  // The main window on screen and the child filling it, laid out.
  void ShowLarge(QWidget* child) {
    main->resize(1400, 1000);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    child->parentWidget()->showMaximized();
    QCoreApplication::processEvents();
  }
  static QPoint Centre(const TRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

  testing::TempDir dir;
};

TEST_F(PlatesWindowTest, OpenPlateShowsWellsSelectsAndExports) {
  const std::string folder = DemoPlate();
  testing::WriteFile(folder + "/stray.fcs", "not a well");
  QAction* entry = main->Entry("Open Plate");
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->isVisible());
  DialogAnswers answers;
  answers.files.push_back({QString::fromStdString(folder)});
  testing::MessageCapture messages;
  entry->trigger();
  EXPECT_EQ("Select Plate Dorectory", answers.lastCaption);
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_NE(std::string::npos, messages.Messages()[0].find("stray.fcs"));

  ASSERT_EQ(1, Box().GetCount());
  const auto plate = Box().GetItem(0);
  EXPECT_EQ("Demo plate", plate->GetShortName());
  EXPECT_EQ(96 * 2000, plate->Getevents());
  EXPECT_EQ(96, plate->NonEmptyWellCount);
  PlateWindow* w = Window<PlateWindow>();
  ASSERT_TRUE(w);
  ShowLarge(w);
  TNWellPlate& p = w->Plate();
  EXPECT_EQ(TPlateType::pt96, p.PlateType());
  EXPECT_EQ(2000, p.Well(11, 7).DataCount);
  ASSERT_TRUE(p.Well(11, 7).Histo());
  EXPECT_EQ(2000, p.Well(11, 7).Histo()->Total());

  {
    // A well whose two bands settled far from its counts is named with the
    // numbers (A1's minimizer stops early on the demo plate).
    testing::MessageCapture fitMessages;
    w->FitBands();
    ASSERT_EQ(fitMessages.Messages().size(), 1u);
    EXPECT_EQ(fitMessages.Messages()[0].rfind("A1: poor fit: reduced chi-square ", 0), 0u) << fitMessages.Messages()[0];
  }
  int fitted = 0;
  for (auto& row : p.Wells)
    for (auto& well : row) fitted += well->Gauss().Count() == 2 && !well->YValues.empty();
  EXPECT_GT(fitted, 0);

  // A click selects one well, a Shift click the rectangle to it, a Ctrl
  // click toggles one more.
  w->Grid->repaint();
  Click(w->Grid, Centre(p.CellRect(1, 1)));
  EXPECT_EQ(1, p.SelectedCount());
  Click(w->Grid, Centre(p.CellRect(3, 2)), Qt::ShiftModifier);
  EXPECT_EQ(6, p.SelectedCount());
  Click(w->Grid, Centre(p.CellRect(11, 7)), Qt::ControlModifier);
  EXPECT_EQ(7, p.SelectedCount());
  EXPECT_TRUE(p.Well(11, 7).FSelected);
  EXPECT_TRUE(w->Info->text().contains("7 selected")) << w->Info->text().toStdString();
  w->ToggleWellType(0, 0, wtInternalStandard);
  p.Well(5, 0).FAdminEnabled = false;
  w->Grid->repaint();
  testing::Snapshot(w->parentWidget(), "plate-window");

  w->ExportWellTable(QString::fromStdString(dir.File("wells.xlsx")));
  EXPECT_GT(std::filesystem::file_size(dir.File("wells.xlsx")), 1000u);
  // From the tool bar without typing the extension: the kind chosen in the
  // dialog decides it.
  const auto tool = [w](const char* caption) {
    for (QAction* a : w->Tools->actions())
      if (a->text() == caption) return a;
    return static_cast<QAction*>(nullptr);
  };
  {
    DialogAnswers typed;
    typed.files.push_back({QString::fromStdString(dir.File("book")), "Excel workbook (*.xlsx)"});
    typed.files.push_back({QString::fromStdString(dir.File("table")), "Text (*.txt)"});
    typed.files.push_back({QString::fromStdString(dir.File("plain"))});
    tool("Export Well Table")->trigger();
    tool("Export Well Table")->trigger();
    tool("Export CSV")->trigger();
  }
  EXPECT_EQ(testing::ReadFile(dir.File("book.xlsx")).substr(0, 2), "PK");  // a workbook is a zip
  EXPECT_TRUE(std::filesystem::exists(dir.File("table.txt")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("plain.csv")));
  w->ExportCsv(QString::fromStdString(dir.File("wells.csv")));
  EXPECT_EQ(0u, testing::ReadFile(dir.File("wells.csv")).rfind("Gated Count, Percent, Total Count\n2000,100,2000,", 0));
}

TEST_F(PlatesWindowTest, PhenotypingCountsFollowTheThresholdCharts) {
  // Different channel counts are refused before a window opens.
  auto a = TData::Create("a", 5, 2), b = TData::Create("b", 5, 3);
  Box().Add(a);
  Box().Add(b);
  Box().SelectData(a);
  Box().SelectData(b, true);
  testing::MessageCapture messages;
  main->Entry("Phenotyping")->trigger();
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_EQ("Sorry, all selected files must have the same number of parameters", messages.Messages()[0]);
  EXPECT_FALSE(Window<PhenotypingWindow>());
  Box().Remove(a);
  Box().Remove(b);

  // The demo plate as one object: a tube per well.
  DialogAnswers answers;
  answers.files.push_back({QString::fromStdString(DemoPlate())});
  main->Entry("Open Plate")->trigger();
  const auto plate = Box().GetItem(0);
  Box().SelectData(plate);
  main->Entry("Phenotyping")->trigger();
  PhenotypingWindow* w = Window<PhenotypingWindow>();
  ASSERT_TRUE(w);
  ShowLarge(w);
  // Tick CD4 (FL2-A) and CD8 (FL3-A) in the parameter list, then fill.
  ASSERT_EQ(8, w->ParamsBox->count());
  w->ParamsBox->item(3)->setCheckState(Qt::Checked);
  w->ParamsBox->item(4)->setCheckState(Qt::Checked);
  EXPECT_EQ((std::vector<std::int32_t>{3, 4}), plate->Selected);
  w->FillButton->click();
  EXPECT_EQ("96", w->TubeCountField->text());
  ASSERT_EQ(2, w->Feno().DieCount());
  ASSERT_EQ(5, w->Table->columnCount());
  EXPECT_EQ("+-", w->Table->item(0, 3)->text());

  // A press on tube 1's CD4 chart moves its threshold to the pressed value.
  auto* chart = qobject_cast<QCustomPlot*>(w->TubeGrid->cellWidget(1, 1));
  ASSERT_TRUE(chart);
  chart->replot();
  QCoreApplication::processEvents();
  chart->replot();
  const int x = int(chart->xAxis->coordToPixel(300));
  QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(x, chart->height() / 2));
  const double t = w->Feno().Marks[0][0];
  EXPECT_NEAR(300, t, (chart->xAxis->range().size()) / chart->axisRect()->width() * 2);
  const auto gramma = CountPhenotypes(w->Feno().Tubes, w->Feno().Marks);
  for (int code = 0; code < 4; ++code)
    EXPECT_EQ(QString::number(gramma[0][static_cast<std::size_t>(code)]), w->Table->item(1, code + 1)->text()) << code;
  std::int64_t sum = 0;
  for (const auto v : gramma[0]) sum += v;
  EXPECT_EQ(2000, sum);
  EXPECT_NEAR(double(gramma[0][2]) / 2000, w->Graph->item(1, 3)->data(Qt::UserRole).toDouble(), 1e-12);

  // Two tubes in one group keep one threshold per die.
  w->Feno().Group[1] = w->Feno().Group[2] = 0x008000;
  w->MoveThreshold(1, 1, 123);
  EXPECT_EQ(123, w->Feno().Marks[2][1]);
  EXPECT_NE(123, w->Feno().Marks[3][1]);

  // Overview: FL2-A against FL3-A as a density picture.
  w->popupX = 3;
  w->popupY = 4;
  w->ShowOverview();
  EXPECT_EQ(1, w->Overview->itemCount());
  // A zoom counts the events again for the new view.
  w->Overview->xAxis->setRange(0, 200);
  QCoreApplication::processEvents();
  auto* picture = qobject_cast<QCPItemPixmap*>(w->Overview->item(0));
  ASSERT_TRUE(picture);
  EXPECT_NEAR(0, picture->topLeft->coords().x(), 1e-9);
  EXPECT_NEAR(200, picture->bottomRight->coords().x(), 1e-9);
  w->UnzoomOverview();
  EXPECT_GT(picture->bottomRight->coords().x(), 700);

  w->Pages->setCurrentWidget(w->Towers);
  testing::Snapshot(w->parentWidget(), "phenotyping-window");
  w->Towers->resize(900, 600);
  testing::Snapshot(w->Towers, "phenotyping-3d-towers");

  // A project round trip through the window.
  w->SaveProject(QString::fromStdString(dir.File("p.phe")));
  w->LoadProject(QString::fromStdString(dir.File("p.phe")));
  EXPECT_EQ(96, w->Feno().TubeCount());
  EXPECT_EQ(123, w->Feno().Marks[2][1]);
}

}  // namespace
}  // namespace vortalis
