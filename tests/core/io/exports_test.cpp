// Exports of a data object: CSV (as is and scaled to 0..1023), the gate
// table as a file and as appended channels, and "Save All Gate_1s".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/data/data.h"
#include "core/data/data_tree_support.h"
#include "core/io/data_import.h"
#include "core/io/exports.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::MakeChild;
using testing::MakeRoot;

// R with six events; A = rows 1, 2, 4; A1 (under A) = A's events 0 and 2,
// i.e. rows 1 and 4; B = row 5. List order R, A, B, A1; depth first A, A1, B.
struct TTree {
  TDataList list;
  std::shared_ptr<TData> r, a, b, a1;
  TTree() {
    r = MakeRoot("R", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}});
    list.Add(r);
    a = MakeChild(list, r, "A", {1, 2, 4});
    b = MakeChild(list, r, "B", {5});
    a1 = MakeChild(list, a, "A1", {0, 2});
  }
};

TEST(GateTable, ColumnsDepthFirstAndMembershipThroughEveryLink) {
  TTree t;
  const TGateTable table = CreateGateTable(*t.r, t.list);
  ASSERT_EQ(table.columns, (std::vector<std::shared_ptr<TData>>{t.a, t.a1, t.b}));
  ASSERT_EQ(table.events, 6);
  const int want[6][3] = {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 0, 1}};
  for (int e = 0; e < 6; ++e)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(table.At(e, c), want[e][c] == 1) << e << "," << c;
  // Relative to A: only A1 below it, over A's three events.
  const TGateTable ofA = CreateGateTable(*t.a, t.list);
  ASSERT_EQ(ofA.columns, (std::vector<std::shared_ptr<TData>>{t.a1}));
  EXPECT_EQ(ofA.cells, (std::vector<std::uint8_t>{1, 0, 1}));
}

TEST(GateTable, SavedWithFullNamesTabsAndCrLf) {
  TTree t;
  testing::TempDir dir;
  ASSERT_TRUE(SaveGateTable(*t.r, dir.File("R.txt"), t.list));
  EXPECT_EQ(testing::ReadFile(dir.File("R.txt")),
            "Event_N\tR_A\tR_A1\tR_B\r\n"
            "0\t0\t0\t0\r\n"
            "1\t1\t1\t0\r\n"
            "2\t1\t0\t0\r\n"
            "3\t0\t0\t0\r\n"
            "4\t1\t1\t0\r\n"
            "5\t0\t0\t1\r\n");
  // Nothing at all for an object without events.
  auto empty = TData::Create("E", 0, 2);
  EXPECT_FALSE(SaveGateTable(*empty, dir.File("E.txt"), t.list));
  EXPECT_FALSE(std::filesystem::exists(dir.File("E.txt")));
}

TEST(GateTable, AddedTwiceAppendsTwice) {
  TTree t;
  ASSERT_TRUE(AddGateTable(*t.r, t.list));
  ASSERT_TRUE(AddGateTable(*t.r, t.list));
  EXPECT_EQ(t.r->ParNames(), (std::vector<std::string>{"Ch1", "Ch2", "R_A", "R_A1", "R_B", "R_A", "R_A1", "R_B"}));
  const std::vector<double> row4 = t.r->RowValues(4);
  EXPECT_EQ(row4, (std::vector<double>{4, 5, 1, 1, 0, 1, 1, 0}));
  // Nothing for an object without descendants or without events.
  EXPECT_FALSE(AddGateTable(*t.b, t.list));
  EXPECT_EQ(t.b->GetCaseSize(), 2);
  auto empty = TData::Create("E", 0, 2);
  t.list.Add(empty);
  MakeChild(t.list, empty, "K", {});
  EXPECT_FALSE(AddGateTable(*empty, t.list));
  EXPECT_EQ(empty->GetCaseSize(), 2);
}

