#include "core/data/gating.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/data/axis_conversion.h"
#include "core/data/image_frames.h"
#include "core/data/stored_events.h"

namespace vortalis {

namespace {

double Dot(std::span<const double> values, const std::vector<double>& coefficients, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (coefficients[i] != 0) sum += values[i] * coefficients[i];
  return sum;
}

// Events are gated a block at a time, small enough for the stack and the cache.
constexpr int kBlock = 256;

// The projection of events [first, first + n) on the first `used`
// coefficients, channel by channel, so each sum adds the same terms in the
// same order as ProjectToGate.
void ProjectBlock(const TData& parent, const std::vector<double>& coefficients, std::size_t used, std::size_t first,
                  int n, double* out) {
  std::fill_n(out, n, 0.0);
  double values[kBlock];
  for (std::size_t p = 0; p < used; ++p) {
    const double c = coefficients[p];
    if (c == 0) continue;
    parent.Column(static_cast<int>(p)).CopyTo(first, static_cast<std::size_t>(n), values);
    for (int k = 0; k < n; ++k) out[k] += values[k] * c;
  }
}

// How one axis's projected values become the gate's coordinates on a parent:
// through the gate's view directly when the parent shows its values through
// the display scale the gate was drawn on, else back to data values first.
struct TAxisOnParent {
  TGateAxis axis;
  TScale shown;  // the parent's display scale of the axis's channel
  bool same = true;
  bool Converts() const { return !same || axis.HasConversion(); }
  double operator()(double v) const { return same ? axis.CoordinateOfShown(v) : axis.Coordinate(shown.Inverse(v)); }
};

TAxisOnParent AxisOnParent(const TData& parent, const TGateAxis& axis, int unitColumn) {
  TAxisOnParent a{axis, unitColumn >= 0 ? ChannelDisplayScale(parent, unitColumn) : TScale{}};
  a.same = a.shown.SameMapping(axis.display);
  return a;
}

std::vector<std::int32_t> PolygonLink(const TData& parent, const TGate& gate) {
  const std::size_t count = std::min(gate.cx.size(), gate.cy.size());
  if (count < 2) return {};
  const int caseSize = parent.GetCaseSize();
  const bool filtered = gate.filter && (gate.PCAModeX || gate.PCAModeY);
  const int columnX = filtered ? -1 : UnitColumn(gate.x, caseSize);
  const int columnY = filtered ? -1 : UnitColumn(gate.y, caseSize);
  const bool range = gate.IsRange();
  const TAxisOnParent onX = AxisOnParent(parent, gate.AxisX(), gate.PCAModeX && gate.filter ? -1 : columnX);
  const TAxisOnParent onY = AxisOnParent(parent, gate.AxisY(), gate.PCAModeY && gate.filter ? -1 : columnY);
  // The closing repeat of the first vertex is dropped; the vertices go to the
  // coordinates the polygon is straight in. Where events are read back
  // from a display the parent holds in single precision, a vertex goes
  // through the same rounding first, so that an event at a vertex's value
  // (integer channels and integer bounds, say) lies on it as it does in data values.
  const auto snapped = [](const TAxisOnParent& on, double v) {
    return on.same || on.shown.IsIdentity() ? v : on.shown.Inverse(on.shown.Transform(static_cast<float>(v)));
  };
  TDoublePointVector polygon(count - 1);
  for (std::size_t i = 0; i + 1 < count; ++i)
    polygon[i] = {onX.axis.Coordinate(snapped(onX, gate.cx[i])),
                  range ? 0.0 : onY.axis.Coordinate(snapped(onY, gate.cy[i]))};
  const TPolygonTest test(polygon);
  const double xmin = test.xmin(), xmax = test.xmax();

  const int events = parent.Getevents();
  const bool direct = columnX >= 0 && (range || columnY >= 0);
  const bool convert = onX.Converts() || (!range && onY.Converts());
  const std::uint8_t inverse = gate.Inverse ? 1 : 0;
  const int second = range ? columnX : columnY;
  const TColumn xColumn = direct ? parent.Column(columnX) : TColumn();
  const TColumn yColumn = direct ? parent.Column(second) : TColumn();

  // Only the pages of the link actually written get touched.
  std::vector<std::int32_t> link;
  link.reserve(static_cast<std::size_t>(events));
  double px[kBlock], py[kBlock];
  std::uint8_t inside[kBlock];
  std::int32_t picked[kBlock];
  std::vector<double> row(static_cast<std::size_t>(caseSize));
  const std::size_t usedX = std::min(gate.x.size(), static_cast<std::size_t>(caseSize));
  for (int start = 0; start < events; start += kBlock) {
    const int n = std::min(kBlock, events - start);
    const auto first = static_cast<std::size_t>(start);
    const double* xs = px;
    const double* ys = py;
    if (direct) {
      // A plain two-channel gate reads the two columns where they are.
      if (xColumn.Contiguous() && !convert) {
        xs = xColumn.Contiguous() + first;
        ys = yColumn.Contiguous() + first;
      } else {
        xColumn.CopyTo(first, static_cast<std::size_t>(n), px);
        yColumn.CopyTo(first, static_cast<std::size_t>(n), py);
      }
    } else if (filtered) {
      for (int k = 0; k < n; ++k) {
        parent.CopyRow(start + k, row);
        const TDoublePoint p = ProjectToGate(row, gate);
        px[k] = p.x;
        py[k] = p.y;
      }
    } else {
      ProjectBlock(parent, gate.x, usedX, first, n, px);
      ProjectBlock(parent, gate.y, std::min(usedX, gate.y.size()), first, n, py);
    }
    if (convert) {
      if (onX.Converts())
        for (int k = 0; k < n; ++k) px[k] = onX(xs[k]);
      else if (xs != px)
        std::copy_n(xs, n, px);
      if (!range && onY.Converts())
        for (int k = 0; k < n; ++k) py[k] = onY(ys[k]);
      else if (ys != py)
        std::copy_n(ys, n, py);
      xs = px;
      ys = py;
    }
    if (range) {
      for (int k = 0; k < n; ++k) {
        const double x = xs[k];
        inside[k] = (xmin <= x) & (x <= xmax);
      }
    } else {
      test.Classify(xs, ys, 1, static_cast<std::size_t>(n), inside);
    }
    int m = 0;
    for (int k = 0; k < n; ++k) {
      picked[m] = start + k;
      m += inside[k] ^ inverse;
    }
    link.insert(link.end(), picked, picked + m);
  }
  if (link.size() < link.capacity() / 2) link.shrink_to_fit();
  return link;
}

}  // namespace

std::vector<std::int32_t> ImageLink(int width, int height, int events, const TPixelRect& rect) {
  // Only pixels of the picture that are events of the parent.
  const int left = std::max(rect.left, 0), right = std::min(rect.right, width - 1);
  const int top = std::max(rect.top, 0), bottom = std::min(rect.bottom, height - 1);
  std::vector<std::int32_t> link;
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) {
      const std::int64_t index = column + static_cast<std::int64_t>(width) * row;
      if (index < events) link.push_back(static_cast<std::int32_t>(index));
    }
  return link;
}

