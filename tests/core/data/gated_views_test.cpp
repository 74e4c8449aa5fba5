// Gated children read their parent's values through their links instead of
// holding copies: their values must always be the selected rows, through
// re-parenting, in-place changes and re-gating, while derived children keep
// values of their own.
#include <gtest/gtest.h>

#include <random>

#include "core/base/binary_stream.h"
#include "core/data/data_list.h"
#include "core/data/gating.h"
#include "core/data/transforms.h"
#include "data_tree_support.h"
#include "support/data_tables.h"

namespace vortalis {
namespace {

using Link = std::vector<std::int32_t>;

std::vector<double> Unit(int size, int channel) {
  std::vector<double> v(static_cast<std::size_t>(size), 0.0);
  v[static_cast<std::size_t>(channel)] = 1;
  return v;
}

TGate Range(int size, int ch, double lo, double hi, const std::string& name) {
  TGate g(Unit(size, ch), Unit(size, ch), {lo, hi, lo}, {0, 0, 0}, nullptr);
  g.name = name;
  return g;
}

// For every event and channel: the child's value is its root's value of the
// same event, found through the composed links.
void ExpectRootRows(const TData& child, const std::vector<int>& channels = {}) {
  std::vector<std::int32_t> rows(static_cast<std::size_t>(child.Getevents()));
  for (std::size_t e = 0; e < rows.size(); ++e) rows[e] = static_cast<std::int32_t>(e);
  const TData* d = &child;
  for (; !d->IsRoot(); d = d->GetParent().get())
    for (auto& r : rows) r = d->link()[static_cast<std::size_t>(r)];
  for (int p = 0; p < child.GetCaseSize(); ++p) {
    const int rootChannel = channels.empty() ? p : channels[static_cast<std::size_t>(p)];
    const TColumn column = child.Column(p);
    for (int e = 0; e < child.Getevents(); ++e) {
      const double want = d->At(rows[static_cast<std::size_t>(e)], rootChannel);
      ASSERT_EQ(child.At(e, p), want) << child.GetShortName() << " event " << e << " channel " << p;
      ASSERT_EQ(column[static_cast<std::size_t>(e)], want);
    }
  }
}

class GatedViews : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 100);
    std::vector<std::vector<double>> rows(500, std::vector<double>(4));
    for (auto& r : rows)
      for (double& v : r) v = u(rng);
    root = testing::MakeRoot("R", rows);
    list.Add(root);
    a = Add(root, Range(4, 0, 20, 90, "A"));
    b = Add(a, Range(4, 1, 10, 60, "B"));
    c = Add(b, Range(4, 2, 30, 100, "C"));
  }
  std::shared_ptr<TData> Add(const std::shared_ptr<TData>& parent, const TGate& gate) {
    auto kid = Gated(parent, gate, list);
    list.Add(kid);
    return kid;
  }
  TDataList list;
  std::shared_ptr<TData> root, a, b, c;
};

TEST_F(GatedViews, ChildrenAndGrandchildrenReadTheirRootsRows) {
  for (const auto& kid : {a, b, c}) {
    EXPECT_TRUE(kid->IsView()) << kid->GetShortName();
    EXPECT_GT(kid->Getevents(), 0);
    ExpectRootRows(*kid);
  }
  // A channel gate under a view shows the listed channels of the root.
  const auto channels = Add(b, TGate({3, 1}, TGateType::gtSubChannel));
  ASSERT_NE(channels, nullptr);
  EXPECT_TRUE(channels->IsView());
  ExpectRootRows(*channels, {3, 1});
  const auto under = Add(channels, Range(2, 0, 0, 50, "U"));
  ASSERT_NE(under, nullptr);
  ExpectRootRows(*under, {3, 1});
  // Rows copied out of a view are the same values.
  EXPECT_EQ(c->RowValues(0), root->RowValues(a->link()[b->link()[c->link()[0]]]));
}

