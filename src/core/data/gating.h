#pragma once
// Gates applied to data objects: projecting an event onto a gate's plane,
// evaluating a gate on a parent (the child's link), installing a selection on
// a child and re-evaluating its subtree, building a gated child, and copying
// a sample's gates onto another sample ("Breed gates").
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/base/geometry.h"

namespace vortalis {

// The event's coordinates on the gate's projection. With PCAModeX or
// PCAModeY and a filter, that axis uses the filtered event (spread back onto
// the channels) instead of the raw one. Channels whose coefficient is 0 take
// no part, so an unusable value (NaN, infinity) in a channel the projection
// does not use cannot hide the event.
TDoublePoint ProjectToGate(std::span<const double> row, const TGate& gate);

// The parent rows the gate selects, in increasing order.
std::vector<std::int32_t> CreateLink(const TData& parent, const TGate& gate);

// Installs a selection on a child (its events become copies of the linked
// parent rows, or of the listed channels for a channel gate), re-evaluates
// the gated children below it in the list, recursively, and finally lets the
// root repaint its colours. Throws std::out_of_range for a link entry outside
// the parent and std::logic_error for a root.
void Relink(TData& child, std::vector<std::int32_t> link, const TDataList& list = DataList());

// The gated child of `parent`, or nothing when the gate does not fit it (a
// projection of another length than the parent's parameter count, a channel
// the parent does not have, a kind that selects nothing). A channel gate
// keeps each listed channel once, in the order first listed. The caller adds
// the child to the data list.
std::shared_ptr<TData> Gated(const std::shared_ptr<TData>& parent, const TGate& gate,
                             const TDataList& list = DataList());

// "Breed gates": gives `target` the gated children of `source`. A child of
// the same gate name whose vertices differ by more than 0.1 % is moved to the
// source's vertices and re-evaluated; a missing one is created, added to the
// list, and bred one level further.
// The source's tree is repainted afterwards.
void CopyGates(const std::shared_ptr<TData>& target, TData& source, TDataList& list = DataList());

// What image gates need from the image import, which installs it: the size
// of the picture an object was made from, and the cropping of a child's
// picture (and frame sequence) to the gate's rectangle. Without them image
// gates select nothing and children keep no picture.
struct TImageGateHooks {
  std::function<bool(const TData& object, int& width, int& height)> pictureSize;
  std::function<void(TData& child, const TData& parent, const TPixelRect& rect)> crop;
};
void SetImageGateHooks(TImageGateHooks hooks);

}  // namespace vortalis
