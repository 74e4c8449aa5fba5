#include "core/plots/plot_gates.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/data/gating.h"
#include "core/data/stored_events.h"

namespace vortalis {

namespace {

double Dot(std::span<const double> a, std::span<const double> b) {
  const std::size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != 0 && b[i] != 0) sum += a[i] * b[i];
  return sum;
}

// How a plot axis reads in the gate's plane: coordinate = a * gate x + b * gate y.
struct TPlaneAxis {
  double a = 0, b = 0;
};

// The axis's coordinates in the plane spanned by gx and gy, or nothing when
// the axis does not lie in that plane.
std::optional<TPlaneAxis> InPlane(std::span<const double> gx, std::span<const double> gy, std::span<const double> v) {
  const double m11 = Dot(gx, gx), m12 = Dot(gx, gy), m22 = Dot(gy, gy);
  const double det = m11 * m22 - m12 * m12;
  if (!(det > 1e-12 * m11 * m22)) return std::nullopt;  // the gate spans no plane
  const double vv = Dot(v, v);
  if (!(vv > 0)) return std::nullopt;
  const double b = Dot(gx, v), e = Dot(gy, v);
  TPlaneAxis axis{(m22 * b - m12 * e) / det, (m11 * e - m12 * b) / det};
  // Squared distance of v from the plane, relative to its length.
  const double residual = vv - (axis.a * b + axis.b * e);
  if (std::abs(residual) > 1e-6 * vv) return std::nullopt;
  // Snap to the gate's own axes, so a gate shown on its own plot (or with the
  // axes exchanged) gets its vertices back exactly.
  constexpr double kSnap = 1e-9;
  if (std::abs(axis.a - 1) <= kSnap && std::abs(axis.b) <= kSnap) axis = {1, 0};
  if (std::abs(axis.b - 1) <= kSnap && std::abs(axis.a) <= kSnap) axis = {0, 1};
  return axis;
}

double MapCoordinate(const TPlaneAxis& axis, double u, double w, const TGate& gate, const TGateAxis& plot) {
  // A plot axis that is one of the gate's axes shows that vertex value
  // through the plot's own view (the gate's coordinate itself when the views
  // agree, so a gate on its own plot gets its drawn vertices back).
  if (axis.a == 1 && axis.b == 0) return plot.Coordinate(u);
  if (axis.a == 0 && axis.b == 1) return plot.Coordinate(w);
  // A combination of the gate's axes: of their values as the object shows them.
  double value = 0;
  if (axis.a != 0) value += axis.a * gate.displayx.Apply(u);
  if (axis.b != 0) value += axis.b * gate.displayy.Apply(w);
  return plot.CoordinateOfShown(value);
}

}  // namespace

std::optional<TDoublePointVector> GateOnPlot(const TGate& gate, const TProjection& projection, const TGateAxis& xaxis,
                                             const TGateAxis& yaxis) {
  if (gate.kind != TGateType::gtGate || gate.displayUnits) return std::nullopt;
  const auto ax = InPlane(gate.x, gate.y, projection.xvector);
  const auto ay = InPlane(gate.x, gate.y, projection.yvector);
  if (!ax || !ay) return std::nullopt;
  const std::size_t count = std::min(gate.cx.size(), gate.cy.size());
  TDoublePointVector points(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double u = gate.cx[i], w = gate.cy[i];
    points[i] = {MapCoordinate(*ax, u, w, gate, xaxis), MapCoordinate(*ay, u, w, gate, yaxis)};
  }
  return points;
}

bool ContourMoved(std::span<const TDoublePoint> contour, std::span<const TDoublePoint> drawn) {
  if (contour.size() != drawn.size()) return true;
  for (std::size_t i = 0; i < contour.size(); ++i) {
    if (std::abs(contour[i].x - drawn[i].x) > 0.001 * std::abs(drawn[i].x)) return true;
    if (std::abs(contour[i].y - drawn[i].y) > 0.001 * std::abs(drawn[i].y)) return true;
  }
  return false;
}

TGate MakePolygonGate(std::span<const TDoublePoint> contour, const TProjection& projection, const TGateAxis& xaxis,
                      const TGateAxis& yaxis, const TDataFilter* filter, TColor color, bool inverse) {
  TGate gate(projection.xvector, projection.yvector, {}, {}, filter);
  RegateFromContour(gate, contour, projection, xaxis, yaxis);
  gate.color = color;
  gate.Inverse = inverse;
  return gate;
}

TGate MakeIntervalGate(double lo, double hi, const TProjection& projection, const TScale& display,
                       const TDataFilter* filter, TColor color, bool inverse) {
  if (hi < lo) std::swap(lo, hi);
  TGate gate(projection.xvector, std::vector<double>(projection.xvector.size(), 0.0), {lo, hi, lo}, {0, 0, 0}, filter);
  gate.displayx = display;
  // The x coordinate must be taken the way the histogram took it.
  gate.PCAModeX = projection.PCAModeX;
  gate.color = color;
  gate.Inverse = inverse;
  return gate;
}

double MarkerValue(double marker, const TGateAxis& axis) {
  return axis.linlog ? axis.display.Inverse(marker) : axis.Value(marker);
}

double MarkerAt(double value, const TGateAxis& axis) {
  return axis.linlog ? axis.display.Apply(value) : axis.Coordinate(value);
}

void RegateFromContour(TGate& gate, std::span<const TDoublePoint> contour, const TProjection& projection,
                       const TGateAxis& xaxis, const TGateAxis& yaxis) {
  gate.cx.clear();
  gate.cy.clear();
  for (const TDoublePoint& p : contour) {
    gate.cx.push_back(xaxis.Value(p.x));
    gate.cy.push_back(yaxis.Value(p.y));
  }
  gate.x = projection.xvector;
  gate.y = projection.yvector;
  gate.PCAModeX = projection.PCAModeX;
  gate.PCAModeY = projection.PCAModeY;
  gate.displayx = xaxis.display;
  gate.displayy = yaxis.display;
  gate.linlogx = xaxis.linlog;
  gate.loglinx = xaxis.loglin;
  gate.linlogy = yaxis.linlog;
  gate.logliny = yaxis.loglin;
  gate.scalex = xaxis.scale;
  gate.scaley = yaxis.scale;
  gate.displayUnits = false;
}

TGateAxis PlotAxis(const TData& data, std::span<const double> axisVector, bool pcaMode, const TAxisFlags& flags) {
  const int channel = pcaMode && data.filter ? -1 : UnitColumn(axisVector, data.GetCaseSize());
  return TGateAxis::OfPlot(flags, channel >= 0 ? ChannelDisplayScale(data, channel) : TScale{});
}

}  // namespace vortalis
