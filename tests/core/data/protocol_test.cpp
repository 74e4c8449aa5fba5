#include "core/data/protocol.h"

#include <gtest/gtest.h>
#include <limits>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/binary_stream.h"
#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/data/protocol_gates.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::MessageCapture;
using testing::OutsideRange;
using testing::RectGate;
using testing::TempDir;
using testing::TRect;
using testing::Unit;

// Whole numbers 0..999 from a small generator, so that gate bounds at .5
// never meet an event.
std::shared_ptr<TData> Sample(const std::string& name, int events, int params, std::uint32_t seed) {
  auto d = TData::Create(name, events, params);
  for (int e = 0; e < events; ++e)
    for (int p = 0; p < params; ++p) {
      seed = seed * 1664525u + 1013904223u;
      d->Set(e, p, static_cast<double>((seed >> 8) % 1000));
    }
  return d;
}

const TRect kA{0, 1, 200.5, 799.5, 100.5, 899.5};
const TRect kA1{2, 3, 0.5, 500.5, 300.5, 999.5};
constexpr int kB = 4;
constexpr double kBLo = 250.5, kBHi = 600.5;

bool InRect(const TData& d, int e, const TRect& r) {
  const double x = d.At(e, r.cx), y = d.At(e, r.cy);
  return x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1;
}

// Counted with plain loops, not through the gating code.
struct TCounts {
  int a = 0, a1 = 0, b = 0;
};
TCounts CountByHand(const TData& d) {
  TCounts c;
  for (int e = 0; e < d.Getevents(); ++e) {
    if (InRect(d, e, kA)) {
      ++c.a;
      if (InRect(d, e, kA1)) ++c.a1;
    }
    const double v = d.At(e, kB);
    if (v < kBLo || v > kBHi) ++c.b;
  }
  return c;
}

constexpr TColor kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

// S with A (holding A1) and B, plus a transform result T (no gate) with a
// gated child of its own, which a protocol cannot replay.
struct TTree {
  std::shared_ptr<TData> s, a, a1, t, t1, b;
};
TTree BuildTree(TDataList& list, int params = 8) {
  TTree tr;
  tr.s = Sample("S", 500, params, 1);
  list.Add(tr.s);
  tr.a = Gated(tr.s, RectGate(params, kA, "A"), list);
  list.Add(tr.a);
  tr.a1 = Gated(tr.a, RectGate(params, kA1, "A1"), list);
  list.Add(tr.a1);
  tr.t = TData::Create("T", tr.s);
  list.Add(tr.t);
  tr.t1 = Gated(tr.t, RectGate(params, kA, "T1"), list);
  list.Add(tr.t1);
  tr.b = Gated(tr.s, OutsideRange(params, kB, kBLo, kBHi, "B"), list);
  list.Add(tr.b);
  EXPECT_TRUE(tr.a && tr.a1 && tr.t1 && tr.b);
  tr.a->SetColors(kRed);
  tr.a1->SetColors(kGreen);
  tr.b->SetColors(kBlue);
  return tr;
}

std::vector<std::uint8_t> GateBytes(const TGate& g) {
  TBinaryWriter w;
  g.SaveToStream(w);
  return w.Take();
}

void Append(std::vector<std::uint8_t>& out, std::int32_t v) {
  TBinaryWriter w;
  w.WriteInt32(v);
  out.insert(out.end(), w.Bytes().begin(), w.Bytes().end());
}

std::vector<std::uint8_t> Bytes(const std::string& path) { return ReadWholeFile(path); }
void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  testing::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> Names(const std::vector<std::shared_ptr<TData>>& objects) {
  std::vector<std::string> names;
  for (const auto& d : objects) names.push_back(d->GetShortName());
  return names;
}

