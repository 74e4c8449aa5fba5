#pragma once
// Tick labels a cytometrist reads: an axis whose coordinate stands for the
// logarithm of an intensity ("lin->log", a channel the FCS file marks as
// logarithmic and that is shown through its hyperlog scale, or an axis on a
// logicle or arcsinh display scale) is labelled with the intensities'
// decades, not with the coordinate itself.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/data/axis_conversion.h"
#include "core/fcs/fcs_scale.h"

namespace vortalis {

class TData;

struct TDecadeAxis {
  enum class Kind { Log10, Hyperlog, Scaled } kind = Kind::Log10;
  TScale scale;      // the channel's display scale (Hyperlog only)
  TAxisFlags flags;  // the axis's choices (Scaled only)
  // The coordinate at which an intensity is drawn, and back.
  double Coordinate(double intensity) const;
  double Intensity(double coordinate) const;
};

struct TAxisTick {
  double position = 0;
  std::string label;
  bool operator==(const TAxisTick&) const = default;
};

// The decades of an axis showing the projection `axisVector` of `data` with
// the axis choices `flags`: a display scale or "lin->log" always; without
// either box, a single channel (not a principal component) whose values are
// hyperlog coordinates. Nothing when the coordinate is a plain value.
std::optional<TDecadeAxis> DecadeAxisOf(const TData& data, std::span<const double> axisVector, bool pcaMode,
                                        TAxisFlags flags);

// Ticks at the decades (and 0 and the negative decades for a hyperlog or scaled axis)
// whose coordinates lie in [lo, hi]; a decade closer than `minGap` (in
// coordinate units) to a tick already placed, going outward from the
// largest decades, is left out so labels never overlap.
std::vector<TAxisTick> DecadeTicks(const TDecadeAxis& axis, double lo, double hi, double minGap);

// The decades in [lo, hi] (DecadeTicks) when two or more lie there; else,
// in a view zoomed in between decades, about five round data values at the
// coordinates they are drawn at. Either way the labels name data values.
std::vector<TAxisTick> ValueTicks(const TDecadeAxis& axis, double lo, double hi, double minGap);

// "1", "10", "100", "1000", then "10⁴", "10⁵", ... ("-" before negatives).
std::string DecadeLabel(int exponent, bool negative);

}  // namespace vortalis
