// The Tools-menu commands of the channel transforms, run from the menu with
// scripted dialogs.
#include <gtest/gtest.h>

#include "support/data_tables.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>

#include "core/data/data.h"
#include "core/data/transforms.h"
#include "core/fcs/fcs_builder.h"
#include "core/shell/settings.h"
#include "gui/app/app_setup.h"
#include "gui/base/dialogs.h"
#include "gui/base/quick_view.h"
#include "gui/data/data_list_model.h"
#include "gui/data/data_list_window.h"
#include "gui/data/transform_commands.h"
#include "gui/io/file_commands.h"
#include "gui/shell/main_window.h"
#include "gui/shell/small_dialogs.h"
#include "support/main_window_test.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::MakeTable;
using testing::Rows;

class TransformCommandsTest : public testing::MainWindowTest {
 protected:
  void Run(const char* caption) {
    QAction* entry = main->Entry(caption);
    ASSERT_TRUE(entry) << caption;
    ASSERT_TRUE(entry->isEnabled()) << caption;
    entry->trigger();
  }
  // Loads a small FCS file of events (e, 2e + 1) on channels FSC, SSC.
  std::shared_ptr<TData> LoadFcs(int events) {
    auto b = testing::FcsBuild::ListMode("I", "1,2", events, {"FSC", "SSC"}, 16, 1024);
    for (int e = 0; e < events; ++e) {
      testing::PutLE(b.data, static_cast<std::uint64_t>(e), 2);
      testing::PutLE(b.data, static_cast<std::uint64_t>(2 * e + 1), 2);
    }
    const std::string path = dir.File("sample.fcs");
    testing::WriteFile(path, b.Build());
    return OpenDataFile(*main, QString::fromStdString(path));
  }
  DiscriminationLevelDialog& Level() { return *main->findChild<DiscriminationLevelDialog*>(); }

  testing::TempDir dir;
};

TEST_F(TransformCommandsTest, EveryCommandIsGuarded) {
  testing::MessageCapture messages;
  const char* captions[] = {"/BoxcarWidth",
                            "*BoxcarWidth",
                            "Discriminate",
                            "Join",
                            "Convert To Log Scale",
                            "Centered Logratio Transform",
                            "Convert to Hyperspherical Coordinates",
                            "Delete channels",
                            "Swap Channels order",
                            "Cut Noise",
                            "Add noise",
                            "Transpose",
                            "Find Signal",
                            "Scale 0..1023"};
  for (const char* c : captions) Run(c);
  EXPECT_EQ(messages.Messages(),
            std::vector<std::string>(std::size(captions), "Please select at least one data file!"));
  EXPECT_EQ(Box().GetCount(), 0);
}

TEST_F(TransformCommandsTest, DerivedObjectsLandUnderOrBesideTheLoadedObject) {
  auto data = LoadFcs(4);
  ASSERT_TRUE(data);
  struct Case {
    const char* caption;
    std::string name;
    bool child;
  } cases[] = {
      {"Convert To Log Scale", "Log_1", true},
      {"Convert to Hyperspherical Coordinates", "Spheral_1", true},
      {"Transpose", "Trp_1", false},
  };
  int count = 1;
  for (const auto& c : cases) {
    Box().SelectData(data);
    Run(c.caption);
    ASSERT_EQ(Box().GetCount(), ++count) << c.caption;
    const auto made = Box().GetItem(count - 1);
    EXPECT_EQ(made->GetShortName(), c.name);
    EXPECT_EQ(made->GetParent() == data, c.child) << c.caption;
    const QModelIndex node = Box().NodeOf(made.get());
    ASSERT_TRUE(node.isValid()) << c.caption;
    EXPECT_EQ(node.parent() == Box().NodeOf(data.get()), c.child) << c.caption;
  }
  const auto log = Box().GetItem(1);
  EXPECT_TRUE(log->GetLogScale());
  EXPECT_DOUBLE_EQ(log->At(3, 1), 1024);  // the largest value, 7
  const auto trp = Box().GetItem(3);
  EXPECT_EQ(trp->Getevents(), 2);
  EXPECT_EQ(Rows(*trp)[1], (std::vector<double>{1, 3, 5, 7}));
}

