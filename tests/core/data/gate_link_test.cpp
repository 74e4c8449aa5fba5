#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/data/data_list.h"
#include "core/data/gating.h"
#include "data_tree_support.h"

namespace vortalis {
namespace {

using testing::MakeRoot;
using Vec = std::vector<double>;
using Link = std::vector<std::int32_t>;

std::vector<double> Unit(int size, int channel) {
  std::vector<double> v(static_cast<std::size_t>(size), 0.0);
  v[static_cast<std::size_t>(channel)] = 1;
  return v;
}

// A polygon gate on two channels of a `size`-parameter object; the vertex
// list is closed by repeating the first vertex, as drawn gates are.
TGate PolygonGate(int size, int chx, int chy, Vec cx, Vec cy, const std::string& name = "") {
  cx.push_back(cx.front());
  cy.push_back(cy.front());
  TGate g(Unit(size, chx), Unit(size, chy), cx, cy, nullptr);
  g.name = name;
  g.color = 0x080000FF;
  return g;
}

// A one-dimensional range [lo, hi] on channel `ch`: every vertex y is 0.
TGate RangeGate(int size, int ch, double lo, double hi) {
  return TGate(Unit(size, ch), Unit(size, ch), {lo, hi, lo}, {0, 0, 0}, nullptr);
}

TEST(ProjectToGate, TableOfCases) {
  TDataFilter centre;
  centre.PCAType = 1;
  centre.SetMean({1, 1, 1});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Vec row, x, y;
    const TDataFilter* filter;
    bool pcaX, pcaY;
    double px, py;
  };
  const Case cases[] = {
      {"unit vectors", {2, 3, 5}, {1, 0, 0}, {0, 0, 1}, nullptr, false, false, 2, 5},
      {"sum of channels", {2, 3, 5}, {1, 1, 0}, {0, 0.5, 0.5}, nullptr, false, false, 5, 4},
      {"row shorter than the projection", {2, 3}, {1, 1, 1}, {0, 0, 1}, nullptr, false, false, 5, 0},
      {"NaN in a channel the projection does not use", {2, nan, 5}, {1, 0, 0}, {0, 0, 1}, nullptr, false, false, 2, 5},
      {"filter without PCA mode is not used", {2, 3, 5}, {1, 0, 0}, {0, 1, 0}, &centre, false, false, 2, 3},
      {"PCA mode on x only", {2, 3, 5}, {1, 0, 0}, {0, 1, 0}, &centre, true, false, 1, 3},
      {"PCA mode on both", {2, 3, 5}, {1, 0, 0}, {0, 1, 1}, &centre, true, true, 1, 6},
  };
  for (const auto& c : cases) {
    TGate g(c.x, c.y, {0, 1, 0}, {0, 1, 0}, c.filter);
    g.PCAModeX = c.pcaX;
    g.PCAModeY = c.pcaY;
    const TDoublePoint p = ProjectToGate(c.row, g);
    EXPECT_DOUBLE_EQ(p.x, c.px) << c.what;
    EXPECT_DOUBLE_EQ(p.y, c.py) << c.what;
  }
}

TEST(CreateLink, RangeGates) {
  const auto data = MakeRoot("R", {{1}, {2}, {3}, {5}, {6}, {-2}});
  struct Case {
    const char* what;
    bool inverse;
    Link expected;
  };
  // Bounds are inside, so with Inverse they are excluded.
  for (const auto& c : {Case{"range", false, {1, 2, 3}}, Case{"inverse range", true, {0, 4, 5}}}) {
    TGate g = RangeGate(1, 0, 2, 5);
    g.Inverse = c.inverse;
    EXPECT_EQ(CreateLink(*data, g), c.expected) << c.what;
  }
}

TEST(CreateLink, PolygonGates) {
  // Square (0,0)-(10,10) on channels 1 and 2 of a 3-channel object.
  const auto data = MakeRoot("P", {
                                      {9, 5, 5},    // 0 centre
                                      {9, 0, 0},    // 1 vertex
                                      {9, 10, 10},  // 2 vertex
                                      {9, 5, 0},    // 3 bottom edge: inside
                                      {9, 5, 10},   // 4 top edge: outside
                                      {9, 11, 5},   // 5 right of the box
                                      {9, -1, 5},   // 6 left of the box
                                      {9, 5, 20},   // 7 above
                                      {9, 0, 5},    // 8 left edge: inside
                                      {9, 10, 5},   // 9 right edge: outside
                                  });
  TGate g = PolygonGate(3, 1, 2, {0, 10, 10, 0}, {0, 0, 10, 10});
  EXPECT_EQ(CreateLink(*data, g), (Link{0, 1, 2, 3, 8}));
  g.Inverse = true;
  EXPECT_EQ(CreateLink(*data, g), (Link{4, 5, 6, 7, 9}));
  // The closing repeat is optional in meaning: the ring closes either way.
  TGate open(Unit(3, 1), Unit(3, 2), {0, 10, 10, 0, 0}, {0, 0, 10, 10, 0}, nullptr);
  EXPECT_EQ(CreateLink(*data, open), (Link{0, 1, 2, 3, 8}));
  // Fewer than two vertices select nothing, even inverted.
  TGate one(Unit(3, 1), Unit(3, 2), {5}, {5}, nullptr);
  one.Inverse = true;
  EXPECT_TRUE(CreateLink(*data, one).empty());
}

TEST(CreateLink, AxisConversions) {
  const auto data = MakeRoot("L", {{1}, {10}, {100}, {0}, {-5}, {0.5}});
  struct Case {
    const char* what;
    bool loglin, linlog;
    double lo, hi;
    Link expected;
  };
  // The vertices are data values; the interval is taken on the converted axis.
  const Case cases[] = {
      // log10 of 1, 10, 100 is 0, 1, 2; values <= 0 become -1.
      {"lin to log", false, true, std::pow(10, 0.5), std::pow(10, 2.5), {1, 2}},
      {"lin to log, non-positive values at -1", false, true, std::pow(10, -1.5), std::pow(10, -0.5), {3, 4}},
      // 10^v: 10, 1e10, 1e100, 1, 1e-5, 3.16
      {"log to lin", true, false, std::log10(2), std::log10(20), {0, 5}},
      // 10^v then log10 gives v back.
      {"both", true, true, 0.75, 10.5, {0, 1}},
  };
  for (const auto& c : cases) {
    TGate g = RangeGate(1, 0, c.lo, c.hi);
    g.loglinx = c.loglin;
    g.linlogx = c.linlog;
    EXPECT_EQ(CreateLink(*data, g), c.expected) << c.what;
  }
  // The y axis is converted with its own flags.
  const auto two = MakeRoot("L2", {{1, 1}, {1, 100}, {1, 1000}});
  const double a = std::pow(10, 1.5), b = std::pow(10, 2.5);
  TGate g = PolygonGate(2, 0, 1, {0, 2, 2, 0}, {a, a, b, b});
  g.linlogy = true;
  EXPECT_EQ(CreateLink(*two, g), (Link{1}));
}

// The fast paths (columns read straight from the table, the vector polygon
// test) against the rule itself, event by event: project, bounding box,
// PointInPolygon. Events on vertices and edges included; a second gate with
// a non-unit projection goes through the general path.
TEST(CreateLink, SameSelectionAsTheRuleOnRandomData) {
  constexpr int kEvents = 20000, kSize = 5;
  auto data = TData::Create("rnd", kEvents, kSize);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-20, 120);
  const Vec cx{10, 90, 60, 95, 20, 40}, cy{10, 5, 50, 90, 80, 45};
  for (int e = 0; e < kEvents; ++e) {
    for (int p = 0; p < kSize; ++p) data->Set(e, p, u(rng));
    const int kind = e % 10;
    const std::size_t v = static_cast<std::size_t>(e) % cx.size();
    const std::size_t w = (v + 1) % cx.size();
    if (kind == 0) {  // on a vertex
      data->Set(e, 1, cx[v]);
      data->Set(e, 3, cy[v]);
    } else if (kind == 1) {  // on an edge, at the crossing value the rule computes
      const double y = cy[v] + 0.37 * (cy[w] - cy[v]);
      data->Set(e, 1, (cx[v] - cx[w]) * (y - cy[w]) / (cy[v] - cy[w]) + cx[w]);
      data->Set(e, 3, y);
    } else if (kind == 2) {  // at a vertex height
      data->Set(e, 3, cy[v]);
    }
  }
  data->Set(5, 0, std::numeric_limits<double>::quiet_NaN());  // unused channel
  TDoublePointVector polygon;
  for (std::size_t i = 0; i < cx.size(); ++i) polygon.push_back({cx[i], cy[i]});
  TGate unit = PolygonGate(kSize, 1, 3, cx, cy);
  TGate general = unit;
  general.x = {0, 1, 0, 0, 0};
  general.y = {0, 0, 0, 2, 0};  // y doubled: the polygon is compared against 2 * channel 3
  for (const TGate* g : {&unit, &general}) {
    for (const bool inverse : {false, true}) {
      TGate gate = *g;
      gate.Inverse = inverse;
      Link expected;
      for (int e = 0; e < kEvents; ++e) {
        const TDoublePoint p = ProjectToGate(data->RowValues(e), gate);
        const bool box = p.x >= 10 && p.x <= 95 && p.y >= 5 && p.y <= 90;
        if ((box && PointInPolygon(p, polygon)) != inverse) expected.push_back(e);
      }
      const Link link = CreateLink(*data, gate);
      EXPECT_EQ(link, expected);
      EXPECT_GT(link.size(), 1000u);
    }
  }
}

