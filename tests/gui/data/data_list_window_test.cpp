#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "core/data/data.h"
#include "core/fcs/fcs_builder.h"
#include "gui/app/app_setup.h"
#include "gui/base/dialogs.h"
#include "gui/data/data_list_model.h"
#include "gui/data/data_list_window.h"
#include "gui/fcs/fcs_info_dialog.h"
#include "gui/io/file_commands.h"
#include "gui/shell/main_window.h"
#include "support/main_window_test.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

// A small 16-bit FCS file with `events` events of (e, 2e).
std::string WriteFcs(const testing::TempDir& dir, const std::string& name, int events) {
  auto b = testing::FcsBuild::ListMode("I", "1,2", events, {"FSC", "SSC"}, 16, 1024);
  for (int e = 0; e < events; ++e) {
    testing::PutLE(b.data, static_cast<std::uint64_t>(e), 2);
    testing::PutLE(b.data, static_cast<std::uint64_t>(2 * e), 2);
  }
  const std::string path = dir.File(name);
  testing::WriteFile(path, b.Build());
  return path;
}

// A child of `parent` holding the given parent rows.
std::shared_ptr<TData> Child(const std::shared_ptr<TData>& parent, const std::string& name,
                             std::vector<std::int32_t> rows) {
  auto c = TData::Create(name, parent);
  c->SetLink(std::move(rows));
  return c;
}

class DataBoxTest : public testing::MainWindowTest {
 protected:
  QStringList TopLevelTexts() {
    QStringList l;
    const QAbstractItemModel& m = *Box().Model;
    for (int i = 0; i < m.rowCount(); ++i) l << m.index(i, 0).data().toString();
    return l;
  }
};

