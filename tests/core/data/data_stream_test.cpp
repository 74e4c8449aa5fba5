// The data object's stream record: a full round trip, hand-built older
// versions, and damaged records.
#include <gtest/gtest.h>

#include <cstring>

#include "core/base/binary_stream.h"
#include "core/data/data.h"
#include "core/data/data_filter.h"
#include "core/data/gate.h"
#include "data_tree_support.h"
#include "support/data_tables.h"

namespace vortalis {
namespace {

using testing::MakeChild;
using testing::MakeRoot;

std::shared_ptr<TData> Load(const std::vector<std::uint8_t>& bytes) {
  TBinaryReader r(bytes);
  return TData::LoadFromStream(r);
}

// What reading `bytes` throws; empty when it reads.
std::string ReadError(const std::vector<std::uint8_t>& bytes) {
  try {
    Load(bytes);
  } catch (const EStreamReadError& e) {
    return e.what();
  }
  return {};
}

std::vector<std::uint8_t> Save(const TData& d) {
  TBinaryWriter w;
  d.SaveToStream(w);
  return w.Take();
}

TEST(DataStream, RoundTripKeepsEveryStoredField) {
  TDataList list;
  auto root = MakeRoot("R", {{1.5, -2, 3}, {4, 5.25, 6}, {7, 8, 9e300}});
  auto d = MakeChild(list, root, "Gated", {0, 2});
  d->SetColorDisabled(true, list);  // repaints the tree: before the event colours below
  root->SetColor(0, 0x08112233);
  root->SetColor(2, 0x01000000);
  d->SetFileName("/tmp/folder/Gated.fcs");
  d->gate->Id = 7;
  d->gate->cx = {0, 1, 0};
  d->gate->cy = {0, 1, 1};
  d->gate->filter = std::make_unique<TDataFilter>();
  d->gate->filter->SetIndices({0, 2});
  d->Settipchannel(1);
  d->seqmax = 3.5;
  d->seqmin = -1;
  d->seqnorm = 0.25;
  d->SetLogScale(true);
  d->cellsize = 5;
  d->Compensate = true;
  d->Eventnames = {"first", "zweite Zeile äö"};
  d->Desc(0).SetName("FL1/CD3 µ");
  d->Desc(1).log = true;
  d->Desc(1).decade = 4;
  d->Desc(1).base = 0.5;
  d->Desc(2).resolution = 1024;
  d->Average(0, 0);  // fills summa (no compensation vector: factor 1)
  d->filter = std::make_unique<TDataFilter>();
  d->filter->SetMean({1, 2});
  d->filter->PCAType = 1;
  d->TubeSize = {1, 1};
  d->Selected = {2, 0};
  d->pcamode = 3;
  d->RGBTab = {{0.1, 0.2, 0.3}, {1, 2, 3}};
  d->ImageColor = {0xAABBCC, 0x01020304};
  d->SetNativeColor(0x0800ABCD);

  const auto bytes = Save(*d);
  auto back = Load(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->IsRoot()) << "a loaded object is a root carrying its colours";
  EXPECT_EQ(back->Gettipchannel(), 1);
  EXPECT_EQ(back->Tip(), d->Tip());
  EXPECT_EQ(back->seqmax, 3.5);
  EXPECT_EQ(back->seqmin, -1);
  EXPECT_EQ(back->seqnorm, 0.25);
  ASSERT_NE(back->gate, nullptr);
  EXPECT_EQ(back->gate->name, "Gated");
  EXPECT_EQ(back->gate->Id, 7);
  EXPECT_EQ(back->gate->cy, d->gate->cy);
  ASSERT_NE(back->gate->filter, nullptr);
  EXPECT_EQ(back->gate->filter->Indices(), (std::vector<int>{0, 2}));
  EXPECT_EQ(back->GetPath(), "/tmp/folder/");
  EXPECT_EQ(back->GetShortName(), "Gated");
  EXPECT_EQ(back->GetExtension(), ".fcs");
  EXPECT_EQ(back->summa(), d->summa());
  EXPECT_EQ(back->GetCaseSize(), 3);
  EXPECT_EQ(back->Getevents(), 2);
  EXPECT_TRUE(back->GetLogScale());
  EXPECT_TRUE(back->GetColorDisabled());
  EXPECT_EQ(back->cellsize, 5);
  EXPECT_TRUE(back->Compensate);
  EXPECT_EQ(back->Eventnames, d->Eventnames);
  EXPECT_EQ(back->Descriptors(), d->Descriptors());
  EXPECT_EQ(testing::RowMajor(*back), testing::RowMajor(*d));
  ASSERT_NE(back->filter, nullptr);
  EXPECT_EQ(back->filter->Mean(), (std::vector<double>{1, 2}));
  EXPECT_EQ(back->filter->PCAType, 1);
  EXPECT_EQ(back->TubeSize, d->TubeSize);
  EXPECT_EQ(back->Selected, d->Selected);
  EXPECT_EQ(back->pcamode, 3);
  ASSERT_EQ(back->RGBTab.size(), 2u);
  EXPECT_EQ(back->RGBTab[1].g, 2);
  EXPECT_EQ(back->GetColors(), (std::vector<TColor>{0x08112233, 0x01000000}));
  EXPECT_EQ(back->ImageColor, d->ImageColor);
  EXPECT_EQ(back->GetNativeColor(), 0x0800ABCDu);
  // Writing the loaded object again gives the same bytes.
  EXPECT_EQ(Save(*back), bytes);
}

// One record of an older version, written field by field as those versions
// did: version 1 has 8 more bytes after cellsize, versions up to 3 keep each
// descriptor name as one 8-bit string, versions up to 2 keep the resolution
// as an integer.
std::vector<std::uint8_t> OldRecord(int version, int descriptorCount) {
  TBinaryWriter w;
  w.WriteInt32(version);
  w.WriteInt32(-1);    // tip channel
  w.WriteBool(false);  // no picture
  w.WriteInt32(0);     // no frames
  w.WriteDouble(1);
  w.WriteDouble(2);
  w.WriteDouble(3);
  w.WriteBool(false);  // no gate
  w.WriteAnsiString("/old/");
  w.WriteAnsiString("Old");
  w.WriteAnsiString(".fcs");
  w.WriteDoubleArray(std::vector<double>{0.5, 0.5});
  w.WriteInt32(2);                                // parameters
  w.WriteInt32(1);                                // events
  w.WriteDoubleArray(std::vector<double>{9, 9});  // vector view
  w.WriteInt32Array(std::vector<std::int32_t>{});
  w.WriteBool(false);
  w.WriteBool(false);
  w.WriteInt32(4);  // cellsize
  if (version == 1) w.WriteDouble(123);
  w.WriteBool(true);  // Compensate
  w.WriteInt32(0);    // event names
  w.WriteInt32(descriptorCount);
  const char* names[] = {"FSC/Forward", "SSC", "extra"};
  for (int i = 0; i < descriptorCount; ++i) {
    w.WriteAnsiString(names[i]);
    w.WriteBool(i == 1);
    w.WriteDouble(i);
    w.WriteDouble(0.5);
    if (version <= 2)
      w.WriteInt32(256 * (i + 1));
    else
      w.WriteDouble(256.0 * (i + 1));
  }
  w.WriteInt32(1);
  w.WriteDoubleArray(std::vector<double>{7, 8});
  w.WriteBool(false);  // no filter
  w.WriteInt32Array(std::vector<std::int32_t>{});
  w.WriteInt32Array(std::vector<std::int32_t>{1});
  w.WriteInt32(0);  // pcamode
  w.WriteInt32(0);  // RGBTab
  w.WriteInt32(1);
  w.WriteUInt32(0x08FF0000);
  w.WriteInt32(0);  // ImageColor
  w.WriteUInt32(0x08000001);
  return w.Take();
}

TEST(DataStream, ReadsOlderVersionsFieldByField) {
  for (int version : {1, 2, 3}) {
    SCOPED_TRACE("version " + std::to_string(version));
    auto d = Load(OldRecord(version, 2));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetFileName(), "/old/Old.fcs");
    EXPECT_EQ(d->cellsize, 4);
    EXPECT_TRUE(d->Compensate);
    EXPECT_EQ(d->Desc(0).pname, "FSC");
    EXPECT_EQ(d->Desc(0).sname, "Forward");
    EXPECT_EQ(d->Desc(1).GetName(), "SSC");
    EXPECT_TRUE(d->Desc(1).log);
    EXPECT_EQ(d->Desc(1).decade, 1);
    EXPECT_EQ(d->Desc(1).resolution, 512);
    EXPECT_EQ(d->RowValues(0)[1], 8);
    EXPECT_EQ(d->Selected, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(d->GetColor(0), 0x08FF0000u);
    EXPECT_EQ(d->GetNativeColor(), 0x08000001u);
    EXPECT_EQ(d->summa(), (std::vector<double>{0.5, 0.5}));
  }
}

TEST(DataStream, DescriptorsBeyondTheParameterCountAreDropped) {
  auto d = Load(OldRecord(3, 3));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Descriptors().size(), 2u);
  EXPECT_EQ(d->RowValues(0)[0], 7);
}

TEST(DataStream, EveryTruncationSaysWhereTheRecordEnds) {
  auto d = MakeRoot("R", {{1, 2}, {3, 4}});
  d->Eventnames = {"a", "b"};
  d->gate = std::make_unique<TGate>();
  d->gate->name = "g";
  const auto bytes = Save(*d);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string error = ReadError(cut);
    EXPECT_EQ(error.rfind("Stream Read Error", 0), 0u) << "cut after " << n << " of " << bytes.size() << " bytes";
    EXPECT_NE(error.find(" at byte "), std::string::npos) << error;
  }
  EXPECT_EQ(ReadError(bytes), "");
}