namespace {

// Re-evaluates the gated children of `object`, and theirs, without repainting.
void RelinkKids(TData& object, const TDataList& list);

// Makes the child a view of the linked parent events (of the listed channels
// for a channel gate).
void ViewLinkedRows(TData& child, std::vector<std::int32_t> link) {
  const auto parent = child.GetParent();
  if (!parent) throw std::logic_error("Relink: a root has no parent to select from");
  const TGate* gate = child.gate.get();
  std::vector<int> channels;
  if (gate && gate->kind == TGateType::gtSubChannel) channels = gate->ChannelList;
  const int parentCases = parent->GetCaseSize();
  const bool all = std::all_of(channels.begin(), channels.end(), [&](int p) { return p >= 0 && p < parentCases; });
  if (all) {
    child.ViewParent(std::move(link), std::move(channels));
  } else {
    // A listed channel the parent no longer has reads 0.
    child.Setevents(0);
    child.SetCaseSize(static_cast<int>(channels.size()));
    child.SetLink(std::move(link));
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const std::span<double> to = child.MutableColumn(static_cast<int>(c));
      const int p = channels[c];
      if (p < 0 || p >= parentCases) {
        std::fill(to.begin(), to.end(), 0.0);
        continue;
      }
      const TColumn from = parent->Column(p);
      for (std::size_t e = 0; e < to.size(); ++e) to[e] = from[static_cast<std::size_t>(child.link()[e])];
    }
  }
  // The child reads its parent's values again.
  child.valuesRewritten = false;
}

