#include "core/plots/plot_gates.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vortalis {

namespace {

double Dot(std::span<const double> a, std::span<const double> b) {
  const std::size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != 0 && b[i] != 0) sum += a[i] * b[i];
  return sum;
}

// The gate's axis conversion taken back: the projected coordinate of a
// converted value.
double Unconvert(double v, bool loglin, bool linlog, const TAxisScale& scale) {
  v = scale.Inverse(v);
  if (linlog) v = ConvertExponent(v);
  if (loglin) v = ConvertLogarithm(v);
  return v;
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

double MapCoordinate(const TPlaneAxis& axis, double E, double F, const TGate& gate, TAxisFlags plot) {
  const TAxisFlags gateX{gate.linlogx, gate.loglinx, gate.scalex}, gateY{gate.linlogy, gate.logliny, gate.scaley};
  // A plot axis that is one of the gate's axes takes that vertex coordinate,
  // through the conversions only when they differ.
  if (axis.a == 1 && axis.b == 0 && gateX == plot) return E;
  if (axis.a == 0 && axis.b == 1 && gateY == plot) return F;
  const double u = Unconvert(E, gate.loglinx, gate.linlogx, gate.scalex);
  const double w = Unconvert(F, gate.logliny, gate.linlogy, gate.scaley);
  double value = 0;
  if (axis.a != 0) value += axis.a * u;
  if (axis.b != 0) value += axis.b * w;
  return AxisCoordinate(value, plot);
}

}  // namespace

std::optional<TDoublePointVector> GateOnPlot(const TGate& gate, const TProjection& projection, TAxisFlags xflags,
                                             TAxisFlags yflags) {
  if (gate.kind != TGateType::gtGate) return std::nullopt;
  const auto ax = InPlane(gate.x, gate.y, projection.xvector);
  const auto ay = InPlane(gate.x, gate.y, projection.yvector);
  if (!ax || !ay) return std::nullopt;
  const std::size_t count = std::min(gate.cx.size(), gate.cy.size());
  TDoublePointVector points(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double E = gate.cx[i], F = gate.cy[i];
    points[i] = {MapCoordinate(*ax, E, F, gate, xflags), MapCoordinate(*ay, E, F, gate, yflags)};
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

TGate MakePolygonGate(std::span<const TDoublePoint> contour, const TProjection& projection, TAxisFlags xflags,
                      TAxisFlags yflags, const TDataFilter* filter, TColor color, bool inverse) {
  TGate gate(projection.xvector, projection.yvector, {}, {}, filter);
  RegateFromContour(gate, contour, projection, xflags, yflags);
  gate.color = color;
  gate.Inverse = inverse;
  return gate;
}

TGate MakeIntervalGate(double lo, double hi, const TProjection& projection, const TDataFilter* filter, TColor color,
                       bool inverse) {
  if (hi < lo) std::swap(lo, hi);
  TGate gate(projection.xvector, std::vector<double>(projection.xvector.size(), 0.0), {lo, hi, lo}, {0, 0, 0}, filter);
  // The x coordinate must be taken the way the histogram took it.
  gate.PCAModeX = projection.PCAModeX;
  gate.color = color;
  gate.Inverse = inverse;
  return gate;
}

double MarkerToProjected(double marker, TAxisFlags xflags) {
  if (xflags.linlog) return marker;
  return AxisValue(marker, xflags);
}

double MarkerToHistogram(double marker, TAxisFlags xflags) { return xflags.linlog ? ConvertLogarithm(marker) : marker; }

void RegateFromContour(TGate& gate, std::span<const TDoublePoint> contour, const TProjection& projection,
                       TAxisFlags xflags, TAxisFlags yflags) {
  gate.cx.clear();
  gate.cy.clear();
  for (const TDoublePoint& p : contour) {
    gate.cx.push_back(p.x);
    gate.cy.push_back(p.y);
  }
  gate.x = projection.xvector;
  gate.y = projection.yvector;
  gate.PCAModeX = projection.PCAModeX;
  gate.PCAModeY = projection.PCAModeY;
  gate.linlogx = xflags.linlog;
  gate.loglinx = xflags.loglin;
  gate.linlogy = yflags.linlog;
  gate.logliny = yflags.loglin;
  gate.scalex = xflags.scale;
  gate.scaley = yflags.scale;
}

}  // namespace vortalis