TEST(DataStream, DamagedCountsAndUnknownContentsSayWhatAndWhere) {
  // Offset of the event count: version, tip, picture flag, frame count,
  // three doubles, gate flag, three empty strings, summa of two, casesize.
  const auto base = Save(*MakeRoot("", {{1, 2}}));
  const std::size_t eventsAt = 4 + 4 + 1 + 4 + 24 + 1 + 12 + (4 + 16) + 4;
  auto patch = [&](std::size_t at, std::int32_t v) {
    auto b = base;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  const std::string casesAt = std::to_string(eventsAt - 4);
  const struct {
    std::vector<std::uint8_t> bytes;
    std::string error;
  } cases[] = {
      {patch(eventsAt, 0x7FFFFFFF), "Stream Read Error at byte"},  // no room for the rows
      {patch(eventsAt, 2), "rows for 2 events"},
      {patch(eventsAt - 4, 0x40000000), "1073741824 parameters, but only 2 descriptors and no room for their values"},
      {patch(eventsAt - 4, -1), "Stream Read Error at byte " + casesAt + ": negative size (-1 parameters, 1 events)"},
      {patch(0, 5), "Stream Read Error at byte 0: data object record version 5 is unknown"},
      {patch(0, 0), "Stream Read Error at byte 0: data object record version 0 is unknown"},
      // A picture flag without its BMP, frames the record has no room for.
      {patch(8, 1), "Stream Read Error at byte 9: the picture is not a BMP stream"},
      {patch(9, 1000), "Stream Read Error at byte 9: count 1000 is larger than the rest of the record"},
  };
  ASSERT_EQ(ReadError(patch(eventsAt, 1)), "");
  for (const auto& c : cases) {
    const std::string error = ReadError(c.bytes);
    EXPECT_EQ(error.rfind("Stream Read Error", 0), 0u) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vortalis
