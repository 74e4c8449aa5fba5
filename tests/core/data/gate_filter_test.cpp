#include <gtest/gtest.h>

#include <cmath>

#include "core/data/data_filter.h"
#include "core/data/gate.h"

namespace vortalis {
namespace {

using Vec = std::vector<double>;

void ExpectVec(const Vec& actual, const Vec& expected, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], 1e-12) << what << " [" << i << "]";
}

TEST(TDataFilter, ShrinkAndExpand) {
  TDataFilter all;
  ExpectVec(all.Shrink(Vec{1, 2, 3}), {1, 2, 3}, "no indices keeps every value");
  EXPECT_EQ(all.PCAType, -1);
  // Expand undoes Shrink: without indices every value keeps its place.
  ExpectVec(all.Expand(Vec{1, 2, 3}, 4), {1, 2, 3, 0}, "no indices, longer size");
  ExpectVec(all.Expand(Vec{1, 2, 3}, 2), {1, 2}, "no indices, shorter size");

  TDataFilter f;
  f.SetIndices({2, 0, 7});
  // A channel the row does not have reads as 0 instead of past the row.
  ExpectVec(f.Shrink(Vec{10, 20, 30}), {30, 10, 0}, "kept channels in index order");
  ExpectVec(f.Expand(Vec{1, 2, 3}, 4), {2, 0, 1, 0}, "index 7 lies beyond the size");
  ExpectVec(f.Expand(Vec{1}, 3), {0, 0, 1}, "fewer values than indices");
  ExpectVec(f.Expand(Vec{1, 2}, 0), {}, "size 0");
  EXPECT_EQ(f.GetOutputLength(), 3);
}

TEST(TDataFilter, PassTableOfCases) {
  const double phi = std::atan2(4.0, 3.0);
  struct Case {
    const char* what;
    bool normalized, hyper, includer;
    int pcaType;
    Vec mean, deviation, input, expected;
  };
  const Case cases[] = {
      {"plain copy", false, false, false, -1, {}, {}, {3, 4}, {3, 4}},
      {"normalised to unit length", true, false, false, -1, {}, {}, {3, 4}, {0.6, 0.8}},
      {"zero vector stays", true, false, false, -1, {}, {}, {0, 0}, {0, 0}},
      {"hyperspherical, radius set to 1", false, true, false, -1, {}, {}, {3, 4}, {1, phi}},
      {"hyperspherical with the radius", false, true, true, -1, {}, {}, {3, 4}, {5, phi}},
      {"standardised", false, false, false, 0, {1, 2}, {2, 4}, {3, 4}, {1, 0.5}},
      {"centred", false, false, false, 1, {1, 2}, {2, 4}, {3, 4}, {2, 2}},
      {"other type: neither", false, false, false, 2, {1, 2}, {2, 4}, {3, 4}, {3, 4}},
      {"mean too short: neither", false, false, false, 0, {1}, {2}, {3, 4}, {3, 4}},
      {"zero deviation stays centred", false, false, false, 0, {1, 2}, {0, 4}, {3, 4}, {2, 0.5}},
      {"normalised then standardised", true, false, false, 0, {0.5, 0.5}, {0.1, 0.3}, {3, 4}, {1, 1}},
  };
  for (const auto& c : cases) {
    TDataFilter f;
    f.Normalized = c.normalized;
    f.Hyper = c.hyper;
    f.Includer = c.includer;
    f.PCAType = c.pcaType;
    f.SetMean(c.mean);
    f.SetDeviation(c.deviation);
    ExpectVec(f.Pass(c.input), c.expected, c.what);
  }
}

TGate FullGate() {
  TDataFilter filter;
  filter.SetIndices({0, 1});
  filter.Normalized = true;
  TGate g({1, 0}, {0, 1}, {0, 1, 1, 0}, {0, 0, 1, 0}, &filter);
  g.ChannelList = {5};
  g.Rect = {1, 2, 3, 4};
  g.Inverse = true;
  g.loglinx = g.linlogx = g.logliny = g.linlogy = true;
  g.PCAModeX = g.PCAModeY = true;
  g.name = "G";
  g.color = 0x123456;
  g.Id = 9;
  return g;
}

TEST(TGate, ConstructorsSetTheirKind) {
  const TGate empty;
  EXPECT_EQ(empty.kind, TGateType::gtNone);
  const TGate image(TPixelRect{1, 2, 3, 4});
  EXPECT_EQ(image.kind, TGateType::gtImage);
  EXPECT_EQ(image.Rect, (TPixelRect{1, 2, 3, 4}));
  const TGate list({3, 1}, TGateType::gtSubChannel);
  EXPECT_EQ(list.kind, TGateType::gtSubChannel);
  EXPECT_EQ(list.ChannelList, (std::vector<int>{3, 1}));
  const TGate polygon({1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, nullptr);
  EXPECT_EQ(polygon.kind, TGateType::gtGate);
  EXPECT_EQ(polygon.GetDimension(), 3);
  EXPECT_EQ(polygon.GetCount(), 3);
  EXPECT_EQ(polygon.filter, nullptr);
}

TEST(TGate, SetCountResizesBothVertexArrays) {
  TGate g({1}, {0}, {1, 2, 3}, {4, 5, 6}, nullptr);
  g.SetCount(5);
  EXPECT_EQ(g.cx, (Vec{1, 2, 3, 0, 0}));
  EXPECT_EQ(g.cy, (Vec{4, 5, 6, 0, 0}));
  g.SetCount(-1);
  EXPECT_EQ(g.GetCount(), 0);
  EXPECT_TRUE(g.cy.empty());
}

TEST(TGate, CopyTakesTheGeometryOfItsKind) {
  TGate source = FullGate();
  source.anobject = &source;
  struct Case {
    TGateType kind;
    bool projection, list, rect;
  };
  const Case cases[] = {
      {TGateType::gtGate, true, false, false},       {TGateType::gtSubset, false, true, false},
      {TGateType::gtSubChannel, false, true, false}, {TGateType::gtImage, false, false, true},
      {TGateType::gtLog, false, false, false},       {TGateType::gtAffine, false, false, false},
  };
  for (const auto& c : cases) {
    source.kind = c.kind;
    const auto copy = source.Copy();
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(copy->kind, c.kind);
    EXPECT_EQ(copy->x.empty(), !c.projection);
    EXPECT_EQ(copy->cy.empty(), !c.projection);
    EXPECT_EQ(copy->filter != nullptr, c.projection);
    EXPECT_EQ(copy->ChannelList.empty(), !c.list);
    EXPECT_EQ(copy->Rect == source.Rect, c.rect);
    // Flags, name, colour and Id always; the drawing object never.
    EXPECT_TRUE(copy->Inverse && copy->loglinx && copy->linlogx && copy->logliny && copy->linlogy);
    EXPECT_TRUE(copy->PCAModeX && copy->PCAModeY);
    EXPECT_EQ(copy->name, "G");
    EXPECT_EQ(copy->color, 0x123456u);
    EXPECT_EQ(copy->Id, 9);
    EXPECT_EQ(copy->anobject, nullptr);
  }
  // The filter is a copy of its own, and it keeps Normalized so that the
  // copied gate projects exactly as the original.
  source.kind = TGateType::gtGate;
  TGate copy = source;
  ASSERT_NE(copy.filter, nullptr);
  EXPECT_NE(copy.filter.get(), source.filter.get());
  EXPECT_TRUE(copy.filter->Normalized);
  EXPECT_EQ(copy.filter->Indices(), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace vortalis
