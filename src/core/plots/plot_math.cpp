#include "core/plots/plot_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/data/data.h"
#include "core/data/data_filter.h"
#include "core/data/gating.h"
#include "core/base/number_text.h"

namespace vortalis {

namespace {

double Dot(std::span<const double> a, std::span<const double> b) {
  const std::size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != 0 && b[i] != 0) sum += a[i] * b[i];
  return sum;
}

void Normalise(std::vector<double>& v) {
  const double length = std::sqrt(SquaredLength(v));
  if (length == 0) return;
  for (double& d : v) d /= length;
}

// The non-zero coefficients of an axis vector.
struct TTerm {
  int column;
  double coefficient;
};
std::vector<TTerm> Terms(const std::vector<double>& v, int caseSize) {
  std::vector<TTerm> terms;
  for (int i = 0; i < static_cast<int>(v.size()) && i < caseSize; ++i)
    if (v[static_cast<std::size_t>(i)] != 0) terms.push_back({i, v[static_cast<std::size_t>(i)]});
  return terms;
}

// One axis of every event, without the filter.
void ProjectAxis(const TData& data, const std::vector<double>& vector, std::span<double> out) {
  const int events = data.Getevents();
  const int caseSize = data.GetCaseSize();
  const std::span<const double> values = data.Values();
  const int column = UnitColumn(vector);
  if (column >= 0 && column < caseSize) {
    const double* v = values.data() + column;
    for (int e = 0; e < events; ++e) out[static_cast<std::size_t>(e)] = v[static_cast<std::size_t>(e) * caseSize];
    return;
  }
  const std::vector<TTerm> terms = Terms(vector, caseSize);
  for (int e = 0; e < events; ++e) {
    const double* row = values.data() + static_cast<std::size_t>(e) * caseSize;
    double sum = 0;
    for (const TTerm& t : terms) sum += row[t.column] * t.coefficient;
    out[static_cast<std::size_t>(e)] = sum;
  }
}

void ConvertAll(std::span<double> v, std::size_t n, TAxisFlags flags) {
  const TLogLinConvert convert = ChooseConversion(flags).Convert;
  if (convert == ConvertIdentity) return;
  for (std::size_t i = 0; i < n; ++i) v[i] = convert(v[i]);
}

// The gate's axis conversion taken back: the projected coordinate of a
// converted value.
double Unconvert(double v, bool loglin, bool linlog) {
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
std::optional<TPlaneAxis> InPlane(std::span<const double> gx, std::span<const double> gy,
                                  std::span<const double> v) {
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
  const TAxisFlags gateX{gate.linlogx, gate.loglinx}, gateY{gate.linlogy, gate.logliny};
  // A plot axis that is one of the gate's axes takes that vertex coordinate,
  // through the conversions only when they differ.
  if (axis.a == 1 && axis.b == 0 && gateX == plot) return E;
  if (axis.a == 0 && axis.b == 1 && gateY == plot) return F;
  const double u = Unconvert(E, gate.loglinx, gate.linlogx);
  const double w = Unconvert(F, gate.logliny, gate.linlogy);
  double value = 0;
  if (axis.a != 0) value += axis.a * u;
  if (axis.b != 0) value += axis.b * w;
  return ChooseConversion(plot).Convert(value);
}

std::string Percent(double v) {
  // "%4.1f"
  std::string s = FormatFixed(v, 1);
  if (s.size() < 4) s.insert(0, 4 - s.size(), ' ');
  return s;
}

}  // namespace

// --- projection ---------------------------------------------------------------

double SquaredLength(std::span<const double> v) {
  double sum = 0;
  for (double d : v) sum += d * d;
  return sum;
}

TProjection UpdateProjection(const TData& data, int itemCount, std::span<const int> xChecked,
                             std::span<const int> yChecked) {
  const int parameters = data.GetCaseSize();
  const TDataFilter* filter = data.filter.get();
  const int components = filter ? filter->GetCount() : 0;
  const bool componentItems = components > 0 && itemCount >= parameters + components;
  TProjection p;
  const auto build = [&](std::span<const int> checked, std::vector<double>& v, bool& mode) {
    v.assign(static_cast<std::size_t>(std::max(parameters, 0)), 0.0);
    for (int item : checked)
      if (item >= 0 && item < parameters) v[static_cast<std::size_t>(item)] = 1;
    if (componentItems) {
      for (int item : checked) {
        if (item < parameters || item >= parameters + components) continue;
        const std::vector<double>& evect = filter->Evects()[static_cast<std::size_t>(item - parameters)];
        const std::vector<int>& indices = filter->Indices();
        for (std::size_t j = 0; j < evect.size() && j < indices.size(); ++j)
          if (indices[j] >= 0 && indices[j] < parameters) v[static_cast<std::size_t>(indices[j])] += evect[j];
        mode = true;
      }
    }
    Normalise(v);
  };
  build(xChecked, p.xvector, p.PCAModeX);
  build(yChecked, p.yvector, p.PCAModeY);
  return p;
}

void ProjectEvents(const TData& data, const TProjection& projection, TAxisFlags xflags,
                   TAxisFlags yflags, std::span<double> xs, std::span<double> ys) {
  const std::size_t events = static_cast<std::size_t>(data.Getevents());
  if (xs.size() < events || ys.size() < events)
    throw std::invalid_argument("ProjectEvents: coordinate arrays shorter than the events");
  if (data.filter && (projection.PCAModeX || projection.PCAModeY)) {
    // Through the filter exactly as a gate drawn on this plot will project.
    TGate gate(projection.xvector, projection.yvector, {}, {}, data.filter.get());
    gate.PCAModeX = projection.PCAModeX;
    gate.PCAModeY = projection.PCAModeY;
    for (std::size_t e = 0; e < events; ++e) {
      const TDoublePoint p = ProjectToGate(data.Row(static_cast<int>(e)), gate);
      xs[e] = p.x;
      ys[e] = p.y;
    }
  } else if (const int cx = UnitColumn(projection.xvector), cy = UnitColumn(projection.yvector);
             cx >= 0 && cy >= 0 && cx < data.GetCaseSize() && cy < data.GetCaseSize()) {
    // Two plain channels: one sweep over the rows reads both.
    const std::size_t caseSize = static_cast<std::size_t>(data.GetCaseSize());
    const double* v = data.Values().data();
    for (std::size_t e = 0; e < events; ++e, v += caseSize) {
      xs[e] = v[cx];
      ys[e] = v[cy];
    }
  } else {
    ProjectAxis(data, projection.xvector, xs);
    ProjectAxis(data, projection.yvector, ys);
  }
  ConvertAll(xs, events, xflags);
  ConvertAll(ys, events, yflags);
}

void ProjectEventsX(const TData& data, const TProjection& projection, TAxisFlags xflags, std::span<double> xs) {
  const std::size_t events = static_cast<std::size_t>(data.Getevents());
  if (xs.size() < events) throw std::invalid_argument("ProjectEventsX: coordinate array shorter than the events");
  if (data.filter && projection.PCAModeX) {
    TGate gate(projection.xvector, projection.yvector, {}, {}, data.filter.get());
    gate.PCAModeX = projection.PCAModeX;
    gate.PCAModeY = projection.PCAModeY;
    for (std::size_t e = 0; e < events; ++e) xs[e] = ProjectToGate(data.Row(static_cast<int>(e)), gate).x;
  } else {
    ProjectAxis(data, projection.xvector, xs);
  }
  ConvertAll(xs, events, xflags);
}

// --- density colouring ----------------------------------------------------------

const std::vector<TColor>& DensityColorTable() {
  static const std::vector<TColor> table = {
      Rgb(0, 0, 255),      // blue
      Rgb(0, 0x80, 255),   // azure
      Rgb(0, 255, 255),    // cyan
      Rgb(0, 255, 0x80),   // spring green
      Rgb(0, 255, 0),      // green
      Rgb(0x80, 255, 0),   // chartreuse
      Rgb(255, 255, 0),    // yellow
      Rgb(255, 0x80, 0),   // orange
      Rgb(255, 0, 0),      // red
  };
  return table;
}

bool ApplyDensityColors(std::span<const double> xs, std::span<const double> ys, std::span<TColor> colors) {
  constexpr int kGrid = 500;
  const std::size_t n = std::min({xs.size(), ys.size(), colors.size()});
  double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin;
  double ymin = xmin, ymax = -xmin;
  std::size_t finite = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
    xmin = std::min(xmin, xs[i]);
    xmax = std::max(xmax, xs[i]);
    ymin = std::min(ymin, ys[i]);
    ymax = std::max(ymax, ys[i]);
    ++finite;
  }
  if (finite == 0) return false;
  const double xrange = xmax - xmin, yrange = ymax - ymin;
  if (!(xrange > 0) || !(yrange > 0) || !std::isfinite(xrange) || !std::isfinite(yrange)) return false;

