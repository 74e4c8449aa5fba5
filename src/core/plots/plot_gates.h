#pragma once
// Gates on the plot window: where a child's gate lies on the current plot,
// the re-gate test for an edited contour, and the gates the window builds
// from contours and histogram markers.
#include <optional>
#include <span>

#include "core/base/color.h"
#include "core/base/geometry.h"
#include "core/data/axis_conversion.h"
#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/plots/projection.h"

namespace vortalis {

class TDataFilter;

// The gate's vertices as they appear on a plot with this projection and
// these conversions, or nothing when the plot's axes do not lie in the
// gate's plane (then the gate has no contour on this plot). A gate drawn on
// (A, B) shows on (B, A) with its coordinates exchanged.
std::optional<TDoublePointVector> GateOnPlot(const TGate& gate, const TProjection& projection, const TGateAxis& xaxis,
                                             const TGateAxis& yaxis);

// A plot axis of `data` over this projection vector: its choices and, for a
// channel of its own, the display scale its values are shown through.
TGateAxis PlotAxis(const TData& data, std::span<const double> axisVector, bool pcaMode, const TAxisFlags& flags);

// True when an edited contour differs from the gate as it was drawn: another
// number of points, or a point off by more than 0.1 % of the drawn value in
// x or y.
bool ContourMoved(std::span<const TDoublePoint> contour, std::span<const TDoublePoint> drawn);

// A polygon gate from a contour on the plot (first point repeated last).
TGate MakePolygonGate(std::span<const TDoublePoint> contour, const TProjection& projection, const TGateAxis& xaxis,
                      const TGateAxis& yaxis, const TDataFilter* filter, TColor color, bool inverse);
// An interval gate of the histogram view between the data values lo and hi
// (the markers'), drawn over values shown through `display`.
TGate MakeIntervalGate(double lo, double hi, const TProjection& projection, const TScale& display,
                       const TDataFilter* filter, TColor color, bool inverse);
// Histogram markers live in data values: the data value at a marker's
// position on the histogram view's x axis (which shows the values
// themselves on a logarithmic chart axis with "lin->log"), and back.
double MarkerValue(double marker, const TGateAxis& axis);
double MarkerAt(double value, const TGateAxis& axis);

// Moves a gate to an edited contour: the contour becomes its vertices and,
// expressed on the current plot, its projection, PCA modes and the four
// axis flags become the plot's.
void RegateFromContour(TGate& gate, std::span<const TDoublePoint> contour, const TProjection& projection,
                       const TGateAxis& xaxis, const TGateAxis& yaxis);

}  // namespace vortalis
