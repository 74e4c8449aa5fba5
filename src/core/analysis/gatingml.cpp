#include "core/analysis/gatingml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cctype>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <span>
#include <stdexcept>

#include "core/base/binary_stream.h"
#include "core/base/geometry.h"
#include "core/base/large_memory.h"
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
// The element of our custom information inside a gate's custom_info.
constexpr const char* kCustomElement = "vortalis";

struct EGmlDamaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TReader {
 public:
  TReader(std::string_view text, std::string where) : fText(text), fWhere(std::move(where)) {}

  // Line numbers from the line starts, found once: a document of many
  // elements to warn about would otherwise be counted through once for each.
  int Line(const pugi::xml_node& n) const {
    if (fLineStarts.empty()) {
      fLineStarts.push_back(0);
      for (std::size_t i = 0; i < fText.size(); ++i)
        if (fText[i] == '\n') fLineStarts.push_back(i + 1);
    }
    const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(n.offset_debug(), 0));
    return static_cast<int>(std::upper_bound(fLineStarts.begin(), fLineStarts.end(), offset) - fLineStarts.begin());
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

  // Our own custom information (name, colour, helper role); anything else
  // in custom_info belongs to other programs and is left alone.
  static void CustomInfo(const pugi::xml_node& gate, TGmlGate& g) {
    const auto ours = Child(Child(gate, "custom_info"), kCustomElement);
    if (!ours) return;
    if (const char* name = Attr(ours, "name")) g.name = name;
    if (const char* role = Attr(ours, "role")) g.helper = std::string_view(role) == "region";
    // "#RRGGBB"
    const std::string_view color = Attr(ours, "color") ? Attr(ours, "color") : "";
    unsigned rgb = 0;
    if (color.size() == 7 && color[0] == '#' &&
        std::all_of(color.begin() + 1, color.end(), [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); }) &&
        std::from_chars(color.data() + 1, color.data() + 7, rgb, 16).ec == std::errc())
      g.color = Rgb(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
  }

