// The data object on its own and in a tree: sizes, queries, names, colours,
// change counter.
#include <gtest/gtest.h>
#include <functional>

#include <cmath>

#include "core/base/notifier.h"
#include "core/data/data.h"
#include "core/data/gate.h"
#include "data_tree_support.h"

namespace vortalis {
namespace {

using testing::MakeChild;
using testing::MakeRoot;

TEST(ParDescriptor, NameJoinsAndSplitsAtTheFirstSlash) {
  struct Case {
    std::string text, pname, sname, display;
  } cases[] = {
      {"FSC-A", "FSC-A", "", "FSC-A"},
      {"FL1/CD3 FITC", "FL1", "CD3 FITC", "FL1 / CD3 FITC"},
      {"FL1 / CD3/x", "FL1", "CD3/x", "FL1 / CD3/x"},
      {"/only long", "", "only long", "only long"},
  };
  for (const auto& c : cases) {
    TParDescriptor d;
    d.SetName(c.text);
    EXPECT_EQ(d.pname, c.pname) << c.text;
    EXPECT_EQ(d.sname, c.sname) << c.text;
    EXPECT_EQ(d.GetName(), c.display) << c.text;
    TParDescriptor again;
    again.SetName(d.GetName());
    EXPECT_EQ(again.GetName(), d.GetName()) << "display name reads back for " << c.text;
  }
}

TEST(DataObject, CreateGivesChannelNamesDefaultColourAndSizes) {
  auto d = TData::Create("A", 3, 4);
  EXPECT_EQ(d->GetShortName(), "A");
  EXPECT_EQ(d->Getevents(), 3);
  EXPECT_EQ(d->GetCaseSize(), 4);
  EXPECT_EQ(d->ParNames(), (std::vector<std::string>{"Ch1", "Ch2", "Ch3", "Ch4"}));
  EXPECT_FALSE(d->Desc(0).log);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(d->Column(p).size(), 3u);
  for (int e = 0; e < 3; ++e) EXPECT_EQ(d->GetColor(e), DefaultColor());
  EXPECT_EQ(d->GetNativeColor(), DefaultColor());
  EXPECT_EQ(d->PrizmIndex, -1);
  EXPECT_EQ(d->Gettipchannel(), -1);
  EXPECT_TRUE(d->link().empty());
  EXPECT_THROW(d->RowValues(3), std::out_of_range);
  EXPECT_THROW(d->Desc(4), std::out_of_range);
}

TEST(DataObject, ResizingKeepsValuesInPlace) {
  auto d = MakeRoot("A", {{1, 2, 3}, {4, 5, 6}});
  d->SetCaseSize(2);
  EXPECT_EQ(d->RowValues(1)[0], 4);
  EXPECT_EQ(d->RowValues(1)[1], 5);
  d->SetCaseSize(4);
  EXPECT_EQ(d->RowValues(1)[0], 4);
  EXPECT_EQ(d->RowValues(1)[3], 0);
  EXPECT_EQ(d->Descriptors().size(), 4u);
  EXPECT_EQ(d->summa().size(), 4u);
  d->Setevents(3);
  EXPECT_EQ(d->RowValues(2)[0], 0);
  EXPECT_EQ(d->GetColors().size(), 3u);
  d->Setevents(1);
  EXPECT_EQ(d->Column(3).size(), 1u);
  EXPECT_EQ(d->RowValues(0)[1], 2);
}

TEST(DataObject, ExtremesAndAverages) {
  auto d = MakeRoot("A", {{1, -2, 10}, {3, 4, 10}, {5, 0, 40}});
  EXPECT_EQ(d->maxinrow(0), 10);
  EXPECT_EQ(d->mininrow(0), -2);
  EXPECT_EQ(d->Trigger(2), 40);
  EXPECT_EQ(d->maxincol(1), 4);
  EXPECT_EQ(d->minincol(1), -2);
  EXPECT_EQ(d->Absmax(), 40);
  EXPECT_EQ(d->Absmin(), -2);
  EXPECT_DOUBLE_EQ(d->ParAverage(2), 20);

  // start = stop = 0: every event.
  EXPECT_EQ(d->Average(0, 0), (std::vector<double>{3, 2.0 / 3.0, 20}));
  EXPECT_EQ(d->summa(), (std::vector<double>{3, 2.0 / 3.0, 20}));
  std::vector<double> dev;
  const auto mean = d->Average(dev, 1, 2);
  EXPECT_EQ(mean, (std::vector<double>{4, 2, 25}));
  // Sample standard deviation: sqrt(sum of squared deviations / (n - 1)).
  EXPECT_DOUBLE_EQ(dev[0], std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(dev[1], std::sqrt(8.0));
  EXPECT_DOUBLE_EQ(dev[2], std::sqrt(450.0));
  // The range is clamped to the events; a single event has no spread.
  EXPECT_EQ(d->Average(dev, 2, 99), (std::vector<double>{5, 0, 40}));
  EXPECT_EQ(dev, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(d->Average(dev, -5, 0), (std::vector<double>{1, -2, 10}));
}

TEST(DataObject, EmptyTableQueriesGiveZero) {
  auto d = TData::Create("E", 0, 2);
  EXPECT_EQ(d->Absmax(), 0);
  EXPECT_EQ(d->maxincol(1), 0);
  EXPECT_EQ(d->ParAverage(0), 0);
  std::vector<double> dev;
  EXPECT_EQ(d->Average(dev, 0, 0), (std::vector<double>{0, 0}));
}

TEST(DataObject, ParameterLookupRenameSelectAndTags) {
  auto d = MakeRoot("A", {{1.4, 2.5, 7}, {-0.6, 3.5, 8}});
  d->Desc(1).SetName("FL1/CD3");
  EXPECT_EQ(d->ParIndexByName("  fl1 / cd3 "), 1);
  EXPECT_EQ(d->ParIndexByName("ch3"), 2);
  EXPECT_EQ(d->ParIndexByName("nope"), -1);
  EXPECT_TRUE(d->RenamePar("ch3", "Time"));
  EXPECT_EQ(d->Desc(2).GetName(), "Time");
  EXPECT_FALSE(d->RenamePar("Ch3", "x"));

  d->Select(2);
  d->Select(0);
  EXPECT_EQ(d->Selected, (std::vector<std::int32_t>{2, 0}));
  EXPECT_EQ(d->GetSelectedCount(), 2);
  d->Select(3);
  EXPECT_EQ(d->GetSelectedCount(), 0);

  d->Settipchannel(1);  // halves to even
  EXPECT_EQ(d->Tip(), (std::vector<std::int32_t>{2, 4}));
  d->Settipchannel(0);
  EXPECT_EQ(d->Tip(), (std::vector<std::int32_t>{1, -1}));
  d->Settipchannel(5);
  EXPECT_TRUE(d->Tip().empty());
  EXPECT_EQ(d->Gettipchannel(), 5);
}

TEST(DataObject, NamesOfRootsAndChildren) {
  TDataList list;
  auto root = MakeRoot("x", {{1}});
  root->SetFileName("/data/run 1/sample.fcs");
  EXPECT_EQ(root->GetPath(), "/data/run 1/");
  EXPECT_EQ(root->GetShortName(), "sample");
  EXPECT_EQ(root->GetExtension(), ".fcs");
  auto kid = MakeChild(list, root, "G1", {0});
  auto grandkid = MakeChild(list, kid, "G2", {0});
  EXPECT_EQ(root->GetFullName(), "sample");
  EXPECT_EQ(kid->GetFullName(), "sample_G1");
  EXPECT_EQ(grandkid->GetFullName(), "sample_G2");
  EXPECT_EQ(grandkid->GetFileName(), "/data/run 1/sample_G2.fcs");
  EXPECT_EQ(root->GetScreenName(), "sample");
  EXPECT_EQ(root->Caption(), "/data/run 1/sample.fcs");
  root->datasetnum = 2;
  EXPECT_EQ(root->GetScreenName(), "sample_2");
  EXPECT_EQ(root->Caption(), "/data/run 1/sample.fcs Dataset:2");

  // Renaming a gated child renames its gate.
  kid->SetShortName("Lymphocytes");
  EXPECT_EQ(kid->gate->name, "Lymphocytes");

  auto plain = MakeRoot("y", {{1}});
  plain->SetFileName("b.fcs.a");
  EXPECT_EQ(plain->GetShortName(), "b.fcs");
  EXPECT_EQ(plain->GetExtension(), ".a");
  EXPECT_EQ(plain->GetPath(), "");
}

TEST(DataTree, KidsAndOffspringFollowListOrder) {
  TDataList list;
  auto root = MakeRoot("R", {{0}, {1}, {2}, {3}});
  list.Add(root);
  auto b = MakeChild(list, root, "B", {1, 2});
  auto a = MakeChild(list, root, "A", {0});
  auto b1 = MakeChild(list, b, "B1", {1});
  auto unlisted = TData::Create("U", root);  // not in the list: does not count

  EXPECT_EQ(root->GetKidCount(list), 2);
  EXPECT_EQ(root->GetKid(0, list), b);
  EXPECT_EQ(root->GetKid(1, list), a);
  EXPECT_EQ(root->GetKid(2, list), nullptr);
  EXPECT_EQ(root->GetOffspringList(list), (std::vector<std::shared_ptr<TData>>{b, b1, a}));
  EXPECT_EQ(root->GetOffspringCount(list), 3);
  EXPECT_EQ(root->GetOffspring(1, list), b1);
  EXPECT_EQ(root->GetKidByName("A", list), a);
  EXPECT_EQ(root->GetKidByName("B1", list), nullptr);
  EXPECT_EQ(b1->Grandpa(), root);
  EXPECT_EQ(root->Grandpa(), root);
  EXPECT_EQ(unlisted->Grandpa(), root);
}

TEST(DataTree, SetParentSwapsColoursForLinkAndRefusesCycles) {
  TDataList list;
  auto root = MakeRoot("R", {{0}, {1}});
  auto kid = MakeChild(list, root, "K", {1});
  EXPECT_THROW(root->SetParent(kid), std::invalid_argument);
  EXPECT_THROW(root->SetParent(root), std::invalid_argument);

  auto other = MakeRoot("O", {{5}, {6}});
  other->SetParent(root);
  EXPECT_FALSE(other->IsRoot());
  EXPECT_EQ(other->link().size(), 2u);
  other->SetParent(nullptr);
  EXPECT_TRUE(other->IsRoot());
  EXPECT_TRUE(other->link().empty());
  EXPECT_EQ(other->GetColors().size(), 2u);
}

TEST(DataTree, ChildColoursGoThroughLinksToTheRoot) {
  TDataList list;
  auto root = MakeRoot("R", {{0}, {1}, {2}, {3}});
  list.Add(root);
  auto kid = MakeChild(list, root, "K", {1, 3});
  auto grandkid = MakeChild(list, kid, "GK", {1});  // root row 3

  grandkid->SetColor(0, 0x0800FF00);
  EXPECT_EQ(root->GetColor(3), 0x0800FF00u);
  EXPECT_EQ(kid->GetColor(1), 0x0800FF00u);
  kid->SetColors(0x080000FF);
  EXPECT_EQ(root->GetColors(), (std::vector<TColor>{0, 0x080000FF, 0, 0x080000FF}));
  EXPECT_EQ(grandkid->GetColors(), (std::vector<TColor>{0x080000FF}));
  EXPECT_EQ(kid->GetNativeColor(), 0x080000FFu);
  EXPECT_EQ(kid->gate->color, 0x080000FFu);  // the gate follows the native colour
  root->SetColor(9, 1);                      // out of range: ignored
}

// Records every data-changed call.
struct RecordingNotifier : TNotifier {
  std::vector<std::shared_ptr<TData>> changed;
  void DataChanged(const std::shared_ptr<TData>& data) override { changed.push_back(data); }
  void EventPointed(const std::shared_ptr<TData>&, int) override {}
};

// What windows change goes through setters that tell the windows exactly once,
// and not at all when nothing changes.
TEST(DataTree, SettersAnnounceOnceAndOnlyOnAChange) {
  TDataList list;
  auto root = MakeRoot("R", {{0}, {1}});
  list.Add(root);
  auto a = MakeChild(list, root, "A", {1});
  root->SetNativeColor(0x08000001);
  root->UpdateColors(list);
  auto rec = std::make_shared<RecordingNotifier>();
  SetNotifier(rec);
  struct Case {
    const char* what;
    std::function<void()> change;
    std::size_t announcements;
  };
  const Case cases[] = {
      {"same name", [&] { a->SetShortName("A"); }, 0},
      {"new name", [&] { a->SetShortName("Lymphocytes"); }, 1},
      {"log scale on", [&] { a->SetLogScale(true); }, 1},
      {"log scale on again", [&] { a->SetLogScale(true); }, 0},
      {"new colour", [&] { a->ChangeColor(0x08000007, list); }, 1},
      {"same colour", [&] { a->ChangeColor(0x08000007, list); }, 0},
      {"colour disabled", [&] { a->SetColorDisabled(true, list); }, 1},
      {"colour disabled again", [&] { a->SetColorDisabled(true, list); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec->changed.clear();
    const int before = root->GetModified();
    c.change();
    EXPECT_EQ(rec->changed.size(), c.announcements);
    EXPECT_EQ(root->GetModified(), before + static_cast<int>(c.announcements));
  }
  EXPECT_EQ(a->gate ? a->gate->name : a->GetShortName(), "Lymphocytes");
  EXPECT_EQ(root->GetColor(1), 0x08000001u) << "a disabled colour leaves the parent's";
  SetNotifier(nullptr);
}

TEST(DataTree, UpdateColorsPaintsChildrenOverParentsThenAnnounces) {
  auto rec = std::make_shared<RecordingNotifier>();
  TDataList list;
  auto root = MakeRoot("R", {{0}, {1}, {2}, {3}});
  list.Add(root);
  auto a = MakeChild(list, root, "A", {0, 1, 2});
  auto a1 = MakeChild(list, a, "A1", {1});  // root row 1
  auto b = MakeChild(list, root, "B", {2, 3});
  root->SetNativeColor(0x08000001);
  a->SetNativeColor(0x08000002);
  a1->SetNativeColor(0x08000003);
  b->SetNativeColor(0x08000004);
  b->SetColorDisabled(true, list);
  SetNotifier(rec);

  const int before = root->GetModified();
  root->UpdateColors(list);
  EXPECT_EQ(root->GetColors(), (std::vector<TColor>{0x08000002, 0x08000003, 0x08000002, 0x08000001}));
  ASSERT_EQ(rec->changed.size(), 1u);
  EXPECT_EQ(rec->changed[0], root);
  EXPECT_EQ(root->GetModified(), before + 1);
  EXPECT_EQ(a1->GetModified(), before + 1);

  // A child's update paints its subtree and does not announce.
  a1->SetNativeColor(0x08000005);
  a->UpdateColors(list);
  EXPECT_EQ(root->GetColor(1), 0x08000005u);
  EXPECT_EQ(rec->changed.size(), 1u);

  // Announcing from a child raises the counter of the whole tree.
  a1->Announce();
  EXPECT_EQ(b->GetModified(), before + 2);
  ASSERT_EQ(rec->changed.size(), 2u);
  EXPECT_EQ(rec->changed[1], a1);
  SetNotifier(nullptr);
}

TEST(DataTree, SetLinkChecksTheParentRows) {
  TDataList list;
  auto root = MakeRoot("R", {{0}, {1}});
  auto kid = TData::Create("K", root);
  EXPECT_THROW(kid->SetLink({0, 2}), std::out_of_range);
  kid->SetLink({1, 0, 1});
  EXPECT_EQ(kid->Getevents(), 3);
  EXPECT_EQ(kid->Column(0).size(), 3u);
  EXPECT_THROW(root->SetLink({0}), std::logic_error);
  // A parent that shrank leaves stale link entries: they have no colour
  // rather than reading outside the parent.
  root->Setevents(1);
  EXPECT_EQ(kid->GetColor(0), DefaultColor());
  kid->SetColors(0x08000009);
  EXPECT_EQ(root->GetColor(0), 0x08000009u);
}

}  // namespace
}  // namespace vortalis