TEST(Protocol, SavesTheGatedTreeDepthFirstAndSkipsChildrenWithoutAGate) {
  TempDir dir;
  TDataList list;
  const TTree tr = BuildTree(list);
  const std::string path = dir.File("tree.vtp");
  MessageCapture messages;
  ASSERT_TRUE(SaveProtocolFile(*tr.s, path, list));

  // " VTP", version 1, then depth + gate record: A (0), A1 (1), B (0). T and
  // its gated child T1 are not in the file. Then the sample's channel names.
  std::vector<std::uint8_t> expected{' ', 'V', 'T', 'P'};
  Append(expected, 1);
  for (const auto& [depth, object] : {std::pair{0, tr.a}, {1, tr.a1}, {0, tr.b}}) {
    Append(expected, depth);
    const auto g = GateBytes(*object->gate);
    expected.insert(expected.end(), g.begin(), g.end());
  }
  const std::size_t recordsEnd = expected.size();
  TBinaryWriter names;
  names.WriteInt32(std::numeric_limits<std::int32_t>::min());
  names.WriteInt32(tr.s->GetCaseSize());
  for (const std::string& n : tr.s->ParNames()) names.WriteAnsiString(n);
  expected.insert(expected.end(), names.Bytes().begin(), names.Bytes().end());
  EXPECT_EQ(Bytes(path), expected);
  // A reader that predates the names reads every record and stops there.
  const auto withoutNames = dir.File("old.vtp");
  Write(withoutNames, std::vector<std::uint8_t>(expected.begin(), expected.begin() + recordsEnd));
  const auto old = ReadProtocolFile(withoutNames);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->damage, "");
  EXPECT_TRUE(old->channels.empty());

  const auto protocol = ReadProtocolFile(path);
  ASSERT_TRUE(protocol);
  EXPECT_EQ(protocol->damage, "");
  EXPECT_EQ(protocol->channels, tr.s->ParNames());
  ASSERT_EQ(protocol->nodes.size(), 3u);
  EXPECT_EQ(protocol->nodes[1].depth, 1);
  EXPECT_EQ(protocol->nodes[1].gate.name, "A1");
  EXPECT_EQ(protocol->nodes[2].gate.Inverse, true);

  // An object without descendants saves a protocol of no records.
  const std::string empty = dir.File("empty.vtp");
  ASSERT_TRUE(SaveProtocolFile(*tr.a1, empty, list));
  const auto none = ReadProtocolFile(empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->nodes.empty());
  EXPECT_EQ(none->channels, tr.a1->ParNames());
  EXPECT_TRUE(messages.Messages().empty());
}

TEST(Protocol, AppliedToAnotherSampleRebuildsTheTreeWithTheSameCounts) {
  TempDir dir;
  TDataList list;
  const TTree tr = BuildTree(list);
  const std::string path = dir.File("tree.vtp");
  ASSERT_TRUE(SaveProtocolFile(*tr.s, path, list));

  auto other = Sample("Other", 700, 8, 99);
  list.Add(other);
  MessageCapture messages;
  ASSERT_TRUE(ApplyProtocolFile(other, path, list));
  EXPECT_TRUE(messages.Messages().empty());

  const auto kids = other->GetKids(list);
  ASSERT_EQ(Names(kids), (std::vector<std::string>{"A", "B"}));
  const auto grandKids = kids[0]->GetKids(list);
  ASSERT_EQ(Names(grandKids), std::vector<std::string>{"A1"});
  EXPECT_TRUE(kids[1]->GetKids(list).empty());
  const TCounts c = CountByHand(*other);
  EXPECT_EQ(kids[0]->Getevents(), c.a);
  EXPECT_EQ(grandKids[0]->Getevents(), c.a1);
  EXPECT_EQ(kids[1]->Getevents(), c.b);
  EXPECT_GT(c.a1, 0);
  EXPECT_LT(c.a1, c.a);
  EXPECT_EQ(grandKids[0]->GetFullName(), "Other_A1");
  // The children carry copies of the gates, colours included, and every event
  // shows the colour of the last object in the tree that holds it.
  EXPECT_EQ(kids[0]->gate->cx, tr.a->gate->cx);
  EXPECT_EQ(kids[1]->GetNativeColor(), kBlue);
  for (int e = 0; e < other->Getevents(); ++e) {
    const double v = other->At(e, kB);
    TColor expected = other->GetNativeColor();
    if (v < kBLo || v > kBHi)
      expected = kBlue;
    else if (InRect(*other, e, kA))
      expected = InRect(*other, e, kA1) ? kGreen : kRed;
    ASSERT_EQ(other->GetColor(e), expected) << "event " << e;
  }

  // Applying the same file again makes a second set with the same names.
  ASSERT_TRUE(ApplyProtocolFile(other, path, list));
  const auto twice = other->GetKids(list);
  ASSERT_EQ(Names(twice), (std::vector<std::string>{"A", "B", "A", "B"}));
  EXPECT_EQ(twice[2]->Getevents(), c.a);
  ASSERT_EQ(Names(twice[2]->GetKids(list)), std::vector<std::string>{"A1"});
  EXPECT_EQ(other->GetOffspringCount(list), 6);
}

