/*
 * Reads and writes gates as versioned binary records, and gives TGate its copy semantics.
 * SaveToStream writes the fields in a fixed order, and LoadFromStream reads them in the same
 * order. Fields missing from older versions are skipped on read. The axis scales come only from
 * version 4 on, and the channel display scales only from version 5. A read error reports the
 * stream offset where the broken field began. The copy constructor copies only the geometry that
 * belongs to the gate's kind, and assignment builds such a copy and then moves it in.
 */
#include "core/data/gate.h"

#include <algorithm>
#include <stdexcept>

#include "core/base/binary_stream.h"

namespace vortalis {

namespace {

// Version 4 added the axes' display scales (then written only when one was
// set); version 5 keeps the vertices in data values with the channels'
// display scales, and always writes both kinds of scale.
constexpr std::int32_t kGateVersion = 5;

// Always writes a kind byte plus all five doubles, whatever the kind, so every scale record has
// the same size.
void WriteScale(TBinaryWriter& w, const TAxisScale& s) {
  const auto k = static_cast<std::uint8_t>(s.Kind());
  w.WriteBytes(&k, 1);
  for (double v : {s.Params().T, s.Params().W, s.Params().M, s.Params().A, s.Cofactor()}) w.WriteDouble(v);
}

// All six fields are read before the kind is interpreted, so the stream position is the same for
// every kind. A linear kind returns a default-constructed scale.
TAxisScale ReadScale(TBinaryReader& r) {
  const std::size_t at = r.Position();
  std::uint8_t k = 0;
  r.ReadBytes(&k, 1);
  TBiexParams p;
  p.T = r.ReadDouble();
  p.W = r.ReadDouble();
  p.M = r.ReadDouble();
  p.A = r.ReadDouble();
  const double cofactor = r.ReadDouble();
  try {
    switch (static_cast<TAxisScaleKind>(k)) {
      case TAxisScaleKind::linear:
        return {};
      case TAxisScaleKind::logicle:
        return TAxisScale::Logicle(p);
      case TAxisScaleKind::arcsinh:
        return TAxisScale::Arcsinh(cofactor);
    }
  } catch (const std::invalid_argument& e) {
    TBinaryReader::FailAt(at, std::string("axis scale: ") + e.what());
  } catch (const std::runtime_error& e) {
    // Parameters in range whose scale cannot be set up (no coefficient found).
    TBinaryReader::FailAt(at, std::string("axis scale: ") + e.what());
  }
  // Reached when the kind byte matches none of the cases in the switch.
  TBinaryReader::FailAt(at, "axis scale " + std::to_string(k) + " is unknown");
}

// Writes one byte (0 identity, 1 hyperlog) and then the width, even for identity.
void WriteDisplayScale(TBinaryWriter& w, const TScale& s) {
  const std::uint8_t hyperlog = s.IsIdentity() ? 0 : 1;
  w.WriteBytes(&hyperlog, 1);
  w.WriteDouble(s.Width);
}

TScale ReadDisplayScale(TBinaryReader& r) {
  const std::size_t at = r.Position();
  std::uint8_t hyperlog = 0;
  r.ReadBytes(&hyperlog, 1);
  const double width = r.ReadDouble();
  if (hyperlog > 1) TBinaryReader::FailAt(at, "display scale " + std::to_string(hyperlog) + " is unknown");
  // The negated comparison also rejects NaN, and the upper bound keeps the float conversion below
  // in range.
  if (!(width >= 0) || width > 3.4e38) TBinaryReader::FailAt(at, "hyperlog width " + std::to_string(width));
  TScale s;
  // For identity the width that was read is ignored.
  if (hyperlog == 1) {
    s.scaletype = TScaleType::stHyperlog;
    s.Width = static_cast<float>(width);
  }
  return s;
}

// A projection or vertex array that has not even its count left in the
// stream reads as empty.
std::vector<double> ReadDoubleArrayOrEmpty(TBinaryReader& r) {
  if (r.Remaining() < 4) return {};
  return r.ReadDoubleArray();
}

}  // namespace

// The filter is deep-copied, so the gate never shares the caller's filter.
TGate::TGate(std::vector<double> x_, std::vector<double> y_, std::vector<double> cx_, std::vector<double> cy_,
             const TDataFilter* filter_)
    : filter(filter_ ? std::make_unique<TDataFilter>(*filter_) : nullptr),
      kind(TGateType::gtGate),
      x(std::move(x_)),
      y(std::move(y_)),
      cx(std::move(cx_)),
      cy(std::move(cy_)) {}

TGate::TGate(const TPixelRect& rect) : kind(TGateType::gtImage), Rect(rect) {}

TGate::TGate(std::vector<int> list, TGateType kind_) : kind(kind_), ChannelList(std::move(list)) {}

// Fields of other kinds stay default. For example, copying a gtSubset gate leaves x, y, cx and cy
// empty even if the source had them. anobject is never copied.
TGate::TGate(const TGate& other) : kind(other.kind) {
  switch (other.kind) {
    case TGateType::gtGate:
      x = other.x;
      y = other.y;
      cx = other.cx;
      cy = other.cy;
      if (other.filter) filter = std::make_unique<TDataFilter>(*other.filter);
      break;
    case TGateType::gtSubset:
    case TGateType::gtSubChannel:
      ChannelList = other.ChannelList;
      break;
    case TGateType::gtImage:
      Rect = other.Rect;
      break;
    default:
      break;
  }
  Inverse = other.Inverse;
  loglinx = other.loglinx;
  linlogx = other.linlogx;
  logliny = other.logliny;
  linlogy = other.linlogy;
  name = other.name;
  color = other.color;
  Id = other.Id;
  PCAModeX = other.PCAModeX;
  PCAModeY = other.PCAModeY;
  scalex = other.scalex;
  scaley = other.scaley;
  displayx = other.displayx;
  displayy = other.displayy;
  displayUnits = other.displayUnits;
}

// Goes through the copy constructor, so the same kind-specific rules and the deep filter copy
// apply.
TGate& TGate::operator=(const TGate& other) {
  if (this != &other) {
    TGate copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// A negative count becomes 0. Vertices already present are kept, and any new ones are 0.
void TGate::SetCount(int n) {
  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  cx.resize(size);
  cy.resize(size);
}

// An empty cy is not a range, since all_of over no values would otherwise report true.
bool TGate::IsRange() const {
  return !cy.empty() && std::all_of(cy.begin(), cy.end(), [](double v) { return v == 0; });
}

void TGate::SaveToStream(TBinaryWriter& w) const {
  // A gate read from an older record and never applied still holds display
  // coordinates: it is written as the version it came from.
  const bool scaled = scalex.Kind() != TAxisScaleKind::linear || scaley.Kind() != TAxisScaleKind::linear;
  // Data values are written as version 5. Display coordinates are written as version 4 if either
  // axis scale is non-linear, else as version 3. Version 3 omits the axis scales.
  const std::int32_t version = !displayUnits ? kGateVersion : scaled ? 4 : 3;
  w.WriteInt32(version);
  w.WriteBool(filter != nullptr);
  if (filter) filter->SaveToStream(w);
  const auto k = static_cast<std::uint8_t>(kind);
  w.WriteBytes(&k, 1);
  w.WriteInt32(Id);
  w.WriteAnsiString(name);
  w.WriteUInt32(color);
  // The order of these flags must match the reads in LoadFromStream.
  for (bool b : {Inverse, loglinx, linlogx, logliny, linlogy, PCAModeX, PCAModeY}) w.WriteBool(b);
  w.WriteInt32Array(ChannelList);
  w.WriteDoubleArray(x);
  w.WriteDoubleArray(y);
  w.WriteDoubleArray(cx);
  w.WriteDoubleArray(cy);
  // The rectangle is written for every kind, not only image gates.
  for (std::int32_t v : {Rect.left, Rect.top, Rect.right, Rect.bottom}) w.WriteInt32(v);
  if (version >= 4) {
    WriteScale(w, scalex);
    WriteScale(w, scaley);
  }
  if (version >= 5) {
    WriteDisplayScale(w, displayx);
    WriteDisplayScale(w, displayy);
  }
}

std::unique_ptr<TGate> TGate::LoadFromStream(TBinaryReader& r) {
  const std::size_t at = r.Position();
  const std::int32_t version = r.ReadInt32();
  // Only versions 1 to kGateVersion are accepted.
  if (version < 1 || version > kGateVersion)
    TBinaryReader::FailAt(at, "gate record version " + std::to_string(version) + " is unknown");
  auto g = std::make_unique<TGate>();
  if (r.ReadBool()) g->filter = TDataFilter::LoadFromStream(r);
  const std::size_t kindAt = r.Position();
  std::uint8_t k = 0;
  r.ReadBytes(&k, 1);
  // Any value up to gtSubChannel is accepted, including kinds that CreateLink maps to an empty
  // link.
  if (k > static_cast<std::uint8_t>(TGateType::gtSubChannel))
    TBinaryReader::FailAt(kindAt, "gate kind " + std::to_string(k) + " is unknown");
  g->kind = static_cast<TGateType>(k);
  g->Id = r.ReadInt32();
  g->name = r.ReadAnsiStringClipped();
  g->color = r.ReadUInt32();
  g->Inverse = r.ReadBool();
  // Versions 1 and 2 hold an extra flag, which is read and dropped.
  if (version < 3) r.ReadBool();
  // Version 1 has no log/lin flags, so they stay false.
  if (version >= 2) {
    g->loglinx = r.ReadBool();
    g->linlogx = r.ReadBool();
    g->logliny = r.ReadBool();
    g->linlogy = r.ReadBool();
  }
  if (version >= 3) {
    g->PCAModeX = r.ReadBool();
    g->PCAModeY = r.ReadBool();
  }
  g->ChannelList = r.ReadInt32Array();
  // A record truncated here yields empty vertex arrays instead of a read failure.
  g->x = ReadDoubleArrayOrEmpty(r);
  g->y = ReadDoubleArrayOrEmpty(r);
  g->cx = ReadDoubleArrayOrEmpty(r);
  g->cy = ReadDoubleArrayOrEmpty(r);
  g->Rect.left = r.ReadInt32();
  g->Rect.top = r.ReadInt32();
  g->Rect.right = r.ReadInt32();
  g->Rect.bottom = r.ReadInt32();
  if (version >= 4) {
    g->scalex = ReadScale(r);
    g->scaley = ReadScale(r);
  }
  if (version >= 5) {
    g->displayx = ReadDisplayScale(r);
    g->displayy = ReadDisplayScale(r);
  }
  // Only polygon and range gates have coordinates to convert.
  g->displayUnits = version < 5 && g->kind == TGateType::gtGate;
  return g;
}

}  // namespace vortalis
