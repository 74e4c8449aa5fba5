// The duplicate-free string list and the reconciliation of channel names
// before a join.
#include <gtest/gtest.h>

#include "support/data_tables.h"

#include "core/data/data.h"
#include "core/data/unique_list.h"

namespace vortalis {
namespace {

using testing::MakeTable;
using testing::Rows;

TEST(UniqueList, RefusesDuplicatesByTheCaseRule) {
  TUniqueList exact;
  EXPECT_EQ(exact.Add("FS"), 0);
  EXPECT_EQ(exact.Add("fs"), 1);
  EXPECT_EQ(exact.Add("FS"), -1);
  EXPECT_EQ(exact.AddObject("SS", 7), 2);
  EXPECT_EQ(std::any_cast<int>(exact.Objects(2)), 7);

  TUniqueList other(true);
  other.Add("ss");  // collides with "SS" once the target ignores case
  other.Add("FL1");
  TUniqueList target(true);
  target.AddStrings(exact);
  EXPECT_EQ(target.StringList(), (std::vector<std::string>{"FS", "SS"}));
  target.AddStrings(other);
  EXPECT_EQ(target.StringList(), (std::vector<std::string>{"FS", "SS", "FL1"}));

  // Becoming case-indifferent drops the later of two colliding strings.
  exact.SetCaseIndifferent(true);
  EXPECT_EQ(exact.StringList(), (std::vector<std::string>{"FS", "SS"}));
  EXPECT_EQ(std::any_cast<int>(exact.Objects(1)), 7);
  EXPECT_EQ(exact.IndexOf("ss"), 1);
  EXPECT_EQ(exact.Add("Fs"), -1);
}

TEST(Reconciliation, SameNamesInAnyOrderAgree) {
  TReconciliation r({MakeTable("A", {"FS", "SS"}, {}), MakeTable("B", {"SS", " fs "}, {})});
  EXPECT_TRUE(r.Agree());

  struct Case {
    std::vector<std::vector<std::string>> objects;
  } disagreeing[] = {
      {{{"FS", "SS"}, {"FS", "SSC"}}},  // another name
      {{{"FS", "SS"}, {"FS"}}},         // fewer channels
      {{{"FS", "FS"}, {"FS", "FS"}}},   // repeated names within objects
  };
  for (const auto& c : disagreeing) {
    std::vector<std::shared_ptr<TData>> objects;
    for (const auto& names : c.objects) objects.push_back(MakeTable("X", names, {}));
    EXPECT_FALSE(TReconciliation(objects).Agree()) << c.objects[1].size();
  }
}

TEST(Reconciliation, RenamingAColumnMergesItAndApplyRenamesAndReorders) {
  TDataList list;
  auto a = MakeTable("A", {"FS", "SS"}, {{1, 2}});
  auto b = MakeTable("B", {"FS", "SSC"}, {{3, 4}});
  TReconciliation r({a, b});
  ASSERT_FALSE(r.Agree());
  EXPECT_EQ(r.Columns(), (std::vector<std::string>{"FS", "SS", "SSC"}));
  EXPECT_TRUE(r.Has(0, "SS"));
  EXPECT_FALSE(r.Has(0, "SSC"));  // an empty (red) cell
  EXPECT_FALSE(r.Has(1, "SS"));

  EXPECT_FALSE(r.RenameColumn("SSC", "ssc"));  // same name ignoring case
  EXPECT_FALSE(r.RenameColumn("SSC", "  "));
  ASSERT_TRUE(r.RenameColumn("SSC", " ss "));  // joins SS, spelled as SS
  EXPECT_EQ(r.Columns(), (std::vector<std::string>{"FS", "SS"}));
  EXPECT_EQ(r.str(), (std::vector<std::string>{"FS", "SS", "SS"}));
  EXPECT_TRUE(r.Has(1, "SS"));

  r.Apply(r.Columns());
  EXPECT_EQ(a->ParNames(), (std::vector<std::string>{"FS", "SS"}));
  EXPECT_EQ(b->ParNames(), (std::vector<std::string>{"FS", "SS"}));
  EXPECT_EQ(Rows(*b), (std::vector<std::vector<double>>{{3, 4}}));

  // A new column order moves the values with their names.
  TReconciliation again({a, b});
  again.Apply({"SS", "FS"});
  EXPECT_EQ(Rows(*a), (std::vector<std::vector<double>>{{2, 1}}));
  EXPECT_EQ(b->ParNames(), (std::vector<std::string>{"SS", "FS"}));
}

TEST(Reconciliation, ApplyRenamesEachChannelOnceAndFillsMissingChannels) {
  TDataList list;
  auto a = MakeTable("A", {"A", "B"}, {{1, 2}});
  auto b = MakeTable("B", {"A"}, {{3}});
  TReconciliation r({a, b});
  // B becomes C, then A becomes B: the renamed A must not then turn into C.
  ASSERT_TRUE(r.RenameColumn("B", "C"));
  ASSERT_TRUE(r.RenameColumn("A", "B"));
  r.Apply(r.Columns());
  EXPECT_EQ(a->ParNames(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(Rows(*a), (std::vector<std::vector<double>>{{1, 2}}));
  // b had no "C" channel: it gets one of zeros.
  EXPECT_EQ(b->ParNames(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(Rows(*b), (std::vector<std::vector<double>>{{3, 0}}));
}

}  // namespace
}  // namespace vortalis
