// The export commands of the main window, driven through their menu entries
// with scripted dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QRadioButton>
#include <filesystem>

#include "core/data/data.h"
#include "core/data/data_tree_support.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/data/stored_events.h"
#include "core/fcs/fcs_builder.h"
#include "core/fcs/fcs_reader.h"
#include "core/io/data_import.h"
#include "gui/app/app_setup.h"
#include "gui/base/dialogs.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"
#include "gui/shell/small_dialogs.h"
#include "support/main_window_test.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

class ExportCommands : public testing::MainWindowTest {
 protected:
  // Runs the command from its menu entry, so any dialog it opens is answered from the
  // DialogAnswers object the test has set up.
  void Trigger(const char* caption) { main->Entry(caption)->trigger(); }
  // A root "S1" whose file is <dir>/S1.fcs, rows (e, 10 e) for e = 0..3.
  std::shared_ptr<TData> Sample(const std::string& name = "S1") {
    auto d = testing::MakeRoot(name, {{0, 0}, {1, 10}, {2, 20}, {3, 30}});
    // The file name is where the commands get their presets: "Save As FCS" offers <dir>/S1.fcs,
    // and "Save All Gate_1s" writes S1_Gate_1.fcs beside it.
    d->SetFileName(dir.File(name + ".fcs"));
    Box().Add(d);
    return d;
  }

  testing::TempDir dir;
};

