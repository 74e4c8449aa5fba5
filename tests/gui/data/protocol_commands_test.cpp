#include <gtest/gtest.h>

#include <QModelIndex>

#include <QAction>
#include <QDir>
#include <filesystem>

#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/shell/settings.h"
#include "gui/app/app_setup.h"
#include "gui/base/dialogs.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"
#include "support/main_window_test.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

std::shared_ptr<TData> Sample(const std::string& name, int events, int params) {
  auto d = TData::Create(name, events, params);
  for (int e = 0; e < events; ++e)
    for (int p = 0; p < params; ++p) d->Set(e, p, (e * (p + 3) + 7 * p) % 100);
  return d;
}

// A rectangle on channels 0 and 1 (or 2 and 3) of an 8-channel sample.
TGate Rect(int channel, double lo, double hi, const std::string& name) {
  std::vector<double> x(8, 0.0), y(8, 0.0);
  x[static_cast<std::size_t>(channel)] = 1;
  y[static_cast<std::size_t>(channel + 1)] = 1;
  TGate g(x, y, {lo, hi, hi, lo, lo}, {lo, lo, hi, hi, lo}, nullptr);
  g.name = name;
  return g;
}

class ProtocolCommandsTest : public testing::MainWindowTest {
 protected:
};

TEST_F(ProtocolCommandsTest, SavedGatesAreReplayedOnAnotherSampleThroughTheMenu) {
  testing::TempDir dir;
  testing::MessageCapture messages;
  auto source = Sample("S", 400, 8), target = Sample("T", 300, 8);
  Box().Add(std::vector<std::shared_ptr<TData>>{source, target});
  auto a = Gated(source, Rect(0, 10.5, 80.5, "A"), DataList());
  Box().Add(a);
  Box().Add(Gated(a, Rect(2, 20.5, 90.5, "A1"), DataList()));
  Box().Add(Gated(source, Rect(0, 40.5, 99.5, "B"), DataList()));

  DialogAnswers answers;
  const QString typed = QString::fromStdString(dir.File("tree"));  // typed without the extension
  answers.files = {{typed}};
  Box().SelectData(source);
  main->Entry("Save Protocol")->trigger();
  EXPECT_EQ(answers.lastPreset, "S.vtp");  // no folder remembered yet
  EXPECT_EQ(answers.lastFilters, "Protol file (*.vtp)");
  const std::string saved = dir.File("tree.vtp");
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(Settings().ReadString("Protocol", "Directory", ""), dir.Path().string());

  answers.files = {{QString::fromStdString(saved)}};
  Box().SelectData(target);
  main->Entry("Load Protocol")->trigger();
  EXPECT_EQ(answers.lastPreset.toStdString(), dir.Path().string());
  EXPECT_EQ(answers.lastFilters, "Protocol File (*.vtp)");
  const auto kids = target->GetKids(DataList());
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0]->GetShortName(), "A");
  EXPECT_EQ(kids[1]->GetShortName(), "B");
  ASSERT_EQ(kids[0]->GetKidCount(DataList()), 1);
  const auto a1 = kids[0]->GetKid(0, DataList());
  EXPECT_EQ(a1->GetShortName(), "A1");
  // The events the same gates pick on the target, and a node for each child.
  EXPECT_EQ(kids[0]->link(), CreateLink(*target, *a->gate));
  EXPECT_EQ(a1->link(), CreateLink(*kids[0], *a1->gate));
  EXPECT_GT(a1->Getevents(), 0);
  for (const auto& d : {kids[0], kids[1], a1}) EXPECT_TRUE(Box().NodeOf(d.get()).isValid()) << d->GetShortName();

  // The next save starts in the folder used last.
  answers.files = {{}};
  main->Entry("Save Protocol")->trigger();
  EXPECT_EQ(answers.lastPreset.toStdString(), (dir.Path() / "T.vtp").string());
  EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(ProtocolCommandsTest, LoadingGoesOverTheSelectionAndStopsAtAFileThatIsNotAProtocol) {
  testing::TempDir dir;
  auto first = Sample("F", 100, 8), second = Sample("G", 100, 8);
  Box().Add(std::vector<std::shared_ptr<TData>>{first, second});
  Box().Add(Gated(first, Rect(0, 10.5, 60.5, "A"), DataList()));
  DialogAnswers answers;
  const std::string saved = dir.File("one.vtp");
  answers.files = {{QString::fromStdString(saved)}};
  Box().SelectData(first);
  main->Entry("Save Protocol")->trigger();

  // Onto both: each gets its own A.
  answers.files = {{QString::fromStdString(saved)}};
  Box().SelectData(first);
  Box().SelectData(second, true);
  main->Entry("Load Protocol")->trigger();
  EXPECT_EQ(first->GetKidCount(DataList()), 2);
  EXPECT_EQ(second->GetKidCount(DataList()), 1);

  const std::string junk = dir.File("junk.vtp");
  testing::WriteFile(junk, "not a protocol");
  testing::MessageCapture messages;
  answers.files = {{QString::fromStdString(junk)}};
  Box().SelectData(second);
  Box().SelectData(first, true);
  main->Entry("Load Protocol")->trigger();
  // One message, not one per selected object.
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"File " + junk + " is not protocol file"});
  EXPECT_EQ(first->GetKidCount(DataList()), 2);
}

// The extension is added after the dialog, so the dialog never saw that
// name: an existing file of it is replaced only when the user says so.
TEST_F(ProtocolCommandsTest, SavingOverAnExistingProtocolAsksFirst) {
  testing::TempDir dir;
  auto source = Sample("S", 50, 8);
  Box().Add(source);
  Box().Add(Gated(source, Rect(0, 10.5, 80.5, "A"), DataList()));
  const std::string existing = dir.File("tree.vtp");
  testing::WriteFile(existing, "keep me");
  DialogAnswers answers;
  Box().SelectData(source);
  for (const TAnswer answer : {TAnswer::No, TAnswer::Yes}) {
    answers.files = {{QString::fromStdString(dir.File("tree"))}};
    testing::MessageCapture messages(answer);
    main->Entry("Save Protocol")->trigger();
    ASSERT_EQ(messages.Questions().size(), 1u);
    EXPECT_NE(messages.Questions()[0].find(existing), std::string::npos);
    EXPECT_EQ(testing::ReadFile(existing) == "keep me", answer == TAnswer::No);
  }
}

TEST_F(ProtocolCommandsTest, WithNothingSelectedBothCommandsSaySoAndAskForNoFile) {
  Box().Add(Sample("S", 10, 8));
  Box().Add(Sample("T", 10, 8));
  testing::MessageCapture messages;
  DialogAnswers answers;
  main->Entry("Save Protocol")->trigger();
  main->Entry("Load Protocol")->trigger();
  EXPECT_EQ(messages.Messages(), (std::vector<std::string>{"Select one data set", "Select data to apply to"}));
  EXPECT_TRUE(answers.lastCaption.isEmpty());
}

}  // namespace
}  // namespace vortalis
