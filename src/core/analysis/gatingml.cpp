#include "core/analysis/gatingml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <span>
#include <stdexcept>

#include "core/base/binary_stream.h"
#include "core/base/geometry.h"
#include "core/base/multi_thread.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/base/vector_clones.h"
#include "core/data/gating.h"

namespace vortalis {
namespace {

// --- reading -------------------------------------------------------------------

std::string_view Local(const char* name) {
  const std::string_view s(name);
  const std::size_t colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

std::string_view Local(const pugi::xml_node& n) { return Local(n.name()); }

// An attribute by local name; nullptr when absent.
const char* Attr(const pugi::xml_node& n, std::string_view name) {
  for (const auto& a : n.attributes())
    if (Local(a.name()) == name) return a.value();
  return nullptr;
}

std::vector<pugi::xml_node> Children(const pugi::xml_node& n, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (const auto& c : n.children())
    if (c.type() == pugi::node_element && Local(c) == name) out.push_back(c);
  return out;
}

pugi::xml_node Child(const pugi::xml_node& n, std::string_view name) {
  for (const auto& c : n.children())
    if (c.type() == pugi::node_element && Local(c) == name) return c;
  return {};
}

// A gate or transform whose definition cannot be used.
struct EGmlDamaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TReader {
 public:
  TReader(std::string_view text, std::string where) : fText(text), fWhere(std::move(where)) {}

  int Line(const pugi::xml_node& n) const {
    const auto offset = static_cast<std::size_t>(n.offset_debug());
    return 1 + static_cast<int>(
                   std::count(fText.begin(), fText.begin() + static_cast<long>(std::min(offset, fText.size())), '\n'));
  }
  std::string At(const pugi::xml_node& n) const { return fWhere + ", line " + std::to_string(Line(n)); }

  double Number(const pugi::xml_node& n, std::string_view attr, std::optional<double> fallback = {}) const {
    const char* v = Attr(n, attr);
    if (!v) {
      if (fallback) return *fallback;
      throw EGmlDamaged(At(n) + ": <" + std::string(n.name()) + "> has no " + std::string(attr));
    }
    const auto d = ParseDouble(Trim(v));
    if (!d || std::isnan(*d)) throw EGmlDamaged(At(n) + ": " + std::string(attr) + " \"" + v + "\" is not a number");
    return *d;
  }
  double TextNumber(const pugi::xml_node& n) const {
    const std::string t = Trim(n.text().get());
    const auto d = ParseDouble(t);
    if (!d || !std::isfinite(*d)) throw EGmlDamaged(At(n) + ": \"" + t + "\" is not a number");
    return *d;
  }

  TGmlDimension Dimension(const pugi::xml_node& n) const {
    TGmlDimension d;
    if (const char* c = Attr(n, "compensation-ref")) d.compensation = Trim(c);
    if (const char* t = Attr(n, "transformation-ref")) d.transform = Trim(t);
    if (Attr(n, "min")) d.min = Number(n, "min");
    if (Attr(n, "max")) d.max = Number(n, "max");
    if (const auto f = Child(n, "fcs-dimension")) {
      const char* name = Attr(f, "name");
      if (!name || Trim(name).empty()) throw EGmlDamaged(At(f) + ": fcs-dimension without a name");
      d.name = Trim(name);
    } else if (const auto r = Child(n, "new-dimension")) {
      const char* ref = Attr(r, "transformation-ref");
      if (!ref || Trim(ref).empty()) throw EGmlDamaged(At(r) + ": new-dimension without a transformation-ref");
      d.ratio = Trim(ref);
    } else {
      throw EGmlDamaged(At(n) + ": dimension names no channel");
    }
    return d;
  }

  std::vector<TGmlDimension> Dimensions(const pugi::xml_node& gate) const {
    std::vector<TGmlDimension> dims;
    for (const auto& d : Children(gate, "dimension")) dims.push_back(Dimension(d));
    if (dims.empty()) throw EGmlDamaged(At(gate) + ": the gate has no dimension");
    return dims;
  }

  std::vector<double> Coordinates(const pugi::xml_node& n, std::string_view element, std::size_t expected,
                                  const std::string& what) const {
    std::vector<double> v;
    for (const auto& c : Children(n, element)) v.push_back(Number(c, "value"));
    if (v.size() != expected)
      throw EGmlDamaged(At(n) + ": " + what + " has " + std::to_string(v.size()) + " coordinates for " +
                        std::to_string(expected) + " dimensions");
    for (const double x : v)
      if (!std::isfinite(x)) throw EGmlDamaged(At(n) + ": " + what + " has a coordinate that is not finite");
    return v;
  }

  TGmlGate Gate(const pugi::xml_node& n, TGmlGateKind kind) const {
    TGmlGate g;
    g.kind = kind;
    const char* id = Attr(n, "id");
    if (!id || Trim(id).empty()) throw EGmlDamaged(At(n) + ": <" + std::string(n.name()) + "> has no id");
    g.id = Trim(id);
    if (const char* p = Attr(n, "parent_id")) g.parentId = Trim(p);
    const std::string gateName = "gate \"" + g.id + "\"";
    switch (kind) {
      case TGmlGateKind::rectangle:
        g.dimensions = Dimensions(n);
        break;
      case TGmlGateKind::polygon: {
        g.dimensions = Dimensions(n);
        if (g.dimensions.size() != 2)
          throw EGmlDamaged(At(n) + ": polygon " + gateName + " has " + std::to_string(g.dimensions.size()) +
                            " dimensions, not 2");
        int k = 0;
        for (const auto& v : Children(n, "vertex"))
          g.vertices.push_back(Coordinates(v, "coordinate", 2, "vertex " + std::to_string(++k) + " of " + gateName));
        if (g.vertices.size() < 3)
          throw EGmlDamaged(At(n) + ": polygon " + gateName + " has " + std::to_string(g.vertices.size()) +
                            " vertices, fewer than 3");
        break;
      }
      case TGmlGateKind::ellipsoid: {
        g.dimensions = Dimensions(n);
        const std::size_t dim = g.dimensions.size();
        const auto mean = Child(n, "mean");
        if (!mean) throw EGmlDamaged(At(n) + ": ellipsoid " + gateName + " has no mean");
        g.mean = Coordinates(mean, "coordinate", dim, "the mean of " + gateName);
        const auto cov = Child(n, "covarianceMatrix");
        if (!cov) throw EGmlDamaged(At(n) + ": ellipsoid " + gateName + " has no covarianceMatrix");
        const auto rows = Children(cov, "row");
        if (rows.size() != dim)
          throw EGmlDamaged(At(cov) + ": the covariance matrix of " + gateName + " has " + std::to_string(rows.size()) +
                            " rows for " + std::to_string(dim) + " dimensions");
        for (const auto& r : rows) {
          const auto row = Coordinates(r, "entry", dim, "a covariance row of " + gateName);
          g.covariance.insert(g.covariance.end(), row.begin(), row.end());
        }
        const auto ds = Child(n, "distanceSquare");
        if (!ds) throw EGmlDamaged(At(n) + ": ellipsoid " + gateName + " has no distanceSquare");
        g.distanceSquare = Number(ds, "value");
        break;
      }
      case TGmlGateKind::quadrant: {
        for (const auto& d : Children(n, "divider")) {
          TGmlDivider div;
          const char* did = Attr(d, "id");
          if (!did) throw EGmlDamaged(At(d) + ": a divider of " + gateName + " has no id");
          div.id = Trim(did);
          div.dimension = Dimension(d);
          for (const auto& v : Children(d, "value")) div.values.push_back(TextNumber(v));
          if (div.values.empty()) throw EGmlDamaged(At(d) + ": divider \"" + div.id + "\" has no value");
          std::sort(div.values.begin(), div.values.end());
          g.dividers.push_back(std::move(div));
        }
        if (g.dividers.empty()) throw EGmlDamaged(At(n) + ": quadrant " + gateName + " has no divider");
        for (const auto& q : Children(n, "Quadrant")) {
          TGmlQuadrant quad;
          const char* qid = Attr(q, "id");
          if (!qid) throw EGmlDamaged(At(q) + ": a quadrant of " + gateName + " has no id");
          quad.id = Trim(qid);
          for (const auto& p : Children(q, "position")) {
            const char* ref = Attr(p, "divider_ref");
            const std::string r = ref ? Trim(ref) : std::string();
            const auto it =
                std::find_if(g.dividers.begin(), g.dividers.end(), [&](const TGmlDivider& x) { return x.id == r; });
            if (it == g.dividers.end())
              throw EGmlDamaged(At(p) + ": quadrant \"" + quad.id + "\" references divider \"" + r + "\", which " +
                                gateName + " lacks");
            quad.positions.emplace_back(static_cast<std::size_t>(it - g.dividers.begin()), Number(p, "location"));
          }
          if (quad.positions.empty()) throw EGmlDamaged(At(q) + ": quadrant \"" + quad.id + "\" has no position");
          g.quadrants.push_back(std::move(quad));
        }
        if (g.quadrants.empty()) throw EGmlDamaged(At(n) + ": quadrant " + gateName + " has no Quadrant");
        break;
      }
      case TGmlGateKind::boolean: {
        pugi::xml_node op;
        for (const char* name : {"and", "or", "not"})
          if ((op = Child(n, name))) {
            g.op = name[0] == 'a' ? TGmlBoolean::all : name[0] == 'o' ? TGmlBoolean::any : TGmlBoolean::negation;
            break;
          }
        if (!op) throw EGmlDamaged(At(n) + ": boolean " + gateName + " has no and, or or not");
        for (const auto& r : Children(op, "gateReference")) {
          const char* ref = Attr(r, "ref");
          if (!ref || Trim(ref).empty()) throw EGmlDamaged(At(r) + ": a gateReference of " + gateName + " has no ref");
          const char* comp = Attr(r, "use-as-complement");
          g.refs.push_back({Trim(ref), comp && SameText(Trim(comp), "true")});
        }
        const std::size_t need = g.op == TGmlBoolean::negation ? 1 : 2;
        if (g.op == TGmlBoolean::negation ? g.refs.size() != 1 : g.refs.size() < need)
          throw EGmlDamaged(At(op) + ": boolean " + gateName + " has " + std::to_string(g.refs.size()) +
                            " references; " + (need == 1 ? "not takes one" : "and and or take two or more"));
        break;
      }
    }
    return g;
  }

  TGmlTransform Transform(const pugi::xml_node& n) const {
    TGmlTransform t;
    const char* id = Attr(n, "id");
    if (!id || Trim(id).empty()) throw EGmlDamaged(At(n) + ": transformation without an id");
    t.id = Trim(id);
    pugi::xml_node f;
    for (const auto& c : n.children())
      if (c.type() == pugi::node_element) {
        f = c;
        break;
      }
    if (!f) throw EGmlDamaged(At(n) + ": transformation \"" + t.id + "\" is empty");
    const std::string_view kind = Local(f);
    if (kind == "fratio") {
      TGmlRatio r;
      r.A = Number(f, "A");
      r.B = Number(f, "B");
      r.C = Number(f, "C");
      const auto dims = Children(f, "fcs-dimension");
      if (dims.size() != 2)
        throw EGmlDamaged(At(f) + ": ratio \"" + t.id + "\" needs two fcs-dimensions, not " +
                          std::to_string(dims.size()));
      const char* x = Attr(dims[0], "name");
      const char* y = Attr(dims[1], "name");
      if (!x || !y) throw EGmlDamaged(At(f) + ": ratio \"" + t.id + "\" has a dimension without a name");
      r.x = Trim(x);
      r.y = Trim(y);
      t.ratio = r;
      return t;
    }
    static const std::pair<const char*, TGmlScaleKind> kKinds[] = {{"flin", TGmlScaleKind::flin},
                                                                   {"flog", TGmlScaleKind::flog},
                                                                   {"fasinh", TGmlScaleKind::fasinh},
                                                                   {"hyperlog", TGmlScaleKind::hyperlog},
                                                                   {"logicle", TGmlScaleKind::logicle}};
    for (const auto& [name, k] : kKinds) {
      if (kind != name) continue;
      TBiexParams p;
      p.T = Number(f, "T");
      p.M = k == TGmlScaleKind::flin ? 1 : Number(f, "M");
      p.W = k == TGmlScaleKind::hyperlog || k == TGmlScaleKind::logicle ? Number(f, "W") : 0;
      p.A = k == TGmlScaleKind::flog
                ? 0
                : Number(f, "A", k == TGmlScaleKind::flin ? std::optional<double>(0) : std::nullopt);
      const double lo = Number(f, "boundMin", -kGmlOpen), hi = Number(f, "boundMax", kGmlOpen);
      try {
        t.scale.emplace(k, p, lo, hi);
      } catch (const std::invalid_argument& e) {
        throw EGmlDamaged(At(f) + ": transformation \"" + t.id + "\": " + e.what());
      }
      return t;
    }
    throw EGmlDamaged(At(f) + ": transformation \"" + t.id + "\" is of unknown kind <" + std::string(f.name()) + ">");
  }

  TGmlMatrix Matrix(const pugi::xml_node& n) const {
    TGmlMatrix m;
    const char* id = Attr(n, "id");
    if (!id || Trim(id).empty()) throw EGmlDamaged(At(n) + ": spectrumMatrix without an id");
    m.id = Trim(id);
    const auto names = [&](std::string_view element) {
      std::vector<std::string> out;
      if (const auto list = Child(n, element))
        for (const auto& d : Children(list, "fcs-dimension")) {
          const char* name = Attr(d, "name");
          if (!name) throw EGmlDamaged(At(d) + ": fcs-dimension without a name");
          out.push_back(Trim(name));
        }
      return out;
    };
    m.matrix.fluorochromes = names("fluorochromes");
    m.matrix.detectors = names("detectors");
    const char* inverted = Attr(n, "matrix-inverted-already");
    m.matrix.invertedAlready = inverted && SameText(Trim(inverted), "true");
    for (const auto& s : Children(n, "spectrum")) {
      std::size_t count = 0;
      for (const auto& c : Children(s, "coefficient")) {
        m.matrix.values.push_back(Number(c, "value"));
        ++count;
      }
      if (count != m.matrix.detectors.size())
        throw EGmlDamaged(At(s) + ": a spectrum of matrix \"" + m.id + "\" has " + std::to_string(count) +
                          " coefficients for " + std::to_string(m.matrix.detectors.size()) + " detectors");
    }
    if (m.matrix.values.size() != m.matrix.Rows() * m.matrix.Columns() || m.matrix.values.empty())
      throw EGmlDamaged(At(n) + ": matrix \"" + m.id + "\" has " +
                        std::to_string(m.matrix.detectors.empty() ? 0 : m.matrix.values.size() / m.matrix.Columns()) +
                        " spectra for " + std::to_string(m.matrix.Rows()) + " fluorochromes");
    return m;
  }

 private:
  std::string_view fText;
  std::string fWhere;
};

}  // namespace

TGatingML ParseGatingML(std::string_view xml, const std::string& where) {
  pugi::xml_document doc;
  const auto parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(parsed.offset, 0));
    const int line = 1 + static_cast<int>(std::count(
                             xml.begin(), xml.begin() + static_cast<long>(std::min(offset, xml.size())), '\n'));
    throw std::runtime_error(where + ", line " + std::to_string(line) + ": not well-formed XML (" +
                             parsed.description() + ")");
  }
  const auto root = doc.document_element();
  if (!root || Local(root) != "Gating-ML")
    throw std::runtime_error(where + ": not a Gating-ML document (its root element is <" +
                             std::string(root ? root.name() : "") + ">)");
  TReader reader(xml, where);
  TGatingML g;
  static const std::pair<const char*, TGmlGateKind> kGates[] = {{"RectangleGate", TGmlGateKind::rectangle},
                                                                {"PolygonGate", TGmlGateKind::polygon},
                                                                {"EllipsoidGate", TGmlGateKind::ellipsoid},
                                                                {"QuadrantGate", TGmlGateKind::quadrant},
                                                                {"BooleanGate", TGmlGateKind::boolean}};
  for (const auto& n : root.children()) {
    if (n.type() != pugi::node_element) continue;
    const std::string_view name = Local(n);
    try {
      bool known = false;
      for (const auto& [element, kind] : kGates)
        if (name == element) {
          g.gates.push_back(reader.Gate(n, kind));
          known = true;
        }
      if (known) continue;
      if (name == "transformation")
        g.transforms.push_back(reader.Transform(n));
      else if (name == "spectrumMatrix")
        g.matrices.push_back(reader.Matrix(n));
      else if (name != "custom_info")
        g.warnings.push_back(reader.At(n) + ": unknown element <" + std::string(n.name()) + "> ignored");
    } catch (const EGmlDamaged& e) {
      g.warnings.push_back(std::string(e.what()) + "; left out");
    }
  }
  return g;
}