void InstallLink(TData& child, std::vector<std::int32_t> link, const TDataList& list) {
  ViewLinkedRows(child, std::move(link));
  RelinkKids(child, list);
}

void RelinkKids(TData& object, const TDataList& list) {
  for (const auto& kid : object.GetKids(list))
    if (kid->gate) InstallLink(*kid, CreateLink(object, *kid->gate), list);
}

// Vertices equal within 0.1 % of the target's own values.
bool SameVertices(const TGate& target, const TGate& source) {
  if (target.cx.size() != source.cx.size() || target.cy.size() != source.cy.size()) return false;
  const auto close = [](const std::vector<double>& t, const std::vector<double>& s) {
    for (std::size_t i = 0; i < t.size(); ++i)
      if (std::fabs(s[i] - t[i]) > 0.001 * std::fabs(t[i])) return false;
    return true;
  };
  return close(target.cx, source.cx) && close(target.cy, source.cy);
}

}  // namespace

int UnitColumn(std::span<const double> v, int caseSize) {
  int column = -1;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == 0) continue;
    if (v[i] != 1 || column >= 0) return -1;
    column = static_cast<int>(i);
  }
  return column < caseSize ? column : -1;
}

TDoublePoint ProjectToGate(std::span<const double> row, const TGate& gate) {
  const std::size_t n = std::min(row.size(), gate.x.size());
  if (gate.filter && (gate.PCAModeX || gate.PCAModeY)) {
    const std::vector<double> f = gate.filter->Expand(gate.filter->Pass(row), static_cast<int>(row.size()));
    return {Dot(gate.PCAModeX ? std::span<const double>(f) : row, gate.x, n),
            Dot(gate.PCAModeY ? std::span<const double>(f) : row, gate.y, std::min(n, gate.y.size()))};
  }
  return {Dot(row, gate.x, n), Dot(row, gate.y, std::min(n, gate.y.size()))};
}

bool ResolveDisplayUnits(TGate& gate, const TData& drawnOn) {
  if (!gate.displayUnits) return false;
  gate.displayUnits = false;
  const int caseSize = drawnOn.GetCaseSize();
  const bool filtered = gate.filter != nullptr;
  // The display scale of the axis's channel; the vertices back through the
  // axis's whole view to data values.
  const auto resolve = [&](const std::vector<double>& vector, bool pcaMode, TScale& display, bool isX,
                           std::vector<double>& vertices) {
    const int column = filtered && pcaMode ? -1 : UnitColumn(vector, caseSize);
    display = column >= 0 ? ChannelDisplayScale(drawnOn, column) : TScale{};
    const TGateAxis axis = isX ? gate.AxisX() : gate.AxisY();
    for (double& v : vertices) v = axis.Value(v);
    return !display.IsIdentity();
  };
  // An interval keeps its y at 0.
  const bool range = gate.IsRange();
  bool shown = resolve(gate.x, gate.PCAModeX, gate.displayx, true, gate.cx);
  if (!range) shown = resolve(gate.y, gate.PCAModeY, gate.displayy, false, gate.cy) || shown;
  return shown;
}

std::vector<std::int32_t> CreateLink(const TData& parent, const TGate& gate) {
  switch (gate.kind) {
    case TGateType::gtGate:
      if (gate.displayUnits) {
        TGate resolved = gate;
        ResolveDisplayUnits(resolved, parent);
        return PolygonLink(parent, resolved);
      }
      return PolygonLink(parent, gate);
    case TGateType::gtSubset: {
      // Entries the parent no longer has are left out.
      std::vector<std::int32_t> link;
      for (const int e : gate.ChannelList)
        if (e >= 0 && e < parent.Getevents()) link.push_back(e);
      return link;
    }
    case TGateType::gtImage: {
      int width = 0, height = 0;
      if (!PictureSize(parent, width, height)) return {};
      return ImageLink(width, height, parent.Getevents(), gate.Rect);
    }
    case TGateType::gtSubChannel: {
      std::vector<std::int32_t> link(static_cast<std::size_t>(parent.Getevents()));
      std::iota(link.begin(), link.end(), 0);
      return link;
    }
    default:
      return {};
  }
}

