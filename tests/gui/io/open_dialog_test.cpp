// File > Open as a user meets it: the dialog's first filter shows every file
// the reader can check, whatever its extension.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QListView>
#include <QTest>
#include <fstream>

#include "gui/base/dialogs.h"
#include "gui/shell/main_window.h"
#include "support/main_window_test.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using OpenDialog = testing::MainWindowTest;

TEST_F(OpenDialog, TheDefaultFilterShowsFcsFilesWithoutAnFcsExtension) {
  // The filters the Open command hands its dialog.
  DialogAnswers answers;
  answers.files.push_back({});  // Cancel
  main->Entry("Open")->trigger();
  ASSERT_FALSE(answers.lastFilters.isEmpty());

  testing::TempDir dir;
  const std::vector<std::string> names = {"sample.fcs", "cellquest.001", "well.B08", "run.log"};
  for (const auto& n : names) std::ofstream(dir.Path() / n) << "FCS3.0";
  // The real dialog with those filters, as it opens.
  QFileDialog dialog(main.get(), "Open", QString::fromStdString(dir.Path().string()));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(answers.lastFilters.split(";;"));
  dialog.show();
  auto* view = dialog.findChild<QListView*>("listView");
  ASSERT_NE(view, nullptr);
  // The folder is read in the background.
  for (int i = 0; i < 150 && view->model()->rowCount(view->rootIndex()) < static_cast<int>(names.size()); ++i)
    QTest::qWait(20);
  QStringList shown;
  for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
    shown << view->model()->index(r, 0, view->rootIndex()).data().toString();
  for (const auto& n : names) EXPECT_TRUE(shown.contains(QString::fromStdString(n))) << n;
}

}  // namespace
}  // namespace vortalis
