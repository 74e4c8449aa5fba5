// The stream record of a data object (used by the image and calculator
// windows). Version 4 is written; versions 1 to 4 are read.
//
// A picture is written in its BMP form after a "has picture" flag, a frame
// sequence as its frame count and frames (0 for objects without frames).
// Fields the record never held (list
// membership, parent and link, plate wells, the FCS data set, the PRISM
// channel) come back at their defaults: a loaded object is a root carrying
// the event colours it had.
#include <stdexcept>
#include <string>

#include "core/base/binary_stream.h"
#include "core/data/data.h"
#include "core/data/data_filter.h"
#include "core/data/gate.h"
#include "core/data/image_frames.h"

namespace vortalis {

namespace {

constexpr std::int32_t kRecordVersion = 4;

}  // namespace

void TData::SaveToStream(TBinaryWriter& w) const {
  w.WriteInt32(kRecordVersion);
  w.WriteInt32(ftipchannel);
  w.WriteBool(img != nullptr);
  if (img) img->SaveToStream(w);
  if (seq)
    seq->SaveToStream(w);
  else
    w.WriteInt32(0);
  w.WriteDouble(seqmax);
  w.WriteDouble(seqmin);
  w.WriteDouble(seqnorm);
  w.WriteBool(gate != nullptr);
  if (gate) gate->SaveToStream(w);
  w.WriteAnsiString(fPath);
  w.WriteAnsiString(f1Name);
  w.WriteAnsiString(fExtension);
  w.WriteDoubleArray(fSumma);
  w.WriteInt32(fcasesize);
  w.WriteInt32(fevents);
  w.WriteDoubleArray({});  // the vector view: nothing fills it any more
  w.WriteInt32Array(fTip);
  w.WriteBool(logscale);
  w.WriteBool(disablecolor);
  w.WriteInt32(cellsize);
  w.WriteBool(Compensate);
  w.WriteInt32(static_cast<std::int32_t>(Eventnames.size()));
  for (const auto& n : Eventnames) w.WriteAnsiString(n);
  w.WriteInt32(static_cast<std::int32_t>(fDesc.size()));
  for (const auto& d : fDesc) {
    w.WriteWideString(d.pname);
    w.WriteWideString(d.sname);
    w.WriteBool(d.log);
    w.WriteDouble(d.decade);
    w.WriteDouble(d.base);
    w.WriteDouble(d.resolution);
  }
  w.WriteInt32(fevents);
  std::vector<double> row(static_cast<std::size_t>(fcasesize));
  for (int e = 0; e < fevents; ++e) {
    CopyRow(e, row);
    w.WriteDoubleArray(row);
  }
  w.WriteBool(filter != nullptr);
  if (filter) filter->SaveToStream(w);
  w.WriteInt32Array(TubeSize);
  w.WriteInt32Array(Selected);
  w.WriteInt32(pcamode);
  w.WriteInt32(static_cast<std::int32_t>(RGBTab.size()));
  for (const auto& t : RGBTab) {
    w.WriteDouble(t.r);
    w.WriteDouble(t.g);
    w.WriteDouble(t.b);
  }
  const auto colors = GetColors();
  w.WriteInt32(fevents);
  for (const auto c : colors) w.WriteUInt32(c);
  w.WriteInt32(static_cast<std::int32_t>(ImageColor.size()));
  for (const auto c : ImageColor) w.WriteUInt32(c);
  w.WriteUInt32(GetNativeColor());
}

std::shared_ptr<TData> TData::LoadFromStream(TBinaryReader& r) {
  const auto fail = [](std::size_t at, const std::string& reason) { TBinaryReader::FailAt(at, reason); };
  auto d = std::make_shared<TData>(TKey{});
  std::size_t at = r.Position();
  const std::int32_t version = r.ReadInt32();
  if (version < 1 || version > kRecordVersion)
    fail(at, "data object record version " + std::to_string(version) + " is unknown");
  const std::int32_t tipchannel = r.ReadInt32();
  if (r.ReadBool()) d->img = TBitmap::LoadFromStream(r);
  auto sequence = std::make_shared<TSequence>();
  sequence->LoadFromStream(r);
  if (sequence->Count() > 0) d->seq = std::move(sequence);
  d->seqmax = r.ReadDouble();
  d->seqmin = r.ReadDouble();
  d->seqnorm = r.ReadDouble();
  if (r.ReadBool()) d->gate = TGate::LoadFromStream(r);
  d->fPath = r.ReadAnsiString();
  d->f1Name = r.ReadAnsiString();
  d->fExtension = r.ReadAnsiString();
  std::vector<double> summa = r.ReadDoubleArray();
  at = r.Position();
  const std::int32_t casesize = r.ReadInt32();
  const std::int32_t events = r.ReadInt32();
  if (casesize < 0 || events < 0)
    fail(at, "negative size (" + std::to_string(casesize) + " parameters, " + std::to_string(events) + " events)");
  r.ReadDoubleArray();  // vector view, not kept
  r.ReadInt32Array();   // tags: recomputed from the tag channel below
  d->logscale = r.ReadBool();
  d->disablecolor = r.ReadBool();
  d->cellsize = r.ReadInt32();
  if (version == 1) {
    std::uint8_t unused[8];
    r.ReadBytes(unused, sizeof unused);
  }
  d->Compensate = r.ReadBool();

  const std::size_t names = r.ReadCount(4);
  d->Eventnames.reserve(names);
  for (std::size_t i = 0; i < names; ++i) d->Eventnames.push_back(r.ReadAnsiString());

  // Smallest descriptor: its empty name string(s), a bool, three numbers.
  const std::size_t nameBytes = version >= 4 ? 8 : 4;
  const std::size_t resolutionBytes = version <= 2 ? 4 : 8;
  at = r.Position();
  const std::size_t descriptors = r.ReadCount(nameBytes + 1 + 16 + resolutionBytes);
  // The parameter count sizes the descriptors before any row backs it up:
  // a count neither met by the stored descriptors nor by what is left of
  // the record is damage, not a reason to allocate.
  if (static_cast<std::size_t>(casesize) > descriptors &&
      static_cast<std::size_t>(casesize) > r.Remaining() / sizeof(double))
    fail(at, std::to_string(casesize) + " parameters, but only " + std::to_string(descriptors) +
                 " descriptors and no room for their values");
  d->fcasesize = casesize;
  d->fDesc.resize(static_cast<std::size_t>(casesize));
  for (std::size_t i = 0; i < descriptors; ++i) {
    TParDescriptor desc;
    if (version >= 4) {
      desc.pname = r.ReadWideString();
      desc.sname = r.ReadWideString();
    } else {
      desc.SetName(r.ReadAnsiString());
    }
    desc.log = r.ReadBool();
    desc.decade = r.ReadDouble();
    desc.base = r.ReadDouble();
    desc.resolution = version <= 2 ? r.ReadInt32() : r.ReadDouble();
    // Descriptors beyond the parameter count are read past and dropped.
    if (i < d->fDesc.size()) d->fDesc[i] = std::move(desc);
  }

  // Rows: each an int32 count and casesize doubles. The count is checked
  // against what is left before the table is allocated.
  at = r.Position();
  const std::size_t rows = r.ReadCount(4 + 8 * static_cast<std::size_t>(casesize));
  if (rows != static_cast<std::size_t>(events))
    fail(at, std::to_string(rows) + " rows for " + std::to_string(events) + " events");
  d->fevents = events;
  d->fBlock = std::make_shared<TColumnBlock>(events, casesize);
  for (std::size_t e = 0; e < rows; ++e) {
    at = r.Position();
    const std::int32_t length = r.ReadInt32();
    if (length != casesize)
      fail(at, "row " + std::to_string(e) + " has " + std::to_string(length) + " values for " +
                   std::to_string(casesize) + " parameters");
    for (std::size_t p = 0; p < static_cast<std::size_t>(casesize); ++p)
      d->fBlock->Column(static_cast<int>(p))[e] = r.ReadDouble();
  }

  if (r.ReadBool()) d->filter = TDataFilter::LoadFromStream(r);
  d->TubeSize = r.ReadInt32Array();
  d->Selected = r.ReadInt32Array();
  d->pcamode = r.ReadInt32();
  const std::size_t tabs = r.ReadCount(24);
  d->RGBTab.resize(tabs);
  for (auto& t : d->RGBTab) {
    t.r = r.ReadDouble();
    t.g = r.ReadDouble();
    t.b = r.ReadDouble();
  }
  at = r.Position();
  const std::size_t colors = r.ReadCount(4);
  if (colors != static_cast<std::size_t>(events))
    fail(at, std::to_string(colors) + " event colours for " + std::to_string(events) + " events");
  d->fcolor.resize(colors);
  for (auto& c : d->fcolor) c = r.ReadUInt32();
  d->ImageColor.resize(r.ReadCount(4));
  for (auto& c : d->ImageColor) c = r.ReadUInt32();
  d->SetNativeColor(r.ReadUInt32());

  summa.resize(static_cast<std::size_t>(casesize), 0.0);
  d->fSumma = std::move(summa);
  d->Settipchannel(tipchannel);
  return d;
}

}  // namespace vortalis
