#pragma once
// Gating-ML 2.0: gates that travel between cytometry programs. The model
// holds what a file says (gates in document order, scale and ratio
// transforms, spectrum matrices); evaluation computes every gate's membership
// on a table's event columns, parents and boolean references first; export
// writes our own polygon and range gates.
//
// XML is read with pugixml, in the core, so that the command line and the
// tests evaluate files without Qt. Elements are matched by local name (the
// prefixes of the standard's namespaces vary between writers).
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/analysis/compensation.h"
#include "core/analysis/event_columns.h"
#include "core/base/color.h"
#include "core/base/scales.h"
#include "core/data/data.h"
#include "core/data/protocol.h"

namespace vortalis {

inline constexpr double kGmlOpen = std::numeric_limits<double>::infinity();

struct TGmlDimension {
  std::string name;   // fcs-dimension name; empty for a ratio
  std::string ratio;  // new-dimension: the ratio transform's id
  // "uncompensated", "FCS" (the file's own matrix) or a spectrumMatrix id.
  std::string compensation = "uncompensated";
  std::string transform;                   // scale transform's id, empty for none
  double min = -kGmlOpen, max = kGmlOpen;  // rectangle: min <= x < max
};

struct TGmlRatio {
  std::string x, y;            // fcs-dimension names
  double A = 1, B = 0, C = 0;  // A (x - B) / (y - C)
  // The transformation's boundMin and boundMax: the ratio is clamped to them.
  double boundMin = -kGmlOpen, boundMax = kGmlOpen;
};

struct TGmlTransform {
  std::string id;
  std::optional<TGmlScale> scale;
  std::optional<TGmlRatio> ratio;
};

struct TGmlMatrix {
  std::string id;
  TSpillMatrix matrix;
};

enum class TGmlGateKind : std::uint8_t { rectangle, polygon, ellipsoid, quadrant, boolean };
enum class TGmlBoolean : std::uint8_t { all, any, negation };  // and, or, not

struct TGmlReference {
  std::string id;
  bool complement = false;  // use-as-complement
};

struct TGmlDivider {
  std::string id;
  TGmlDimension dimension;
  std::vector<double> values;  // ascending
};

struct TGmlQuadrant {
  std::string id;
  // (divider index, location): the event lies in the same interval between
  // the divider's values as the location does.
  std::vector<std::pair<std::size_t, double>> positions;
};

struct TGmlGate {
  TGmlGateKind kind = TGmlGateKind::rectangle;
  std::string id, parentId;
  std::vector<TGmlDimension> dimensions;      // rectangle, polygon, ellipsoid
  std::vector<std::vector<double>> vertices;  // polygon
  std::vector<double> mean, covariance;       // ellipsoid (covariance row-major)
  double distanceSquare = 1;
  std::vector<TGmlDivider> dividers;  // quadrant
  std::vector<TGmlQuadrant> quadrants;
  TGmlBoolean op = TGmlBoolean::all;  // boolean
  std::vector<TGmlReference> refs;
  // Custom information of our own: the gate's name and colour in the program
  // that wrote it, and whether it is only a part of another gate (the region
  // an inverse gate complements) rather than a population.
  std::string name;
  std::optional<TColor> color;
  bool helper = false;
};

struct TGatingML {
  std::vector<TGmlGate> gates;  // document order
  std::vector<TGmlTransform> transforms;
  std::vector<TGmlMatrix> matrices;
  // What was read but not understood (unknown elements, gates left out for a
  // damaged definition), one message each.
  std::vector<std::string> warnings;
};

// Parses a document; `where` names it in messages. Throws std::runtime_error
// for text that is not well-formed XML or not Gating-ML; a damaged gate is
// left out with a warning naming it.
TGatingML ParseGatingML(std::string_view xml, const std::string& where);
TGatingML ReadGatingML(const std::string& path);

std::string WriteGatingML(const TGatingML& doc);

// One result per gate id in document order (one per quadrant for a quadrant
// gate): 1 for each event in the gate, its parents included (empty when only
// the counts were asked for).
struct TGmlResult {
  std::string id;
  std::span<const std::uint8_t> inside;
  // Owns the bytes `inside` views (all results of one evaluation share one block).
  std::shared_ptr<const void> storage;
  std::size_t count = 0;  // events in the gate
  std::size_t Count() const { return count; }
};

struct TGmlEvaluation {
  std::vector<TGmlResult> results;
  // Gates that reference a missing gate, transform, matrix or channel, named
  // by id; they are skipped with every gate that depends on them.
  std::vector<std::string> warnings;
};

// What an evaluation keeps of each gate: its membership of every event, or
// only its count (memory for the gates other gates read, not for all).
enum class TGmlKeep : std::uint8_t { memberships, counts };

TGmlEvaluation EvaluateGatingML(const TGatingML& doc, const TEventColumns& events,
                                TGmlKeep keep = TGmlKeep::memberships);

// Our gates in Gating-ML: polygon gates (range gates as rectangles, inverse
// gates as the "not" of their region), each with its parent, name and
// colour; `channelNames` names the channels the projections pick. Vertices
// are written on the view each axis was drawn on: a log-amplified channel's
// hyperlog display as the fasinh it equals, "lin->log" as flog, a logicle or
// arcsinh scale as logicle or fasinh. Gates that Gating-ML cannot express
// (projections mixing channels, principal components, two views one after
// the other) are left out with a warning, and so are their children.
TGatingML GatingMLFromProtocol(const TProtocol& protocol, const std::vector<std::string>& channelNames);
// The gated offspring of `object`, and those of each compensated object
// below it with their dimensions compensated by its matrix.
TGatingML GatingMLFromTree(const TData& object, const TDataList& list);

// The document as a gating tree below `parent`: each gate becomes a child of
// its parent gate's object with its name and colour (a name a sibling has
// already gets "_2", ...). Polygons and rectangles on channels become gates
// of ours, through the views their transformations stand for; other gates
// (ellipsoids, quadrants, booleans, ratios) become the events they hold on
// this sample. Gates on compensated dimensions go below a compensated
// object made for their matrix. Adds the children to `list` and returns them.
std::vector<std::shared_ptr<TData>> ApplyGatingML(const TGatingML& doc, const std::shared_ptr<TData>& parent,
                                                  TDataList& list, std::vector<std::string>& warnings);

// The gates of the document that replay on any sample (uncompensated
// polygons and rectangles on channels, see ApplyGatingML) as a protocol over
// `channels` (short names); every gate left out gets a warning naming it.
TProtocol ProtocolFromGatingML(const TGatingML& doc, const std::vector<std::string>& channels,
                               std::vector<std::string>& warnings);

}  // namespace vortalis