TGatingML ReadGatingML(const std::string& path) {
  const auto bytes = ReadWholeFile(path);
  return ParseGatingML(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

// --- writing -------------------------------------------------------------------

namespace {

constexpr const char* kGatingNs = "http://www.isac-net.org/std/Gating-ML/v2.0/gating";
constexpr const char* kTransformsNs = "http://www.isac-net.org/std/Gating-ML/v2.0/transformations";
constexpr const char* kDataTypeNs = "http://www.isac-net.org/std/Gating-ML/v2.0/datatypes";

void SetNumber(pugi::xml_node n, const char* attr, double v) {
  n.append_attribute(attr).set_value(FormatShortest(v).c_str());
}

void WriteDimension(pugi::xml_node parent, const TGmlDimension& d, const char* element = "gating:dimension") {
  auto n = parent.append_child(element);
  n.append_attribute("gating:compensation-ref").set_value(d.compensation.c_str());
  if (!d.transform.empty()) n.append_attribute("gating:transformation-ref").set_value(d.transform.c_str());
  if (d.min > -kGmlOpen) SetNumber(n, "gating:min", d.min);
  if (d.max < kGmlOpen) SetNumber(n, "gating:max", d.max);
  if (d.ratio.empty())
    n.append_child("data-type:fcs-dimension").append_attribute("data-type:name").set_value(d.name.c_str());
  else
    n.append_child("data-type:new-dimension")
        .append_attribute("data-type:transformation-ref")
        .set_value(d.ratio.c_str());
}

void WriteCoordinates(pugi::xml_node parent, const char* element, const char* item, const std::vector<double>& v) {
  auto n = parent.append_child(element);
  for (const double x : v) SetNumber(n.append_child(item), "data-type:value", x);
}

}  // namespace

std::string WriteGatingML(const TGatingML& g) {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  auto root = doc.append_child("gating:Gating-ML");
  root.append_attribute("xmlns:gating") = kGatingNs;
  root.append_attribute("xmlns:transforms") = kTransformsNs;
  root.append_attribute("xmlns:data-type") = kDataTypeNs;
  for (const auto& t : g.transforms) {
    auto n = root.append_child("transforms:transformation");
    n.append_attribute("transforms:id").set_value(t.id.c_str());
    if (t.ratio) {
      auto f = n.append_child("transforms:fratio");
      SetNumber(f, "transforms:A", t.ratio->A);
      SetNumber(f, "transforms:B", t.ratio->B);
      SetNumber(f, "transforms:C", t.ratio->C);
      f.append_child("data-type:fcs-dimension").append_attribute("data-type:name").set_value(t.ratio->x.c_str());
      f.append_child("data-type:fcs-dimension").append_attribute("data-type:name").set_value(t.ratio->y.c_str());
    } else if (t.scale) {
      const auto k = t.scale->Kind();
      auto f = n.append_child((std::string("transforms:") + TGmlScale::Name(k)).c_str());
      const auto& p = t.scale->Params();
      SetNumber(f, "transforms:T", p.T);
      if (k == TGmlScaleKind::hyperlog || k == TGmlScaleKind::logicle) SetNumber(f, "transforms:W", p.W);
      if (k != TGmlScaleKind::flin) SetNumber(f, "transforms:M", p.M);
      if (k != TGmlScaleKind::flog) SetNumber(f, "transforms:A", p.A);
      if (t.scale->BoundMin() > -kGmlOpen) SetNumber(f, "transforms:boundMin", t.scale->BoundMin());
      if (t.scale->BoundMax() < kGmlOpen) SetNumber(f, "transforms:boundMax", t.scale->BoundMax());
    }
  }
  for (const auto& m : g.matrices) {
    auto n = root.append_child("transforms:spectrumMatrix");
    n.append_attribute("transforms:id").set_value(m.id.c_str());
    if (m.matrix.invertedAlready) n.append_attribute("transforms:matrix-inverted-already") = "true";
    for (const auto& [element, names] : {std::pair{"transforms:fluorochromes", &m.matrix.fluorochromes},
                                         std::pair{"transforms:detectors", &m.matrix.detectors}}) {
      auto list = n.append_child(element);
      for (const auto& name : *names)
        list.append_child("data-type:fcs-dimension").append_attribute("data-type:name").set_value(name.c_str());
    }
    for (std::size_t r = 0; r < m.matrix.Rows(); ++r) {
      auto s = n.append_child("transforms:spectrum");
      for (std::size_t c = 0; c < m.matrix.Columns(); ++c)
        SetNumber(s.append_child("transforms:coefficient"), "transforms:value",
                  m.matrix.values[r * m.matrix.Columns() + c]);
    }
  }
  for (const auto& gate : g.gates) {
    static const char* const kElements[] = {"gating:RectangleGate", "gating:PolygonGate", "gating:EllipsoidGate",
                                            "gating:QuadrantGate", "gating:BooleanGate"};
    auto n = root.append_child(kElements[static_cast<int>(gate.kind)]);
    n.append_attribute("gating:id").set_value(gate.id.c_str());
    if (!gate.parentId.empty()) n.append_attribute("gating:parent_id").set_value(gate.parentId.c_str());
    for (const auto& d : gate.dimensions) WriteDimension(n, d);
    switch (gate.kind) {
      case TGmlGateKind::rectangle:
        break;
      case TGmlGateKind::polygon:
        for (const auto& v : gate.vertices) WriteCoordinates(n, "gating:vertex", "gating:coordinate", v);
        break;
      case TGmlGateKind::ellipsoid: {
        WriteCoordinates(n, "gating:mean", "gating:coordinate", gate.mean);
        auto cov = n.append_child("gating:covarianceMatrix");
        const std::size_t dim = gate.mean.size();
        for (std::size_t r = 0; r < dim; ++r)
          WriteCoordinates(cov, "gating:row", "gating:entry",
                           std::vector<double>(gate.covariance.begin() + static_cast<long>(r * dim),
                                               gate.covariance.begin() + static_cast<long>((r + 1) * dim)));
        SetNumber(n.append_child("gating:distanceSquare"), "data-type:value", gate.distanceSquare);
        break;
      }
      case TGmlGateKind::quadrant:
        for (const auto& d : gate.dividers) {
          WriteDimension(n, d.dimension, "gating:divider");
          auto dn = n.last_child();
          dn.prepend_attribute("gating:id").set_value(d.id.c_str());
          for (const double v : d.values) dn.append_child("gating:value").text().set(FormatShortest(v).c_str());
        }
        for (const auto& q : gate.quadrants) {
          auto qn = n.append_child("gating:Quadrant");
          qn.append_attribute("gating:id").set_value(q.id.c_str());
          for (const auto& [div, loc] : q.positions) {
            auto p = qn.append_child("gating:position");
            p.append_attribute("gating:divider_ref").set_value(gate.dividers[div].id.c_str());
            SetNumber(p, "gating:location", loc);
          }
        }
        break;
      case TGmlGateKind::boolean: {
        auto op = n.append_child(gate.op == TGmlBoolean::all   ? "gating:and"
                                 : gate.op == TGmlBoolean::any ? "gating:or"
                                                               : "gating:not");
        for (const auto& r : gate.refs) {
          auto rn = op.append_child("gating:gateReference");
          rn.append_attribute("gating:ref").set_value(r.id.c_str());
          if (r.complement) rn.append_attribute("gating:use-as-complement") = "true";
        }
        break;
      }
    }
  }
  struct TWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
  return writer.out;
}

// --- evaluation ----------------------------------------------------------------

std::size_t TGmlResult::Count() const {
  return static_cast<std::size_t>(std::count(inside.begin(), inside.end(), std::uint8_t{1}));
}

namespace {

using TColumn = std::shared_ptr<const std::vector<double>>;
// Events per chunk of the worker pool.
constexpr int kChunk = 1 << 16;
using TMembership = std::shared_ptr<std::vector<std::uint8_t>>;

struct TEdge {
  double x0, x1, y0, y1;  // bounding box
  double ax, ay, dx, dy;  // start and direction
};
constexpr std::size_t kEdgeBlock = 512;

// on[e] = 1 for the points (X[e], Y[e]) on the edge, e < n, else unchanged;
// exact arithmetic (no fused multiply-add), so every processor agrees. Built
// twice: without branches the wide-vector copy tests four points at once.
VORTALIS_VECTOR_CLONES
void MarkOnEdge(const TEdge& g, const double* __restrict X, const double* __restrict Y, std::int64_t* __restrict on,
                std::size_t n) {
  const double x0 = g.x0, x1 = g.x1, y0 = g.y0, y1 = g.y1, ax = g.ax, ay = g.ay, dx = g.dx, dy = g.dy;
  for (std::size_t e = 0; e < n; ++e) {
    const double x = X[e], y = Y[e];
    std::int64_t m = x >= x0 ? 1 : 0;
    m &= x <= x1 ? 1 : 0;
    m &= y >= y0 ? 1 : 0;
    m &= y <= y1 ? 1 : 0;
    m &= dx * (y - ay) == dy * (x - ax) ? 1 : 0;
    on[e] |= m;
  }
}

// Whether a scale keeps the order of values, so that bounds on the scale can
// be taken back to the values instead of scaling every event: any unbounded
// form but flog (which has no value for x <= 0) and a falling flin.
bool KeepsOrder(const TGmlScale& s) {
  if (s.BoundMin() > -kGmlOpen || s.BoundMax() < kGmlOpen) return false;
  if (s.Kind() == TGmlScaleKind::flog) return false;
  return s.Kind() != TGmlScaleKind::flin || s.Params().T + s.Params().A > 0;
}

// How many of ascending bounds on a scale lie at or below the scaled value of
// x (std::upper_bound's count), found on the values themselves: the bounds
// are taken back through the scale's inverse once, and only a value within a
// hair of a bound taken back (or one that is not finite) is scaled to decide.
class TRawBounds {
 public:
  // Without a scale the bounds are compared with the values as they are.
  TRawBounds(const TGmlScale* scale, std::span<const double> bounds)
      : fScale(scale), fBounds(bounds.begin(), bounds.end()) {
    for (const double b : fBounds) {
      double raw = b, hair = 0;
      if (scale && std::isfinite(b)) {
        raw = scale->Inverse(b);
        // The inverse is good to about 1e-12; the hair is far wider and
        // still holds almost no events.
        hair = 1e-7 * std::abs(raw) + 1e-9 * std::abs(scale->Params().T);
      }
      fUsable = fUsable && !std::isnan(raw) && std::isfinite(hair);
      fRaw.push_back(raw);
      fHair.push_back(hair);
    }
  }
  // False when a bound has no value (the inverse failed); scale every event then.
  bool Usable() const { return fUsable; }

  std::size_t Slot(double x) const {
    if (!fScale) return Count(x);
    bool near = !std::isfinite(x);
    for (std::size_t k = 0; k < fRaw.size(); ++k) near |= !(std::abs(x - fRaw[k]) > fHair[k]);
    if (near) return Count(fScale->Apply(x));
    std::size_t slot = 0;
    for (const double r : fRaw) slot += r < x;
    return slot;
  }
  const std::vector<double>& Raw() const { return fRaw; }
  const std::vector<double>& Hair() const { return fHair; }
  const TGmlScale* Scale() const { return fScale; }

 private:
  std::size_t Count(double y) const {
    return static_cast<std::size_t>(std::upper_bound(fBounds.begin(), fBounds.end(), y) - fBounds.begin());
  }
  const TGmlScale* fScale;
  std::vector<double> fBounds, fRaw, fHair;
  bool fUsable = true;
};

struct ESkip : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TEvaluator {
 public:
  TEvaluator(const TGatingML& doc, const TEventColumns& events) : fDoc(doc), fEvents(events) {
    for (std::size_t i = 0; i < doc.gates.size(); ++i) {
      const auto& g = doc.gates[i];
      fGateIndex.emplace(g.id, i);
      for (const auto& q : g.quadrants) fGateIndex.emplace(q.id, i);
    }
  }

  // The membership of gate or quadrant `id`, parents included; throws ESkip
  // naming why it cannot be evaluated.
  TMembership Membership(const std::string& id) {
    if (const auto it = fDone.find(id); it != fDone.end()) return it->second;
    if (const auto it = fFailed.find(id); it != fFailed.end()) throw ESkip(it->second);
    const auto idx = fGateIndex.find(id);
    if (idx == fGateIndex.end()) throw ESkip("gate \"" + id + "\" is not defined");
    const TGmlGate& g = fDoc.gates[idx->second];
    if (!fVisiting.insert(g.id).second) throw ESkip("gate \"" + g.id + "\" depends on itself");
    try {
      Compute(g);
    } catch (const ESkip& e) {
      fVisiting.erase(g.id);
      fFailed.emplace(g.id, e.what());
      for (const auto& q : g.quadrants) fFailed.emplace(q.id, e.what());
      throw;
    }
    fVisiting.erase(g.id);
    return fDone.at(id);
  }

 private:
  void Compute(const TGmlGate& g) {
    TMembership parent;
    if (!g.parentId.empty()) {
      try {
        parent = Membership(g.parentId);
      } catch (const ESkip& e) {
        throw ESkip("gate \"" + g.id + "\" has parent \"" + g.parentId + "\": " + e.what());
      }
    }
    const std::size_t n = fEvents.events;
    const auto finish = [&](const std::string& id, std::vector<std::uint8_t> in) {
      if (parent)
        for (std::size_t e = 0; e < n; ++e) in[e] &= (*parent)[e];
      fDone.emplace(id, std::make_shared<std::vector<std::uint8_t>>(std::move(in)));
    };
    const auto where = [&](const std::string& what) { return "gate \"" + g.id + "\": " + what; };
    switch (g.kind) {
      case TGmlGateKind::rectangle: {
        std::vector<std::uint8_t> in(n, 1);
        for (const auto& d : g.dimensions) {
          const double lo = d.min, hi = d.max;
          std::uint8_t* out = in.data();
          const auto [raw, scale] = Ordered(d, where);
          const TRawBounds bounds(scale, std::array{lo, hi});
          if (scale && bounds.Usable() && lo < hi) {
            // Inside when the scaled value lies in [lo, hi): slot 1.
            const double a = bounds.Raw()[0], b = bounds.Raw()[1], ha = bounds.Hair()[0], hb = bounds.Hair()[1];
            const double* v = raw->data();
            ParallelRanges(static_cast<int>(n), kChunk, [&](int begin, int end) {
              for (int e = begin; e < end; ++e) {
                const double x = v[e];
                const bool near = !(std::abs(x - a) > ha) | !(std::abs(x - b) > hb) | !std::isfinite(x);
                out[e] &= static_cast<std::uint8_t>(near ? bounds.Slot(x) == 1 : (a < x) & (x < b));
              }
            });
            continue;
          }
          const auto col = scale ? Column(d, where) : raw;
          const double* v = col->data();
          ParallelRanges(static_cast<int>(n), kChunk, [&](int begin, int end) {
            for (int e = begin; e < end; ++e) out[e] &= static_cast<std::uint8_t>((lo <= v[e]) & (v[e] < hi));
          });
        }
        finish(g.id, std::move(in));
        break;
      }
      case TGmlGateKind::polygon: {
        const auto xs = Column(g.dimensions[0], where);
        const auto ys = Column(g.dimensions[1], where);
        finish(g.id, Polygon(g.vertices, *xs, *ys));
        break;
      }
      case TGmlGateKind::ellipsoid: {
        const std::size_t dim = g.dimensions.size();
        std::vector<double> inv;
        try {
          inv = InvertMatrix(g.covariance, dim);
        } catch (const std::runtime_error&) {
          throw ESkip(where("the covariance matrix is singular"));
        }
        std::vector<TColumn> cols;
        for (const auto& d : g.dimensions) cols.push_back(Column(d, where));
        std::vector<std::uint8_t> in(n);
        ParallelRanges(static_cast<int>(n), kChunk, [&](int begin, int end) {
          std::vector<double> diff(dim);
          for (int e = begin; e < end; ++e) {
            for (std::size_t i = 0; i < dim; ++i) diff[i] = (*cols[i])[static_cast<std::size_t>(e)] - g.mean[i];
            double q = 0;
            for (std::size_t i = 0; i < dim; ++i) {
              double s = 0;
              for (std::size_t j = 0; j < dim; ++j) s += inv[i * dim + j] * diff[j];
              q += diff[i] * s;
            }
            in[static_cast<std::size_t>(e)] = q <= g.distanceSquare;
          }
        });
        finish(g.id, std::move(in));
        break;
      }
      case TGmlGateKind::quadrant: {
        // Each event's interval between every divider's values.
        std::vector<std::vector<std::uint16_t>> slot(g.dividers.size());
        for (std::size_t k = 0; k < g.dividers.size(); ++k) {
          const auto& div = g.dividers[k];
          auto ordered = Ordered(div.dimension, where);
          TRawBounds bounds(ordered.second, div.values);
          if (ordered.second && !bounds.Usable()) {
            ordered.first = Column(div.dimension, where);
            bounds = TRawBounds(nullptr, div.values);
          }
          const TColumn col = ordered.first;
          slot[k].resize(n);
          ParallelRanges(static_cast<int>(n), kChunk, [&](int begin, int end) {
            for (int e = begin; e < end; ++e)
              slot[k][static_cast<std::size_t>(e)] =
                  static_cast<std::uint16_t>(bounds.Slot((*col)[static_cast<std::size_t>(e)]));
          });
        }
        for (const auto& q : g.quadrants) {
          std::vector<std::uint8_t> in(n, 1);
          for (const auto& [k, location] : q.positions) {
            const auto& values = g.dividers[k].values;
            const auto want =
                static_cast<std::uint16_t>(std::upper_bound(values.begin(), values.end(), location) - values.begin());
            for (std::size_t e = 0; e < n; ++e) in[e] &= static_cast<std::uint8_t>(slot[k][e] == want);
          }
          finish(q.id, std::move(in));
        }
        fDone.emplace(g.id, nullptr);
        break;
      }
      case TGmlGateKind::boolean: {
        std::vector<std::uint8_t> in(n, g.op == TGmlBoolean::any ? 0 : 1);
        for (const auto& r : g.refs) {
          TMembership m;
          try {
            m = Membership(r.id);
          } catch (const ESkip& e) {
            throw ESkip(where(std::string("references ") + e.what()));
          }
          if (!m) throw ESkip(where("references quadrant gate \"" + r.id + "\" as a whole, not one quadrant"));
          const std::uint8_t flip = r.complement ? 1 : 0;
          if (g.op == TGmlBoolean::any)
            for (std::size_t e = 0; e < n; ++e) in[e] |= (*m)[e] ^ flip;
          else
            for (std::size_t e = 0; e < n; ++e) in[e] &= (*m)[e] ^ flip;
        }
        if (g.op == TGmlBoolean::negation)
          for (auto& v : in) v ^= 1;
        finish(g.id, std::move(in));
        break;
      }
    }
  }

  std::vector<std::uint8_t> Polygon(const std::vector<std::vector<double>>& vertices, const std::vector<double>& xs,
                                    const std::vector<double>& ys) const {
    TDoublePointVector poly;
    for (const auto& v : vertices) poly.push_back({v[0], v[1]});
    const TPolygonTest test(poly);
    const std::size_t n = xs.size();
    std::vector<std::uint8_t> in(n);
    ParallelRanges(static_cast<int>(n), kChunk, [&](int begin, int end) {
      const auto b = static_cast<std::size_t>(begin);
      test.Classify(xs.data() + b, ys.data() + b, 1, static_cast<std::size_t>(end - begin), in.data() + b);
      OnEdges(poly, xs, ys, b, static_cast<std::size_t>(end), in);
    });
    return in;
  }

  // A point on an edge belongs to the gate; the even-odd test leaves some
  // of them (top and right edges) outside. Edge by edge over blocks of events
  // that stay in the first-level cache.
  static void OnEdges(const TDoublePointVector& poly, const std::vector<double>& xs, const std::vector<double>& ys,
                      std::size_t begin, std::size_t end, std::vector<std::uint8_t>& in) {
    std::vector<TEdge> edges;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
      const auto& a = poly[j];
      const auto& b = poly[i];
      edges.push_back({std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), a.x, a.y,
                       b.x - a.x, b.y - a.y});
    }
    std::int64_t on[kEdgeBlock];
    for (std::size_t first = begin; first < end; first += kEdgeBlock) {
      const std::size_t n = std::min(end - first, kEdgeBlock);
      std::fill_n(on, n, 0);
      for (const TEdge& g : edges) MarkOnEdge(g, xs.data() + first, ys.data() + first, on, n);
      for (std::size_t e = 0; e < n; ++e) in[first + e] |= static_cast<std::uint8_t>(on[e]);
    }
  }

  // The values of one dimension: the channel, compensated as the dimension
  // says, through its ratio and scale transforms.
  TColumn Column(const TGmlDimension& d, const std::function<std::string(const std::string&)>& where) {
    const std::string key = d.compensation + '\x1f' + d.name + '\x1f' + d.ratio + '\x1f' + d.transform;
    if (const auto it = fColumns.find(key); it != fColumns.end()) return it->second;
    TColumn base;
    if (!d.ratio.empty()) {
      const TGmlTransform* t = FindTransform(d.ratio);
      if (!t) throw ESkip(where("transformation \"" + d.ratio + "\" is not defined"));
      if (!t->ratio) throw ESkip(where("transformation \"" + d.ratio + "\" is not a ratio"));
      const auto x = Channel(t->ratio->x, d.compensation, where);
      const auto y = Channel(t->ratio->y, d.compensation, where);
      auto out = std::make_shared<std::vector<double>>(fEvents.events);
      const double A = t->ratio->A, B = t->ratio->B, C = t->ratio->C;
      for (std::size_t e = 0; e < out->size(); ++e) (*out)[e] = A * ((*x)[e] - B) / ((*y)[e] - C);
      base = out;
    } else {
      base = Channel(d.name, d.compensation, where);
    }
    if (!d.transform.empty()) {
      const TGmlScale& s = ScaleOf(d.transform, where);
      auto out = std::make_shared<std::vector<double>>(base->size());
      const double* in = base->data();
      double* to = out->data();
      ParallelRanges(static_cast<int>(out->size()), kChunk, [&](int begin, int end) {
        for (int e = begin; e < end; ++e) to[e] = s.Apply(in[e]);
      });
      base = out;
    }
    fColumns.emplace(key, base);
    return base;
  }

  const TGmlScale& ScaleOf(const std::string& id, const std::function<std::string(const std::string&)>& where) const {
    const TGmlTransform* t = FindTransform(id);
    if (!t) throw ESkip(where("transformation \"" + id + "\" is not defined"));
    if (!t->scale) throw ESkip(where("transformation \"" + id + "\" is not a scale"));
    return *t->scale;
  }

  // A dimension's values before its scale, with the scale when it keeps
  // their order; otherwise its values on the scale and no scale.
  std::pair<TColumn, const TGmlScale*> Ordered(const TGmlDimension& d,
                                               const std::function<std::string(const std::string&)>& where) {
    if (!d.transform.empty()) {
      const TGmlScale& s = ScaleOf(d.transform, where);
      if (KeepsOrder(s)) {
        TGmlDimension unscaled = d;
        unscaled.transform.clear();
        return {Column(unscaled, where), &s};
      }
    }
    return {Column(d, where), nullptr};
  }

  const TGmlTransform* FindTransform(const std::string& id) const {
    for (const auto& t : fDoc.transforms)
      if (t.id == id) return &t;
    return nullptr;
  }

  // A channel's values, compensated with `compensation`; channels outside
  // the matrix (scatter, time) come uncompensated.
  TColumn Channel(const std::string& name, const std::string& compensation,
                  const std::function<std::string(const std::string&)>& where) {
    if (!SameText(compensation, "uncompensated")) {
      const TSpillMatrix* m = nullptr;
      if (compensation == "FCS") {
        if (!fEvents.spillover.values.empty()) m = &fEvents.spillover;
      } else {
        for (const auto& x : fDoc.matrices)
          if (x.id == compensation) m = &x.matrix;
        if (!m) throw ESkip(where("compensation \"" + compensation + "\" is not defined"));
      }
      if (m) {
        const auto& comp = Compensated(compensation, *m, where);
        for (std::size_t f = 0; f < m->fluorochromes.size(); ++f)
          if (SameText(Trim(m->fluorochromes[f]), Trim(name))) return comp[f];
      }
    }
    const int c = fEvents.Find(name);
    if (c < 0) throw ESkip(where("the data have no channel \"" + name + "\""));
    auto& cached = fRaw[c];
    if (!cached)
      cached = std::shared_ptr<const std::vector<double>>(&fEvents.columns[static_cast<std::size_t>(c)],
                                                          [](const std::vector<double>*) {});
    return cached;
  }

  const std::vector<TColumn>& Compensated(const std::string& id, const TSpillMatrix& m,
                                          const std::function<std::string(const std::string&)>& where) {
    if (const auto it = fCompensated.find(id); it != fCompensated.end()) return it->second;
    std::unique_ptr<TCompensation> comp;
    try {
      comp = std::make_unique<TCompensation>(m, std::span<const std::string>(fEvents.shortNames), false);
    } catch (const std::runtime_error& e) {
      throw ESkip(where("compensation \"" + id + "\": " + e.what()));
    }
    std::vector<const double*> in;
    for (const int c : comp->DetectorChannels()) in.push_back(fEvents.columns[static_cast<std::size_t>(c)].data());
    std::vector<std::shared_ptr<std::vector<double>>> out;
    std::vector<double*> outPtr;
    for (std::size_t f = 0; f < m.Rows(); ++f) {
      out.push_back(std::make_shared<std::vector<double>>(fEvents.events));
      outPtr.push_back(out.back()->data());
    }
    comp->Apply(in, outPtr, fEvents.events);
    std::vector<TColumn> cols(out.begin(), out.end());
    return fCompensated.emplace(id, std::move(cols)).first->second;
  }

  const TGatingML& fDoc;
  const TEventColumns& fEvents;
  std::map<std::string, std::size_t> fGateIndex;
  std::map<std::string, TMembership> fDone;
  std::map<std::string, std::string> fFailed;
  std::set<std::string> fVisiting;
  std::map<std::string, TColumn> fColumns;
  std::map<int, TColumn> fRaw;
  std::map<std::string, std::vector<TColumn>> fCompensated;
};

}  // namespace