TEST(CreateLink, OtherKinds) {
  const auto data = MakeRoot("K", {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}});
  EXPECT_EQ(CreateLink(*data, TGate({4, 1, 99, -1}, TGateType::gtSubset)), (Link{4, 1}));
  EXPECT_EQ(CreateLink(*data, TGate({1}, TGateType::gtSubChannel)), (Link{0, 1, 2, 3, 4}));
  for (const TGateType kind : {TGateType::gtNone, TGateType::gtLog, TGateType::gtHyper, TGateType::gtAffine})
    EXPECT_TRUE(CreateLink(*data, TGate({0, 1}, kind)).empty()) << static_cast<int>(kind);
}

TEST(CreateLink, ImageGateSelectsTheRectangleRowByRow) {
  // A 4 x 3 picture: pixel index = column + 4 * row.
  auto picture = TData::Create("pic", 12, 3);
  const TGate gate(TPixelRect{1, 0, 2, 1});
  EXPECT_TRUE(CreateLink(*picture, gate).empty()) << "without the image import nothing is known of the picture";
  EXPECT_EQ(ImageLink(4, 3, 12, gate.Rect), (Link{1, 2, 5, 6}));
  // A rectangle reaching past the picture keeps to the picture, and to its events.
  EXPECT_EQ(ImageLink(4, 3, 12, TPixelRect{2, 1, 9, 9}), (Link{6, 7, 10, 11}));
  EXPECT_EQ(ImageLink(4, 3, 10, TPixelRect{2, 1, 9, 9}), (Link{6, 7}));
}