// The same sample with its channels in another order (and fewer of them):
// every gate finds its channels by name and selects the same events.
// A sample that lacks a channel loses the gates on it, with their children,
// and says which channel; an event list applies whatever the channels.
TEST(Protocol, GatesFollowTheirChannelsByNameAndSkipWhatASampleLacks) {
  TempDir dir;
  TDataList list;
  const TTree tr = BuildTree(list);
  auto subset = Gated(tr.s, TGate({1, 3, 5}, TGateType::gtSubset), list);
  ASSERT_TRUE(subset);
  subset->SetShortName("K");
  list.Add(subset);
  const std::string path = dir.File("eight.vtp");
  ASSERT_TRUE(SaveProtocolFile(*tr.s, path, list));
  const TCounts want = CountByHand(*tr.s);

  // Columns of S in the order given (channel names go with them).
  const auto reordered = [&](const std::string& name, const std::vector<int>& columns) {
    auto d = TData::Create(name, tr.s->Getevents(), static_cast<int>(columns.size()));
    for (std::size_t c = 0; c < columns.size(); ++c) {
      d->Desc(static_cast<int>(c)) = tr.s->Desc(columns[c]);
      for (int e = 0; e < d->Getevents(); ++e) d->Set(e, static_cast<int>(c), tr.s->At(e, columns[c]));
    }
    list.Add(d);
    return d;
  };
  auto shuffled = reordered("Shuffled", {4, 1, 0, 3, 2});
  {
    MessageCapture messages;
    EXPECT_TRUE(ApplyProtocolFile(shuffled, path, list));
    EXPECT_TRUE(messages.Messages().empty());
  }
  const auto a = shuffled->GetKidByName("A", list);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Getevents(), want.a);
  ASSERT_TRUE(a->GetKidByName("A1", list));
  EXPECT_EQ(a->GetKidByName("A1", list)->Getevents(), want.a1);
  ASSERT_TRUE(shuffled->GetKidByName("B", list));
  EXPECT_EQ(shuffled->GetKidByName("B", list)->Getevents(), want.b);
  ASSERT_TRUE(shuffled->GetKidByName("K", list));

  // Without S's fourth channel, which A1 uses.
  auto lacking = reordered("Lacking", {0, 1, 2, 4});
  MessageCapture messages;
  EXPECT_TRUE(ApplyProtocolFile(lacking, path, list));
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_NE(messages.Messages()[0].find("\"" + tr.s->Desc(3).GetName() + "\""), std::string::npos)
      << messages.Messages()[0];
  EXPECT_EQ(Names(lacking->GetKids(list)), (std::vector<std::string>{"A", "B", "K"}));
  EXPECT_EQ(lacking->GetOffspringCount(list), 3);
}

TEST(Protocol, FilesThatAreNotProtocolsChangeNothing) {
  TempDir dir;
  std::vector<std::uint8_t> firstDepthOne{' ', 'V', 'T', 'P'};
  Append(firstDepthOne, 1);
  Append(firstDepthOne, 1);
  const auto g = GateBytes(RectGate(8, kA, "A"));
  firstDepthOne.insert(firstDepthOne.end(), g.begin(), g.end());
  std::vector<std::uint8_t> emptyBody{' ', 'V', 'T', 'P'};
  Append(emptyBody, 1);
  std::vector<std::uint8_t> wrongMagic = firstDepthOne;
  wrongMagic[0] = 'X';

  enum TWhat { kFile, kMissing, kFolder };
  struct TCase {
    const char* name;
    TWhat what;
    std::vector<std::uint8_t> bytes;
    std::string message;  // "" = silent; "%" stands for the file name
  };
  const TCase cases[] = {
      {"magic.vtp", kFile, wrongMagic, "File % is not protocol file"},
      {"short.vtp", kFile, {' ', 'V', 'T'}, "File % is not protocol file"},
      {"depth.vtp", kFile, firstDepthOne, "Error in protocol file"},
      {"empty.vtp", kFile, emptyBody, ""},
      {"missing.vtp", kMissing, {}, "Cannot open file %"},
      // A folder opens as a stream, with a size of gigabytes on some file systems.
      {"folder.vtp", kFolder, {}, "Cannot open file %"},
  };
  for (const TCase& c : cases) {
    const std::string path = dir.File(c.name);
    if (c.what == kFile) Write(path, c.bytes);
    if (c.what == kFolder) std::filesystem::create_directory(path);
    TDataList list;
    auto object = Sample("S", 50, 8, 3);
    list.Add(object);
    MessageCapture messages;
    EXPECT_FALSE(ApplyProtocolFile(object, path, list)) << c.name;
    EXPECT_EQ(list.Count(), 1) << c.name;
    std::string expected = c.message;
    if (const auto at = expected.find('%'); at != std::string::npos) expected.replace(at, 1, path);
    EXPECT_EQ(messages.Messages(), expected.empty() ? std::vector<std::string>{} : std::vector{expected}) << c.name;
  }
}

