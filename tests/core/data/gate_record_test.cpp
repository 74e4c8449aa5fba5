#include <gtest/gtest.h>

#include <cstring>

#include "core/base/binary_stream.h"
#include "core/data/data_filter.h"
#include "core/data/gate.h"

namespace vortalis {
namespace {

using Vec = std::vector<double>;
using Bytes = std::vector<std::uint8_t>;

TDataFilter SampleFilter() {
  TDataFilter f;
  f.SetIndices({3, 1});
  f.SetDeviation({0.5, 2});
  f.SetMean({10, 20});
  f.SetEvects({{1, 0}, {0, 1}, {0.5, 0.5}});
  f.PCAType = 1;
  f.Hyper = true;
  f.Includer = true;
  f.Normalized = true;
  return f;
}

void ExpectSameFilter(const TDataFilter& a, const TDataFilter& b) {
  EXPECT_EQ(a.Indices(), b.Indices());
  EXPECT_EQ(a.Deviation(), b.Deviation());
  EXPECT_EQ(a.Mean(), b.Mean());
  EXPECT_EQ(a.Evects(), b.Evects());
  EXPECT_EQ(a.PCAType, b.PCAType);
  EXPECT_EQ(a.Hyper, b.Hyper);
  EXPECT_EQ(a.Includer, b.Includer);
}

TGate SampleGate() {
  const TDataFilter filter = SampleFilter();
  TGate g({1, 0, 0.5}, {0, 1, 0.25}, {0, 4, 4, 0}, {1, 1, 5, 1}, &filter);
  g.Id = 42;
  g.name = "Lymphs";
  g.color = 0x08ABCDEF;
  g.Inverse = true;
  g.linlogx = true;
  g.logliny = true;
  g.PCAModeY = true;
  g.ChannelList = {7, 8};
  g.Rect = {-1, 2, 30, 40};
  return g;
}

Bytes Save(const TGate& g) {
  TBinaryWriter w;
  g.SaveToStream(w);
  return w.Take();
}

std::unique_ptr<TGate> Load(const Bytes& bytes) {
  TBinaryReader r(bytes);
  return TGate::LoadFromStream(r);
}

// What reading `bytes` with `load` throws; empty when it reads.
template <class Load>
std::string ReadError(Load&& load, const Bytes& bytes) {
  try {
    load(bytes);
  } catch (const EStreamReadError& e) {
    return e.what();
  }
  return {};
}

TEST(GateRecord, RoundTripFieldByField) {
  TGate g = SampleGate();
  g.displayx.scaletype = TScaleType::stHyperlog;
  g.displayx.Width = 2.5f;
  const Bytes bytes = Save(g);
  TBinaryReader r(bytes);
  const auto back = TGate::LoadFromStream(r);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(back->kind, TGateType::gtGate);
  EXPECT_EQ(back->Id, 42);
  EXPECT_EQ(back->name, "Lymphs");
  EXPECT_EQ(back->color, 0x08ABCDEFu);
  EXPECT_TRUE(back->Inverse);
  EXPECT_FALSE(back->loglinx);
  EXPECT_TRUE(back->linlogx);
  EXPECT_TRUE(back->logliny);
  EXPECT_FALSE(back->linlogy);
  EXPECT_FALSE(back->PCAModeX);
  EXPECT_TRUE(back->PCAModeY);
  EXPECT_EQ(back->ChannelList, (std::vector<int>{7, 8}));
  EXPECT_EQ(back->x, g.x);
  EXPECT_EQ(back->y, g.y);
  EXPECT_EQ(back->cx, g.cx);
  EXPECT_EQ(back->cy, g.cy);
  EXPECT_EQ(back->Rect, g.Rect);
  EXPECT_TRUE(back->displayx.SameMapping(g.displayx));
  EXPECT_TRUE(back->displayy.IsIdentity());
  EXPECT_FALSE(back->displayUnits);
  ASSERT_NE(back->filter, nullptr);
  ExpectSameFilter(*back->filter, *g.filter);
  // Normalized is not part of the record.
  EXPECT_FALSE(back->filter->Normalized);

  // The layout: version, no filter, then the kind byte.
  TGate plain;
  plain.kind = TGateType::gtSubset;
  const Bytes small = Save(plain);
  ASSERT_GE(small.size(), 6u);
  EXPECT_EQ(small[0], 5);
  EXPECT_EQ(small[4], 0);
  EXPECT_EQ(small[5], static_cast<std::uint8_t>(TGateType::gtSubset));
}

TEST(GateRecord, ScaledAxesRoundTripAndDamagedScalesSayWhere) {
  TGate g = SampleGate();
  g.scalex = TAxisScale::Logicle({262144, 0.7, 4.5, 0.1});
  g.scaley = TAxisScale::Arcsinh(5);
  const Bytes bytes = Save(g);
  EXPECT_EQ(bytes[0], 5);
  TBinaryReader r(bytes);
  const auto back = TGate::LoadFromStream(r);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_TRUE(back->scalex == g.scalex);
  EXPECT_TRUE(back->scaley == g.scaley);
  EXPECT_EQ(back->cx, g.cx);
  EXPECT_TRUE(TGate(g).scalex == g.scalex);  // copies keep them

  // The two axis scales (a kind byte, then T, W, M, A, cofactor) come before
  // the two display scales (a hyperlog byte and the width) that end the record.
  const std::size_t display = bytes.size() - 2 * 9;
  const std::size_t first = display - 2 * 41;
  struct Case {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  const double wideW = 3;  // 2 W > M
  std::vector<std::uint8_t> w(8);
  std::memcpy(w.data(), &wideW, 8);
  const Case cases[] = {
      {"unknown scale", first, {7}, "Stream Read Error at byte " + std::to_string(first) + ": axis scale 7 is unknown"},
      {"logicle too wide", first + 9, w,
       "Stream Read Error at byte " + std::to_string(first) + ": axis scale: logicle"},
      {"zero cofactor", first + 41 + 33, {0, 0, 0, 0, 0, 0, 0, 0},
       "Stream Read Error at byte " + std::to_string(first + 41) + ": axis scale: arcsinh"},
      {"unknown display scale", display + 9, {2},
       "Stream Read Error at byte " + std::to_string(display + 9) + ": display scale 2 is unknown"},
      {"negative hyperlog width", display + 1, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF},
       "Stream Read Error at byte " + std::to_string(display) + ": hyperlog width -1"},
  };
  for (const auto& c : cases) {
    Bytes bad = bytes;
    std::memcpy(bad.data() + c.offset, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(ReadError(Load, bad).rfind(c.error, 0), 0u) << c.what << ": " << ReadError(Load, bad);
  }
  const Bytes cut(bytes.begin(), bytes.end() - 1);
  EXPECT_EQ(ReadError(Load, cut).rfind("Stream Read Error", 0), 0u);
}

// Older records written by hand: version 1 has a spare bool after Inverse and
// no axis or PCA flags; version 2 adds the axis flags.
Bytes OldGate(int version) {
  TBinaryWriter w;
  w.WriteInt32(version);
  w.WriteBool(false);  // no filter
  const std::uint8_t kind = static_cast<std::uint8_t>(TGateType::gtGate);
  w.WriteBytes(&kind, 1);
  w.WriteInt32(5);
  w.WriteAnsiString("Old");
  w.WriteUInt32(0xFF);
  w.WriteBool(true);  // Inverse
  w.WriteBool(true);  // spare, skipped
  if (version >= 2)
    for (bool b : {true, false, false, true}) w.WriteBool(b);
  w.WriteInt32Array(std::vector<std::int32_t>{});
  for (const Vec& a : {Vec{1, 0}, Vec{0, 1}, Vec{0, 2, 0}, Vec{0, 2, 0}}) w.WriteDoubleArray(a);
  for (int v : {1, 2, 3, 4}) w.WriteInt32(v);
  return w.Take();
}

TEST(GateRecord, OlderVersionsReadFieldByField) {
  struct Case {
    int version;
    bool loglinx, linlogy;
  };
  for (const Case c : {Case{1, false, false}, Case{2, true, true}}) {
    const Bytes bytes = OldGate(c.version);
    TBinaryReader r(bytes);
    const auto g = TGate::LoadFromStream(r);
    ASSERT_NE(g, nullptr) << c.version;
    EXPECT_TRUE(r.AtEnd()) << c.version;
    EXPECT_EQ(g->name, "Old");
    EXPECT_EQ(g->Id, 5);
    EXPECT_EQ(g->color, 0xFFu);
    EXPECT_TRUE(g->Inverse);
    EXPECT_EQ(g->loglinx, c.loglinx);
    EXPECT_FALSE(g->linlogx);
    EXPECT_EQ(g->linlogy, c.linlogy);
    EXPECT_FALSE(g->PCAModeX);
    EXPECT_EQ(g->cx, (Vec{0, 2, 0}));
    EXPECT_EQ(g->Rect, (TPixelRect{1, 2, 3, 4}));
    // Their vertices are display coordinates until the gate meets a sample,
    // and a gate never applied is written back as the version it came as.
    EXPECT_TRUE(g->displayUnits);
    EXPECT_EQ(Save(*g)[0], 3);
  }
}

TEST(GateRecord, DamagedRecordsSayWhereTheyBroke) {
  const Bytes good = Save(SampleGate());
  // Every cut of the record is damaged (the rectangle ends it).
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(ReadError(Load, cut).rfind("Stream Read Error", 0), 0u) << "cut at " << n;
  }
  struct Case {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  TGate plain({1}, {0}, {0, 1}, {0, 0}, nullptr);
  plain.name = "abc";
  const Bytes base = Save(plain);
  // Offsets in `base`: version 0, has filter 4, kind 5, Id 6, name count 10.
  const Case cases[] = {
      {"version 0", 0, {0, 0, 0, 0}, "Stream Read Error at byte 0: gate record version 0 is unknown"},
      {"version 6", 0, {6, 0, 0, 0}, "Stream Read Error at byte 0: gate record version 6 is unknown"},
      {"negative version",
       0,
       {0xFF, 0xFF, 0xFF, 0xFF},
       "Stream Read Error at byte 0: gate record version -1 is unknown"},
      {"unknown kind", 5, {8}, "Stream Read Error at byte 5: gate kind 8 is unknown"},
      {"name longer than the rest", 10, {0xFF, 0xFF, 0xFF, 0x7F}, "Stream Read Error"},
      {"negative name length", 10, {0xFF, 0xFF, 0xFF, 0xFF}, "Stream Read Error at byte 10: negative length -1"},
      {"filter flag set, filter missing", 4, {1}, "Stream Read Error"},
  };
  for (const auto& c : cases) {
    Bytes bad = base;
    std::memcpy(bad.data() + c.offset, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(ReadError(Load, bad).rfind(c.error, 0), 0u) << c.what << ": " << ReadError(Load, bad);
  }
  EXPECT_EQ(ReadError(Load, base), "");
}

TEST(GateRecord, ArrayCountsBeyondTheStreamAllocateNothing) {
  // A vertex count of 2^31 - 1 with a few bytes behind it.
  TBinaryWriter w;
  w.WriteInt32(3);
  w.WriteBool(false);
  const std::uint8_t kind = 1;
  w.WriteBytes(&kind, 1);
  w.WriteInt32(0);
  w.WriteAnsiString("");
  w.WriteUInt32(0);
  for (int i = 0; i < 7; ++i) w.WriteBool(false);
  w.WriteInt32Array(std::vector<std::int32_t>{});
  w.WriteInt32(0x7FFFFFFF);
  w.WriteDouble(1);
  EXPECT_EQ(ReadError(Load, w.Take()),
            "Stream Read Error at byte 29: count 2147483647 is larger than the rest of the record");
}

TEST(GateRecord, TolerantPrimitives) {
  // A string count beyond the stream is cut to what remains.
  TBinaryWriter w;
  w.WriteInt32(100);
  w.WriteBytes("abc", 3);
  const Bytes s = w.Take();
  TBinaryReader r(s);
  EXPECT_EQ(r.ReadAnsiStringClipped(), "abc");
  EXPECT_TRUE(r.AtEnd());
  // The strict reader keeps refusing it.
  TBinaryReader strict(s);
  EXPECT_THROW(strict.ReadAnsiString(), EStreamReadError);
}

Bytes SaveFilter(const TDataFilter& f) {
  TBinaryWriter w;
  f.SaveToStream(w);
  return w.Take();
}

std::unique_ptr<TDataFilter> LoadFilter(const Bytes& bytes, bool* atEnd = nullptr) {
  TBinaryReader r(bytes);
  auto f = TDataFilter::LoadFromStream(r);
  if (atEnd) *atEnd = r.AtEnd();
  return f;
}

TEST(FilterRecord, Version4RoundTrip) {
  const TDataFilter f = SampleFilter();
  const Bytes bytes = SaveFilter(f);
  bool atEnd = false;
  const auto back = LoadFilter(bytes, &atEnd);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(atEnd);
  ExpectSameFilter(*back, f);
  EXPECT_FALSE(back->Normalized);
  EXPECT_EQ(back->GetCount(), 3);
  // Layout: version 4, then the index count.
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[4], 2);
}

// Versions 1 and 2 carry a spare double array before the indices; versions
// up to 3 a spare bool before Hyper; the eigenvectors come from version 2.
Bytes OldFilter(int version) {
  TBinaryWriter w;
  w.WriteInt32(version);
  if (version < 3) w.WriteDoubleArray(Vec{9, 9, 9});
  w.WriteInt32Array(std::vector<std::int32_t>{3, 1});
  w.WriteDoubleArray(Vec{0.5, 2});
  w.WriteDoubleArray(Vec{10, 20});
  w.WriteInt32(1);
  if (version < 4) w.WriteBool(true);
  w.WriteBool(true);   // Hyper
  w.WriteBool(false);  // Includer
  if (version >= 2) {
    w.WriteInt32(1);
    w.WriteDoubleArray(Vec{0.6, 0.8});
  }
  return w.Take();
}

TEST(FilterRecord, OlderVersionsReadFieldByField) {
  for (int version = 1; version <= 3; ++version) {
    bool atEnd = false;
    const auto f = LoadFilter(OldFilter(version), &atEnd);
    ASSERT_NE(f, nullptr) << version;
    EXPECT_TRUE(atEnd) << version;
    EXPECT_EQ(f->Indices(), (std::vector<int>{3, 1})) << version;
    EXPECT_EQ(f->Deviation(), (Vec{0.5, 2}));
    EXPECT_EQ(f->Mean(), (Vec{10, 20}));
    EXPECT_EQ(f->PCAType, 1);
    EXPECT_TRUE(f->Hyper);
    EXPECT_FALSE(f->Includer);
    EXPECT_EQ(f->GetCount(), version >= 2 ? 1 : 0);
  }
}

TEST(FilterRecord, DamagedRecordsSayWhereTheyBroke) {
  const auto load = [](const Bytes& b) { return LoadFilter(b); };
  const Bytes good = SaveFilter(SampleFilter());
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(ReadError(load, cut).rfind("Stream Read Error", 0), 0u) << "cut at " << n;
  }
  for (const std::int32_t version : {0, 5, -3}) {
    Bytes bad = good;
    std::memcpy(bad.data(), &version, 4);
    EXPECT_EQ(ReadError(load, bad),
              "Stream Read Error at byte 0: filter record version " + std::to_string(version) + " is unknown");
  }
  // An eigenvector row count that the stream cannot hold.
  TBinaryWriter w;
  w.WriteInt32(4);
  w.WriteInt32Array(std::vector<std::int32_t>{});
  w.WriteDoubleArray(Vec{});
  w.WriteDoubleArray(Vec{});
  w.WriteInt32(0);
  w.WriteBool(false);
  w.WriteBool(false);
  w.WriteInt32(0x7FFFFFFF);
  EXPECT_EQ(ReadError(load, w.Take()),
            "Stream Read Error at byte 22: count 2147483647 is larger than the rest of the record");
}

}  // namespace
}  // namespace vortalis