class GatedTree : public ::testing::Test {
 protected:
  TDataList list;
  std::shared_ptr<TData> root = MakeRoot("S", {{1, 1, 0, 0}, {5, 5, 1, 0}, {6, 6, 2, 0}, {7, 7, 3, 0}, {9, 9, 4, 0}});
  void SetUp() override { list.Add(root); }
};

TEST_F(GatedTree, GatedRefusesGatesThatDoNotFit) {
  struct Case {
    const char* what;
    TGate gate;
  };
  const Case cases[] = {
      {"projection of 5 on a 4-parameter object", TGate(Unit(5, 0), Unit(5, 1), {0, 1, 0}, {0, 1, 0}, nullptr)},
      {"projection of 3", TGate(Unit(3, 0), Unit(3, 1), {0, 1, 0}, {0, 1, 0}, nullptr)},
      {"channel 4 of 4", TGate({0, 4}, TGateType::gtSubChannel)},
      {"negative channel", TGate({-1, 2}, TGateType::gtSubChannel)},
      {"no channel", TGate({}, TGateType::gtSubChannel)},
      {"log kind", TGate({0}, TGateType::gtLog)},
      {"no kind", TGate()},
  };
  for (const auto& c : cases) EXPECT_EQ(Gated(root, c.gate, list), nullptr) << c.what;
  EXPECT_EQ(Gated(nullptr, PolygonGate(4, 0, 1, {0, 1, 1}, {0, 0, 1}), list), nullptr);
}

