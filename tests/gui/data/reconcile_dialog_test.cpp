// The reconciliation dialog and the sequence progress window.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "core/data/data.h"
#include "gui/base/dialogs.h"
#include "gui/base/sequence_progress_dialog.h"
#include "gui/data/reconcile_dialog.h"

namespace vortalis {
namespace {

std::shared_ptr<TData> Named(const std::string& name, const std::vector<std::string>& channels,
                             const std::vector<double>& row) {
  auto d = TData::Create(name, 1, static_cast<int>(channels.size()));
  for (std::size_t p = 0; p < channels.size(); ++p) {
    d->Desc(static_cast<int>(p)).SetName(channels[p]);
    d->Set(0, static_cast<int>(p), row[p]);
  }
  return d;
}

QStringList Headers(const QTableWidget& grid) {
  QStringList h;
  for (int c = 0; c < grid.columnCount(); ++c) h << grid.horizontalHeaderItem(c)->text();
  return h;
}

// Double-clicks the header of a column, as the user does to rename it.
void DoubleClickHeader(QTableWidget& grid, int logical) {
  QHeaderView* header = grid.horizontalHeader();
  const QPoint at(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
  QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST(Reconcile, AgreeingNamesNeedNoDialog) {
  auto a = Named("A", {"FS", "SS"}, {1, 2});
  auto b = Named("B", {"SS", "FS"}, {3, 4});
  DialogAnswers answers;  // a shown dialog would be cancelled
  ReconcileDialog dialog;
  EXPECT_TRUE(dialog.Check({a, b}));
  EXPECT_EQ(b->ParNames(), (std::vector<std::string>{"SS", "FS"}));  // left as they are
}

TEST(Reconcile, TableMarksMissingNamesAndRenamesByDoubleClick) {
  auto a = Named("A", {"FS", "SS"}, {1, 2});
  auto b = Named("B", {"FS", "SSC"}, {3, 4});
  ReconcileDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Dialog");
  ASSERT_FALSE(dialog.Prepare({a, b}));
  dialog.show();
  QTableWidget& grid = *dialog.Grid;
  EXPECT_EQ(Headers(grid), (QStringList{"FS", "SS", "SSC"}));
  EXPECT_EQ(grid.verticalHeaderItem(1)->text(), "B");
  EXPECT_EQ(grid.item(0, 1)->text(), "+");
  EXPECT_EQ(grid.item(0, 2)->background().color(), QColor(Qt::red));
  EXPECT_EQ(grid.item(1, 1)->background().color(), QColor(Qt::red));
  EXPECT_NE(grid.item(1, 2)->background().color(), QColor(Qt::red));

  DialogAnswers answers;
  answers.files = {{"ss"}};  // the same as the other column, in another case
  DoubleClickHeader(grid, 2);
  EXPECT_EQ(answers.lastCaption, "New Name");
  EXPECT_EQ(answers.lastFilters, "Enter new name");
  EXPECT_EQ(answers.lastPreset, "SSC");
  EXPECT_EQ(Headers(grid), (QStringList{"FS", "SS"}));  // the column joined SS
  EXPECT_EQ(grid.item(1, 1)->text(), "+");

  dialog.Apply();
  EXPECT_EQ(a->ParNames(), (std::vector<std::string>{"FS", "SS"}));
  EXPECT_EQ(b->ParNames(), (std::vector<std::string>{"FS", "SS"}));
  EXPECT_EQ(b->At(0, 1), 4);
}

TEST(Reconcile, DraggedColumnsSetTheOrderAndCancelChangesNothing) {
  auto a = Named("A", {"FS", "SS"}, {1, 2});
  auto b = Named("B", {"FS"}, {3});
  {
    DialogAnswers answers;
    answers.accepts = {false};
    ReconcileDialog dialog;
    EXPECT_FALSE(dialog.Check({a, b}));
    EXPECT_EQ(b->GetCaseSize(), 1);
  }
  ReconcileDialog dialog;
  ASSERT_FALSE(dialog.Prepare({a, b}));
  dialog.Grid->horizontalHeader()->moveSection(1, 0);
  EXPECT_EQ(dialog.HeaderOrder(), (QStringList{"SS", "FS"}));
  dialog.Apply();
  EXPECT_EQ(a->ParNames(), (std::vector<std::string>{"SS", "FS"}));
  EXPECT_EQ(a->At(0, 0), 2);
  EXPECT_EQ(b->ParNames(), (std::vector<std::string>{"SS", "FS"}));
  EXPECT_EQ(b->At(0, 0), 0);
  EXPECT_EQ(b->At(0, 1), 3);

  // A rename rebuilds the table in plain order.
  auto c = Named("C", {"X"}, {1});
  ASSERT_FALSE(dialog.Prepare({a, c}));
  dialog.Grid->horizontalHeader()->moveSection(2, 0);
  DialogAnswers answers;
  answers.files = {{"Y"}};
  dialog.RenameColumn(dialog.Grid->horizontalHeader()->logicalIndex(0));
  EXPECT_EQ(dialog.HeaderOrder(), (QStringList{"SS", "FS", "Y"}));
}

TEST(SequenceProgress, StopCancelsAndShowingAgainClearsIt) {
  SequenceProgressDialog progress;
  EXPECT_EQ(progress.windowTitle(), "Progress");
  EXPECT_TRUE(progress.windowFlags() & Qt::WindowStaysOnTopHint);
  int called = 0;
  progress.OnCancel = [&called] { ++called; };
  progress.SetMinMax(0, 40);
  progress.SetPosition(12);
  EXPECT_EQ(progress.GetPosition(), 12);
  EXPECT_EQ(progress.Progress->maximum(), 40);

  progress.show();
  EXPECT_FALSE(progress.Cancelled);
  QTest::mouseClick(progress.Stop, Qt::LeftButton);
  EXPECT_TRUE(progress.Cancelled);
  EXPECT_EQ(called, 1);
  QTest::keyClick(&progress, Qt::Key_Escape);  // the Cancel key is "Stop" too
  EXPECT_EQ(called, 2);
  EXPECT_TRUE(progress.isVisible());

  progress.hide();
  progress.show();
  EXPECT_FALSE(progress.Cancelled);
  progress.OnCancel = nullptr;
  progress.Stop->click();
  EXPECT_TRUE(progress.Cancelled);
}

}  // namespace
}  // namespace vortalis
