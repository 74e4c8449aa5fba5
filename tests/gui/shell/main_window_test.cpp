#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "core/shell/options.h"
#include "core/shell/settings.h"
#include "gui/app/app_setup.h"
#include "gui/base/dialogs.h"
#include "gui/shell/main_window.h"
#include "gui/shell/options_dialog.h"
#include "gui/shell/small_dialogs.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

TEST(MainWindow, CaptionAndMenuEntries) {
  testing::ScopedUserFolder home;
  auto main = CreateMainWindow();
  EXPECT_EQ(main->windowTitle(), "Vortalis 11.22 64 bit");
  const QStringList menus = [&] {
    QStringList l;
    for (QAction* a : main->menuBar()->actions()) l << a->text();
    return l;
  }();
  EXPECT_EQ(menus, (QStringList{"&File", "&Analyze", "&Tools", "&Window", "Check For Update"}));

  struct Expect {
    const char* caption;
    bool visible;
  };
  const Expect entries[] = {{"Zavudida", false},
                            {"Acquisition", true},
                            {"Open", true},
                            {"Open Plate", false},
                            {"Open Kodak Multipage", false},
                            {"Save All Gate_1s", true},
                            {"Gate Projection", false},
                            {"Phenotyping", false},
                            {"Experiment I", false},
                            {"Experiment II", false},
                            {"Test", false},
                            {"SVM", false},
                            {"Breed gates", true},
                            {"Scale 0..1023", true},
                            {"&Tile", true},
                            {"&Show...", true}};
  for (const auto& e : entries) {
    QAction* a = main->Entry(e.caption);
    ASSERT_NE(a, nullptr) << e.caption;
    EXPECT_EQ(a->isVisible(), e.visible) << e.caption;
  }
  // What works now is enabled; entries without a command do not pretend.
  for (const char* c : {"Exit", "&Tile", "&Cascade", "Properties"}) EXPECT_TRUE(main->Entry(c)->isEnabled()) << c;
  for (const char* c : {"Save For Cluster", "Convert Form Cyan To Normal", "&New Window", "&Hide", "Gate Projection"})
    EXPECT_FALSE(main->Entry(c)->isEnabled()) << c;
}

// Opens a menu of the menu bar and clicks one of its entries, as a user does.
void ChooseFromMenu(MainWindow& main, const QString& menuTitle, const QString& entry) {
  QMenuBar* bar = main.menuBar();
  QMenu* menu = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == menuTitle) {
      menu = a->menu();
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(a).center());
    }
  ASSERT_NE(menu, nullptr) << menuTitle.toStdString();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << menuTitle.toStdString();
  QAction* action = main.Entry(entry);
  ASSERT_NE(action, nullptr) << entry.toStdString();
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  QCoreApplication::processEvents();
}