TEST_F(GatedTree, GatedBuildsTheChild) {
  const auto kid = Gated(root, PolygonGate(4, 0, 1, {4, 8, 8, 4}, {4, 4, 8, 8}, "Mid"), list);
  ASSERT_NE(kid, nullptr);
  EXPECT_EQ(kid->GetShortName(), "Mid");
  EXPECT_EQ(kid->gate->name, "Mid");
  EXPECT_EQ(kid->GetParent(), root);
  EXPECT_EQ(kid->link(), (Link{1, 2, 3}));
  EXPECT_EQ(kid->GetCaseSize(), 4);
  EXPECT_EQ(kid->At(2, 2), 3);
  EXPECT_EQ(kid->Descriptors(), root->Descriptors());
  // Its events take the gate's colour, the others keep theirs.
  EXPECT_EQ(root->GetColor(2), 0x080000FFu);
  EXPECT_NE(root->GetColor(0), 0x080000FFu);
  EXPECT_EQ(kid->GetNativeColor(), 0x080000FFu);
  // The caller lists it; blank names come from the list.
  list.Add(kid);
  const auto a = Gated(root, PolygonGate(4, 0, 1, {0, 2, 2, 0}, {0, 0, 2, 2}, "  "), list);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetShortName(), "Gate_1");
  list.Add(a);
  const auto b = Gated(root, PolygonGate(4, 0, 1, {0, 2, 2, 0}, {0, 0, 2, 2}), list);
  EXPECT_EQ(b->GetShortName(), "Gate_2");
  EXPECT_EQ(b->gate->name, "Gate_2");
}

TEST_F(GatedTree, ChannelAndSubsetChildren) {
  root->Desc(2).SetName("FL1/CD3");
  const auto channels = Gated(root, TGate({2, 0}, TGateType::gtSubChannel), list);
  ASSERT_NE(channels, nullptr);
  EXPECT_EQ(channels->Getevents(), 5);
  EXPECT_EQ(channels->GetCaseSize(), 2);
  EXPECT_EQ(channels->Desc(0).pname, "FL1");
  EXPECT_EQ(channels->At(3, 0), 3);
  EXPECT_EQ(channels->At(3, 1), 7);
  // A channel listed again and again (a damaged protocol) is taken once.
  std::vector<int> repeated(20000, 2);
  repeated[7] = 0;
  const auto once = Gated(root, TGate(repeated, TGateType::gtSubChannel), list);
  ASSERT_NE(once, nullptr);
  EXPECT_EQ(once->gate->ChannelList, (std::vector<int>{2, 0}));
  EXPECT_EQ(once->GetCaseSize(), 2);
  EXPECT_EQ(once->At(3, 1), 7);

  const auto subset = Gated(root, TGate({4, 0}, TGateType::gtSubset), list);
  ASSERT_NE(subset, nullptr);
  EXPECT_EQ(subset->link(), (Link{4, 0}));
  EXPECT_EQ(subset->At(0, 0), 9);
}