void RefreshGatedValues(TData& object, const TDataList& list) {
  for (const auto& kid : object.GetKids(list)) {
    if (!kid->gate) continue;
    ViewLinkedRows(*kid, kid->link());
    RefreshGatedValues(*kid, list);
  }
}

void Relink(TData& child, std::vector<std::int32_t> link, const TDataList& list) {
  InstallLink(child, std::move(link), list);
  child.Grandpa()->UpdateColors(list);
}

std::shared_ptr<TData> Gated(const std::shared_ptr<TData>& parent, const TGate& gate, const TDataList& list) {
  if (!parent) return nullptr;
  const int cases = parent->GetCaseSize();
  switch (gate.kind) {
    case TGateType::gtGate:
      if (gate.GetDimension() != cases) return nullptr;
      break;
    case TGateType::gtSubChannel:
      // Every listed channel must exist (not only the last one).
      if (gate.ChannelList.empty()) return nullptr;
      for (const int c : gate.ChannelList)
        if (c < 0 || c >= cases) return nullptr;
      break;
    case TGateType::gtSubset:
    case TGateType::gtImage:
      break;
    default:
      return nullptr;
  }
  const std::string name = Trim(gate.name).empty() ? list.CreateName(*parent, "Gate") : gate.name;
  auto child = TData::Create(name, parent);
  child->gate = gate.Copy();
  ResolveDisplayUnits(*child->gate, *parent);
  if (gate.kind == TGateType::gtSubChannel) {
    // A channel listed twice would only be a copy of itself (and a list of
    // thousands of repeats, thousands of copies): each is taken once.
    auto& channels = child->gate->ChannelList;
    std::vector<char> seen(static_cast<std::size_t>(cases), 0);
    channels.erase(std::remove_if(channels.begin(), channels.end(),
                                  [&seen](int c) { return std::exchange(seen[static_cast<std::size_t>(c)], 1) != 0; }),
                   channels.end());
  }
  child->SetShortName(name);
  if (gate.kind == TGateType::gtSubChannel) {
    const auto& channels = child->gate->ChannelList;
    child->SetCaseSize(static_cast<int>(channels.size()));
    for (std::size_t c = 0; c < channels.size(); ++c) child->Desc(static_cast<int>(c)) = parent->Desc(channels[c]);
  }
  Relink(*child, CreateLink(*parent, gate), list);
  child->SetColors(gate.color);
  return child;
}

namespace {

std::string ShortPart(const std::string& displayName) {
  const auto slash = displayName.find(" / ");
  return UpperCase(Trim(slash == std::string::npos ? displayName : displayName.substr(0, slash)));
}

// The target's channel of that display name, else of that short name; -1 when none.
int MatchChannel(const TData& target, const std::string& name) {
  if (const int p = target.ParIndexByName(name); p >= 0) return p;
  const std::string wanted = ShortPart(name);
  for (int p = 0; p < target.GetCaseSize(); ++p)
    if (ShortPart(target.Desc(p).GetName()) == wanted) return p;
  return -1;
}

}  // namespace

std::optional<TGate> GateOnChannels(const TGate& gate, std::span<const std::string> drawnOn, const TData& target,
                                    std::string& missing) {
  const std::vector<std::string> targetNames = target.ParNames();
  if (drawnOn.empty() || std::equal(drawnOn.begin(), drawnOn.end(), targetNames.begin(), targetNames.end()))
    return gate;
  // Where each channel the gate was drawn on sits in the target; only the
  // channels the gate uses must be there.
  std::vector<int> where(drawnOn.size(), -1);
  const auto locate = [&](std::size_t i) {
    if (i >= drawnOn.size()) return -1;
    if (where[i] < 0) where[i] = MatchChannel(target, drawnOn[i]);
    if (where[i] < 0) missing = drawnOn[i];
    return where[i];
  };
  TGate moved = gate;
  const auto moveVector = [&](const std::vector<double>& from, std::vector<double>& to) {
    to.assign(static_cast<std::size_t>(target.GetCaseSize()), 0.0);
    for (std::size_t i = 0; i < from.size(); ++i) {
      if (from[i] == 0) continue;
      const int j = locate(i);
      if (j < 0) return false;
      to[static_cast<std::size_t>(j)] = from[i];
    }
    return true;
  };
  if (gate.kind == TGateType::gtSubChannel) {
    for (int& c : moved.ChannelList) {
      const int j = locate(static_cast<std::size_t>(c));
      if (j < 0) return std::nullopt;
      c = j;
    }
    return moved;
  }
  if (!moveVector(gate.x, moved.x) || !moveVector(gate.y, moved.y)) return std::nullopt;
  return moved;
}