TEST_F(TransformCommandsTest, LogratioUsesTheChannelChooser) {
  auto data = MakeTable("S", {"A", "B", "C"}, {{1, 3, 5}, {2, 2, 2}});
  Box().Add(data);
  DialogAnswers answers;
  // Nothing ticked: nothing is made.
  answers.accepts = {true};
  Run("Centered Logratio Transform");
  EXPECT_EQ(Box().GetCount(), 1);
  // Cancelled: nothing either, and the ticks are not stored.
  Settings().WriteBool("SelectedPars", "CH0", true);
  Settings().WriteBool("SelectedPars", "CH1", true);
  answers.accepts = {false};
  Run("Centered Logratio Transform");
  EXPECT_EQ(Box().GetCount(), 1);
  answers.accepts = {true};
  Run("Centered Logratio Transform");
  ASSERT_EQ(Box().GetCount(), 2);
  const auto lr = Box().GetItem(1);
  EXPECT_EQ(lr->GetShortName(), "Logratio_1");
  const double g = (std::log(0.25) + std::log(0.75)) / 3;
  EXPECT_NEAR(lr->At(0, 0), std::log(0.25) - g, 1e-12);
  EXPECT_EQ(lr->At(0, 2), 5);
}

TEST_F(TransformCommandsTest, DeleteChannelsRemembersItsTicksAndRefusesAll) {
  auto data = MakeTable("S", {"FS", "SS", "FL1"}, {{1, 2, 3}});
  Box().Add(data);
  DialogAnswers answers;
  Settings().WriteBool("DeletePars", "CH1", true);
  answers.accepts = {true};
  Run("Delete channels");
  ASSERT_EQ(Box().GetCount(), 2);
  const auto sub = Box().GetItem(1);
  EXPECT_EQ(sub->GetParent(), data);
  EXPECT_EQ(sub->ParNames(), (std::vector<std::string>{"FS", "FL1"}));
  EXPECT_EQ(Rows(*sub), (std::vector<std::vector<double>>{{1, 3}}));
  EXPECT_FALSE(Settings().ReadBool("DeletePars", "CH0", true));  // every tick written back

  // Every channel ticked: nothing happens and the ticks stay as they were.
  DeleteChannelsDialog dialog({"FS", "SS", "FL1"});
  EXPECT_EQ(TickedRows(dialog.list), std::vector<int>{1});
  Settings().WriteBool("DeletePars", "CH0", true);
  Settings().WriteBool("DeletePars", "CH2", true);
  Box().SelectData(data);
  answers.accepts = {true};
  Run("Delete channels");
  EXPECT_EQ(Box().GetCount(), 2);
  dialog.all->setChecked(true);
  EXPECT_EQ(TickedRows(dialog.list), (std::vector<int>{0, 1, 2}));
  dialog.all->setChecked(false);
  EXPECT_TRUE(TickedRows(dialog.list).empty());
}

TEST_F(TransformCommandsTest, DiscriminateAndCutNoiseTakeTheLevelDialog) {
  auto data = MakeTable("S", {"A", "B"}, {{1, 9}, {2, 2}, {8, 0}});
  Box().Add(data);
  const int before = data->GetModified();
  DialogAnswers answers;
  Level().level->setText("5");
  answers.accepts = {true};
  Run("Discriminate");
  EXPECT_EQ(Rows(*data), (std::vector<std::vector<double>>{{1, 9}, {8, 0}}));
  EXPECT_GT(data->GetModified(), before);

  Level().level->setText("4");
  answers.accepts = {false};  // cancelled
  Run("Cut Noise");
  EXPECT_EQ(Rows(*data), (std::vector<std::vector<double>>{{1, 9}, {8, 0}}));
  answers.accepts = {true};
  Run("Cut Noise");
  EXPECT_EQ(Rows(*data), (std::vector<std::vector<double>>{{0, 5}, {4, 0}}));

  testing::MessageCapture messages;
  Level().level->setText("100");
  answers.accepts = {true};
  Run("Discriminate");
  Level().level->setText("1,5");
  answers.accepts = {true};
  Run("Discriminate");
  EXPECT_EQ(messages.Messages(), (std::vector<std::string>{"There is no cases above this level. Try to get level down.",
                                                           "'1,5' is not a valid floating point value"}));
  EXPECT_EQ(data->Getevents(), 2);
}

TEST_F(TransformCommandsTest, InPlaceCommandsChangeTheObjectAndAnnounceIt) {
  struct Case {
    const char* caption;
    std::vector<std::vector<double>> expected;  // empty: only "changed"
  } cases[] = {
      {"Swap Channels order", {{4, 1}, {2, 3}}},
      {"Scale 0..1023", {{1023, 0}, {341, 682}}},
      {"/BoxcarWidth", {{1023, 0}, {341.0 * 341 / 682, 682}}},  // BW mean 341; w = 0 stays
      {"*BoxcarWidth", {{1023, 0}, {341, 682}}},
      {"Add noise", {}},
  };
  auto data = MakeTable("S", {"A", "BW"}, {{1, 4}, {3, 2}});
  Box().Add(data);
  for (const auto& c : cases) {
    const auto before = Rows(*data);
    const int modified = data->GetModified();
    Box().SelectData(data);
    Run(c.caption);
    EXPECT_GT(data->GetModified(), modified) << c.caption;
    if (c.expected.empty()) {
      EXPECT_NE(Rows(*data), before) << c.caption;
      continue;
    }
    const auto rows = Rows(*data);
    for (std::size_t e = 0; e < rows.size(); ++e)
      for (std::size_t p = 0; p < rows[e].size(); ++p) EXPECT_NEAR(rows[e][p], c.expected[e][p], 1e-9) << c.caption;
  }
}

