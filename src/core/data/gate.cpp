#include "core/data/gate.h"

#include <stdexcept>

#include "core/base/binary_stream.h"

namespace vortalis {

namespace {

// Version 4 adds the axes' display scales; a gate without one is written as
// version 3, which older programs read.
constexpr std::int32_t kGateVersion = 4;

void WriteScale(TBinaryWriter& w, const TAxisScale& s) {
  const auto k = static_cast<std::uint8_t>(s.Kind());
  w.WriteBytes(&k, 1);
  for (double v : {s.Params().T, s.Params().W, s.Params().M, s.Params().A, s.Cofactor()}) w.WriteDouble(v);
}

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
  TBinaryReader::FailAt(at, "axis scale " + std::to_string(k) + " is unknown");
}

// A projection or vertex array that has not even its count left in the
// stream reads as empty.
std::vector<double> ReadDoubleArrayOrEmpty(TBinaryReader& r) {
  if (r.Remaining() < 4) return {};
  return r.ReadDoubleArray();
}

}  // namespace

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
}

TGate& TGate::operator=(const TGate& other) {
  if (this != &other) {
    TGate copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void TGate::SetCount(int n) {
  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  cx.resize(size);
  cy.resize(size);
}

void TGate::SaveToStream(TBinaryWriter& w) const {
  const bool scaled = scalex.Kind() != TAxisScaleKind::linear || scaley.Kind() != TAxisScaleKind::linear;
  w.WriteInt32(scaled ? kGateVersion : 3);
  w.WriteBool(filter != nullptr);
  if (filter) filter->SaveToStream(w);
  const auto k = static_cast<std::uint8_t>(kind);
  w.WriteBytes(&k, 1);
  w.WriteInt32(Id);
  w.WriteAnsiString(name);
  w.WriteUInt32(color);
  for (bool b : {Inverse, loglinx, linlogx, logliny, linlogy, PCAModeX, PCAModeY}) w.WriteBool(b);
  w.WriteInt32Array(ChannelList);
  w.WriteDoubleArray(x);
  w.WriteDoubleArray(y);
  w.WriteDoubleArray(cx);
  w.WriteDoubleArray(cy);
  for (std::int32_t v : {Rect.left, Rect.top, Rect.right, Rect.bottom}) w.WriteInt32(v);
  if (scaled) {
    WriteScale(w, scalex);
    WriteScale(w, scaley);
  }
}

std::unique_ptr<TGate> TGate::LoadFromStream(TBinaryReader& r) {
  const std::size_t at = r.Position();
  const std::int32_t version = r.ReadInt32();
  if (version < 1 || version > kGateVersion)
    TBinaryReader::FailAt(at, "gate record version " + std::to_string(version) + " is unknown");
  auto g = std::make_unique<TGate>();
  if (r.ReadBool()) g->filter = TDataFilter::LoadFromStream(r);
  const std::size_t kindAt = r.Position();
  std::uint8_t k = 0;
  r.ReadBytes(&k, 1);
  if (k > static_cast<std::uint8_t>(TGateType::gtSubChannel))
    TBinaryReader::FailAt(kindAt, "gate kind " + std::to_string(k) + " is unknown");
  g->kind = static_cast<TGateType>(k);
  g->Id = r.ReadInt32();
  g->name = r.ReadAnsiStringClipped();
  g->color = r.ReadUInt32();
  g->Inverse = r.ReadBool();
  if (version < 3) r.ReadBool();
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
  return g;
}

}  // namespace vortalis
