#include "core/plots/projection.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/base/multi_thread.h"
#include "core/data/data.h"
#include "core/data/data_filter.h"
#include "core/data/gating.h"
#include "core/data/stored_events.h"

namespace vortalis {

namespace {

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

// One axis of every event, without the filter: a column, or the sum of the
// weighted columns, term by term in channel order.
void ProjectAxis(const TData& data, const std::vector<double>& vector, std::span<double> out) {
  const auto events = static_cast<std::size_t>(data.Getevents());
  const int caseSize = data.GetCaseSize();
  const int column = UnitColumn(vector);
  if (column >= 0 && column < caseSize) {
    data.Column(column).CopyTo(out);
    return;
  }
  std::fill_n(out.begin(), events, 0.0);
  for (const TTerm& t : Terms(vector, caseSize)) {
    const TColumn c = data.Column(t.column);
    for (std::size_t e = 0; e < events; ++e) out[e] += c[e] * t.coefficient;
  }
}

// Both axes through the filter, exactly as a gate drawn on this plot projects.
void ProjectFiltered(const TData& data, const TProjection& projection, std::span<double> xs, std::span<double> ys) {
  TGate gate(projection.xvector, projection.yvector, {}, {}, data.filter.get());
  gate.PCAModeX = projection.PCAModeX;
  gate.PCAModeY = projection.PCAModeY;
  std::vector<double> row(static_cast<std::size_t>(data.GetCaseSize()));
  for (int e = 0; e < data.Getevents(); ++e) {
    data.CopyRow(e, row);
    const TDoublePoint p = ProjectToGate(row, gate);
    xs[static_cast<std::size_t>(e)] = p.x;
    if (!ys.empty()) ys[static_cast<std::size_t>(e)] = p.y;
  }
}

// The display scale an axis's values are shown through when they are one
// channel of the object's own (not a principal component).
TScale ShownThrough(const TData& data, const std::vector<double>& vector, bool pcaMode) {
  if (data.filter && pcaMode) return {};
  const int column = UnitColumn(vector, data.GetCaseSize());
  return column >= 0 ? ChannelDisplayScale(data, column) : TScale{};
}

// Projected values to the axis's coordinates. A logicle or arcsinh scale
// works on data values (a log-amplified channel's display taken back first)
// and replaces the conversions; without one, "lin->log" or "log->lin"
// convert the values as shown.
void ConvertAll(std::span<double> v, std::size_t n, const TAxisFlags& flags, const TScale& shown) {
  if (flags.scale.Kind() == TAxisScaleKind::linear) {
    const TLogLinConvert convert = ChooseConversion(flags).Convert;
    if (convert != ConvertIdentity)
      for (std::size_t i = 0; i < n; ++i) v[i] = convert(v[i]);
    return;
  }
  // A logicle value is a root search: on every core.
  ParallelRanges(static_cast<int>(n), 1 << 14, [&](int begin, int end) {
    for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i)
      v[i] = flags.scale.Apply(shown.Inverse(v[i]));
  });
}

}  // namespace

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

void ProjectEvents(const TData& data, const TProjection& projection, TAxisFlags xflags, TAxisFlags yflags,
                   std::span<double> xs, std::span<double> ys) {
  const std::size_t events = static_cast<std::size_t>(data.Getevents());
  if (xs.size() < events || ys.size() < events)
    throw std::invalid_argument("ProjectEvents: coordinate arrays shorter than the events");
  if (data.filter && (projection.PCAModeX || projection.PCAModeY)) {
    ProjectFiltered(data, projection, xs, ys);
  } else {
    ProjectAxis(data, projection.xvector, xs);
    ProjectAxis(data, projection.yvector, ys);
  }
  ConvertAll(xs, events, xflags, ShownThrough(data, projection.xvector, projection.PCAModeX));
  ConvertAll(ys, events, yflags, ShownThrough(data, projection.yvector, projection.PCAModeY));
}

TAxisScale FitProjectedScale(const TData& data, const TProjection& projection, bool yAxis, TAxisScaleKind kind) {
  if (kind == TAxisScaleKind::linear) return {};
  TProjection axis = projection;
  if (yAxis) {
    std::swap(axis.xvector, axis.yvector);
    std::swap(axis.PCAModeX, axis.PCAModeY);
  }
  // Fitted to the data values the scale will show.
  std::vector<double> values(static_cast<std::size_t>(data.Getevents()));
  ProjectEventsX(data, axis, {}, values);
  const TScale shown = ShownThrough(data, axis.xvector, axis.PCAModeX);
  if (!shown.IsIdentity())
    for (double& v : values) v = shown.Inverse(v);
  return FitAxisScale(kind, values);
}

void ProjectEventsX(const TData& data, const TProjection& projection, TAxisFlags xflags, std::span<double> xs) {
  const std::size_t events = static_cast<std::size_t>(data.Getevents());
  if (xs.size() < events) throw std::invalid_argument("ProjectEventsX: coordinate array shorter than the events");
  if (data.filter && projection.PCAModeX) {
    ProjectFiltered(data, projection, xs, {});
  } else {
    ProjectAxis(data, projection.xvector, xs);
  }
  ConvertAll(xs, events, xflags, ShownThrough(data, projection.xvector, projection.PCAModeX));
}

std::span<const double> EventsX(const TData& data, const TProjection& projection, TAxisFlags xflags,
                                std::vector<double>& scratch) {
  const bool asStored = !(data.filter && projection.PCAModeX) && !xflags.linlog && !xflags.loglin &&
                        xflags.scale.Kind() == TAxisScaleKind::linear;
  const int column = asStored ? UnitColumn(projection.xvector, data.GetCaseSize()) : -1;
  if (column >= 0)
    if (const double* values = data.Column(column).Contiguous())
      return {values, static_cast<std::size_t>(data.Getevents())};
  scratch.resize(static_cast<std::size_t>(data.Getevents()));
  ProjectEventsX(data, projection, xflags, scratch);
  return scratch;
}

}  // namespace vortalis

namespace vortalis {

namespace {
bool SaysTime(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("time") != std::string::npos;
}
}  // namespace

TDefaultAxes DefaultPlotAxes(std::span<const std::string> names, std::string_view lastX, std::string_view lastY) {
  const auto index = [&](std::string_view name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  };
  const int lx = lastX.empty() ? -1 : index(lastX), ly = lastY.empty() ? -1 : index(lastY);
  if (lx >= 0 && ly >= 0 && lx != ly) return {lx, ly};
  std::vector<int> chosen;
  for (int i = 0; i < static_cast<int>(names.size()) && chosen.size() < 2; ++i)
    if (!SaysTime(names[static_cast<std::size_t>(i)])) chosen.push_back(i);
  for (int i = 0; i < static_cast<int>(names.size()) && chosen.size() < 2; ++i)
    if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) chosen.push_back(i);
  return {chosen.size() > 0 ? chosen[0] : -1, chosen.size() > 1 ? chosen[1] : -1};
}

int HistogramBinsFor(std::int64_t events, int setting) {
  const int bySize =
      std::max(16, static_cast<int>(std::lround(std::sqrt(static_cast<double>(std::max<std::int64_t>(events, 0))))));
  return std::max(1, std::min(setting, bySize));
}

}  // namespace vortalis
