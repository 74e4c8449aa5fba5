#pragma once
// The computations of the 2-D plot window that need no window: the projection of events onto the chosen axes, the local
// density colouring, where a child's gate lies on the current plot, the
// re-gate test, gate building, and the texts the window shows.
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/axis_conversion.h"
#include "core/data/gate.h"
#include "core/base/geometry.h"
#include "core/base/color.h"

namespace vortalis {

class TData;
class TDataFilter;

// --- projection ---------------------------------------------------------------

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
void ProjectEvents(const TData& data, const TProjection& projection, TAxisFlags xflags,
                   TAxisFlags yflags, std::span<double> xs, std::span<double> ys);
// The x coordinate alone (the histogram view has no y).
void ProjectEventsX(const TData& data, const TProjection& projection, TAxisFlags xflags, std::span<double> xs);

// --- density colouring of the scatter view ----------------------------------------

// The nine colours from sparse to dense: blue, azure, cyan, spring green,
// green, chartreuse, yellow, orange, red.
const std::vector<TColor>& DensityColorTable();
// Colours every point by the density of its neighbourhood on a 500 x 500
// grid (a 5 x 5 block of cells around each point). Returns false and leaves
// the colours alone when there are no points, a range is zero or all
// occupied cells count the same. Points with a non-finite coordinate keep
// their colour and count nowhere.
bool ApplyDensityColors(std::span<const double> xs, std::span<const double> ys,
                        std::span<TColor> colors);

// --- gates on the plot ------------------------------------------------------------

// The gate's vertices as they appear on a plot with this projection and
// these conversions, or nothing when the plot's axes do not lie in the
// gate's plane (then the gate has no contour on this plot). A gate drawn on
// (A, B) shows on (B, A) with its coordinates exchanged.
std::optional<TDoublePointVector> GateOnPlot(const TGate& gate, const TProjection& projection,
                                             TAxisFlags xflags, TAxisFlags yflags);

// True when an edited contour differs from the gate as it was drawn: another
// number of points, or a point off by more than 0.1 % of the drawn value in
// x or y.
bool ContourMoved(std::span<const TDoublePoint> contour, std::span<const TDoublePoint> drawn);

// A polygon gate from a contour on the plot (first point repeated last).
TGate MakePolygonGate(std::span<const TDoublePoint> contour, const TProjection& projection,
                      TAxisFlags xflags, TAxisFlags yflags, const TDataFilter* filter,
                      TColor color, bool inverse);
// An interval gate of the histogram view between lo and hi, given as
// projected x coordinates (before the axis conversion; see MarkerToProjected).
TGate MakeIntervalGate(double lo, double hi, const TProjection& projection,
                       const TDataFilter* filter, TColor color, bool inverse);
// A marker position of the histogram view as a projected x coordinate. With
// "lin->log" the histogram's bins are already shown at their values
// (10^bin), so the marker is one; with "log->lin" it is taken back through
// the logarithm.
double MarkerToProjected(double marker, TAxisFlags xflags);
// A position on the histogram view's x axis in the histogram's own units
// (the converted values it counted): with "lin->log" the bins are shown at
// 10^bin, so the position is taken back through the logarithm.
double MarkerToHistogram(double marker, TAxisFlags xflags);
// Moves a gate to an edited contour: the contour becomes its vertices and,
// expressed on the current plot, its projection, PCA modes and the four
// axis flags become the plot's.
void RegateFromContour(TGate& gate, std::span<const TDoublePoint> contour,
                       const TProjection& projection, TAxisFlags xflags, TAxisFlags yflags);

// --- texts --------------------------------------------------------------------------

// Mean of the points at the listed indices (indices outside the points are
// skipped; (0, 0) when none is left).
TDoublePoint MeanAt(std::span<const double> xs, std::span<const double> ys,
                    std::span<const std::int32_t> indices);
// "name\rEvents : N", and with events in both child and parent
// " ( pp.p% )\rX = x.x, Y = y.y" ("\r" a lone carriage return).
std::string GateAnnotationText(std::string_view name, int events, int parentEvents, double meanX,
                               double meanY);
// "CV=" and 100 x cv with one decimal.
std::string HistogramTitle(double cv);
// A series title after the markers moved: the part before "CV" kept and
// "CV=" + value appended; the bare value when the title has no "CV".
std::string RetitleWithCV(std::string_view title, double cv);

// --- colours and small rules ----------------------------------------------------------

// HSV (hue in degrees, saturation and value 0..1) to a colour word.
TColor HsvToColor(double hue, double saturation, double value);
// A random bright colour: hue uniform over the circle, saturation uniform
// in 0.5 .. 1, full value.
TColor RandomBrightColor(std::mt19937& generator);

// "Paint Points": the 0-based first and last event for the 1-based "From"
// and "To", or nothing when they are out of 1..events or reversed.
struct TEventRange {
  int first = 0, last = 0;
  bool operator==(const TEventRange&) const = default;
};
std::optional<TEventRange> PaintPointsRange(int from, int to, int events);

}  // namespace vortalis
