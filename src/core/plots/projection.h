#pragma once
// The projection of a data object's events onto the plot window's axes: the
// axis vectors from the checked list items, and every event's coordinates
// on them after the axis conversions.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/axis_conversion.h"

namespace vortalis {

class TData;

struct TProjection {
  std::vector<double> xvector, yvector;  // one entry per parameter, unit length (or all 0)
  bool PCAModeX = false, PCAModeY = false;
};

// The axis lists hold the parameters (items 0 .. parameters-1) and, when the
// object has a filter with principal components, one "PC<i>" item per
// component after them. `itemCount` is the number of items in the lists;
// xChecked/yChecked the indices of the checked items. A checked parameter
// adds 1 at its index; a checked component (only when the lists hold all of
// them) adds its eigenvector, entry j at the parameter FIndices[j], and sets
// the axis's PCA mode. Each vector is then scaled to unit length.
TProjection UpdateProjection(const TData& data, int itemCount, std::span<const int> xChecked,
                             std::span<const int> yChecked);

// Squared length of a vector (the window draws nothing below 1e-16 for x).
double SquaredLength(std::span<const double> v);

// The x and y coordinate of every event on the projection, after the axis
// conversions, into xs and ys (at least Getevents() long each, else
// std::invalid_argument). An axis that
// is one parameter reads that column; in PCA mode the event goes through the
// object's filter first, as a gate projects it.
void ProjectEvents(const TData& data, const TProjection& projection, TAxisFlags xflags, TAxisFlags yflags,
                   std::span<double> xs, std::span<double> ys);
// The display scale of `kind` for the x (or y) axis of the projection,
// fitted to its events' data values (FitAxisScale): a scale replaces the
// axis's conversions and works on data values.
TAxisScale FitProjectedScale(const TData& data, const TProjection& projection, bool yAxis, TAxisScaleKind kind);
// The x coordinate alone (the histogram view has no y).
void ProjectEventsX(const TData& data, const TProjection& projection, TAxisFlags xflags, std::span<double> xs);
// The same values without a copy where the axis is one stored column shown as
// it stands; otherwise projected into `scratch` (resized, its memory reused).
std::span<const double> EventsX(const TData& data, const TProjection& projection, TAxisFlags xflags,
                                std::vector<double>& scratch);

}  // namespace vortalis

namespace vortalis {

// The axes a new plot window starts with (item indices; y -1 for none): the
// last pair used, when the object has both channels, else its first two
// channels whose name does not say "time" (a time axis is rarely the plot
// wanted first), else its first two channels.
struct TDefaultAxes {
  int x = -1, y = -1;
};
TDefaultAxes DefaultPlotAxes(std::span<const std::string> names, std::string_view lastX, std::string_view lastY);

// Bins of a histogram of `events` values: the "Histogram Bins" setting as
// the most, and no more than about the square root of the events, so that
// a bin of an ordinary peak holds enough events for a smooth curve.
int HistogramBinsFor(std::int64_t events, int setting);

}  // namespace vortalis