TEST_F(GatedViews, RemovingAMiddleObjectKeepsTheGrandchildsValues) {
  const std::vector<std::vector<double>> before = testing::Rows(*c);
  list.Delete(b);
  EXPECT_EQ(c->GetParent(), a);
  EXPECT_EQ(testing::Rows(*c), before);
  ExpectRootRows(*c);
  // Re-gating from the new parent reads the new parent.
  Relink(*c, CreateLink(*a, *c->gate), list);
  ExpectRootRows(*c);
}

TEST_F(GatedViews, AMiddleObjectRewrittenInPlaceIsWhatItsChildrenKeep) {
  const auto rootRows = testing::Rows(*root), bRows = testing::Rows(*b);
  ASSERT_TRUE(Scale1023(*b, list));
  EXPECT_FALSE(b->IsView()) << "writing its values gives it its own";
  EXPECT_TRUE(b->valuesRewritten);
  EXPECT_NE(testing::Rows(*b), bRows);
  EXPECT_EQ(testing::Rows(*root), rootRows);
  // Its children re-read it (their links stay), the root is untouched.
  for (int e = 0; e < c->Getevents(); ++e)
    for (int p = 0; p < 4; ++p) ASSERT_EQ(c->At(e, p), b->At(c->link()[static_cast<std::size_t>(e)], p));
  ExpectRootRows(*a);
  const std::vector<std::vector<double>> kept = testing::Rows(*c);
  list.Delete(b);
  EXPECT_EQ(testing::Rows(*c), kept) << "removing it leaves its child's values as they were";
}

TEST_F(GatedViews, InPlaceChangesOfTheRootReachTheViewsAndRegatingFollows) {
  const Link oldA = a->link();
  // Every value of channel 0 moves by 50: values follow at once, the
  // selection only when the gate is evaluated again.
  for (double& v : root->MutableColumn(0)) v += 50;
  EXPECT_EQ(a->link(), oldA);
  ExpectRootRows(*a);
  ExpectRootRows(*c);
  Relink(*a, CreateLink(*root, *a->gate), list);
  EXPECT_NE(a->link(), oldA);
  for (int e = 0; e < a->Getevents(); ++e) {
    const double x = a->At(e, 0);
    ASSERT_TRUE(x >= 20 && x <= 90) << x;
  }
  for (const auto& kid : {a, b, c}) ExpectRootRows(*kid);
}

TEST_F(GatedViews, DerivedChildrenKeepTheirOwnValues) {
  const auto log = Logarithm(a, list);
  const auto bit = CutPart(a, 2, 10, list);
  ASSERT_TRUE(log && bit);
  EXPECT_FALSE(log->IsView());
  EXPECT_FALSE(bit->IsView());
  const auto logRows = testing::Rows(*log), bitRows = testing::Rows(*bit);
  EXPECT_EQ(bitRows[0], a->RowValues(2));
  for (int p = 0; p < 4; ++p)
    for (double& v : root->MutableColumn(p)) v = -v;
  EXPECT_EQ(testing::Rows(*log), logRows);
  EXPECT_EQ(testing::Rows(*bit), bitRows);
}

TEST_F(GatedViews, AViewsRecordIsTheRecordOfTheSameValuesHeldOwn) {
  // The record of a view, read back (as a root with values of its own) and
  // written again, gives the same bytes.
  TBinaryWriter first;
  c->SaveToStream(first);
  TBinaryReader reader(first.Bytes());
  const auto back = TData::LoadFromStream(reader);
  EXPECT_FALSE(back->IsView());
  EXPECT_EQ(testing::Rows(*back), testing::Rows(*c));
  TBinaryWriter second;
  back->SaveToStream(second);
  EXPECT_EQ(second.Bytes(), first.Bytes());
}

TEST_F(GatedViews, ResizingAParentNeverLetsAViewReadOutsideIt) {
  const auto before = testing::Rows(*a);
  root->Setevents(3);  // the parent shrinks below the child's links
  EXPECT_EQ(testing::Rows(*a), before) << "the view keeps the block it read";
  root->SetCaseSize(2);
  EXPECT_EQ(testing::Rows(*a), before);
  EXPECT_THROW(RefreshGatedValues(*root, list), std::out_of_range);
}

}  // namespace
}  // namespace vortalis