TEST_F(GatedTree, ReevaluatingTheParentUpdatesEveryNestedChild) {
  // S -> A (channel 0 >= 4) -> B (channel 1 <= 8) -> C (channel 2 >= 2).
  TGate ga = RangeGate(4, 0, 4, 100);
  ga.color = 0x080000FF;
  auto a = Gated(root, ga, list);
  list.Add(a);
  TGate gb = RangeGate(4, 1, -100, 8);
  gb.color = 0x08001100;
  auto b = Gated(a, gb, list);
  list.Add(b);
  TGate gc = RangeGate(4, 2, 2, 100);
  gc.color = 0x08220000;
  auto c = Gated(b, gc, list);
  list.Add(c);
  ASSERT_EQ(a->link(), (Link{1, 2, 3, 4}));
  ASSERT_EQ(b->link(), (Link{0, 1, 2}));  // root rows 1, 2, 3
  ASSERT_EQ(c->link(), (Link{1, 2}));     // root rows 2, 3
  const int before = root->GetModified();

  // The root's values change: row 0 enters A, row 3 leaves B.
  root->Set(0, 0, 4.5);
  root->Set(0, 2, 7);
  root->Set(3, 1, 50);
  Relink(*a, CreateLink(*root, *a->gate), list);
  EXPECT_EQ(a->link(), (Link{0, 1, 2, 3, 4}));
  EXPECT_EQ(a->At(0, 0), 4.5);
  EXPECT_EQ(b->link(), (Link{0, 1, 2}));  // root rows 0, 1, 2
  EXPECT_EQ(b->At(0, 2), 7);
  EXPECT_EQ(c->link(), (Link{0, 2}));  // root rows 0 and 2
  EXPECT_EQ(c->At(0, 2), 7);
  // Colours are repainted top-down once, and the change is announced.
  EXPECT_EQ(root->GetColor(0), 0x08220000u);
  EXPECT_EQ(root->GetColor(1), 0x08001100u);
  EXPECT_EQ(root->GetColor(3), 0x080000FFu);
  EXPECT_GT(root->GetModified(), before);
}

TEST_F(GatedTree, RelinkRefusesBadLinks) {
  auto a = Gated(root, RangeGate(4, 0, 4, 100), list);
  EXPECT_THROW(Relink(*a, {0, 5}, list), std::out_of_range);
  EXPECT_EQ(a->link(), (Link{1, 2, 3, 4})) << "unchanged after the refusal";
  EXPECT_THROW(Relink(*root, {0}, list), std::logic_error);
}

class Breeding : public ::testing::Test {
 protected:
  TDataList list;
  std::shared_ptr<TData> source = MakeRoot("Src", {{1, 1}, {5, 5}, {9, 9}});
  std::shared_ptr<TData> target = MakeRoot("Tgt", {{2, 2}, {4, 4}, {6, 6}, {8, 8}});
  std::shared_ptr<TData> sourceKid;
  void SetUp() override {
    list.Add(source);
    list.Add(target);
    sourceKid = Gated(source, PolygonGate(2, 0, 1, {3, 7, 7, 3}, {3, 3, 7, 7}, "Mid"), list);
    list.Add(sourceKid);
  }
};

TEST_F(Breeding, CreatesMissingGatesAndTheirChildren) {
  auto inner = Gated(sourceKid, PolygonGate(2, 0, 1, {4.5, 6.5, 6.5, 4.5}, {4.5, 4.5, 6.5, 6.5}, "Core"), list);
  list.Add(inner);
  CopyGates(target, *source, list);
  const auto mid = target->GetKidByName("Mid", list);
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(mid->link(), (Link{1, 2}));
  EXPECT_TRUE(list.Contains(mid.get()));
  const auto core = mid->GetKidByName("Core", list);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->link(), (Link{1}));  // target row 2 (6, 6)
}

TEST_F(Breeding, EqualGateIsLeftAloneAndAMovedVertexRegates) {
  // Vertices within 0.1 % of the target's own values count as equal.
  auto existing = Gated(target, PolygonGate(2, 0, 1, {3.002, 7, 7, 3.002}, {3, 3, 7, 7}, "Mid"), list);
  list.Add(existing);
  const int before = existing->Getevents();
  CopyGates(target, *source, list);
  EXPECT_EQ(existing->gate->cx[0], 3.002) << "left untouched";
  EXPECT_EQ(existing->Getevents(), before);
  EXPECT_EQ(target->GetKidCount(list), 1) << "no second child";

  // Move a source vertex beyond the tolerance: the target's gate follows.
  sourceKid->gate->cx = {3, 9, 9, 3, 3};
  sourceKid->gate->cy = {3, 3, 9, 9, 3};
  CopyGates(target, *source, list);
  EXPECT_EQ(existing->gate->cx, sourceKid->gate->cx);
  EXPECT_EQ(existing->gate->cy, sourceKid->gate->cy);
  EXPECT_EQ(existing->link(), (Link{1, 2, 3}));
  EXPECT_EQ(target->GetKidCount(list), 1);
}

}  // namespace
}  // namespace vortalis
