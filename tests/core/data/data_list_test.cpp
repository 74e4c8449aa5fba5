// The data list: membership, removal with re-parenting and root promotion,
// generated names.
#include <gtest/gtest.h>

#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/data/gate.h"
#include "data_tree_support.h"

namespace vortalis {
namespace {

using testing::MakeChild;
using testing::MakeRoot;

TEST(DataList, AddIgnoresNothingAndDuplicatesAndHoldsAReference) {
  TDataList list;
  std::weak_ptr<TData> watch;
  {
    auto a = MakeRoot("A", {{1, 2}, {3, 4}});
    watch = a;
    list.Add(a);
    list.Add(a);
    list.Add(nullptr);
  }
  EXPECT_EQ(list.Count(), 1);
  EXPECT_FALSE(watch.expired());
  list.Add(MakeRoot("B", {{1, 2, 3}}));
  EXPECT_EQ(list.maxcasesize(), 3);
  EXPECT_EQ(list.TotalNumberOfEvents(), 3);
  EXPECT_THROW(list.GetData(2), std::out_of_range);
  list.Clear();
  EXPECT_TRUE(watch.expired());
}

TEST(DataList, ChildKeepsItsParentAliveAfterRemoval) {
  TDataList list;
  auto root = MakeRoot("R", {{0}, {1}});
  list.Add(root);
  std::weak_ptr<TData> watch = root;
  auto kid = TData::Create("K", root);
  root.reset();
  list.Delete(0);
  EXPECT_FALSE(watch.expired()) << "the unlisted child still holds its parent";
  kid.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(DataList, RemovingAGatedChildReparentsItsChildrenWithComposedLinks) {
  TDataList list;
  auto root = MakeRoot("R", {{10}, {11}, {12}, {13}, {14}, {15}});
  list.Add(root);
  auto gate = MakeChild(list, root, "G", {1, 3, 4, 5});
  auto inner = MakeChild(list, gate, "H", {0, 2, 3});  // root rows 1, 4, 5
  auto innermost = MakeChild(list, inner, "I", {2});   // root row 5
  gate->SetNativeColor(0x08000002);
  inner->SetNativeColor(0x08000003);
  innermost->SetNativeColor(0x08000004);
  root->UpdateColors(list);
  ASSERT_EQ(root->GetColor(3), 0x08000002u);

  list.Delete(gate);
  EXPECT_TRUE(gate->IsDeleted());
  EXPECT_FALSE(list.Contains(gate.get()));
  EXPECT_EQ(inner->GetParent(), root);
  EXPECT_EQ(inner->link(), (std::vector<std::int32_t>{1, 4, 5}));
  for (int e = 0; e < inner->Getevents(); ++e)
    EXPECT_EQ(inner->RowValues(e)[0], root->RowValues(inner->link()[static_cast<std::size_t>(e)])[0]);
  // The grandchild is untouched and still reaches the same root row.
  EXPECT_EQ(innermost->GetParent(), inner);
  EXPECT_EQ(innermost->GetFullName(), "R_I");
  // The removed gate's colour is gone: row 3 now lies in no listed child and
  // shows the root's colour; rows in H and I keep theirs.
  EXPECT_EQ(root->GetColor(3), root->GetNativeColor());
  EXPECT_EQ(root->GetColor(1), 0x08000003u);
  EXPECT_EQ(root->GetColor(5), 0x08000004u);
  EXPECT_EQ(root->GetKids(list), (std::vector<std::shared_ptr<TData>>{inner}));
}

TEST(DataList, RemovingARootPromotesItsChildrenKeepingTheirColours) {
  TDataList list;
  auto root = MakeRoot("R", {{0}, {1}, {2}});
  list.Add(root);
  auto a = MakeChild(list, root, "A", {0, 2});
  auto a1 = MakeChild(list, a, "A1", {1});  // root row 2
  auto b = MakeChild(list, root, "B", {1});
  a->SetNativeColor(0x08000011);
  a1->SetNativeColor(0x08000012);
  b->SetNativeColor(0x08000013);
  root->UpdateColors(list);

  list.Delete(root);
  EXPECT_EQ(list.Count(), 3);
  for (const auto& promoted : {a, b}) {
    EXPECT_TRUE(promoted->IsRoot());
    EXPECT_TRUE(promoted->link().empty());
    EXPECT_FALSE(promoted->gate) << "a root keeps no gate of its old parent";
  }
  EXPECT_TRUE(a1->gate);
  EXPECT_EQ(a->GetShortName(), "R_A");
  EXPECT_EQ(b->GetShortName(), "R_B");
  EXPECT_EQ(a->GetColors(), (std::vector<TColor>{0x08000011, 0x08000012}));
  EXPECT_EQ(b->GetColors(), (std::vector<TColor>{0x08000013}));
  EXPECT_EQ(a1->GetParent(), a);
  EXPECT_EQ(a1->GetColor(0), 0x08000012u);
  EXPECT_EQ(a1->GetFullName(), "R_A_A1");
  // The promoted objects are independent now: painting one leaves the other.
  a->SetColors(0x08000020);
  EXPECT_EQ(b->GetColor(0), 0x08000013u);
}

TEST(DataList, RemovalSkipsObjectsThatDoNotPaint) {
  TDataList list;
  auto root = MakeRoot("R", {{0}, {1}});
  list.Add(root);
  auto a = MakeChild(list, root, "A", {0, 1});
  auto b = MakeChild(list, root, "B", {1});
  root->SetNativeColor(0x08000001);
  a->SetNativeColor(0x08000002);
  b->SetColorDisabled(true, list);
  b->SetNativeColor(0x08000003);  // changes the native colour only
  list.Delete(a);
  EXPECT_EQ(root->GetColors(), (std::vector<TColor>{0x08000001, 0x08000001}));
}

TEST(DataList, CreateNameNumbersPerRoot) {
  TDataList list;
  auto a = MakeRoot("A", {{0}, {1}});
  auto other = MakeRoot("Other", {{0}});
  list.Add(a);
  list.Add(other);
  EXPECT_EQ(list.CreateName(*a, "Gate"), "Gate_1");
  auto g1 = MakeChild(list, a, list.CreateName(*a, "Gate"), {0});
  EXPECT_EQ(list.CreateName(*a, "Gate"), "Gate_2");
  // Under another root the same name is free.
  EXPECT_EQ(list.CreateName(*other, "Gate"), "Gate_1");
  // A source whose name holds the suffix numbers its own name.
  EXPECT_EQ(list.CreateName(*g1, "Gate"), "Gate_1_1");
  // Names taken by children of children of the same root count too.
  MakeChild(list, g1, "Gate_2", {0});
  EXPECT_EQ(list.CreateName(*a, "Gate"), "Gate_3");
}

TEST(DataList, DeleteOfAnUnlistedObjectChangesNothing) {
  TDataList list;
  auto a = MakeRoot("A", {{0}});
  list.Add(a);
  auto stranger = MakeRoot("S", {{0}});
  list.Delete(stranger);
  list.Delete(nullptr);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_FALSE(stranger->IsDeleted());
  EXPECT_THROW(list.Delete(3), std::out_of_range);
}

}  // namespace
}  // namespace vortalis