TEST_F(TransformCommandsTest, AConstantTableIsNotRescaled) {
  auto data = MakeTable("Flat", {"A", "B"}, {{3, 3}, {3, 3}});
  Box().Add(data);
  testing::MessageCapture messages;
  Run("Convert To Log Scale");
  Run("Scale 0..1023");
  EXPECT_EQ(messages.Messages().size(), 2u);
  EXPECT_EQ(Box().GetCount(), 1);
  EXPECT_EQ(Rows(*data), (std::vector<std::vector<double>>{{3, 3}, {3, 3}}));
}

TEST_F(TransformCommandsTest, JoinReconcilesNamesAndLinksTheSources) {
  auto a = MakeTable("A", {"FS", "SS"}, {{1, 2}});
  auto b = MakeTable("B", {"SS", "FS"}, {{4, 3}});
  Box().Add(std::vector<std::shared_ptr<TData>>{a, b});
  DialogAnswers answers;  // no accepts: a dialog shown would be cancelled
  Box().SelectData(a);
  Run("Join");
  EXPECT_EQ(Box().GetCount(), 2);  // one selected: nothing to join
  Box().SelectData(b, true);
  Run("Join");
  ASSERT_EQ(Box().GetCount(), 3);
  const auto joined = Box().GetItem(2);
  EXPECT_EQ(joined->GetShortName(), "A+B");
  EXPECT_EQ(Rows(*joined), (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
  EXPECT_EQ(a->GetParent(), joined);
  const QAbstractItemModel& m = *Box().Model;
  ASSERT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.rowCount(m.index(0, 0)), 2);

  // Names that differ: the dialog; cancelled, nothing happens.
  auto c = MakeTable("C", {"FS", "SS"}, {{5, 6}});
  auto d = MakeTable("D", {"FS", "SSC"}, {{7, 8}});
  Box().Add(std::vector<std::shared_ptr<TData>>{c, d});
  Box().SelectData(c);
  Box().SelectData(d, true);
  answers.accepts = {false};
  Run("Join");
  EXPECT_EQ(Box().GetCount(), 5);
  EXPECT_EQ(d->ParNames(), (std::vector<std::string>{"FS", "SSC"}));
  // Confirmed as shown: every object gets every column.
  answers.accepts = {true};
  Run("Join");
  ASSERT_EQ(Box().GetCount(), 6);
  EXPECT_EQ(c->ParNames(), (std::vector<std::string>{"FS", "SS", "SSC"}));
  EXPECT_EQ(Rows(*Box().GetItem(5)), (std::vector<std::vector<double>>{{5, 6, 0}, {7, 0, 8}}));
}

TEST_F(TransformCommandsTest, FindSignalShowsTheTriggersAndAsksForTheThreshold) {
  auto data = MakeTable("S", {"A", "B"}, {{0, 0}, {5, 1}, {2, 6}, {0, -1}, {7, 3}});
  Box().Add(data);
  DialogAnswers answers;
  answers.files = {{"5"}};
  Run("Find Signal");
  EXPECT_EQ(answers.lastCaption, "Threshold");
  EXPECT_EQ(answers.lastFilters, "Treshold");
  ASSERT_EQ(Box().GetCount(), 2);
  const auto sig = Box().GetItem(1);
  EXPECT_TRUE(sig->IsRoot());
  EXPECT_EQ(Rows(*sig), (std::vector<std::vector<double>>{{7, 7}, {7, 3}}));
  auto* view = main->findChild<QuickView*>("FindSignalView");
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->CurveCount(), 1);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(SignalTraceFile())));

  Box().SelectData(data);
  answers.files = {{}};  // cancelled
  Run("Find Signal");
  EXPECT_EQ(Box().GetCount(), 2);
  testing::MessageCapture messages;
  answers.files = {{"five"}};
  Run("Find Signal");
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"'five' is not a valid floating point value"});
  EXPECT_EQ(Box().GetCount(), 2);
}

}  // namespace
}  // namespace vortalis
