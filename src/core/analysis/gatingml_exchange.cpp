// Gating-ML as the way our gates travel: export of a gating tree (with the
// views its axes were drawn on as transformations, compensated objects'
// gates with their matrix) and import of a document as a gating tree or as a
// protocol.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <numeric>

#include "core/analysis/gatingml.h"
#include "core/base/text_codec.h"
#include "core/data/gating.h"
#include "core/data/stored_events.h"
#include "core/fcs/fcs_reader.h"

namespace vortalis {

namespace {

// A data value that stands for an open side of an imported rectangle.
constexpr double kOpenSide = 1e30;

// Our hyperlog display, asinh(x / 2w) / ln 10 (asinh(x) / ln 10 for w = 0), is
// a fasinh with M = 1 and A = 0.
TGmlScale DisplayAsFasinh(const TScale& display) {
  const double c = display.Width > 0 ? 2.0 * static_cast<double>(display.Width) : 1.0;
  return TGmlScale(TGmlScaleKind::fasinh, {c * std::sinh(std::numbers::ln10), 0, 1, 0});
}

// The transformation that puts a gate axis's data values where its polygon
// is straight: nothing for a plain axis; `why` says what Gating-ML cannot
// express.
std::optional<TGmlScale> ScaleOfAxis(const TGateAxis& a, std::string& why) {
  const bool display = !a.display.IsIdentity();
  const bool scaled = a.scale.Kind() != TAxisScaleKind::linear;
  if (a.loglin) {
    why = "an axis shows 10^x of its values, which Gating-ML cannot express";
    return std::nullopt;
  }
  if (int{display} + int{a.linlog} + int{scaled} > 1) {
    why = "an axis applies two scales one after the other, which Gating-ML cannot express";
    return std::nullopt;
  }
  if (display) return DisplayAsFasinh(a.display);
  // log10(x) + 1: the same straight lines as log10(x).
  if (a.linlog) return TGmlScale(TGmlScaleKind::flog, {1, 0, 1, 0});
  if (a.scale.Kind() == TAxisScaleKind::logicle) return TGmlScale(TGmlScaleKind::logicle, a.scale.Params());
  // asinh(x / c) as fasinh with T = c sinh(1) and M = 1 / ln 10.
  if (a.scale.Kind() == TAxisScaleKind::arcsinh)
    return TGmlScale(TGmlScaleKind::fasinh, {a.scale.Cofactor() * std::sinh(1.0), 0, 1 / std::numbers::ln10, 0});
  return std::nullopt;
}

// The gate axis a transformation stands for, up to an increasing affine
// map (which keeps straight lines and order): nothing for a transformation
// we cannot draw on (Bagwell's hyperlog, bounds that clamp).
std::optional<TGateAxis> AxisOfScale(const TGmlScale* s) {
  TGateAxis a;
  if (!s) return a;
  if (std::isfinite(s->BoundMin()) || std::isfinite(s->BoundMax())) return std::nullopt;
  const TBiexParams& p = s->Params();
  try {
    switch (s->Kind()) {
      case TGmlScaleKind::flin:
        return a;
      case TGmlScaleKind::flog:
        a.linlog = true;
        return a;
      case TGmlScaleKind::fasinh: {
        const double c = p.T / std::sinh(p.M * std::numbers::ln10);
        if (p.A == 0 && p.M == 1) {
          // Our own display scale.
          a.display.scaletype = TScaleType::stHyperlog;
          a.display.Width = c == 1 ? 0.0f : static_cast<float>(c / 2);
        } else {
          a.scale = TAxisScale::Arcsinh(c);
        }
        return a;
      }
      case TGmlScaleKind::logicle:
        a.scale = TAxisScale::Logicle(p);
        return a;
      case TGmlScaleKind::hyperlog:
        return std::nullopt;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Our gates, tree by tree, into one document.
class TExporter {
 public:
  explicit TExporter(TGatingML& doc) : fDoc(doc) {}

  // The gates of `nodes` (depth-first, depth 0 below `parentId`) over
  // channels named `channelNames`, their dimensions compensated with
  // `compensation` ("uncompensated", "FCS" or a matrix id).
  void AddTree(std::span<const TProtocolNode> nodes, const std::vector<std::string>& channelNames,
               const std::string& compensation, const std::string& parentId,
               const std::function<void(std::size_t node, const std::string& id)>& exported = {}) {
    // The id of the gate exported at each depth (nothing where that gate
    // was left out, and so are the gates below it).
    std::vector<std::optional<std::string>> stack;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const TProtocolNode& node = nodes[i];
      const auto depth = static_cast<std::size_t>(std::max(node.depth, 0));
      if (depth > stack.size()) break;  // not a tree
      stack.resize(depth);
      const std::optional<std::string> parent = depth == 0 ? std::optional<std::string>(parentId) : stack[depth - 1];
      const TGate& gate = node.gate;
      const std::string name = Trim(gate.name).empty() ? "Gate" : Trim(gate.name);
      std::string why;
      std::optional<TGmlGate> g;
      if (!parent)
        why = "its parent was left out";
      else
        g = Convert(gate, name, channelNames, compensation, why);
      if (!g) {
        fDoc.warnings.push_back("Gate \"" + name + "\" left out: " + why);
        stack.push_back(std::nullopt);
        continue;
      }
      g->id = UniqueId(name);
      g->parentId = *parent;
      if (gate.Inverse) {
        // The region itself becomes a helper gate, the gate its complement.
        TGmlGate region = *g;
        region.id = UniqueId(g->id + "_region");
        region.parentId.clear();
        region.helper = true;
        TGmlGate complement;
        complement.kind = TGmlGateKind::boolean;
        complement.id = g->id;
        complement.parentId = g->parentId;
        complement.name = g->name;
        complement.color = g->color;
        complement.op = TGmlBoolean::negation;
        complement.refs = {{region.id, false}};
        fDoc.gates.push_back(std::move(region));
        fDoc.gates.push_back(std::move(complement));
      } else {
        fDoc.gates.push_back(*g);
      }
      if (exported) exported(i, g->id);
      stack.push_back(g->id);
    }
  }

  // A matrix as a spectrumMatrix of the document, once.
  std::string AddMatrix(const TSpillMatrix& m) {
    for (const auto& existing : fDoc.matrices)
      if (existing.matrix == m) return existing.id;
    const std::string id = UniqueId("Compensation");
    fDoc.matrices.push_back({id, m});
    return id;
  }

 private:
  std::optional<TGmlGate> Convert(const TGate& gate, const std::string& name,
                                  const std::vector<std::string>& channelNames, const std::string& compensation,
                                  std::string& why) {
    if (gate.kind != TGateType::gtGate) {
      why = "only polygon and range gates have a Gating-ML form";
      return std::nullopt;
    }
    if (gate.displayUnits) {
      why = "it was saved before gates kept data values and was never applied to a sample";
      return std::nullopt;
    }
    if (gate.PCAModeX || gate.PCAModeY) {
      why = "it is drawn on principal components, which Gating-ML cannot express";
      return std::nullopt;
    }
    const std::size_t count = std::min(gate.cx.size(), gate.cy.size());
    if (count < 2) {
      why = "it has no vertices";
      return std::nullopt;
    }
    // The closing repeat of the first vertex is not a vertex of its own.
    const std::size_t vertices = count - 1;
    const bool range = gate.IsRange();
    const int channels = static_cast<int>(channelNames.size());
    const int cx = UnitColumn(gate.x, channels);
    const int cy = range ? cx : UnitColumn(gate.y, channels);
    if (cx < 0 || cy < 0) {
      why = "its projection mixes channels";
      return std::nullopt;
    }
    const auto sx = ScaleOfAxis(gate.AxisX(), why);
    if (!why.empty()) return std::nullopt;
    const auto sy = range ? std::nullopt : ScaleOfAxis(gate.AxisY(), why);
    if (!why.empty()) return std::nullopt;
    const auto on = [](const std::optional<TGmlScale>& s, double v) { return s ? s->Apply(v) : v; };

    TGmlGate g;
    g.name = name;
    g.color = gate.color;
    TGmlDimension dx;
    dx.name = channelNames[static_cast<std::size_t>(cx)];
    dx.compensation = compensation;
    dx.transform = TransformOf(sx);
    if (range) {
      g.kind = TGmlGateKind::rectangle;
      const auto [lo, hi] = std::minmax_element(gate.cx.begin(), gate.cx.begin() + static_cast<long>(vertices));
      // Our ranges include their top; Gating-ML's exclude it.
      dx.min = on(sx, *lo);
      dx.max = std::nextafter(on(sx, *hi), kGmlOpen);
      g.dimensions = {dx};
    } else {
      g.kind = TGmlGateKind::polygon;
      TGmlDimension dy;
      dy.name = channelNames[static_cast<std::size_t>(cy)];
      dy.compensation = compensation;
      dy.transform = TransformOf(sy);
      g.dimensions = {dx, dy};
      for (std::size_t i = 0; i < vertices; ++i) g.vertices.push_back({on(sx, gate.cx[i]), on(sy, gate.cy[i])});
    }
    return g;
  }

  // The id of a transformation, one per distinct scale.
  std::string TransformOf(const std::optional<TGmlScale>& s) {
    if (!s) return {};
    for (const auto& t : fDoc.transforms)
      if (t.scale && t.scale->Kind() == s->Kind() && t.scale->Params() == s->Params()) return t.id;
    const std::string id = UniqueId(std::string(TGmlScale::Name(s->Kind())) + "_scale");
    fDoc.transforms.push_back({id, *s, std::nullopt});
    return id;
  }

  std::string UniqueId(std::string id) {
    if (Trim(id).empty()) id = "Gate";
    const int n = fUsed[id]++;
    return n == 0 ? id : UniqueId(id + "_" + std::to_string(n + 1));
  }

  TGatingML& fDoc;
  std::map<std::string, int> fUsed;
};

}  // namespace

TGatingML GatingMLFromProtocol(const TProtocol& protocol, const std::vector<std::string>& channelNames) {
  TGatingML doc;
  TExporter(doc).AddTree(protocol.nodes, channelNames, "uncompensated", "");
  return doc;
}

TGatingML GatingMLFromTree(const TData& object, const TDataList& list) {
  TGatingML doc;
  TExporter exporter(doc);
  // One tree per object whose own values its gates read: the object itself
  // and each compensated object below it, whose gates go below the gate
  // that holds it, on compensated dimensions.
  const std::function<void(const TData&, const std::string&, const std::string&)> exportFrom =
      [&](const TData& top, const std::string& compensation, const std::string& parentId) {
        TProtocol protocol;
        std::vector<const TData*> objects;
        std::vector<std::pair<const TData*, std::size_t>> compensated;  // object, node it hangs below
        const std::function<void(const TData&, int)> walk = [&](const TData& d, int depth) {
          for (const auto& kid : d.GetKids(list)) {
            if (kid->gate) {
              protocol.nodes.push_back({depth, *kid->gate});
              objects.push_back(kid.get());
              walk(*kid, depth + 1);
            } else if (kid->compensation) {
              compensated.emplace_back(kid.get(), protocol.nodes.size());
            }
          }
        };
        walk(top, 0);
        std::vector<std::string> names = ChannelShortNames(top);
        std::vector<std::string> ids(protocol.nodes.size());
        exporter.AddTree(protocol.nodes, names, compensation, parentId,
                         [&](std::size_t node, const std::string& id) { ids[node] = id; });
        for (const auto& [comp, before] : compensated) {
          // The gate whose object holds the compensated one: the latest
          // node before it of a lower depth than the one it would take.
          const TData* holder = comp->GetParent().get();
          std::string holderId = parentId;
          for (std::size_t i = 0; i < before; ++i)
            if (objects[i] == holder) holderId = ids[i];
          if (holder != &top && holderId == parentId) continue;  // its holder was left out
          exportFrom(*comp, exporter.AddMatrix(*comp->compensation), holderId);
        }
      };
  exportFrom(object, "uncompensated", "");
  return doc;
}

// --- import ----------------------------------------------------------------------

namespace {

// A gate of the document as one of ours: polygons and rectangles on
// channels through transformations we can draw on. `channels` names the
// object's channels (short names); nothing, with `why`, for the rest.
std::optional<TGate> OurGate(const TGmlGate& g, const TGatingML& doc, const std::vector<std::string>& channels,
                             std::string& why) {
  if (g.kind != TGmlGateKind::polygon && g.kind != TGmlGateKind::rectangle) {
    why = "only polygon and rectangle gates become gates that can be drawn and replayed";
    return std::nullopt;
  }
  if (g.dimensions.empty() || g.dimensions.size() > 2) {
    why = "it has " + std::to_string(g.dimensions.size()) + " dimensions";
    return std::nullopt;
  }
  std::vector<int> columns;
  std::vector<TGateAxis> axes;
  std::vector<const TGmlScale*> scales;
  for (const TGmlDimension& d : g.dimensions) {
    if (!d.ratio.empty()) {
      why = "it is drawn on a ratio";
      return std::nullopt;
    }
    const TGmlScale* scale = nullptr;
    if (!d.transform.empty()) {
      const auto t = std::find_if(doc.transforms.begin(), doc.transforms.end(),
                                  [&](const TGmlTransform& x) { return x.id == d.transform; });
      if (t == doc.transforms.end() || !t->scale) {
        why = "transformation \"" + d.transform + "\" is not a scale of the document";
        return std::nullopt;
      }
      scale = &*t->scale;
    }
    const auto axis = AxisOfScale(scale);
    if (!axis) {
      why = "transformation \"" + d.transform + "\" has no axis view of ours";
      return std::nullopt;
    }
    const auto c = std::find_if(channels.begin(), channels.end(), [&](const std::string& n) { return SameText(n, d.name); });
    if (c == channels.end()) {
      why = "there is no channel \"" + d.name + "\"";
      return std::nullopt;
    }
    columns.push_back(static_cast<int>(c - channels.begin()));
    axes.push_back(*axis);
    scales.push_back(scale);
  }
  const auto back = [](const TGmlScale* s, double v) { return s ? s->Inverse(v) : v; };
  const std::size_t n = channels.size();
  const auto unit = [&](int c) {
    std::vector<double> v(n, 0.0);
    v[static_cast<std::size_t>(c)] = 1;
    return v;
  };
  TGate gate;
  gate.kind = TGateType::gtGate;
  gate.x = unit(columns[0]);
  const auto setAxis = [&](const TGateAxis& a, bool isX) {
    (isX ? gate.displayx : gate.displayy) = a.display;
    (isX ? gate.linlogx : gate.linlogy) = a.linlog;
    (isX ? gate.scalex : gate.scaley) = a.scale;
  };
  setAxis(axes[0], true);
  if (g.kind == TGmlGateKind::rectangle && columns.size() == 1) {
    // Gating-ML's top is open, ours closed: the largest value below it.
    const TGmlDimension& d = g.dimensions[0];
    const double lo = std::isfinite(d.min) ? back(scales[0], d.min) : -kGmlOpen;
    const double hi = std::isfinite(d.max) ? back(scales[0], std::nextafter(d.max, -kGmlOpen)) : kGmlOpen;
    gate.y.assign(n, 0.0);
    gate.cx = {lo, hi, lo};
    gate.cy = {0, 0, 0};
    return gate;
  }
  gate.y = unit(columns[1]);
  setAxis(axes[1], false);
  if (g.kind == TGmlGateKind::rectangle) {
    const auto side = [&](std::size_t k, double v, double open) {
      return std::isfinite(v) ? back(scales[k], v) : open;
    };
    const TGmlDimension &dx = g.dimensions[0], &dy = g.dimensions[1];
    const double x0 = side(0, dx.min, -kOpenSide), x1 = side(0, std::nextafter(dx.max, -kGmlOpen), kOpenSide);
    const double y0 = side(1, dy.min, -kOpenSide), y1 = side(1, std::nextafter(dy.max, -kGmlOpen), kOpenSide);
    gate.cx = {x0, x1, x1, x0, x0};
    gate.cy = {y0, y0, y1, y1, y0};
    return gate;
  }
  for (const auto& v : g.vertices) {
    gate.cx.push_back(back(scales[0], v[0]));
    gate.cy.push_back(back(scales[1], v[1]));
  }
  gate.cx.push_back(gate.cx.front());
  gate.cy.push_back(gate.cy.front());
  return gate;
}

const TGmlGate* FindGate(const TGatingML& doc, const std::string& id) {
  for (const auto& g : doc.gates)
    if (g.id == id) return &g;
  return nullptr;
}

// The region a "not" of one helper gate complements: our inverse gate.
const TGmlGate* ComplementedRegion(const TGmlGate& g, const TGatingML& doc) {
  if (g.kind != TGmlGateKind::boolean || g.op != TGmlBoolean::negation || g.refs.size() != 1 || g.refs[0].complement)
    return nullptr;
  const TGmlGate* region = FindGate(doc, g.refs[0].id);
  return region && region->helper ? region : nullptr;
}

// Colours for imported gates that bring none.
TColor ImportColor(std::size_t i) {
  static const TColor kColors[] = {Rgb(230, 25, 75),  Rgb(60, 180, 75),  Rgb(0, 130, 200), Rgb(245, 130, 48),
                                   Rgb(145, 30, 180), Rgb(70, 190, 190), Rgb(240, 50, 230), Rgb(128, 128, 0)};
  return kColors[i % std::size(kColors)];
}

// A name no child of `parent` had before the import (`made` lists the
// import's own children, which keep the document's names).
std::string FreeName(const TData& parent, const std::string& name, const TDataList& list,
                     const std::vector<std::shared_ptr<TData>>& made) {
  const auto taken = [&](const std::string& n) {
    for (const auto& kid : parent.GetKids(list))
      if (kid->GetShortName() == n && std::find(made.begin(), made.end(), kid) == made.end()) return true;
    return false;
  };
  if (!taken(name)) return name;
  for (int n = 2;; ++n) {
    const std::string candidate = name + "_" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

// For each event of `object`, its row in `top` (an ancestor, or itself).
std::vector<std::int32_t> RowsIn(const TData& object, const TData& top) {
  std::vector<std::int32_t> rows(static_cast<std::size_t>(object.Getevents()));
  std::iota(rows.begin(), rows.end(), 0);
  const TData* o = &object;
  while (o != &top && o->GetParent()) {
    const auto& link = o->link();
    if (!link.empty())
      for (auto& r : rows) r = link[static_cast<std::size_t>(r)];
    o = o->GetParent().get();
  }
  return rows;
}

}  // namespace

std::vector<std::shared_ptr<TData>> ApplyGatingML(const TGatingML& doc, const std::shared_ptr<TData>& parent,
                                                  TDataList& list, std::vector<std::string>& warnings) {
  std::vector<std::shared_ptr<TData>> made;
  if (!parent) return made;
  const TEventColumns columns = LinearColumns(*parent);
  TGmlEvaluation ev = EvaluateGatingML(doc, columns);
  warnings.insert(warnings.end(), ev.warnings.begin(), ev.warnings.end());
  std::map<std::string, const TGmlResult*> results;
  for (const auto& r : ev.results) results.emplace(r.id, &r);
  // The object each gate id became.
  std::map<std::string, std::shared_ptr<TData>> objects;
  // The compensated object below an object for a matrix, made on first need.
  const auto compensatedBelow = [&](const std::shared_ptr<TData>& holder,
                                    const std::string& compensation) -> std::shared_ptr<TData> {
    TSpillMatrix m;
    if (SameText(compensation, "FCS")) {
      m = columns.spillover;
    } else {
      const auto it = std::find_if(doc.matrices.begin(), doc.matrices.end(),
                                   [&](const TGmlMatrix& x) { return x.id == compensation; });
      if (it == doc.matrices.end()) return nullptr;
      m = it->matrix;
    }
    for (const auto& kid : holder->GetKids(list))
      if (kid->compensation && *kid->compensation == m) return kid;
    auto comp = Compensated(holder, m, list);
    if (comp) list.Add(comp);
    return comp;
  };
  const TDataList unlisted;
  for (std::size_t i = 0; i < doc.gates.size(); ++i) {
    const TGmlGate& g = doc.gates[i];
    if (g.helper) continue;
    const auto result = results.find(g.id);
    if (result == results.end() && g.kind != TGmlGateKind::quadrant) continue;  // skipped with a warning
    std::shared_ptr<TData> holder = parent;
    if (!g.parentId.empty()) {
      const auto it = objects.find(g.parentId);
      if (it == objects.end()) {
        warnings.push_back("Gate \"" + g.id + "\" is not imported: its parent \"" + g.parentId + "\" was not");
        continue;
      }
      holder = it->second;
    }
    const std::string compensation = g.dimensions.empty() ? "uncompensated" : g.dimensions[0].compensation;
    std::shared_ptr<TData> on = holder;
    if (!SameText(compensation, "uncompensated")) {
      try {
        on = compensatedBelow(holder, compensation);
      } catch (const std::exception& e) {
        warnings.push_back("Gate \"" + g.id + "\" is not imported: " + e.what());
        continue;
      }
      if (!on) {
        warnings.push_back("Gate \"" + g.id + "\" is not imported: matrix \"" + compensation + "\" is not defined");
        continue;
      }
    }
    // Our own kinds where they exist (the gate then replays and can be
    // edited); the events it holds on this sample otherwise.
    std::optional<TGate> gate;
    std::string why;
    if (const TGmlGate* region = ComplementedRegion(g, doc)) {
      gate = OurGate(*region, doc, ChannelShortNames(*on), why);
      if (gate) gate->Inverse = true;
    } else if (g.kind != TGmlGateKind::quadrant) {
      gate = OurGate(g, doc, ChannelShortNames(*on), why);
    }
    const auto rows = RowsIn(*on, *parent);
    const auto subset = [&](const TGmlResult& r) {
      std::vector<int> events;
      for (std::size_t e = 0; e < rows.size(); ++e)
        if (r.inside[static_cast<std::size_t>(rows[e])]) events.push_back(static_cast<int>(e));
      return TGate(std::move(events), TGateType::gtSubset);
    };
    std::vector<std::pair<std::string, TGate>> children;
    if (g.kind == TGmlGateKind::quadrant) {
      for (const auto& q : g.quadrants)
        if (const auto r = results.find(q.id); r != results.end()) children.emplace_back(q.id, subset(*r->second));
    } else if (gate) {
      children.emplace_back(g.id, *gate);
    } else {
      children.emplace_back(g.id, subset(*result->second));
    }
    for (auto& [id, child] : children) {
      child.name = FreeName(*on, g.kind == TGmlGateKind::quadrant || g.name.empty() ? id : g.name, list, made);
      child.color = g.color.value_or(ImportColor(i));
      auto object = Gated(on, child, unlisted);
      if (!object) continue;
      list.Add(object);
      made.push_back(object);
      objects[id] = object;
    }
  }
  TellEmptyGates(made, parent->GetFullName());
  if (!made.empty()) parent->Grandpa()->UpdateColors(list);
  return made;
}

TProtocol ProtocolFromGatingML(const TGatingML& doc, const std::vector<std::string>& channels,
                               std::vector<std::string>& warnings) {
  TProtocol protocol;
  protocol.channels = channels;
  // Each gate as one of ours (or why not), then the tree of those taken.
  std::vector<std::optional<TGate>> gates(doc.gates.size());
  std::map<std::string, std::size_t> index;
  const auto skip = [&](std::size_t i, const std::string& why) {
    warnings.push_back("Gate \"" + doc.gates[i].id + "\" is not in the protocol: " + why);
  };
  for (std::size_t i = 0; i < doc.gates.size(); ++i) {
    const TGmlGate& g = doc.gates[i];
    if (g.helper) continue;
    const TGmlGate* region = ComplementedRegion(g, doc);
    const TGmlGate& shape = region ? *region : g;
    if (std::any_of(shape.dimensions.begin(), shape.dimensions.end(),
                    [](const TGmlDimension& d) { return !SameText(d.compensation, "uncompensated"); })) {
      skip(i, "it is drawn on compensated values (import it onto a sample with File > Import Gating-ML)");
      continue;
    }
    std::string why;
    gates[i] = OurGate(shape, doc, channels, why);
    if (!gates[i]) {
      skip(i, why);
      continue;
    }
    gates[i]->Inverse = region != nullptr;
    gates[i]->name = g.name.empty() ? g.id : g.name;
    gates[i]->color = g.color.value_or(ImportColor(i));
    index.emplace(g.id, i);
  }
  std::vector<std::vector<std::size_t>> children(doc.gates.size());
  std::vector<std::size_t> tops;
  for (std::size_t i = 0; i < doc.gates.size(); ++i) {
    if (!gates[i]) continue;
    const std::string& parent = doc.gates[i].parentId;
    if (parent.empty()) {
      tops.push_back(i);
    } else if (const auto it = index.find(parent); it != index.end()) {
      children[it->second].push_back(i);
    } else {
      skip(i, "its parent \"" + parent + "\" is not");
    }
  }
  // Depth first, without recursion: a document may chain thousands of gates.
  std::vector<bool> placed(doc.gates.size(), false);
  std::vector<std::pair<std::size_t, std::int32_t>> stack;
  for (auto t = tops.rbegin(); t != tops.rend(); ++t) stack.emplace_back(*t, 0);
  while (!stack.empty()) {
    const auto [i, depth] = stack.back();
    stack.pop_back();
    if (depth >= kMaxProtocolDepth) {
      skip(i, "it lies deeper than " + std::to_string(kMaxProtocolDepth) + " levels");
      continue;
    }
    placed[i] = true;
    protocol.nodes.push_back({depth, *gates[i]});
    for (auto c = children[i].rbegin(); c != children[i].rend(); ++c) stack.emplace_back(*c, depth + 1);
  }
  for (std::size_t i = 0; i < doc.gates.size(); ++i)
    if (gates[i] && !placed[i] && index.count(doc.gates[i].parentId) != 0)
      skip(i, "its parents refer to each other in a circle");
  return protocol;
}

}  // namespace vortalis