TEST_F(ExportCommands, SaveAsFcsPresetsTheFullNameAddsTheExtensionAndWrites) {
  auto s1 = Sample();
  DialogAnswers answers;
  answers.files = {{}};    // cancelled: nothing written
  Trigger("Save As FCS");  // the only object: the guard selects it
  EXPECT_EQ(answers.lastPreset, Q(dir.File("S1.fcs")));
  EXPECT_TRUE(answers.lastFilters.contains("(*.fcs)"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  // The answer has no extension, yet the file is read back as out.fcs, so the command adds ".fcs".
  // Row 3 holds (3, 30).
  answers.files = {{Q(dir.File("out"))}};
  Trigger("Save As FCS");
  const auto back = TryOpen(dir.File("out.fcs"), 0);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->At(3, 1), 30);
}

TEST_F(ExportCommands, SaveAsFcsOfAGatedFcsSampleWritesItsRecordedValuesOrSaysWhyNot) {
  // FL1 comes from a 4-decade log amplifier: shown on a display scale,
  // recorded as linear values up to 10^4.
  auto b = testing::FcsBuild::ListMode("I", "1,2", 4, {"FSC", "FL1"}, 16, 1024);
  b.Key("$P2E", "4,1");
  // Four events stored as (FSC, FL1) pairs of two little-endian bytes each: FSC 10, 20, 30, 40 and
  // FL1 100, 400, 700, 1000.
  for (const int v : {10, 100, 20, 400, 30, 700, 40, 1000}) testing::PutLE(b.data, static_cast<std::uint64_t>(v), 2);
  const std::string source = dir.File("S2.fcs");
  testing::WriteFile(source, b.Build());
  const auto root = TryOpen(source, 0);
  ASSERT_TRUE(root);
  Box().Add(root);
  // The subset gate keeps events 1 and 3, so the child has two rows.
  TGate gate(std::vector<int>{1, 3}, TGateType::gtSubset);
  gate.name = "G";
  const auto child = Gated(root, gate, DataList());
  ASSERT_TRUE(child);
  Box().Add(child);
  Box().SelectData(child);
  // Every feature column is collected as floats, so a whole data set can be compared at once.
  const auto columns = [](const TDataSet& ds) {
    std::vector<std::vector<float>> c;
    for (std::size_t j = 0; j < ds.data.FeatureCount(); ++j)
      c.emplace_back(ds.data.Column(j).begin(), ds.data.Column(j).end());
    return c;
  };
  DialogAnswers answers;
  testing::MessageCapture messages;
  answers.files = {{Q(dir.File("recorded.fcs"))}};
  Trigger("Save As FCS");
  const std::vector<std::int32_t> rows = {1, 3};
  // Reading the source limited to rows 1 and 3 gives the recorded values, so equality shows the
  // export did not write display-scale numbers.
  EXPECT_EQ(columns(*ReadDataSet(dir.File("recorded.fcs"), 0)), columns(*ReadDataSet(source, 0, {.rows = &rows})));
  EXPECT_TRUE(messages.Messages().empty());

  // Once the source file is gone, the command falls back to the values shown. It writes them and
  // reports why, in exactly one message.
  std::filesystem::remove(source);
  answers.files = {{Q(dir.File("shown.fcs"))}};
  Trigger("Save As FCS");
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_NE(messages.Messages()[0].find(source + " is not there any more"), std::string::npos)
      << messages.Messages()[0];
  const auto shown = ReadDataSet(dir.File("shown.fcs"), 0);
  ASSERT_EQ(shown->data.SampleCount(), 2u);
  EXPECT_FLOAT_EQ(shown->data.Get(1, 1), static_cast<float>(child->At(1, 1)));
}

TEST_F(ExportCommands, AnUnwritableTargetShowsTheErrorAndLeavesNoFile) {
  Sample();
  testing::WriteFile(dir.File("plain"), "a file where a folder should be");
  testing::MessageCapture messages;
  DialogAnswers answers;
  // Creation fails in two ways here: the parent folder is missing, or a plain file stands where
  // the folder should be. Neither leaves a file behind.
  for (const std::string& target : {dir.File("missing/out.fcs"), dir.File("plain/out.fcs")}) {
    answers.files = {{Q(target)}};
    Trigger("Save As FCS");
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  ASSERT_EQ(messages.Messages().size(), 2u);
  // rfind(..., 0) == 0 checks that the message starts with this text.
  EXPECT_EQ(messages.Messages()[0].rfind("Cannot create file " + dir.File("missing/out.fcs"), 0), 0u);
  EXPECT_EQ(messages.Messages()[1].rfind("Cannot create file " + dir.File("plain/out.fcs"), 0), 0u);
}

TEST_F(ExportCommands, SaveAsCsvAsksItsOptionsThenOneFilePerSelectedObject) {
  auto s1 = Sample("S1"), s2 = Sample("S2");
  s2->Set(3, 1, 60);
  Box().SelectData(s1);
  Box().SelectData(s2, true);
  DialogAnswers answers;
  answers.accepts = {false};  // options cancelled: no file dialog at all
  answers.files = {{Q(dir.File("never.csv"))}};
  Trigger("Save As CSV");
  // The file answer was never used, so cancelling the options means no file dialog was shown.
  EXPECT_EQ(answers.files.size(), 1u);

  // The options dialog stays a child of the main window, so the box checked here is still set on
  // the next run.
  auto* sopt = main->findChild<CsvOptionsDialog*>();
  ASSERT_TRUE(sopt);
  sopt->scale1023->setChecked(true);
  answers.accepts = {true};
  answers.files = {{Q(dir.File("a.csv"))}, {Q(dir.File("b.csv"))}};
  Trigger("Save As CSV");
  // Two objects are selected, so two file dialogs are shown. The last preset is the second
  // object's file name with ".csv".
  EXPECT_EQ(answers.lastPreset, Q(dir.File("S2.csv")));
  EXPECT_EQ(answers.lastFilters, "Coma Separated File (*.csv)");
  // Each table scaled over its own range.
  EXPECT_EQ(testing::ReadFile(dir.File("a.csv")), "Ch1,Ch2\r\n0,0\r\n34,341\r\n68,682\r\n102,1023\r\n");
  EXPECT_EQ(testing::ReadFile(dir.File("b.csv")), "Ch1,Ch2\r\n0,0\r\n17,170\r\n34,341\r\n51,1023\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("never.csv")));
}

TEST_F(ExportCommands, AnExistingFileReachedThroughTheAddedExtensionIsAskedAbout) {
  Sample();
  testing::WriteFile(dir.File("old.csv"), "old");
  // Every question is answered No, so the old file keeps its content.
  testing::MessageCapture no(TAnswer::No);
  DialogAnswers answers;
  answers.accepts = {true};
  // Only after ".csv" is added does the name hit the existing old.csv, and the command asks about
  // that name.
  answers.files = {{Q(dir.File("old"))}};
  Trigger("Save As CSV");
  EXPECT_EQ(no.Questions(), std::vector<std::string>{"old.csv already exists.\nDo you want to replace it?"});
  EXPECT_EQ(testing::ReadFile(dir.File("old.csv")), "old");
}

TEST_F(ExportCommands, GateTableSavedAndAddedTwice) {
  auto s1 = Sample();
  auto a = testing::MakeChild(DataList(), s1, "A", {1, 3});
  // A1's rows count within A: its row 1 is A's second event, root event 3. That is why S1_A1 is 1
  // only on event 3.
  testing::MakeChild(DataList(), a, "A1", {1});
  Box().SelectData(s1);
  DialogAnswers answers;
  answers.files = {{Q(dir.File("gates.csv"))}};
  Trigger("Save Gate Table");
  EXPECT_EQ(answers.lastPreset, "S1");
  EXPECT_EQ(testing::ReadFile(dir.File("gates.csv")),
            "Event_N\tS1_A\tS1_A1\r\n0\t0\t0\r\n1\t1\t0\r\n2\t0\t0\r\n3\t1\t1\r\n");

  // Each add appends the gate columns again without dropping duplicates, and counts as one
  // modification.
  const int changes = s1->GetModified();
  Trigger("Add Gate Table To Data Table");
  Trigger("Add Gate Table To Data Table");
  EXPECT_EQ(s1->ParNames(), (std::vector<std::string>{"Ch1", "Ch2", "S1_A", "S1_A1", "S1_A", "S1_A1"}));
  // Column 5 is the second S1_A1 column, and event 3 is its one member.
  EXPECT_EQ(s1->At(3, 5), 1);
  EXPECT_EQ(s1->GetModified(), changes + 2);
}

TEST_F(ExportCommands, SaveAllGate1sWritesBesideTheRootsFileWithoutAsking) {
  auto s1 = Sample();
  testing::MakeChild(DataList(), s1, "Gate_1", {0, 2});
  DialogAnswers answers;
  Trigger("Save All Gate_1s");
  // No caption was recorded, so no file dialog was opened.
  EXPECT_TRUE(answers.lastCaption.isEmpty());
  const auto back = TryOpen(dir.File("S1_Gate_1.fcs"), 0);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Getevents(), 2);
  // The gate keeps root rows 0 and 2. Its second row is root row 2, whose Ch2 is 20.
  EXPECT_EQ(back->At(1, 1), 20);
}

}  // namespace
}  // namespace vortalis