TEST(Protocol, ACutFileKeepsEveryWholeRecordBeforeTheCutAndSaysNothing) {
  TempDir dir;
  TDataList source;
  const TTree tr = BuildTree(source);
  const std::string full = dir.File("full.vtp");
  ASSERT_TRUE(SaveProtocolFile(*tr.s, full, source));
  const std::vector<std::uint8_t> bytes = Bytes(full);
  // Where each record ends: after the 8-byte head, depth + gate record. The
  // channel names follow the last one.
  std::vector<std::size_t> ends;
  std::size_t at = 8;
  for (const auto& object : {tr.a, tr.a1, tr.b}) ends.push_back(at += 4 + GateBytes(*object->gate).size());
  ASSERT_LT(ends.back(), bytes.size());

  const std::vector<std::string> order{"A", "A1", "B"};
  const std::string cut = dir.File("cut.vtp");
  for (std::size_t length = 4; length <= bytes.size(); ++length) {
    Write(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    TDataList list;
    auto object = Sample("S", 200, 8, 11);
    list.Add(object);
    MessageCapture messages;
    const bool ok = ApplyProtocolFile(object, cut, list);
    std::size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= length) ++whole;
    const auto made = Names(object->GetOffspringList(list));
    ASSERT_EQ(made, std::vector<std::string>(order.begin(), order.begin() + static_cast<long>(whole)))
        << "cut at " << length;
    EXPECT_EQ(ok, whole > 0) << "cut at " << length;
    EXPECT_TRUE(messages.Messages().empty()) << "cut at " << length;
    const auto protocol = ReadProtocolFile(cut);
    ASSERT_TRUE(protocol);
    EXPECT_EQ(protocol->damage.empty(),
              length == 8 || length == bytes.size() || std::find(ends.begin(), ends.end(), length) != ends.end())
        << "cut at " << length;
  }
}

TEST(Protocol, DamagedRecordsAfterGoodOnesStopTheLoadingQuietly) {
  TempDir dir;
  std::vector<std::uint8_t> head{' ', 'V', 'T', 'P'};
  Append(head, 1);
  Append(head, 0);
  const auto a = GateBytes(RectGate(8, kA, "A"));
  head.insert(head.end(), a.begin(), a.end());

  // A gate whose event list claims 2^31 - 1 entries: the count is checked
  // against the bytes that are really there before anything is allocated.
  TGate huge({7}, TGateType::gtSubset);
  std::vector<std::uint8_t> hugeTail;
  Append(hugeTail, 0);
  auto hb = GateBytes(huge);
  // The list's count, before its one entry, four empty arrays, the rectangle,
  // the two axis scales and the two display scales.
  const std::size_t countAt = hb.size() - 2 * 9 - 2 * 41 - 16 - 4 * 4 - 4 - 4;
  ASSERT_EQ(hb[countAt], 1);
  hb[countAt] = 0xff, hb[countAt + 1] = 0xff, hb[countAt + 2] = 0xff, hb[countAt + 3] = 0x7f;
  hugeTail.insert(hugeTail.end(), hb.begin(), hb.end());

  std::vector<std::uint8_t> skippedLevel;  // depth 2 right after depth 0
  Append(skippedLevel, 2);
  skippedLevel.insert(skippedLevel.end(), a.begin(), a.end());
  std::vector<std::uint8_t> negative;
  Append(negative, -1);
  negative.insert(negative.end(), a.begin(), a.end());
  std::vector<std::uint8_t> unknownKind;
  Append(unknownKind, 0);
  auto kb = a;
  kb[5] = 0x40;  // the kind byte after version and "has filter"
  unknownKind.insert(unknownKind.end(), kb.begin(), kb.end());
  std::vector<std::uint8_t> newerGate;
  Append(newerGate, 0);
  auto nb = a;
  nb[0] = 6;  // a gate record version this program does not know
  newerGate.insert(newerGate.end(), nb.begin(), nb.end());

  // Where each tail breaks, in bytes of the file.
  const auto at = [&](std::size_t inTail) {
    return "Stream Read Error at byte " + std::to_string(head.size() + inTail);
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> tail;
    std::string damage;
  } tails[] = {{"huge list", hugeTail, at(4 + countAt) + ": count 2147483647 is larger than the rest of the record"},
               {"skipped level", skippedLevel, at(0) + ": depth 2 after depth 0"},
               {"negative depth", negative, at(0) + ": depth -1 after depth 0"},
               {"unknown kind", unknownKind, at(4 + 5) + ": gate kind 64 is unknown"},
               {"newer gate", newerGate, at(4) + ": gate record version 6 is unknown"}};
  for (const auto& [what, tail, damage] : tails) {
    std::vector<std::uint8_t> bytes = head;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const std::string path = dir.File("damaged.vtp");
    Write(path, bytes);
    TDataList list;
    auto object = Sample("S", 100, 8, 7);
    list.Add(object);
    MessageCapture messages;
    EXPECT_TRUE(ApplyProtocolFile(object, path, list)) << what;
    EXPECT_EQ(Names(object->GetOffspringList(list)), std::vector<std::string>{"A"}) << what;
    EXPECT_TRUE(messages.Messages().empty()) << what;
    EXPECT_EQ(ReadProtocolFile(path)->damage, damage) << what;
  }
}