TEST(Csv, AsIsAndScaledToTheTableRange) {
  auto d = MakeRoot("S", {{-2, 0.1}, {1e20, 3}, {0.5, -2}});
  d->Desc(0).SetName("FL1/CD3");
  d->Desc(1).pname = "SSC, \"low\"";  // a comma would shift every column after it
  testing::TempDir dir;
  SaveAsCSV(*d, dir.File("a.csv"), TCsvValues::AsIs);
  EXPECT_EQ(testing::ReadFile(dir.File("a.csv")), "FL1 / CD3,\"SSC, \"\"low\"\"\"\r\n-2,0.1\r\n1e+20,3\r\n0.5,-2\r\n");

  auto s = MakeRoot("S", {{-2, 0}, {2, 0.5}, {-1.5, 1}});
  SaveAsCSV(*s, dir.File("s.csv"), TCsvValues::Scale1023);
  // (v + 2) * 1023 / 4: the smallest value 0, the largest 1023, halves to even
  EXPECT_EQ(testing::ReadFile(dir.File("s.csv")), "Ch1,Ch2\r\n0,512\r\n1023,639\r\n128,767\r\n");
}

TEST(Csv, ScaleOfOddTables) {
  struct Case {
    std::vector<double> include;
    double v;
    long long want;
  } cases[] = {
      {{5, 5}, 5, 0},                      // one value only: no range
      {{}, 1, 0},                          // nothing seen
      {{0, NAN, 10, INFINITY}, 10, 1023},  // non-finite values stay out of the range
      {{0, 10}, NAN, 0},
      {{0, 10}, -INFINITY, 0},
      {{0, 10}, INFINITY, 1023},
  };
  for (const Case& c : cases) {
    TScale1023 scale;
    for (const double v : c.include) scale.Include(v);
    EXPECT_EQ(scale(c.v), c.want) << c.v;
  }
}

TEST(SaveAllGate1s, WritesRootName_Gate_1IntoTheRootsFolder) {
  testing::TempDir dir;
  testing::MessageCapture messages;
  TDataList list;
  auto s1 = MakeRoot("S1", {{1, 2}, {3, 4}, {5, 6}});
  s1->SetFileName(dir.File("S1.fcs"));
  list.Add(s1);
  auto g = MakeChild(list, s1, "Gate_1", {0, 2});
  MakeChild(list, s1, "gate_1", {1});  // not exactly "Gate_1"
  MakeChild(list, g, "Gate_1_1", {0});
  // A root whose folder is gone: its Gate_1 fails, the others are written.
  auto lost = MakeRoot("S2", {{1, 2}});
  lost->SetFileName(dir.File("gone/S2.fcs"));
  list.Add(lost);
  MakeChild(list, lost, "Gate_1", {0});
  auto s3 = MakeRoot("S3", {{7, 8}});
  s3->SetFileName(dir.File("S3.fcs"));
  list.Add(s3);
  MakeChild(list, s3, "Gate_1", {0});

  const auto written = SaveAllGate1s(list);
  EXPECT_EQ(written, (std::vector<std::string>{dir.File("S1_Gate_1.fcs"), dir.File("S3_Gate_1.fcs")}));
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(messages.Messages()[0].rfind("Cannot create file " + dir.File("gone/S2_Gate_1.fcs"), 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("gone")));
  const auto back = TryOpen(dir.File("S1_Gate_1.fcs"), 0);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Getevents(), 2);
  EXPECT_EQ(back->At(1, 1), 6);
}

TEST(Exports, UnwritableTargetsThrowAndLeaveNoFile) {
  TTree t;
  testing::TempDir dir;
  testing::WriteFile(dir.File("plain"), "a file, not a folder");
  for (const std::string& target : {dir.File("missing/x.csv"), dir.File("plain/x.csv")}) {
    SCOPED_TRACE(target);
    EXPECT_THROW(SaveAsCSV(*t.r, target, TCsvValues::AsIs), std::runtime_error);
    EXPECT_THROW(SaveGateTable(*t.r, target, t.list), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

}  // namespace
}  // namespace vortalis