  TGmlGate Gate(const pugi::xml_node& n, TGmlGateKind kind) const {
    TGmlGate g;
    g.kind = kind;
    const char* id = Attr(n, "id");
    if (!id || Trim(id).empty()) throw EGmlDamaged(At(n) + ": <" + std::string(n.name()) + "> has no id");
    g.id = Trim(id);
    if (const char* p = Attr(n, "parent_id")) g.parentId = Trim(p);
    CustomInfo(n, g);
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
    // The bounds are attributes of the transformation element; some writers
    // put them on the function element instead.
    const auto bound = [&](std::string_view attr, double open) {
      return Number(n, attr, Number(f, attr, open));
    };
    const double lo = bound("boundMin", -kGmlOpen), hi = bound("boundMax", kGmlOpen);
    if (lo > hi)
      throw EGmlDamaged(At(n) + ": transformation \"" + t.id + "\" has boundMin " + FormatGeneral(lo, 6) +
                        " above boundMax " + FormatGeneral(hi, 6));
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
      r.boundMin = lo;
      r.boundMax = hi;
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
  mutable std::vector<std::size_t> fLineStarts;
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
  // Gates and quadrants share one set of ids, which references name: a
  // second use would quietly stand for the first.
  std::map<std::string, int> idLines;
  const auto claim = [&](const std::string& id, const pugi::xml_node& n) {
    const auto [it, fresh] = idLines.emplace(id, reader.Line(n));
    if (!fresh)
      throw std::runtime_error(reader.At(n) + ": the id \"" + id + "\" is used already on line " +
                               std::to_string(it->second) + "; every gate and quadrant needs an id of its own");
  };
  for (const auto& n : root.children()) {
    if (n.type() != pugi::node_element) continue;
    const std::string_view name = Local(n);
    try {
      bool known = false;
      for (const auto& [element, kind] : kGates)
        if (name == element) {
          g.gates.push_back(reader.Gate(n, kind));
          claim(g.gates.back().id, n);
          for (const auto& q : g.gates.back().quadrants) claim(q.id, n);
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

// "#RRGGBB".
std::string ColorText(TColor c) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string s = "#";
  for (int shift : {0, 8, 16}) {
    const auto v = (c >> shift) & 0xFF;
    s += kHex[v >> 4];
    s += kHex[v & 15];
  }
  return s;
}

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
      if (t.ratio->boundMin > -kGmlOpen) SetNumber(n, "transforms:boundMin", t.ratio->boundMin);
      if (t.ratio->boundMax < kGmlOpen) SetNumber(n, "transforms:boundMax", t.ratio->boundMax);
    } else if (t.scale) {
      const auto k = t.scale->Kind();
      auto f = n.append_child((std::string("transforms:") + TGmlScale::Name(k)).c_str());
      const auto& p = t.scale->Params();
      SetNumber(f, "transforms:T", p.T);
      if (k == TGmlScaleKind::hyperlog || k == TGmlScaleKind::logicle) SetNumber(f, "transforms:W", p.W);
      if (k != TGmlScaleKind::flin) SetNumber(f, "transforms:M", p.M);
      if (k != TGmlScaleKind::flog) SetNumber(f, "transforms:A", p.A);
      if (t.scale->BoundMin() > -kGmlOpen) SetNumber(n, "transforms:boundMin", t.scale->BoundMin());
      if (t.scale->BoundMax() < kGmlOpen) SetNumber(n, "transforms:boundMax", t.scale->BoundMax());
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
    if (!gate.name.empty() || gate.color || gate.helper) {
      auto ours = n.append_child("data-type:custom_info").append_child(kCustomElement);
      if (!gate.name.empty()) ours.append_attribute("name").set_value(gate.name.c_str());
      if (gate.color) ours.append_attribute("color").set_value(ColorText(*gate.color).c_str());
      if (gate.helper) ours.append_attribute("role").set_value("region");
    }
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

namespace {

// The gates are evaluated block by block: every gate in turn on one block of
// events, on the worker pool. A block's compensated and transformed values
// stay in the cache from one gate to the next, and nothing of the table's
// size is made but the memberships.
constexpr std::size_t kBlock = 4096;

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

// A point on an edge belongs to the gate; the even-odd test leaves some of
// them (top and right edges) outside. Edge by edge over blocks of events that
// stay in the first-level cache.
void OnEdges(const std::vector<TEdge>& edges, const double* xs, const double* ys, std::size_t n, std::uint8_t* in) {
  std::int64_t on[kEdgeBlock];
  for (std::size_t first = 0; first < n; first += kEdgeBlock) {
    const std::size_t m = std::min(n - first, kEdgeBlock);
    std::fill_n(on, m, 0);
    for (const TEdge& g : edges) MarkOnEdge(g, xs + first, ys + first, on, m);
    for (std::size_t e = 0; e < m; ++e) in[first + e] |= static_cast<std::uint8_t>(on[e]);
  }
}

// out[e] &= lo <= v[e] < hi for e < n.
VORTALIS_VECTOR_CLONES
void AndInRange(const double* __restrict v, std::size_t n, double lo, double hi, std::uint8_t* __restrict out) {
  for (std::size_t e = 0; e < n; ++e) out[e] &= static_cast<std::uint8_t>((lo <= v[e]) & (v[e] < hi));
}

// Whether x lies within ha of a or hc of c, or is not finite.
inline bool Near(double x, double a, double c, double ha, double hc) {
  return !(std::abs(x - a) > ha) | !(std::abs(x - c) > hc) | !(std::abs(x) <= std::numeric_limits<double>::max());
}

// out[e] &= a < v[e] < c, where v[e] is not Near a bound, for e < n; the
// near ones are left as they are for the caller to decide, and the answer
// is whether there were any.
VORTALIS_VECTOR_CLONES
bool AndBetweenOrNear(const double* __restrict v, std::size_t n, double a, double c, double ha, double hc,
                      std::uint8_t* __restrict out) {
  std::uint8_t any = 0;
  for (std::size_t e = 0; e < n; ++e) {
    const double x = v[e];
    const auto near = static_cast<std::uint8_t>(Near(x, a, c, ha, hc));
    out[e] &= static_cast<std::uint8_t>((a < x) & (x < c)) | near;
    any |= near;
  }
  return any != 0;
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

 private:
  std::size_t Count(double y) const {
    return static_cast<std::size_t>(std::upper_bound(fBounds.begin(), fBounds.end(), y) - fBounds.begin());
  }
  const TGmlScale* fScale;
  std::vector<double> fBounds, fRaw, fHair;
  bool fUsable = true;
};

// A gate that cannot be evaluated. `cause` is the first reason in a chain of
// gates that depend on one another, so that the message of each gate in a
// long chain names the gate it depends on and that reason, not the whole chain.
struct ESkip : std::runtime_error {
  explicit ESkip(const std::string& what) : std::runtime_error(what), cause(what) {}
  ESkip(const std::string& what, std::string why) : std::runtime_error(what), cause(std::move(why)) {}
  std::string cause;
};

using TWhere = std::function<std::string(const std::string&)>;

// Where the values of a dimension come from.
struct TSource {
  enum class TKind : std::uint8_t { channel, compensated, ratio, scaled };
  TKind kind = TKind::channel;
  std::size_t channel = 0;   // channel: its column
  std::size_t group = 0;     // compensated: the matrix (its fluorochromes are consecutive sources)
  std::size_t x = 0, y = 0;  // ratio: the sources of x and y; scaled: x
  double A = 1, B = 0, C = 0;
  double lo = -kGmlOpen, hi = kGmlOpen;  // ratio: its bounds
  const TGmlScale* scale = nullptr;
  std::size_t scratch = 0;  // the block buffer its values are computed into
};

struct TMatrixGroup {
  std::unique_ptr<TCompensation> comp;
  std::size_t firstSource = 0;
};

// Where a membership lives: kept for all events (a result asked for), or only
// for the block at hand, in one of the block's own buffers.
struct TPlace {
  bool kept = false;
  std::size_t index = 0;  // among the kept memberships, or the block's buffers
};

// One block of events as the gates see it, a worker's own.
struct TBlock {
  std::size_t begin = 0, n = 0;
  std::uint8_t* masks = nullptr;  // the kept memberships of all events
  std::uint8_t* local = nullptr;  // the block's buffers, kBlock events each
  const TPlace* places = nullptr;
  std::size_t events = 0;
  std::vector<const double*> values;  // per source, nullptr until computed
  std::vector<double> scratch;        // kBlock values per computed source
  std::vector<double> work;           // ellipsoid distances
  std::vector<std::size_t> slots;     // quadrant intervals (a divider may have any number of values)
  // A polygon's points that its parent holds.
  std::vector<std::uint32_t> picked;
  std::vector<double> px, py;
  std::vector<std::uint8_t> pickedIn;

  std::uint8_t* Mask(std::size_t m) const {
    const TPlace& p = places[m];
    return p.kept ? masks + p.index * events + begin : local + p.index * kBlock;
  }
};

// Ands the parent's membership of the block into `out`; false when the
// parent holds none of the block's events (out is all 0 then, and the gate
// need not look at them).
bool WithParent(const TBlock& b, std::optional<std::size_t> parent, std::uint8_t* out, bool first) {
  if (!parent) return true;
  const std::uint8_t* p = b.Mask(*parent);
  if (first && std::find(p, p + b.n, std::uint8_t{1}) == p + b.n) {
    std::fill_n(out, b.n, 0);
    return false;
  }
  if (!first)
    for (std::size_t e = 0; e < b.n; ++e) out[e] &= p[e];
  return true;
}

// Turns the document's gates into steps on blocks of events: references to
// gates, transforms, matrices and channels are resolved once (a gate that
// cannot be resolved throws ESkip naming why), then Run evaluates them all.
class TEvaluator {
 public:
  static constexpr std::size_t kWholeQuadrantGate = std::numeric_limits<std::size_t>::max();

  TEvaluator(const TGatingML& doc, const TEventColumns& events) : fDoc(doc), fEvents(events) {
    for (std::size_t i = 0; i < doc.gates.size(); ++i) {
      const auto& g = doc.gates[i];
      fGateIndex.emplace(g.id, i);
      for (const auto& q : g.quadrants) fGateIndex.emplace(q.id, i);
    }
  }

  // The membership (its index) of gate or quadrant `id`, parents included;
  // kWholeQuadrantGate for a quadrant gate's own id. Throws ESkip naming why
  // it cannot be evaluated. The gates it depends on are planned first, in an
  // order found without recursion, so that a chain of any length is planned
  // in bounded stack; a gate met again on its own chain is a cycle.
  std::size_t Membership(const std::string& id) {
    if (const auto it = fGateIndex.find(id); it != fGateIndex.end()) {
      std::vector<std::pair<std::size_t, bool>> stack{{it->second, false}};  // (gate, its dependencies pushed)
      while (!stack.empty()) {
        auto& [index, expanded] = stack.back();
        const TGmlGate& g = fDoc.gates[index];
        if (fDone.count(g.id) || fFailed.count(g.id)) {
          stack.pop_back();
          continue;
        }
        if (expanded) {
          stack.pop_back();
          fVisiting.erase(g.id);
          try {
            Plan(g);
          } catch (const ESkip& e) {
            fFailed.emplace(g.id, e);
            for (const auto& q : g.quadrants) fFailed.emplace(q.id, e);
          }
          continue;
        }
        expanded = true;
        fVisiting.insert(g.id);
        const auto push = [&](const std::string& dep) {
          const auto d = fGateIndex.find(dep);
          if (d == fGateIndex.end()) return;
          const std::string& depId = fDoc.gates[d->second].id;
          if (!fDone.count(depId) && !fFailed.count(depId) && !fVisiting.count(depId))
            stack.emplace_back(d->second, false);
        };
        // Pushed in reverse, so that they are planned in document order.
        for (auto r = g.refs.rbegin(); r != g.refs.rend(); ++r) push(r->id);
        if (!g.parentId.empty()) push(g.parentId);
      }
    }
    if (const auto it = fFailed.find(id); it != fFailed.end()) throw it->second;  // its own message
    return Planned(id);
  }

  struct TRun {
    // The kept memberships one after another, an event per byte, and where
    // each membership is among them (nullopt: not kept).
    std::shared_ptr<const TUninitVector<std::uint8_t>> masks;
    std::vector<std::optional<std::size_t>> kept;
    std::vector<std::size_t> counts;  // events in each membership
  };

  // Evaluates every membership planned so far. Those in `wanted` are kept for
  // all events; the others live in buffers of one block, from the step that
  // writes them to the last step that reads them, and a buffer is reused
  // after that. So a document of many gates needs memory for the gates read
  // at one time, not one byte per event for each gate.
  TRun Run(const std::vector<bool>& wanted) const {
    const std::size_t n = fEvents.events;
    TRun out;
    std::vector<TPlace> places(fMasks);
    std::size_t kept = 0;
    for (std::size_t m = 0; m < fMasks; ++m) {
      out.kept.emplace_back(std::nullopt);
      if (m < wanted.size() && wanted[m]) {
        places[m] = {true, kept};
        out.kept.back() = kept++;
      }
    }
    std::vector<std::vector<std::size_t>> freedAfter(fSteps.size());
    for (std::size_t s = 0; s < fSteps.size(); ++s)
      for (const std::size_t m : fStepMasks[s])
        if (!places[m].kept) freedAfter[std::max(s, fLastRead[m])].push_back(m);
    std::vector<std::size_t> spare;
    std::size_t local = 0;
    for (std::size_t s = 0; s < fSteps.size(); ++s) {
      for (const std::size_t m : fStepMasks[s]) {
        if (places[m].kept) continue;
        if (spare.empty()) {
          places[m].index = local++;
        } else {
          places[m].index = spare.back();
          spare.pop_back();
        }
      }
      for (const std::size_t m : freedAfter[s]) spare.push_back(places[m].index);
    }
    if (kept != 0 && n > std::numeric_limits<std::size_t>::max() / kept)
      throw std::length_error("Gating-ML memberships: too many events");
    auto masks = std::make_shared<TUninitVector<std::uint8_t>>();
    AllocateLarge(*masks, kept * n);
    std::vector<std::atomic<std::size_t>> counts(fMasks);
    std::uint8_t* base = masks->data();
    ParallelRanges(static_cast<int>(n), static_cast<int>(kBlock), [&](int begin, int end) {
      thread_local TBlock b;
      thread_local std::vector<std::uint8_t> buffers;
      if (buffers.size() < local * kBlock) buffers.resize(local * kBlock);
      b.begin = static_cast<std::size_t>(begin);
      b.n = static_cast<std::size_t>(end - begin);
      b.masks = base;
      b.local = buffers.data();
      b.places = places.data();
      b.events = n;
      b.values.assign(fSources.size(), nullptr);
      if (b.scratch.size() < fScratch * kBlock) b.scratch.resize(fScratch * kBlock);
      for (std::size_t s = 0; s < fSteps.size(); ++s) {
        fSteps[s](b);
        for (const std::size_t m : fStepMasks[s]) {
          const std::uint8_t* in = b.Mask(m);
          counts[m] += static_cast<std::size_t>(std::count(in, in + b.n, std::uint8_t{1}));
        }
      }
    });
    out.masks = std::move(masks);
    for (const auto& c : counts) out.counts.push_back(c.load());
    return out;
  }

 private:
  using TStep = std::function<void(TBlock&)>;

  // The membership of a gate or quadrant planned already. Throws ESkip for a
  // gate that failed (its own message when it failed for itself, else its id
  // and the first reason), or for a gate not planned: one not defined, or one
  // still being planned, which depends on itself.
  std::size_t Planned(const std::string& id) const {
    if (const auto it = fDone.find(id); it != fDone.end()) return it->second;
    if (const auto it = fFailed.find(id); it != fFailed.end()) {
      const ESkip& e = it->second;
      if (e.cause == e.what()) throw e;
      throw ESkip("gate \"" + id + "\" is skipped: " + e.cause, e.cause);
    }
    const auto idx = fGateIndex.find(id);
    if (idx == fGateIndex.end()) throw ESkip("gate \"" + id + "\" is not defined");
    throw ESkip("gate \"" + fDoc.gates[idx->second].id + "\" depends on itself");
  }

  void Plan(const TGmlGate& g) {
    std::optional<std::size_t> parent;
    if (!g.parentId.empty()) {
      try {
        parent = Read(Planned(g.parentId));
      } catch (const ESkip& e) {
        throw ESkip("gate \"" + g.id + "\" has parent \"" + g.parentId + "\": " + e.what(), e.cause);
      }
      if (*parent == kWholeQuadrantGate)
        throw ESkip("gate \"" + g.id + "\" has quadrant gate \"" + g.parentId + "\" as a whole as its parent");
    }
    const TWhere where = [&](const std::string& what) { return "gate \"" + g.id + "\": " + what; };
    switch (g.kind) {
      case TGmlGateKind::rectangle:
        PlanRectangle(g, parent, where);
        break;
      case TGmlGateKind::polygon:
        PlanPolygon(g, parent, where);
        break;
      case TGmlGateKind::ellipsoid:
        PlanEllipsoid(g, parent, where);
        break;
      case TGmlGateKind::quadrant:
        PlanQuadrants(g, parent, where);
        break;
      case TGmlGateKind::boolean:
        PlanBoolean(g, parent, where);
        break;
    }
  }

  std::size_t NewMask(const std::string& id) {
    fDone.emplace(id, fMasks);
    fLastRead.push_back(0);
    fNewMasks.push_back(fMasks);
    return fMasks++;
  }

  // A step, which writes the memberships made since the last one.
  void AddStep(TStep step) {
    fSteps.push_back(std::move(step));
    fStepMasks.push_back(std::move(fNewMasks));
    fNewMasks.clear();
  }

  // The membership of a gate that the gate being planned reads (as its
  // parent or operand); that gate's step comes next.
  std::size_t Read(std::size_t m) {
    if (m != kWholeQuadrantGate) fLastRead[m] = std::max(fLastRead[m], fSteps.size());
    return m;
  }

  void PlanRectangle(const TGmlGate& g, std::optional<std::size_t> parent, const TWhere& where) {
    struct TTest {
      std::size_t source;
      double lo, hi;
      std::optional<TRawBounds> bounds;  // bounds on a scale, taken back to the values
    };
    std::vector<TTest> tests;
    for (const auto& d : g.dimensions) {
      const auto [raw, scale] = Ordered(d, where);
      TRawBounds bounds(scale, std::array{d.min, d.max});
      if (scale && bounds.Usable() && d.min < d.max)
        tests.push_back({raw, d.min, d.max, std::move(bounds)});
      else
        tests.push_back({scale ? Column(d, where) : raw, d.min, d.max, std::nullopt});
    }
    const std::size_t mask = NewMask(g.id);
    AddStep([this, tests = std::move(tests), mask, parent](TBlock& b) {
      std::uint8_t* out = b.Mask(mask);
      if (parent)
        std::copy_n(b.Mask(*parent), b.n, out);
      else
        std::fill_n(out, b.n, 1);
      for (const auto& t : tests) {
        const double* v = Values(b, t.source);
        if (!t.bounds) {
          AndInRange(v, b.n, t.lo, t.hi, out);
          continue;
        }
        // Inside when the scaled value lies in [lo, hi): slot 1. The few
        // values near a bound are decided on the scale.
        const TRawBounds& bounds = *t.bounds;
        const double a = bounds.Raw()[0], c = bounds.Raw()[1], ha = bounds.Hair()[0], hc = bounds.Hair()[1];
        if (AndBetweenOrNear(v, b.n, a, c, ha, hc, out))
          for (std::size_t e = 0; e < b.n; ++e)
            if (Near(v[e], a, c, ha, hc)) out[e] &= static_cast<std::uint8_t>(bounds.Slot(v[e]) == 1);
      }
    });
  }

  void PlanPolygon(const TGmlGate& g, std::optional<std::size_t> parent, const TWhere& where) {
    const std::size_t xs = Column(g.dimensions[0], where);
    const std::size_t ys = Column(g.dimensions[1], where);
    TDoublePointVector poly;
    for (const auto& v : g.vertices) poly.push_back({v[0], v[1]});
    std::vector<TEdge> edges;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
      const auto& a = poly[j];
      const auto& c = poly[i];
      edges.push_back({std::min(a.x, c.x), std::max(a.x, c.x), std::min(a.y, c.y), std::max(a.y, c.y), a.x, a.y,
                       c.x - a.x, c.y - a.y});
    }
    auto test = std::make_shared<const TPolygonTest>(poly);
    const std::size_t mask = NewMask(g.id);
    AddStep([this, test, edges = std::move(edges), xs, ys, mask, parent](TBlock& b) {
      std::uint8_t* out = b.Mask(mask);
      const std::size_t n = b.n;
      if (!WithParent(b, parent, out, true)) return;
      const double* x = Values(b, xs);
      const double* y = Values(b, ys);
      if (parent) {
        // Below a parent that holds few of the block's events only those
        // are tested.
        if (b.picked.size() < kBlock) {
          b.picked.resize(kBlock);
          b.px.resize(kBlock);
          b.py.resize(kBlock);
          b.pickedIn.resize(kBlock);
        }
        const std::uint8_t* p = b.Mask(*parent);
        std::size_t m = 0;
        for (std::size_t e = 0; e < n; ++e) {
          b.picked[m] = static_cast<std::uint32_t>(e);
          m += p[e];
        }
        if (m <= n / 4) {
          for (std::size_t k = 0; k < m; ++k) {
            b.px[k] = x[b.picked[k]];
            b.py[k] = y[b.picked[k]];
          }
          test->Classify(b.px.data(), b.py.data(), 1, m, b.pickedIn.data());
          OnEdges(edges, b.px.data(), b.py.data(), m, b.pickedIn.data());
          std::fill_n(out, n, 0);
          for (std::size_t k = 0; k < m; ++k) out[b.picked[k]] = b.pickedIn[k];
          return;
        }
      }
      test->Classify(x, y, 1, n, out);
      OnEdges(edges, x, y, n, out);
      WithParent(b, parent, out, false);
    });
  }

  void PlanEllipsoid(const TGmlGate& g, std::optional<std::size_t> parent, const TWhere& where) {
    const std::size_t dim = g.dimensions.size();
    std::vector<double> inv;
    try {
      inv = InvertMatrix(g.covariance, dim);
    } catch (const std::runtime_error&) {
      throw ESkip(where("the covariance matrix is singular"));
    }
    std::vector<std::size_t> cols;
    for (const auto& d : g.dimensions) cols.push_back(Column(d, where));
    const std::size_t mask = NewMask(g.id);
    AddStep([this, inv = std::move(inv), cols = std::move(cols), mean = g.mean, ds = g.distanceSquare, mask,
             parent](TBlock& b) {
      std::uint8_t* out = b.Mask(mask);
      if (!WithParent(b, parent, out, true)) return;
      const std::size_t dim = cols.size(), n = b.n;
      // q = diff' inv diff event by event, summed in the same order for
      // every event: the differences of each dimension, then per row i
      // s = sum over j of inv[i][j] diff[j], q += diff[i] s.
      if (b.work.size() < (dim + 2) * kBlock) b.work.resize((dim + 2) * kBlock);
      double* q = b.work.data();
      double* s = q + kBlock;
      double* diff = s + kBlock;
      for (std::size_t i = 0; i < dim; ++i) {
        const double* v = Values(b, cols[i]);
        for (std::size_t e = 0; e < n; ++e) diff[i * kBlock + e] = v[e] - mean[i];
      }
      std::fill_n(q, n, 0.0);
      for (std::size_t i = 0; i < dim; ++i) {
        std::fill_n(s, n, 0.0);
        for (std::size_t j = 0; j < dim; ++j) {
          const double k = inv[i * dim + j];
          const double* dj = diff + j * kBlock;
          for (std::size_t e = 0; e < n; ++e) s[e] += k * dj[e];
        }
        const double* di = diff + i * kBlock;
        for (std::size_t e = 0; e < n; ++e) q[e] += di[e] * s[e];
      }
      for (std::size_t e = 0; e < n; ++e) out[e] = q[e] <= ds;
      WithParent(b, parent, out, false);
    });
  }

  void PlanQuadrants(const TGmlGate& g, std::optional<std::size_t> parent, const TWhere& where) {
    // Each event's interval between every divider's values.
    struct TDivider {
      std::size_t source;
      TRawBounds bounds;
    };
    std::vector<TDivider> dividers;
    for (const auto& div : g.dividers) {
      auto [source, scale] = Ordered(div.dimension, where);
      TRawBounds bounds(scale, div.values);
      if (scale && !bounds.Usable()) {
        source = Column(div.dimension, where);
        bounds = TRawBounds(nullptr, div.values);
      }
      dividers.push_back({source, std::move(bounds)});
    }
    struct TQuadrant {
      std::size_t mask;
      std::vector<std::pair<std::size_t, std::size_t>> wanted;  // (divider, interval)
    };
    std::vector<TQuadrant> quadrants;
    for (const auto& q : g.quadrants) {
      TQuadrant quad{NewMask(q.id), {}};
      for (const auto& [k, location] : q.positions) {
        const auto& values = g.dividers[k].values;
        quad.wanted.emplace_back(
            k, static_cast<std::size_t>(std::upper_bound(values.begin(), values.end(), location) - values.begin()));
      }
      quadrants.push_back(std::move(quad));
    }
    fDone.emplace(g.id, kWholeQuadrantGate);
    AddStep([this, dividers = std::move(dividers), quadrants = std::move(quadrants), parent](TBlock& b) {
      const std::size_t n = b.n;
      if (b.slots.size() < dividers.size() * kBlock) b.slots.resize(dividers.size() * kBlock);
      for (std::size_t k = 0; k < dividers.size(); ++k) {
        const double* v = Values(b, dividers[k].source);
        std::size_t* slot = b.slots.data() + k * kBlock;
        for (std::size_t e = 0; e < n; ++e) slot[e] = dividers[k].bounds.Slot(v[e]);
      }
      for (const auto& q : quadrants) {
        std::uint8_t* out = b.Mask(q.mask);
        if (parent)
          std::copy_n(b.Mask(*parent), n, out);
        else
          std::fill_n(out, n, 1);
        for (const auto& [k, want] : q.wanted) {
          const std::size_t* slot = b.slots.data() + k * kBlock;
          for (std::size_t e = 0; e < n; ++e) out[e] &= static_cast<std::uint8_t>(slot[e] == want);
        }
      }
    });
  }

  void PlanBoolean(const TGmlGate& g, std::optional<std::size_t> parent, const TWhere& where) {
    std::vector<std::pair<std::size_t, std::uint8_t>> refs;  // (membership, 1 to use its complement)
    for (const auto& r : g.refs) {
      std::size_t m = 0;
      try {
        m = Read(Planned(r.id));
      } catch (const ESkip& e) {
        throw ESkip(where(std::string("references ") + e.what()), e.cause);
      }
      if (m == kWholeQuadrantGate)
        throw ESkip(where("references quadrant gate \"" + r.id + "\" as a whole, not one quadrant"));
      refs.emplace_back(m, r.complement ? 1 : 0);
    }
    const std::size_t mask = NewMask(g.id);
    AddStep([refs = std::move(refs), op = g.op, mask, parent](TBlock& b) {
      std::uint8_t* out = b.Mask(mask);
      const std::size_t n = b.n;
      std::fill_n(out, n, op == TGmlBoolean::any ? 0 : 1);
      for (const auto& [m, flip] : refs) {
        const std::uint8_t* in = b.Mask(m);
        if (op == TGmlBoolean::any)
          for (std::size_t e = 0; e < n; ++e) out[e] |= in[e] ^ flip;
        else
          for (std::size_t e = 0; e < n; ++e) out[e] &= in[e] ^ flip;
      }
      if (op == TGmlBoolean::negation)
        for (std::size_t e = 0; e < n; ++e) out[e] ^= 1;
      WithParent(b, parent, out, false);
    });
  }

  // The values of source `s` for the block, computed on first use.
  const double* Values(TBlock& b, std::size_t s) const {
    if (const double* v = b.values[s]) return v;
    const TSource& src = fSources[s];
    double* out = b.scratch.data() + src.scratch * kBlock;
    switch (src.kind) {
      case TSource::TKind::channel:
        return b.values[s] = fEvents.columns[src.channel].data() + b.begin;
      case TSource::TKind::compensated: {
        // All fluorochromes of the matrix at once.
        const TMatrixGroup& group = fGroups[src.group];
        std::vector<const double*> in;
        for (const int c : group.comp->DetectorChannels())
          in.push_back(fEvents.columns[static_cast<std::size_t>(c)].data() + b.begin);
        std::vector<double*> to;
        for (std::size_t f = 0; f < group.comp->Matrix().Rows(); ++f) {
          to.push_back(b.scratch.data() + fSources[group.firstSource + f].scratch * kBlock);
          b.values[group.firstSource + f] = to.back();
        }
        group.comp->ApplyOnThisThread(in, to, b.n);
        return b.values[s];
      }
      case TSource::TKind::ratio: {
        const double* x = Values(b, src.x);
        const double* y = Values(b, src.y);
        const double A = src.A, B = src.B, C = src.C, lo = src.lo, hi = src.hi;
        for (std::size_t e = 0; e < b.n; ++e) {
          const double v = A * (x[e] - B) / (y[e] - C);
          out[e] = v < lo ? lo : v > hi ? hi : v;
        }
        return b.values[s] = out;
      }
      case TSource::TKind::scaled: {
        const double* x = Values(b, src.x);
        for (std::size_t e = 0; e < b.n; ++e) out[e] = src.scale->Apply(x[e]);
        return b.values[s] = out;
      }
    }
    return nullptr;
  }

  std::size_t AddSource(TSource s) {
    if (s.kind != TSource::TKind::channel) s.scratch = fScratch++;
    fSources.push_back(s);
    return fSources.size() - 1;
  }

  // The source of one dimension's values: the channel, compensated as the
  // dimension says, through its ratio and scale transforms.
  std::size_t Column(const TGmlDimension& d, const TWhere& where) {
    const std::string key = d.compensation + '\x1f' + d.name + '\x1f' + d.ratio + '\x1f' + d.transform;
    if (const auto it = fColumns.find(key); it != fColumns.end()) return it->second;
    std::size_t base = 0;
    if (!d.ratio.empty()) {
      const TGmlTransform* t = FindTransform(d.ratio);
      if (!t) throw ESkip(where("transformation \"" + d.ratio + "\" is not defined"));
      if (!t->ratio) throw ESkip(where("transformation \"" + d.ratio + "\" is not a ratio"));
      TSource r;
      r.kind = TSource::TKind::ratio;
      r.x = Channel(t->ratio->x, d.compensation, where);
      r.y = Channel(t->ratio->y, d.compensation, where);
      r.A = t->ratio->A;
      r.B = t->ratio->B;
      r.C = t->ratio->C;
      r.lo = t->ratio->boundMin;
      r.hi = t->ratio->boundMax;
      base = AddSource(r);
    } else {
      base = Channel(d.name, d.compensation, where);
    }
    if (!d.transform.empty()) {
      TSource s;
      s.kind = TSource::TKind::scaled;
      s.x = base;
      s.scale = &ScaleOf(d.transform, where);
      base = AddSource(s);
    }
    fColumns.emplace(key, base);
    return base;
  }

  const TGmlScale& ScaleOf(const std::string& id, const TWhere& where) const {
    const TGmlTransform* t = FindTransform(id);
    if (!t) throw ESkip(where("transformation \"" + id + "\" is not defined"));
    if (!t->scale) throw ESkip(where("transformation \"" + id + "\" is not a scale"));
    return *t->scale;
  }

  // A dimension's values before its scale, with the scale when it keeps
  // their order; otherwise its values on the scale and no scale.
  std::pair<std::size_t, const TGmlScale*> Ordered(const TGmlDimension& d, const TWhere& where) {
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
  std::size_t Channel(const std::string& name, const std::string& compensation, const TWhere& where) {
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
        const std::size_t first = Compensated(compensation, *m, where);
        for (std::size_t f = 0; f < m->fluorochromes.size(); ++f)
          if (SameText(Trim(m->fluorochromes[f]), Trim(name))) return first + f;
      }
    }
    const int c = fEvents.Find(name);
    if (c < 0) throw ESkip(where("the data have no channel \"" + name + "\""));
    if (const auto it = fRaw.find(c); it != fRaw.end()) return it->second;
    TSource s;
    s.channel = static_cast<std::size_t>(c);
    return fRaw.emplace(c, AddSource(s)).first->second;
  }

  // The first of the sources of matrix `id`'s fluorochromes.
  std::size_t Compensated(const std::string& id, const TSpillMatrix& m, const TWhere& where) {
    if (const auto it = fCompensated.find(id); it != fCompensated.end()) return it->second;
    TMatrixGroup group;
    try {
      group.comp = std::make_unique<TCompensation>(m, std::span<const std::string>(fEvents.shortNames), false,
                                                   std::span<const std::string>(fEvents.longNames));
    } catch (const std::runtime_error& e) {
      throw ESkip(where("compensation \"" + id + "\": " + e.what()));
    }
    group.firstSource = fSources.size();
    for (std::size_t f = 0; f < m.Rows(); ++f) {
      TSource s;
      s.kind = TSource::TKind::compensated;
      s.group = fGroups.size();
      AddSource(s);
    }
    fGroups.push_back(std::move(group));
    return fCompensated.emplace(id, fGroups.back().firstSource).first->second;
  }

  const TGatingML& fDoc;
  const TEventColumns& fEvents;
  std::map<std::string, std::size_t> fGateIndex;
  std::map<std::string, std::size_t> fDone;  // gate or quadrant id -> membership
  std::map<std::string, ESkip> fFailed;
  std::set<std::string> fVisiting;
  std::size_t fMasks = 0;
  std::vector<std::size_t> fLastRead;  // per membership: the last step that reads it (0: none)
  std::vector<TStep> fSteps;  // in an order that has every gate after what it uses
  std::vector<std::vector<std::size_t>> fStepMasks;  // per step, the memberships it writes
  std::vector<std::size_t> fNewMasks;
  std::vector<TSource> fSources;
  std::size_t fScratch = 0;  // sources that are computed into block buffers
  std::vector<TMatrixGroup> fGroups;
  std::map<std::string, std::size_t> fColumns;
  std::map<int, std::size_t> fRaw;
  std::map<std::string, std::size_t> fCompensated;
};

}  // namespace

TGmlEvaluation EvaluateGatingML(const TGatingML& doc, const TEventColumns& events, TGmlKeep keep) {
  TGmlEvaluation out;
  TEvaluator ev(doc, events);
  std::vector<std::size_t> memberships;
  for (const auto& g : doc.gates) {
    const auto report = [&](const std::string& id) {
      try {
        const std::size_t m = ev.Membership(id);
        if (m == TEvaluator::kWholeQuadrantGate) throw ESkip("quadrant gate \"" + id + "\" has no membership as a whole");
        memberships.push_back(m);
        out.results.push_back({id, {}, {}, 0});
      } catch (const ESkip& e) {
        out.warnings.push_back("Gate \"" + id + "\" skipped: " + e.what());
      }
    };
    if (g.kind == TGmlGateKind::quadrant)
      for (const auto& q : g.quadrants) report(q.id);
    else
      report(g.id);
  }
  std::vector<bool> wanted;
  if (keep == TGmlKeep::memberships)
    for (const std::size_t m : memberships) {
      if (wanted.size() <= m) wanted.resize(m + 1);
      wanted[m] = true;
    }
  // One block holds every membership kept.
  const auto run = ev.Run(wanted);
  for (std::size_t i = 0; i < memberships.size(); ++i) {
    out.results[i].count = run.counts[memberships[i]];
    if (const auto k = run.kept[memberships[i]]; k && keep == TGmlKeep::memberships) {
      out.results[i].inside = std::span<const std::uint8_t>(run.masks->data() + *k * events.events, events.events);
      out.results[i].storage = run.masks;
    }
  }
  return out;
}

}  // namespace vortalis