TGmlEvaluation EvaluateGatingML(const TGatingML& doc, const TEventColumns& events) {
  TGmlEvaluation out;
  TEvaluator ev(doc, events);
  std::vector<TMembership> memberships;
  for (const auto& g : doc.gates) {
    const auto report = [&](const std::string& id) {
      try {
        memberships.push_back(ev.Membership(id));
        out.results.push_back({id, {}});
      } catch (const ESkip& e) {
        out.warnings.push_back("Gate \"" + id + "\" skipped: " + e.what());
      }
    };
    if (g.kind == TGmlGateKind::quadrant)
      for (const auto& q : g.quadrants) report(q.id);
    else
      report(g.id);
  }
  // The memberships move into the results (each vector is an event per
  // byte); a gate id named twice gets copies but for its last line.
  std::map<const void*, std::size_t> last;
  for (std::size_t i = 0; i < memberships.size(); ++i) last[memberships[i].get()] = i;
  for (std::size_t i = 0; i < memberships.size(); ++i)
    out.results[i].inside = last[memberships[i].get()] == i ? std::move(*memberships[i]) : *memberships[i];
  return out;
}

// --- export --------------------------------------------------------------------

TGatingML GatingMLFromProtocol(const TProtocol& protocol, const std::vector<std::string>& channelNames) {
  TGatingML doc;
  // The id of the gate exported at each depth ("" where that gate was left
  // out, and so are the gates below it).
  std::vector<std::optional<std::string>> stack;
  std::map<std::string, int> used;
  // An axis's display scale as a transformation, one per distinct scale: the
  // logicle as it is, asinh(x / c) as fasinh with T = c sinh(1) and M = 1 / ln 10.
  std::vector<std::pair<TAxisScale, std::string>> scales;
  const auto transformOf = [&](const TAxisScale& s) -> std::string {
    if (s.Kind() == TAxisScaleKind::linear) return {};
    for (const auto& [scale, id] : scales)
      if (scale == s) return id;
    TBiexParams p = s.Params();
    TGmlScaleKind kind = TGmlScaleKind::logicle;
    if (s.Kind() == TAxisScaleKind::arcsinh) {
      kind = TGmlScaleKind::fasinh;
      p = {s.Cofactor() * std::sinh(1.0), 0, 1 / std::numbers::ln10, 0};
    }
    const std::string id = "Scale" + std::to_string(scales.size() + 1);
    doc.transforms.push_back({id, TGmlScale(kind, p), std::nullopt});
    scales.emplace_back(s, id);
    return id;
  };
  const auto uniqueId = [&](std::string id) {
    if (Trim(id).empty()) id = "Gate";
    const int n = used[id]++;
    return n == 0 ? id : id + "_" + std::to_string(n + 1);
  };
  for (const auto& node : protocol.nodes) {
    const auto depth = static_cast<std::size_t>(std::max(node.depth, 0));
    stack.resize(depth);
    const std::optional<std::string> parent = depth == 0 ? std::optional<std::string>("") : stack[depth - 1];
    const TGate& gate = node.gate;
    const std::string name = Trim(gate.name).empty() ? "Gate" : Trim(gate.name);
    if (!parent) {
      doc.warnings.push_back("Gate \"" + name + "\" left out: its parent was left out");
      stack.push_back(std::nullopt);
      continue;
    }
    const auto fail = [&](const std::string& why) {
      doc.warnings.push_back("Gate \"" + name + "\" left out: " + why);
      stack.push_back(std::nullopt);
    };
    if (gate.kind != TGateType::gtGate) {
      fail("only polygon and range gates have a Gating-ML form");
      continue;
    }
    if (gate.loglinx || gate.linlogx || gate.logliny || gate.linlogy || gate.PCAModeX || gate.PCAModeY) {
      fail("its axes are converted, which Gating-ML cannot express");
      continue;
    }
    const std::size_t count = std::min(gate.cx.size(), gate.cy.size());
    if (count < 2) {
      fail("it has no vertices");
      continue;
    }
    // The closing repeat of the first vertex is not a vertex of its own.
    const std::size_t vertices = count - 1;
    const bool range =
        std::all_of(gate.cy.begin(), gate.cy.begin() + static_cast<long>(vertices), [](double v) { return v == 0; });
    const int cx = UnitColumn(gate.x, static_cast<int>(channelNames.size()));
    const int cy = range ? cx : UnitColumn(gate.y, static_cast<int>(channelNames.size()));
    if (cx < 0 || cy < 0) {
      fail("its projection mixes channels");
      continue;
    }
    TGmlGate g;
    g.id = uniqueId(name);
    g.parentId = *parent;
    TGmlDimension dx;
    dx.name = channelNames[static_cast<std::size_t>(cx)];
    dx.transform = transformOf(gate.scalex);
    if (range) {
      g.kind = TGmlGateKind::rectangle;
      const auto [lo, hi] = std::minmax_element(gate.cx.begin(), gate.cx.begin() + static_cast<long>(vertices));
      // Our ranges include their top; Gating-ML's exclude it.
      dx.min = *lo;
      dx.max = std::nextafter(*hi, kGmlOpen);
      g.dimensions = {dx};
    } else {
      g.kind = TGmlGateKind::polygon;
      TGmlDimension dy;
      dy.name = channelNames[static_cast<std::size_t>(cy)];
      dy.transform = transformOf(gate.scaley);
      g.dimensions = {dx, dy};
      for (std::size_t i = 0; i < vertices; ++i) g.vertices.push_back({gate.cx[i], gate.cy[i]});
    }
    if (gate.Inverse) {
      // The region itself becomes a helper gate, the gate its complement.
      TGmlGate region = g;
      region.id = uniqueId(g.id + "_region");
      region.parentId.clear();
      TGmlGate complement;
      complement.kind = TGmlGateKind::boolean;
      complement.id = g.id;
      complement.parentId = g.parentId;
      complement.op = TGmlBoolean::negation;
      complement.refs = {{region.id, false}};
      doc.gates.push_back(std::move(region));
      doc.gates.push_back(std::move(complement));
    } else {
      doc.gates.push_back(g);
    }
    stack.push_back(g.id);
  }
  return doc;
}