// Records written by hand: depth + gate record each, after the head.
std::vector<std::uint8_t> HandMade(const std::vector<std::pair<std::int32_t, TGate>>& records) {
  std::vector<std::uint8_t> bytes{' ', 'V', 'T', 'P'};
  Append(bytes, 1);
  for (const auto& [depth, gate] : records) {
    Append(bytes, depth);
    const auto g = GateBytes(gate);
    bytes.insert(bytes.end(), g.begin(), g.end());
  }
  return bytes;
}

TEST(Protocol, UnnamedGatesGetNamesNotYetUsedUnderTheSample) {
  TempDir dir;
  const std::string path = dir.File("unnamed.vtp");
  Write(path, HandMade({{0, TGate({0, 1}, TGateType::gtSubset)}, {0, TGate({2}, TGateType::gtSubset)}}));
  TDataList list;
  auto object = Sample("S", 10, 2, 1);
  list.Add(object);
  auto existing = Gated(object, TGate({4}, TGateType::gtSubset), list);
  list.Add(existing);
  ASSERT_EQ(existing->GetShortName(), "Gate_1");
  ASSERT_TRUE(ApplyProtocolFile(object, path, list));
  EXPECT_EQ(Names(object->GetKids(list)), (std::vector<std::string>{"Gate_1", "Gate_2", "Gate_3"}));
  EXPECT_EQ(object->GetKids(list)[2]->gate->name, "Gate_3");
}

TEST(Protocol, NestingBeyondTwoHundredFiftySixLevelsEndsTheLoading) {
  TempDir dir;
  std::vector<std::pair<std::int32_t, TGate>> chain;
  for (int depth = 0; depth < 300; ++depth) chain.emplace_back(depth, TGate({0}, TGateType::gtSubset));
  const std::string path = dir.File("deep.vtp");
  Write(path, HandMade(chain));
  TDataList list;
  auto object = Sample("S", 3, 2, 1);
  list.Add(object);
  MessageCapture messages;
  ASSERT_TRUE(ApplyProtocolFile(object, path, list));
  EXPECT_EQ(object->GetOffspringCount(list), 256);
  EXPECT_NE(ReadProtocolFile(path)->damage.find("depth 256 after depth 255"), std::string::npos);
  EXPECT_TRUE(messages.Messages().empty());
}

TEST(Protocol, AFileThatCannotBeWrittenIsReportedAndAnOldOneStays) {
  TempDir dir;
  TDataList list;
  const TTree tr = BuildTree(list);
  MessageCapture messages;
  const std::string nowhere = dir.File("no such folder/p.vtp");
  EXPECT_FALSE(SaveProtocolFile(*tr.s, nowhere, list));
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  // A folder where the file should go cannot be replaced by it.
  const std::string folder = dir.File("taken.vtp");
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(folder + "/inside");
  EXPECT_FALSE(SaveProtocolFile(*tr.s, folder, list));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
  EXPECT_EQ(messages.Messages(),
            (std::vector<std::string>{"Can not create file: " + nowhere, "Can not create file: " + folder}));
}

}  // namespace
}  // namespace vortalis