void CopyGates(const std::shared_ptr<TData>& target, TData& source, TDataList& list) {
  if (!target) return;
  const std::vector<std::string> drawnOn = source.ParNames();
  for (const auto& kid : source.GetKids(list)) {
    if (!kid->gate) continue;
    std::string missing;
    const auto onTarget = GateOnChannels(*kid->gate, drawnOn, *target, missing);
    if (!onTarget) {
      ShowMessage("Gate \"" + kid->gate->name + "\" is not copied to \"" + target->GetFullName() +
                  "\": it has no channel \"" + missing + "\".");
      continue;
    }
    const TGate& gate = *onTarget;
    if (const auto existing = target->GetKidByName(gate.name, list)) {
      if (!SameVertices(*existing->gate, gate) || !existing->gate->AxisX().SameMapping(gate.AxisX()) ||
          !existing->gate->AxisY().SameMapping(gate.AxisY())) {
        // The whole geometry: vertices are data values on the source's view.
        const TColor color = existing->gate->color;
        const std::int32_t id = existing->gate->Id;
        *existing->gate = gate;
        existing->gate->color = color;
        existing->gate->Id = id;
        Relink(*existing, CreateLink(*target, *existing->gate), list);
      }
    } else if (const auto child = Gated(target, gate, list)) {
      list.Add(child);
      CopyGates(child, *kid, list);
    }
  }
  source.Grandpa()->UpdateColors(list);
}

namespace {

// Why a polygon gate selects nothing from its parent: the channel whose
// values all lie on one side of every vertex, or nothing when that is not
// the reason.
std::string OutsideReason(const TData& parent, const TGate& gate) {
  const int caseSize = parent.GetCaseSize();
  const auto check = [&](const std::vector<double>& vector, const std::vector<double>& vertices) -> std::string {
    const int column = gate.filter ? -1 : UnitColumn(vector, caseSize);
    if (column < 0 || vertices.empty() || parent.Getevents() == 0) return {};
    const TColumn values = parent.Column(column);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t e = 0; e < values.size(); ++e)
      if (std::isfinite(values[e])) {
        lo = std::min(lo, values[e]);
        hi = std::max(hi, values[e]);
      }
    if (!(lo <= hi)) return {};
    const TScale shown = ChannelDisplayScale(parent, column);
    lo = shown.Inverse(lo);
    hi = shown.Inverse(hi);
    const auto [vlo, vhi] = std::minmax_element(vertices.begin(), vertices.end());
    if (*vlo <= hi && *vhi >= lo) return {};
    return "its vertices (" + FormatGeneral(*vlo, 5) + " to " + FormatGeneral(*vhi, 5) + ") lie outside the values of \"" +
           parent.Desc(column).GetName() + "\" (" + FormatGeneral(lo, 5) + " to " + FormatGeneral(hi, 5) + ")";
  };
  std::string why = check(gate.x, gate.cx);
  if (why.empty() && !gate.IsRange()) why = check(gate.y, gate.cy);
  return why;
}

}  // namespace

void TellEmptyGates(std::span<const std::shared_ptr<TData>> children, const std::string& sample) {
  std::string list;
  for (const auto& child : children) {
    if (!child || !child->gate || child->gate->kind != TGateType::gtGate || child->Getevents() > 0) continue;
    const auto parent = child->GetParent();
    const std::string why = parent ? OutsideReason(*parent, *child->gate) : std::string();
    list += (list.empty() ? "" : ", ") + ("\"" + child->GetShortName() + "\"") + (why.empty() ? "" : " (" + why + ")");
  }
  if (!list.empty()) ShowMessage("Gates that hold no events on \"" + sample + "\": " + list + ".");
}

}  // namespace vortalis