TGatingML GatingMLFromTree(const TData& object, const TDataList& list) {
  TProtocol protocol;
  const std::function<void(const TData&, int)> walk = [&](const TData& d, int depth) {
    for (const auto& kid : d.GetKids(list)) {
      if (!kid->gate) continue;
      protocol.nodes.push_back({depth, *kid->gate});
      walk(*kid, depth + 1);
    }
  };
  walk(object, 0);
  std::vector<std::string> names;
  for (int p = 0; p < object.GetCaseSize(); ++p) names.push_back(object.Desc(p).pname);
  TGatingML doc = GatingMLFromProtocol(protocol, names);
  for (int p = 0; p < object.GetCaseSize(); ++p)
    if (object.Desc(p).log)
      doc.warnings.push_back("Channel \"" + object.Desc(p).pname +
                             "\" is shown on a log scale: gates on it are written in display values");
  return doc;
}

std::vector<std::shared_ptr<TData>> ApplyGatingML(const TGatingML& doc, const std::shared_ptr<TData>& parent,
                                                  TDataList& list, std::vector<std::string>& warnings) {
  std::vector<std::shared_ptr<TData>> made;
  if (!parent) return made;
  const TEventColumns columns = LinearColumns(*parent);
  TGmlEvaluation ev = EvaluateGatingML(doc, columns);
  warnings.insert(warnings.end(), ev.warnings.begin(), ev.warnings.end());
  for (auto& r : ev.results) {
    std::vector<int> events;
    for (std::size_t e = 0; e < r.inside.size(); ++e)
      if (r.inside[e]) events.push_back(static_cast<int>(e));
    TGate gate(std::move(events), TGateType::gtSubset);
    gate.name = r.id;
    if (auto child = Gated(parent, gate, list)) {
      list.Add(child);
      made.push_back(std::move(child));
    }
  }
  return made;
}

}  // namespace vortalis