TEST(MainWindow, TileAndCascadeArrangeTheWindowsAndExitKeepsThePosition) {
  testing::ScopedUserFolder home;
  auto main = CreateMainWindow();
  main->resize(1200, 800);
  main->show();
  QMdiArea* area = main->MdiArea();
  // Three windows piled on one spot, as nothing arranges them.
  for (int i = 0; i < 3; ++i) {
    QMdiSubWindow* w = area->addSubWindow(new QWidget);
    w->show();
    w->setGeometry(10, 10, 300, 200);
  }
  const auto windows = area->subWindowList();
  ASSERT_EQ(windows.size(), 3);

  ChooseFromMenu(*main, "&Window", "&Tile");
  // Tiled: side by side, no window over another, the whole workspace used.
  QRect covered;
  for (int i = 0; i < 3; ++i) {
    covered |= windows[i]->geometry();
    for (int j = i + 1; j < 3; ++j)
      EXPECT_FALSE(windows[i]->geometry().intersects(windows[j]->geometry())) << i << " and " << j;
  }
  EXPECT_EQ(covered, area->viewport()->rect());

  ChooseFromMenu(*main, "&Window", "&Cascade");
  // Cascaded: each window one equal step right of and below the one before.
  std::vector<QPoint> corners;
  for (QMdiSubWindow* w : windows) corners.push_back(w->geometry().topLeft());
  std::sort(corners.begin(), corners.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
  const QPoint step = corners[1] - corners[0];
  EXPECT_GT(step.x(), 0);
  EXPECT_GT(step.y(), 0);
  EXPECT_EQ(corners[2] - corners[1], step);
  EXPECT_TRUE(windows[0]->geometry().intersects(windows[1]->geometry()));

  main->move(33, 44);
  ChooseFromMenu(*main, "&File", "Exit");
  EXPECT_FALSE(main->isVisible());
  EXPECT_EQ(Settings().ReadInteger("Main", "Left", -1), main->x());
  EXPECT_EQ(Settings().ReadInteger("Main", "Top", -1), main->y());
}

TEST(MainWindow, ACommandThatThrowsShowsItsMessageAndTheProgramGoesOn) {
  testing::ScopedUserFolder home;
  testing::MessageCapture messages;
  auto main = CreateMainWindow();
  main->SetCommand("Transpose", [] { throw std::runtime_error("Transpose failed"); });
  main->Entry("Transpose")->trigger();
  main->Entry("Transpose")->trigger();
  EXPECT_EQ(messages.Messages(), (std::vector<std::string>{"Transpose failed", "Transpose failed"}));
  // A misspelt caption is refused at once instead of leaving a dead entry.
  EXPECT_THROW(main->SetCommand("Transpos", [] {}), std::logic_error);
}

TEST(Options, DialogValuesPersistAcrossARestart) {
  testing::ScopedUserFolder home;
  {
    auto main = CreateMainWindow();
    OptionsDialog dialog;
    EXPECT_FALSE(dialog.eventLimit->isEnabled());
    dialog.limitEvents->setChecked(true);
    EXPECT_TRUE(dialog.eventLimit->isEnabled());
    dialog.eventLimit->setText("2000");
    dialog.histogramBins->setText("512");
    dialog.autoColor->setChecked(true);
    dialog.jacobi->setChecked(true);
    dialog.showBackground->setChecked(false);
    dialog.updateServer->setText(" http://updates.example ");
    dialog.accept();
  }
  // A new process reads the file: load a fresh options object from it.
  AppOptions restarted;
  restarted.Load(TSettings(ProgramPaths().settingsFile));
  EXPECT_EQ(restarted.EventLimit(), 2000);
  EXPECT_EQ(restarted.HistogramBinCount(), 512);
  EXPECT_TRUE(restarted.autoColor);
  EXPECT_TRUE(restarted.pcaJacobi);
  EXPECT_FALSE(restarted.showBackground);
  EXPECT_EQ(restarted.updateServer, "http://updates.example");
  EXPECT_EQ(restarted.updatePlatform, "linux/x86_64");
  EXPECT_FALSE(TSettings(ProgramPaths().settingsFile).ReadBool("main", "CopyLeft", true));
  Options() = AppOptions{};
}

// A bin count of 0 (or none) is refused with a message and the dialog stays.
TEST(Options, HistogramBinsOutsideTheAllowedRangeAreRefused) {
  testing::ScopedUserFolder home;
  auto main = CreateMainWindow();
  for (const char* text : {"0", "-5", "many", "2000000"}) {
    OptionsDialog dialog;
    dialog.show();
    dialog.histogramBins->setText(text);
    testing::MessageCapture messages;
    dialog.accept();
    EXPECT_EQ(messages.Messages().size(), 1u) << text;
    EXPECT_TRUE(dialog.isVisible()) << text;
    EXPECT_EQ(Options().histogramBins, "1024") << text;
  }
  Options() = AppOptions{};
}

TEST(Options, AutoColorCyclesThroughTheCustomColors) {
  testing::ScopedUserFolder home;
  Options().autoColor = true;
  OptionsDialog::Resetcolors();
  EXPECT_EQ(OptionsDialog::GetColor(), 0x0000FF);
  EXPECT_EQ(OptionsDialog::GetColor(), 0x00FFFF);
  OptionsDialog::Resetcolors();
  EXPECT_EQ(OptionsDialog::GetColor(), 0x0000FF);
  Options() = AppOptions{};
}

TEST(SelectPars, TicksComeFromAndGoBackToTheSettings) {
  testing::ScopedUserFolder home;
  Settings().WriteBool("SelectedPars", "CH1", true);
  DialogAnswers answers;
  answers.accepts = {true, false};
  std::vector<int> ticked;
  {
    SelectChannelsDialog dialog({"FSC", "SSC", "FL1"});
    EXPECT_EQ(TickedRows(dialog.list), std::vector<int>{1});
    dialog.list->item(2)->setCheckState(Qt::Checked);
    ASSERT_TRUE(dialog.Execute(ticked));
    EXPECT_EQ(ticked, (std::vector<int>{1, 2}));
  }
  EXPECT_TRUE(Settings().ReadBool("SelectedPars", "CH2", false));
  SelectChannelsDialog cancelled({"FSC", "SSC", "FL1"});
  cancelled.all->setChecked(true);
  EXPECT_FALSE(cancelled.Execute(ticked));
  EXPECT_FALSE(Settings().ReadBool("SelectedPars", "CH0", false));
}

TEST(Prams, InvertAndTheTipChannel) {
  ChannelListDialog dialog({"A", "B", "C"});
  dialog.tip->setCurrentIndex(2);  // names channel B
  EXPECT_EQ(dialog.Ticked(), std::vector<int>{1});
  dialog.list->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(dialog.tip->currentIndex(), 0);
  dialog.Invert();
  EXPECT_EQ(dialog.Ticked(), (std::vector<int>{0, 1, 2}));
}

TEST(Dislevel, LevelReadsWithADot) {
  DiscriminationLevelDialog dialog;
  dialog.level->setText("12.5");
  EXPECT_EQ(dialog.Level(), 12.5);
  dialog.level->setText("12,5");
  EXPECT_FALSE(dialog.Level().has_value());
}

}  // namespace
}  // namespace vortalis
