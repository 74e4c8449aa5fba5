#pragma once
// A gate: the rule that picks a child's events from its parent. It keeps the
// geometry drawn on a plot together with the projection that maps an event to
// the plot's two coordinates, so it can be re-evaluated after the parent's
// data change and copied onto other samples.
//
// Vertices are data values: a channel's linear values ($PnE decoded), or a
// computed axis's own values. Each axis also keeps how it was shown when the
// gate was drawn (the channel's display scale, the log conversions, a
// logicle or arcsinh scale): the polygon is straight on that view, so the
// gate selects the same cells on any sample, whatever that sample's own
// display scales are.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/color.h"
#include "core/data/axis_conversion.h"
#include "core/data/data_filter.h"

namespace vortalis {

class TBinaryReader;
class TBinaryWriter;

enum class TGateType : std::uint8_t {
  gtNone,
  gtGate,  // polygon or range on a projection
  gtLog,
  gtHyper,
  gtSubset,  // an explicit list of event indices
  gtImage,   // a rectangle of pixels
  gtAffine,
  gtSubChannel,  // all events, a subset of channels
};

// Inclusive pixel rectangle of an image gate.
struct TPixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const TPixelRect&) const = default;
};

class TGate {
 public:
  // An empty gate of kind gtNone.
  TGate() = default;
  // A polygon or range gate (gtGate) on the projection (x, y) with vertices
  // (cx, cy); the filter is copied when given.
  TGate(std::vector<double> x, std::vector<double> y, std::vector<double> cx, std::vector<double> cy,
        const TDataFilter* filter);
  // An image gate (gtImage).
  explicit TGate(const TPixelRect& rect);
  // A gate of `kind` with `ChannelList` = list (gtSubset, gtSubChannel).
  TGate(std::vector<int> list, TGateType kind);

  // Copies the geometry that belongs to the kind (projection, vertices and
  // filter; the list; the rectangle), then the flags, name, colour and Id.
  // The drawing object is not copied.
  TGate(const TGate& other);
  TGate& operator=(const TGate& other);
  TGate(TGate&&) noexcept = default;
  TGate& operator=(TGate&&) noexcept = default;
  ~TGate() = default;

  std::unique_ptr<TGate> Copy() const { return std::make_unique<TGate>(*this); }

  // Number of vertices (the closing repeat of the first included).
  int GetCount() const { return static_cast<int>(cx.size()); }
  void SetCount(int n);
  // Number of parameters the projection expects.
  int GetDimension() const { return static_cast<int>(x.size()); }

  // How each axis turns data values into the coordinates the polygon lies in.
  TGateAxis AxisX() const { return {displayx, loglinx, linlogx, scalex}; }
  TGateAxis AxisY() const { return {displayy, logliny, linlogy, scaley}; }
  // An interval gate of a histogram: every vertex at y = 0.
  bool IsRange() const;

  // Record version 5 is written; versions 1 to 5 are read. A damaged record
  // throws EStreamReadError saying at which byte of the stream it broke.
  void SaveToStream(TBinaryWriter& w) const;
  static std::unique_ptr<TGate> LoadFromStream(TBinaryReader& r);

  std::unique_ptr<TDataFilter> filter;  // applied before projecting (PCA views)
  TGateType kind = TGateType::gtNone;
  const void* anobject = nullptr;  // identity of the plot object that drew it; not owned, not stored
  std::int32_t Id = 0;
  std::string name;  // equals the child object's short name
  TColor color = 0;  // the child's colour
  bool Inverse = false;
  std::vector<int> ChannelList;  // gtSubset: event indices; gtSubChannel: channel indices
  std::vector<double> x, y;      // projection vectors over the parameters
  std::vector<double> cx, cy;    // vertices; the last repeats the first
  bool loglinx = false;
  bool linlogx = false;
  bool logliny = false;
  bool linlogy = false;
  bool PCAModeX = false;
  bool PCAModeY = false;
  // The display scales of the axes the gate was drawn on, applied after the
  // conversions.
  TAxisScale scalex, scaley;
  // The display scales of the drawn object's channels, applied first (the
  // hyperlog of a log-amplified channel; none otherwise).
  TScale displayx, displayy;
  // Read from a record of a version before 5: the vertices are coordinates
  // on the drawn plot, and the channels' display scales were not recorded.
  // ResolveDisplayUnits (gating.h) turns them into data values.
  bool displayUnits = false;
  TPixelRect Rect;
};

}  // namespace vortalis