// Every change of the list reaches the view as the matching row signals: the
// tester checks each against the model's answers before and after.
TEST_F(DataBoxTest, ModelFollowsAddsRemovalsAndChangesRowByRow) {
  QAbstractItemModelTester tester(Box().Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  int inserted = 0, removed = 0, resets = 0, changed = 0;
  QObject::connect(Box().Model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
  QObject::connect(Box().Model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
  QObject::connect(Box().Model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(Box().Model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
  auto root = TData::Create("S1", 6, 2), other = TData::Create("S2", 2, 2);
  auto g = Child(root, "G", {1, 3, 5});
  auto h = Child(g, "H", {2});
  Box().Add(std::vector<std::shared_ptr<TData>>{root, g, h, other});
  EXPECT_EQ(inserted, 4);
  EXPECT_EQ(resets, 0);

  g->ChangeColor(0x000000FF, DataList());
  QCoreApplication::processEvents();  // the notifier's queued signal
  EXPECT_GE(changed, 1) << "a colour change redraws the rows it paints";

  DataList().Delete(h);  // a leaf: one row goes
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(resets, 0);
  DataList().Delete(g);  // a parent: no children left, one row goes
  EXPECT_EQ(removed, 2);
  auto k = Child(root, "K", {0});
  Box().Add(k);
  DataList().Delete(root);  // its child moves up: the tree changes shape
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(TopLevelTexts(), (QStringList{"S2", "S1_K"}));
}

TEST_F(DataBoxTest, OpenAddsSeveralFilesInCaseInsensitiveNameOrderAndKeepsTheFolder) {
  testing::TempDir dir;
  const auto b = WriteFcs(dir, "b.fcs", 5), a = WriteFcs(dir, "A.fcs", 4), c = WriteFcs(dir, "c.fcs", 3);
  DialogAnswers answers;
  answers.files = {{QString::fromStdString(c), QString::fromStdString(b), QString::fromStdString(a)}};
  main->Entry("Open")->trigger();
  EXPECT_EQ(TopLevelTexts(), (QStringList{"A", "b", "c"}));
  EXPECT_EQ(Box().GetItem(1)->Getevents(), 5);
  // Every file the readers can check is offered first (CellQuest names its files .001, .B08, ...).
  EXPECT_TRUE(
      answers.lastFilters.startsWith("All Files (*);;All Formats (*.log *.txt *.csv *.fcs *.lmd *.hst *.l01 *.fcs.a)"));
  answers.files = {{}};
  main->Entry("Open")->trigger();  // cancelled: nothing changes
  EXPECT_EQ(Box().GetCount(), 3);
  EXPECT_EQ(answers.lastPreset.toStdString(), dir.Path().string());
}

TEST_F(DataBoxTest, AFileWithoutEventsOrUnreadableOpensNothing) {
  testing::TempDir dir;
  testing::MessageCapture messages;
  const auto empty = WriteFcs(dir, "empty.fcs", 0);
  testing::WriteFile(dir.File("junk.fcs"), "this is not an FCS file at all, not even close................");
  DialogAnswers answers;
  answers.files = {{QString::fromStdString(empty), QString::fromStdString(dir.File("junk.fcs"))}};
  main->Entry("Open")->trigger();
  EXPECT_EQ(Box().GetCount(), 0);
  EXPECT_EQ(Box().Model->rowCount(), 0);
  EXPECT_FALSE(messages.Messages().empty());
}

TEST_F(DataBoxTest, TreeShowsChildrenUnderParentsAndPercentages) {
  auto root = TData::Create("S1", 10, 2);
  auto gate = Child(root, "G", {0, 1, 2, 3});
  auto inner = Child(gate, "H", {1});
  // Listed before its parent: still shown under it.
  Box().Add(std::vector<std::shared_ptr<TData>>{inner, root, gate});
  const QAbstractItemModel& m = *Box().Model;
  ASSERT_EQ(m.rowCount(), 1);
  const QModelIndex rootNode = m.index(0, 0);
  ASSERT_EQ(m.rowCount(rootNode), 1);
  EXPECT_EQ(m.index(0, 0, rootNode).data().toString(), "G");
  ASSERT_EQ(m.rowCount(m.index(0, 0, rootNode)), 1);
  EXPECT_TRUE(Box().List->isExpanded(m.index(0, 0, rootNode)));

  Box().SelectData(root);
  EXPECT_EQ(Box().Values->item(3, 0)->text(), "Percentage");
  EXPECT_EQ(Box().Values->item(3, 1)->text(), "100.0%");
  Box().SelectData(gate);
  EXPECT_EQ(Box().Values->item(3, 1)->text(), "40.0%");
  EXPECT_EQ(Box().Values->item(1, 1)->text(), "2");
  EXPECT_EQ(Box().Values->item(2, 1)->text(), "4");
}

TEST_F(DataBoxTest, SelectionKeepsSiblingsOnly) {
  auto r1 = TData::Create("R1", 4, 2), r2 = TData::Create("R2", 4, 2);
  auto g = Child(r1, "G", {0});
  Box().Add(std::vector<std::shared_ptr<TData>>{r1, r2, g});
  Box().SelectData(r2);
  Box().SelectData(r1, true);
  EXPECT_EQ(Box().SelectionCount(), 2);
  EXPECT_EQ(Box().GetSelected(0), r2);  // in the order selected
  Box().List->selectionModel()->setCurrentIndex(Box().NodeOf(g.get()), QItemSelectionModel::Select);
  EXPECT_EQ(Box().SelectedDataList(), std::vector<std::shared_ptr<TData>>{g});
}

TEST_F(DataBoxTest, RemovingParentAndChildTogetherLeavesNoDanglingNode) {
  auto root = TData::Create("S1", 6, 2);
  auto g = Child(root, "G", {1, 3, 5});
  auto h = Child(g, "H", {2});  // root row 5
  auto other = TData::Create("S2", 3, 2);
  Box().Add(std::vector<std::shared_ptr<TData>>{root, g, h, other});
  Box().SelectData(g);
  Box().SelectData(h, true);  // not a sibling: the selection keeps only h
  Box().SelectData(g);
  main->Entry("Remove")->trigger();
  // g alone removed: h moves up to the root, still pointing at row 5.
  EXPECT_EQ(Box().GetCount(), 3);
  EXPECT_EQ(h->GetParent(), root);
  EXPECT_EQ(h->link(), std::vector<std::int32_t>{5});
  ASSERT_EQ(Box().Model->rowCount(Box().NodeOf(root.get())), 1);

  Box().SelectData(root);
  Box().SelectData(other, true);
  main->Entry("Remove")->trigger();
  // The unselected child becomes a root named root_child.
  EXPECT_EQ(TopLevelTexts(), QStringList{"S1_H"});
  EXPECT_EQ(Box().GetCount(), 1);
  EXPECT_TRUE(root->IsDeleted());
}

TEST_F(DataBoxTest, AskSelectPicksTheOnlyObjectOrComplains) {
  testing::MessageCapture messages;
  EXPECT_TRUE(Box().AskSelect());
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"Please select at least one data file!"});
  auto only = TData::Create("Only", 3, 1);
  Box().Add(only);
  EXPECT_FALSE(Box().AskSelect());
  EXPECT_EQ(Box().SelectedDataList(), std::vector<std::shared_ptr<TData>>{only});
  Box().Add(TData::Create("Second", 3, 1));
  Box().List->clearSelection();
  EXPECT_TRUE(Box().AskSelect());
}

TEST_F(DataBoxTest, RenamingANodeRenamesTheObject) {
  auto root = TData::Create("S1", 3, 1);
  auto g = Child(root, "Gate_1", {0});
  Box().Add(std::vector<std::shared_ptr<TData>>{root, g});
  Box().Model->setData(Box().NodeOf(g.get()), "Lymphocytes", Qt::EditRole);
  EXPECT_EQ(g->GetShortName(), "Lymphocytes");
  EXPECT_EQ(g->GetFullName(), "S1_Lymphocytes");
}

TEST_F(DataBoxTest, ColorCommandsAndFileInfo) {
  testing::TempDir dir;
  testing::MessageCapture messages;
  const auto file = WriteFcs(dir, "s.fcs", 3);
  auto data = OpenDataFile(*main, QString::fromStdString(file));
  ASSERT_TRUE(data);
  Box().SelectData(data);
  Box().ChangeColor(0x0000FF);
  EXPECT_EQ(data->GetColor(0), 0x0000FFu);
  Box().SetColorDisabled(true);
  EXPECT_TRUE(data->GetColorDisabled());

  Box().fileInfo->trigger();
  FcsInfoDialog& view = FcsInfoDialog::Instance();
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(view.Mode->text(), "List");
  EXPECT_EQ(view.Events->text(), "3");
  EXPECT_GT(view.RawHeader->rowCount(), 5);
  EXPECT_EQ(view.Parameters->rowCount(), 2);

  view.ShowFile(QString::fromStdString(dir.File("missing.fcs")), 0);
  EXPECT_FALSE(view.isVisible());
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ(messages.Messages().back(), "File " + dir.File("missing.fcs") + " seems to be bad!");
}

TEST_F(DataBoxTest, EveryFixtureOpensShowsItsInfoAndGoesAgainOrSaysWhy) {
  VORTALIS_REQUIRE_FIXTURES(fixtures);
  int opened = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "LICENSE" || name == "README.md" || name == "expected.json" ||
        entry.path().extension() == ".compmatrix")
      continue;
    testing::MessageCapture messages;
    const auto data = OpenDataFile(*main, QString::fromStdString(entry.path().string()));
    if (!data) {
      EXPECT_FALSE(messages.Messages().empty()) << name << " opened nothing and said nothing";
      continue;
    }
    ++opened;
    Box().SelectData(data);
    EXPECT_EQ(Box().Values->item(2, 1)->text().toInt(), data->Getevents()) << name;
    Box().fileInfo->trigger();
    EXPECT_TRUE(FcsInfoDialog::Instance().isVisible()) << name;
    EXPECT_GT(FcsInfoDialog::Instance().RawHeader->rowCount(), 0) << name;
    FcsInfoDialog::Instance().hide();
    main->Entry("Remove")->trigger();
    EXPECT_EQ(Box().GetCount(), 0) << name;
    EXPECT_EQ(Box().Model->rowCount(), 0) << name;
    // A file that opens says nothing, unless its HEADER had to be passed over.
    for (const auto& m : messages.Messages())
      EXPECT_NE(m.find("the HEADER's DATA offsets"), std::string::npos) << name << ": " << m;
  }
  EXPECT_GE(opened, 25);
}

TEST_F(DataBoxTest, FilesFromTheCommandLineOpen) {
  testing::TempDir dir;
  const auto file = WriteFcs(dir, "cmd.fcs", 7);
  main->OpenFiles({QString::fromStdString(file)});
  ASSERT_EQ(Box().GetCount(), 1);
  EXPECT_EQ(Box().GetItem(0)->Getevents(), 7);
}

}  // namespace
}  // namespace vortalis