  constexpr std::int32_t kNone = -1;
  std::vector<std::int32_t> cellOf(n, kNone);
  std::vector<std::int32_t> grid(static_cast<std::size_t>(kGrid) * kGrid, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
    const int cx = std::clamp(static_cast<int>((kGrid - 1) * (xs[i] - xmin) / xrange), 0, kGrid - 1);
    const int cy = std::clamp(static_cast<int>((kGrid - 1) * (ys[i] - ymin) / yrange), 0, kGrid - 1);
    cellOf[i] = cx * kGrid + cy;
    for (int a = std::max(cx - 2, 0); a <= std::min(cx + 2, kGrid - 1); ++a)
      for (int b = std::max(cy - 2, 0); b <= std::min(cy + 2, kGrid - 1); ++b)
        ++grid[static_cast<std::size_t>(a) * kGrid + b];
  }
  std::int32_t lo = std::numeric_limits<std::int32_t>::max(), hi = 0;
  for (std::int32_t c : grid) {
    if (c == 0) continue;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  if (hi <= lo) return false;

  const std::vector<TColor>& table = DensityColorTable();
  const double k = 8 / std::log(11.0);
  const double span = static_cast<double>(hi - lo);
  for (std::size_t i = 0; i < n; ++i) {
    if (cellOf[i] == kNone) continue;
    const std::int32_t c = grid[static_cast<std::size_t>(cellOf[i])];
    const long long index = RoundHalfEven(k * std::log(10 * (c - lo) / span + 1));
    colors[i] = table[static_cast<std::size_t>(std::clamp<long long>(index, 0, 8))];
  }
  return true;
}

// --- gates on the plot ------------------------------------------------------------

std::optional<TDoublePointVector> GateOnPlot(const TGate& gate, const TProjection& projection,
                                             TAxisFlags xflags, TAxisFlags yflags) {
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

TGate MakePolygonGate(std::span<const TDoublePoint> contour, const TProjection& projection,
                      TAxisFlags xflags, TAxisFlags yflags, const TDataFilter* filter, TColor color,
                      bool inverse) {
  TGate gate(projection.xvector, projection.yvector, {}, {}, filter);
  RegateFromContour(gate, contour, projection, xflags, yflags);
  gate.color = color;
  gate.Inverse = inverse;
  return gate;
}

TGate MakeIntervalGate(double lo, double hi, const TProjection& projection, const TDataFilter* filter,
                       TColor color, bool inverse) {
  if (hi < lo) std::swap(lo, hi);
  TGate gate(projection.xvector, std::vector<double>(projection.xvector.size(), 0.0), {lo, hi, lo},
             {0, 0, 0}, filter);
  // The x coordinate must be taken the way the histogram took it.
  gate.PCAModeX = projection.PCAModeX;
  gate.color = color;
  gate.Inverse = inverse;
  return gate;
}

double MarkerToProjected(double marker, TAxisFlags xflags) {
  if (xflags.linlog) return marker;
  return ChooseConversion(xflags).ConvertBack(marker);
}

double MarkerToHistogram(double marker, TAxisFlags xflags) {
  return xflags.linlog ? ConvertLogarithm(marker) : marker;
}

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
}

// --- texts --------------------------------------------------------------------------

TDoublePoint MeanAt(std::span<const double> xs, std::span<const double> ys,
                    std::span<const std::int32_t> indices) {
  const std::size_t n = std::min(xs.size(), ys.size());
  double sx = 0, sy = 0;
  std::size_t count = 0;
  for (std::int32_t i : indices) {
    if (i < 0 || static_cast<std::size_t>(i) >= n) continue;
    sx += xs[static_cast<std::size_t>(i)];
    sy += ys[static_cast<std::size_t>(i)];
    ++count;
  }
  if (count == 0) return {};
  return {sx / static_cast<double>(count), sy / static_cast<double>(count)};
}

std::string GateAnnotationText(std::string_view name, int events, int parentEvents, double meanX,
                               double meanY) {
  std::string text(name);
  text += "\rEvents : ";
  text += std::to_string(events);
  if (events > 0 && parentEvents > 0) {
    text += " ( " + Percent(100.0 * events / parentEvents) + "% )";
    text += "\rX = " + FormatFixed(meanX, 1) + ", Y = " + FormatFixed(meanY, 1);
  }
  return text;
}

std::string HistogramTitle(double cv) { return "CV=" + FormatFixed(100 * cv, 1); }

std::string RetitleWithCV(std::string_view title, double cv) {
  const std::size_t at = title.find("CV");
  if (at == std::string_view::npos) return FormatFixed(100 * cv, 1);
  return std::string(title.substr(0, at)) + HistogramTitle(cv);
}

// --- colours and small rules ----------------------------------------------------------

TColor HsvToColor(double hue, double saturation, double value) {
  hue = std::fmod(hue, 360.0);
  if (hue < 0) hue += 360;
  const double c = value * saturation;
  const double h = hue / 60;
  const double x = c * (1 - std::abs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  const double m = value - c;
  const auto byte = [](double v) { return static_cast<int>(std::clamp<long long>(RoundHalfEven(255 * v), 0, 255)); };
  return Rgb(byte(r + m), byte(g + m), byte(b + m));
}

TColor RandomBrightColor(std::mt19937& generator) {
  std::uniform_real_distribution<double> hue(0.0, 360.0);
  std::uniform_real_distribution<double> saturation(0.5, 1.0);
  const double h = hue(generator);
  return HsvToColor(h, saturation(generator), 1.0);
}

std::optional<TEventRange> PaintPointsRange(int from, int to, int events) {
  if (from < 1 || from > events || to < 1 || to > events || to < from) return std::nullopt;
  return TEventRange{from - 1, to - 1};
}

}  // namespace vortalis
