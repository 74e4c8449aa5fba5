// The statistics window on a gated sample: its table follows a gate edit and
// a gate deletion, and its text is what a spreadsheet takes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTableWidget>
#include <QTest>

#include "core/data/data.h"
#include "core/data/gating.h"
#include "gui/analysis/statistics_window.h"
#include "gui/base/dialogs.h"
#include "support/data_tables.h"
#include "support/screenshots.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

TGate Range(double lo, double hi, const std::string& name) {
  TGate g({1, 0}, {0, 0}, {lo, hi, lo}, {0, 0, 0}, nullptr);
  g.name = name;
  return g;
}

TEST(StatisticsWindow, FollowsGateEditAndDeletion) {
  std::vector<std::vector<double>> rows;
  for (int e = 0; e < 10; ++e) rows.push_back({double(e), 100.0 + e});
  TDataList list;
  auto root = testing::MakeTable("Sample", {"FSC", "CD4, PE"}, rows);
  list.Add(root);
  auto kid = Gated(root, Range(-0.5, 4.5, "Low, small"), list);
  list.Add(kid);

  StatisticsWindow w({root}, list);
  w.resize(900, 300);
  w.show();
  ASSERT_EQ(2, w.Table->rowCount());
  EXPECT_EQ("5", w.Table->item(1, 1)->text());
  testing::Snapshot(&w, "statistics-window");

  // Moving the gate: 0..7 now.
  kid->gate->cx = {-0.5, 7.5, -0.5};
  Relink(*kid, CreateLink(*root, *kid->gate), list);
  kid->Announce();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Table->item(1, 1) && w.Table->item(1, 1)->text() == "8"; }));

  // Copy: tab-separated, the name with its comma whole.
  w.CopyTable();
  const QString text = QApplication::clipboard()->text();
  EXPECT_TRUE(text.contains("Low, small\t8\t80\t80")) << text.toStdString();
  EXPECT_TRUE(text.startsWith("Population\tEvents")) << text.toStdString();

  // Export: a CSV file with the names that hold commas quoted whole.
  testing::TempDir dir;
  DialogAnswers answers;
  answers.files.push_back({QString::fromStdString(dir.File("table.csv"))});
  w.ExportCsv();
  const std::string csv = testing::ReadFile(dir.File("table.csv"));
  EXPECT_EQ(csv.rfind("Population,Events,% of parent,% of total,FSC Mean,", 0), 0u) << csv;
  EXPECT_NE(csv.find(",\"CD4, PE Mean\","), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n\"Low, small\",8,80,80,"), std::string::npos) << csv;

  // A move that keeps the count: the row's values follow all the same (1..8).
  kid->gate->cx = {0.5, 8.5, 0.5};
  Relink(*kid, CreateLink(*root, *kid->gate), list);
  kid->Announce();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Table->item(1, 4) && w.Table->item(1, 4)->text() == "4.5"; }))
      << w.TableText().toStdString();
  EXPECT_EQ("8", w.Table->item(1, 1)->text());

  list.Delete(kid);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Table->rowCount() == 1; }));
}

}  // namespace
}  // namespace vortalis
