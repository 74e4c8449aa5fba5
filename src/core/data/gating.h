#pragma once
// Gates applied to data objects: projecting an event onto a gate's plane,
// evaluating a gate on a parent (the child's link), installing a selection on
// a child and re-evaluating its subtree, building a gated child, and copying
// a sample's gates onto another sample ("Breed gates").
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/geometry.h"
#include "core/data/data.h"
#include "core/data/gate.h"

namespace vortalis {

// The event's coordinates on the gate's projection. With PCAModeX or
// PCAModeY and a filter, that axis uses the filtered event (spread back onto
// the channels) instead of the raw one. Channels whose coefficient is 0 take
// no part, so an unusable value (NaN, infinity) in a channel the projection
// does not use cannot hide the event.
TDoublePoint ProjectToGate(std::span<const double> row, const TGate& gate);

// The column a projection vector reads when it is a unit vector onto one of
// the first `caseSize` channels (any, when not given), else -1: such a
// projection is the column's value itself.
int UnitColumn(std::span<const double> v, int caseSize = std::numeric_limits<int>::max());

// A gate read from an older record (displayUnits) as drawn on `drawnOn`:
// its channels' display scales are taken to be that object's, and its
// vertices become data values. True when a channel it uses is shown through
// a hyperlog, i.e. when that guess mattered. Nothing happens to other gates.
bool ResolveDisplayUnits(TGate& gate, const TData& drawnOn);

// The parent rows the gate selects, in increasing order. An older record's
// gate is read on the parent's display scales (ResolveDisplayUnits).
std::vector<std::int32_t> CreateLink(const TData& parent, const TGate& gate);

// Installs a selection on a child (its events become copies of the linked
// parent rows, or of the listed channels for a channel gate), re-evaluates
// the gated children below it in the list, recursively, and finally lets the
// root repaint its colours. Throws std::out_of_range for a link entry outside
// the parent and std::logic_error for a root.
void Relink(TData& child, std::vector<std::int32_t> link, const TDataList& list);

// After `object`'s values changed in place: its gated descendants keep their
// events (their links) and take the new values of those events.
void RefreshGatedValues(TData& object, const TDataList& list);

// The gated child of `parent`, or nothing when the gate does not fit it (a
// projection of another length than the parent's parameter count, a channel
// the parent does not have, a kind that selects nothing). A channel gate
// keeps each listed channel once, in the order first listed. The caller adds
// the child to the data list.
std::shared_ptr<TData> Gated(const std::shared_ptr<TData>& parent, const TGate& gate, const TDataList& list);

// The gate as it reads on `target`'s channels, for a gate drawn on an object
// whose channels were `drawnOn` (display names in order). Channels are matched
// by name (ignoring case; a display name also matches by its short name);
// when `drawnOn` is empty (not known) or names the same channels in the same
// order, the gate is returned as it is. Nothing when the gate uses a channel
// that `target` lacks; `missing` then holds that channel's name.
std::optional<TGate> GateOnChannels(const TGate& gate, std::span<const std::string> drawnOn, const TData& target,
                                    std::string& missing);

// "Breed gates": gives `target` the gated children of `source`. A child of
// the same gate name whose vertices differ by more than 0.1 % is moved to the
// source's vertices and re-evaluated; a missing one is created, added to the
// list, and bred one level further. Gates follow the channels by name; one
// that uses a channel the target lacks is skipped with its children, after a
// message naming the channel.
// The source's tree is repainted afterwards.
void CopyGates(const std::shared_ptr<TData>& target, TData& source, TDataList& list);

// After gates were replayed on a sample (a protocol, an imported Gating-ML
// file): one message naming each polygon or interval child that holds no
// events, with the reason when its vertices lie outside a channel's values.
void TellEmptyGates(std::span<const std::shared_ptr<TData>> children, const std::string& sample);

// The events of a width x height picture (event = column + width * row, the
// first `events` pixels) inside the rectangle, row by row; the rectangle is
// cut to the picture. Image gates select nothing until pictures can be
// imported, since no object knows its picture's size before that.
std::vector<std::int32_t> ImageLink(int width, int height, int events, const TPixelRect& rect);

}  // namespace vortalis
