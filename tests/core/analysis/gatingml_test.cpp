/*
 * Tests the Gating-ML reader and evaluator, plus export from a gate tree and applying a document
 * to a sample. Each test builds a document as text with the small helpers below, parses it with
 * ParseGatingML, and evaluates it on a TEventColumns table with EvaluateGatingML. Evaluation gives
 * one TGmlResult per gate, holding a per-event inside vector and a count. Expected membership
 * comes from data whose values are known: an 11 by 11 grid, hand-written tables, or seeded random
 * numbers. It is compared event by event. Faults found while parsing land in the document's
 * warnings and faults found while evaluating in the evaluation's; a malformed document or a reused
 * id makes parsing throw std::runtime_error naming the file.
 */
#include "core/analysis/gatingml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <functional>
#include <sstream>

#include "core/data/gating.h"
#include "core/data/stored_events.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<gating:Gating-ML xmlns:gating=\"g\" xmlns:data-type=\"d\" "
         "xmlns:transforms=\"t\">\n" +
         body + "</gating:Gating-ML>\n";
}

// `extra` is spliced into the start tag as it stands, so it must begin with a space. Every
// dimension ends in a newline, which makes it add one line to a document.
std::string Dim(const std::string& name, const std::string& extra = "") {
  return "<gating:dimension gating:compensation-ref=\"uncompensated\"" + extra +
         "><data-type:fcs-dimension data-type:name=\"" + name + "\"/></gating:dimension>\n";
}

// The stream's default formatting keeps six significant digits, so written coordinates are rounded
// to that precision.
std::string Vertex(double x, double y) {
  std::ostringstream s;
  s << "<gating:vertex><gating:coordinate data-type:value=\"" << x << "\"/><gating:coordinate data-type:value=\"" << y
    << "\"/></gating:vertex>\n";
  return s.str();
}

// x and y on a grid 0..10 in steps of 1, so that many events lie exactly on
// edges and bounds.
TEventColumns Grid() {
  // Events are stored with x in the outer loop, so event e has x = e / 11 and y = e % 11. 121
  // events in all.
  TEventColumns c;
  c.shortNames = {"X", "Y"};
  c.longNames = {"", ""};
  c.columns.resize(2);
  for (int x = 0; x <= 10; ++x)
    for (int y = 0; y <= 10; ++y) {
      c.columns[0].push_back(x);
      c.columns[1].push_back(y);
    }
  // `events` must agree with the column length; the evaluator reads this count.
  c.events = c.columns[0].size();
  return c;
}

// Returns nullptr when no result has that id. Callers either assert on it or dereference it where
// the gate is sure to be evaluated.
const TGmlResult* Find(const TGmlEvaluation& ev, const std::string& id) {
  for (const auto& r : ev.results)
    if (r.id == id) return &r;
  return nullptr;
}

// Matches substrings, so tests can check a message by a fragment without its file and line prefix.
bool Has(const std::vector<std::string>& messages, const std::string& part) {
  for (const auto& m : messages)
    if (m.find(part) != std::string::npos) return true;
  return false;
}

// Every published compliance case: the membership of every event of
// data1.fcs equals the expected one.
TEST(GatingMLCompliance, EveryCaseMatchesEventForEvent) {
  VORTALIS_REQUIRE_FIXTURES(fcs);
  // The compliance documents and truth files sit in a directory beside the fixture directory.
  const auto dir = fcs.parent_path() / "gatingml";
  std::ifstream cases(dir / "cases.csv");
  // The test is skipped, not failed, when the case list is absent.
  if (!cases) GTEST_SKIP() << (dir / "cases.csv") << " not found";
  const TEventColumns events = ReadFcsColumns((fcs / "flowio" / "data1.fcs").string(), 0);
  // Guards against a different data1.fcs: every truth file holds one line per event, so the count
  // must match.
  ASSERT_EQ(events.events, 13367u);
  std::string line;
  // The first line of cases.csv is a header and is dropped.
  std::getline(cases, line);
  int checked = 0;
  while (std::getline(cases, line)) {
    // Strips a trailing carriage return so files with CRLF line endings split the same way.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f;
    std::stringstream s(line);
    // Each row has four comma-separated fields. The loop uses f[1] as the document file, f[2] as
    // the gate id to check and f[3] as the truth file.
    for (std::string field; std::getline(s, field, ',');) f.push_back(field);
    ASSERT_EQ(f.size(), 4u) << line;
    const TGatingML doc = ReadGatingML((dir / f[1]).string());
    EXPECT_TRUE(doc.warnings.empty()) << f[1] << ": " << doc.warnings.front();
    const TGmlEvaluation ev = EvaluateGatingML(doc, events);
    EXPECT_TRUE(ev.warnings.empty()) << f[1] << ": " << ev.warnings.front();
    const TGmlResult* r = Find(ev, f[2]);
    ASSERT_TRUE(r) << f[2];
    std::ifstream truth(dir / f[3]);
    std::vector<std::uint8_t> expected;
    // One line per event, '1' meaning inside. Blank lines and lone carriage returns are skipped so
    // they do not shift the events.
    for (std::string t; std::getline(truth, t);)
      if (!t.empty() && t != "\r") expected.push_back(t[0] == '1');
    ASSERT_EQ(expected.size(), r->inside.size()) << f[2];
    std::size_t wrong = 0;
    // Mismatches are counted rather than asserted one by one, so a wrong case gives one message
    // with its number of wrong events.
    for (std::size_t e = 0; e < expected.size(); ++e) wrong += expected[e] != r->inside[e];
    EXPECT_EQ(wrong, 0u) << f[2] << " differs in " << wrong << " events";
    ++checked;
  }
  // The case list must hold exactly sixteen cases, so a truncated list fails.
  EXPECT_EQ(checked, 16);
}

TEST(GatingML, BoundsEdgesAndBooleans) {
  // Four gates on the grid. R is X in [2, 5). P is the square 1..4. Or combines R with the
  // complement of P. Child has parent P and adds Y >= 3, so its membership is P's intersected with
  // its own bound.
  const std::string xml = Doc(
      "<gating:RectangleGate gating:id=\"R\">" + Dim("X", " gating:min=\"2\" gating:max=\"5\"") +
      "</gating:RectangleGate>\n"
      "<gating:PolygonGate gating:id=\"P\">" +
      Dim("X") + Dim("Y") + Vertex(1, 1) + Vertex(4, 1) + Vertex(4, 4) + Vertex(1, 4) +
      "</gating:PolygonGate>\n"
      "<gating:BooleanGate gating:id=\"Or\"><gating:or><gating:gateReference gating:ref=\"R\"/>"
      "<gating:gateReference gating:ref=\"P\" gating:use-as-complement=\"true\"/></gating:or></gating:BooleanGate>\n"
      "<gating:RectangleGate gating:id=\"Child\" gating:parent_id=\"P\">" +
      Dim("Y", " gating:min=\"3\"") + "</gating:RectangleGate>\n");
  const TEventColumns grid = Grid();
  const TGmlEvaluation ev = EvaluateGatingML(ParseGatingML(xml, "t.xml"), grid);
  ASSERT_TRUE(ev.warnings.empty());
  ASSERT_EQ(ev.results.size(), 4u);
  // All 121 events are checked, which covers the many that lie exactly on a bound or an edge: x =
  // 5 is outside R, while x = 4 on P's edge is inside.
  for (std::size_t e = 0; e < grid.events; ++e) {
    const double x = grid.columns[0][e], y = grid.columns[1][e];
    const bool r = 2 <= x && x < 5;                       // the top is outside
    const bool p = x >= 1 && x <= 4 && y >= 1 && y <= 4;  // every edge inside
    EXPECT_EQ(Find(ev, "R")->inside[e], r) << x << "," << y;
    EXPECT_EQ(Find(ev, "P")->inside[e], p) << x << "," << y;
    EXPECT_EQ(Find(ev, "Or")->inside[e], r || !p) << x << "," << y;
    EXPECT_EQ(Find(ev, "Child")->inside[e], p && y >= 3) << x << "," << y;
  }
}

// Range and quadrant gates on a scale compare values with the bounds taken
// back through the scale; the result must be that of scaling every event,
// also right at the bounds and for values that are not finite.
TEST(GatingML, RangesOnScalesAgreeWithTheScaledValuesAtTheirBounds) {
  // One scale per case, built directly from the same kind and parameters as the document's
  // transformation. It serves as the reference that each event is pushed through.
  struct Case {
    const char* element;
    TGmlScaleKind kind;
    TBiexParams p;
    // The defaults of ±kGmlOpen leave the scale unbounded. Only the last case gives real bounds,
    // and only then are they written into the document.
    double boundMin = -kGmlOpen, boundMax = kGmlOpen;
  };
  const Case cases[] = {
      {"logicle", TGmlScaleKind::logicle, {1000, 0.5, 4.5, 0}},
      {"hyperlog", TGmlScaleKind::hyperlog, {1000, 0.5, 4.5, 0.2}},
      {"fasinh", TGmlScaleKind::fasinh, {1000, 0, 4.5, 0.3}},
      {"flin", TGmlScaleKind::flin, {1000, 0, 1, 10}},
      {"flin", TGmlScaleKind::flin, {-1000, 0, 1, 0}},  // falling
      {"flog", TGmlScaleKind::flog, {1000, 0, 4.5, 0}},
      {"logicle", TGmlScaleKind::logicle, {1000, 0.5, 4.5, 0}, 0.2, 0.7},  // bounded
  };
  // The same numbers as the rectangle's min and max and the divider's two values, in scale units.
  const double lo = 0.3, hi = 0.7;
  for (const Case& c : cases) {
    const TGmlScale s(c.kind, c.p, c.boundMin, c.boundMax);
    std::ostringstream t;
    t << "<transforms:transformation transforms:id=\"S\"><transforms:" << c.element << " transforms:T=\"" << c.p.T
      << "\" transforms:W=\"" << c.p.W << "\" transforms:M=\"" << c.p.M << "\" transforms:A=\"" << c.p.A << "\"";
    if (c.boundMin > -kGmlOpen) t << " transforms:boundMin=\"" << c.boundMin << "\" transforms:boundMax=\"" << c.boundMax << "\"";
    t << "/></transforms:transformation>\n";
    const std::string onS = " gating:transformation-ref=\"S\"";
    const std::string xml = Doc(
        t.str() + "<gating:RectangleGate gating:id=\"R\">" + Dim("X", onS + " gating:min=\"0.3\" gating:max=\"0.7\"") +
        "</gating:RectangleGate>\n<gating:QuadrantGate gating:id=\"Q\"><gating:divider gating:id=\"d\" "
        "gating:compensation-ref=\"uncompensated\"" + onS + "><data-type:fcs-dimension data-type:name=\"X\"/>"
        "<gating:value>0.3</gating:value><gating:value>0.7</gating:value></gating:divider>"
        "<gating:Quadrant gating:id=\"Mid\"><gating:position gating:divider_ref=\"d\" gating:location=\"0.5\"/>"
        "</gating:Quadrant></gating:QuadrantGate>\n");
    TEventColumns col;
    col.shortNames = {"X"};
    col.longNames = {""};
    col.columns.resize(1);
    // For each bound, s.Inverse gives its data value b. The events are b and its nearest doubles
    // below and above, so the comparison is tested one floating-point step either side of the
    // bound.
    for (const double b : {s.Inverse(lo), s.Inverse(hi)})
      for (const double v : {b, std::nextafter(b, -kGmlOpen), std::nextafter(b, kGmlOpen)}) col.columns[0].push_back(v);
    // Extra events: negative, zero, small, large, -1e300, NaN and ±kGmlOpen. These check that
    // values far outside the scale's working range or not numbers at all are handled like the
    // scaled reference.
    for (const double v : {-50.0, 0.0, 5.0, 500.0, 1e6, -1e300, std::nan(""), kGmlOpen, -kGmlOpen})
      col.columns[0].push_back(v);
    col.events = col.columns[0].size();
    const TGmlEvaluation ev = EvaluateGatingML(ParseGatingML(xml, "t.xml"), col);
    ASSERT_TRUE(ev.warnings.empty()) << ev.warnings.front();
    for (std::size_t e = 0; e < col.events; ++e) {
      // The expected answer scales each event and tests the half-open interval [0.3, 0.7). For NaN
      // both comparisons are false, so NaN is expected outside in both gates.
      const double x = col.columns[0][e], y = s.Apply(x);
      EXPECT_EQ(Find(ev, "R")->inside[e], lo <= y && y < hi) << c.element << " T=" << c.p.T << " x=" << x;
      // The same interval of the divider as its location 0.5.
      EXPECT_EQ(Find(ev, "Mid")->inside[e], lo <= y && y < hi) << c.element << " quadrant x=" << x;
    }
  }
}

// Ellipsoid with a diagonal covariance of 4, 9 and 16 and distanceSquare 1. An event is inside
// when (a/2)² + (b/3)² + (c/4)² <= 1.
TEST(GatingML, EllipsoidInThreeDimensions) {
  TEventColumns c;
  c.shortNames = {"A", "B", "C"};
  c.longNames = {"", "", ""};
  // Events as (A, B, C): the origin; three points exactly on the surface at (2,0,0), (0,3,0) and
  // (0,0,4); (2.1,0,0) giving 1.1025; and (1,1,1) giving about 0.42.
  c.columns = {{0, 2, 0, 0, 2.1, 1}, {0, 0, 3, 0, 0, 1}, {0, 0, 0, 4, 0, 1}};
  c.events = 6;
  // Axis-aligned, half-axes 2, 3, 4 around the origin.
  const std::string xml =
      Doc("<gating:EllipsoidGate gating:id=\"E\">" + Dim("A") + Dim("B") + Dim("C") +
          "<gating:mean><gating:coordinate data-type:value=\"0\"/><gating:coordinate data-type:value=\"0\"/>"
          "<gating:coordinate data-type:value=\"0\"/></gating:mean><gating:covarianceMatrix>"
          "<gating:row><gating:entry data-type:value=\"4\"/><gating:entry data-type:value=\"0\"/><gating:entry "
          "data-type:value=\"0\"/></gating:row>"
          "<gating:row><gating:entry data-type:value=\"0\"/><gating:entry data-type:value=\"9\"/><gating:entry "
          "data-type:value=\"0\"/></gating:row>"
          "<gating:row><gating:entry data-type:value=\"0\"/><gating:entry data-type:value=\"0\"/><gating:entry "
          "data-type:value=\"16\"/></gating:row>"
          "</gating:covarianceMatrix><gating:distanceSquare data-type:value=\"1\"/></gating:EllipsoidGate>\n");
  const TGmlEvaluation ev = EvaluateGatingML(ParseGatingML(xml, "t.xml"), c);
  ASSERT_EQ(ev.results.size(), 1u);
  // Points on the surface count as inside; only (2.1, 0, 0) is out.
  EXPECT_THAT(ev.results[0].inside, ::testing::ElementsAre(1, 1, 1, 1, 0, 1));
}

// Damaged documents give messages naming what is wrong; the rest of the
// document is still used.
TEST(GatingML, DamagedDocuments) {
  // An unclosed element, a root that is not Gating-ML, and empty text. Each must throw, with a
  // message holding both the reason and the file name given to the parser.
  for (const auto& [xml, message] :
       {std::pair{std::string("<gating:Gating-ML><gating:RectangleGate gating:id=\"R\">"), "not well-formed"},
        std::pair{std::string("<a/>"), "not a Gating-ML document"}, std::pair{std::string(""), "not well-formed"}}) {
    try {
      ParseGatingML(xml, "bad.xml");
      // Reached only when no exception was thrown.
      ADD_FAILURE() << message;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.xml"), std::string::npos) << e.what();
    }
  }
  // Faults found while parsing (no dimension, a one-coordinate vertex, an unknown element) and
  // faults found only against data (a missing channel, a parent that is skipped, an undefined
  // transformation, a gate that is its own parent). The one sound gate, Good, must still be
  // evaluated.
  const std::string xml =
      Doc("<gating:RectangleGate gating:id=\"NoDim\"></gating:RectangleGate>\n"
          "<gating:PolygonGate gating:id=\"Short\">" +
          Dim("X") + Dim("Y") + Vertex(0, 0) +
          "<gating:vertex><gating:coordinate data-type:value=\"1\"/></gating:vertex>" + Vertex(2, 2) +
          "</gating:PolygonGate>\n"
          "<gating:Frobnicate/>\n"
          "<gating:RectangleGate gating:id=\"Missing\">" +
          Dim("Nope", " gating:min=\"1\"") +
          "</gating:RectangleGate>\n"
          "<gating:RectangleGate gating:id=\"Orphan\" gating:parent_id=\"Missing\">" +
          Dim("X", " gating:min=\"1\"") +
          "</gating:RectangleGate>\n"
          "<gating:RectangleGate gating:id=\"NoTransform\">" +
          Dim("X", " gating:min=\"0\" gating:transformation-ref=\"T9\"") +
          "</gating:RectangleGate>\n"
          "<gating:BooleanGate gating:id=\"Loop\" gating:parent_id=\"Loop\"><gating:not>"
          "<gating:gateReference gating:ref=\"Good\"/></gating:not></gating:BooleanGate>\n"
          "<gating:RectangleGate gating:id=\"Good\">" +
          Dim("X", " gating:max=\"3\"") + "</gating:RectangleGate>\n");
  const TGatingML doc = ParseGatingML(xml, "d.xml");
  EXPECT_TRUE(Has(doc.warnings, "dimension")) << doc.warnings.size();
  // Vertices are counted from 1 in the message, so the second vertex is the short one.
  EXPECT_TRUE(Has(doc.warnings, "vertex 2 of gate \"Short\" has 1 coordinates"));
  EXPECT_TRUE(Has(doc.warnings, "unknown element <gating:Frobnicate>"));
  const TGmlEvaluation ev = EvaluateGatingML(doc, Grid());
  EXPECT_TRUE(Has(ev.warnings, "Gate \"Missing\" skipped: gate \"Missing\": the data have no channel \"Nope\""));
  EXPECT_TRUE(Has(ev.warnings, "Gate \"Orphan\" skipped"));
  EXPECT_TRUE(Has(ev.warnings, "transformation \"T9\" is not defined"));
  EXPECT_TRUE(Has(ev.warnings, "Gate \"Loop\" skipped"));
  // Only Good gives a result: NoDim and Short yield none, besides the gates the evaluation
  // warnings name.
  ASSERT_EQ(ev.results.size(), 1u);
  EXPECT_EQ(ev.results[0].id, "Good");
  // Good is X < 3 with the top outside, so x = 0, 1, 2 across 11 y values: 33 events.
  EXPECT_EQ(ev.results[0].Count(), 3u * 11u);
}

// Large tables are evaluated in blocks of events on several threads; every
// kind of gate, source and parent must give each event the membership it has
// when its slice of the table is evaluated alone. The first events lie
// outside the parent gate over whole blocks; a polygon below a parent that
// holds few events selects what the polygon alone selects of them.
TEST(GatingML, BlocksOfALargeTableAgreeWithSlicesEvaluatedAlone) {
  // Four scales (logicle, flog, bounded fasinh, a ratio of Y and Z) and a spectrum matrix over X
  // and Y, used by gates of every kind. The chains are Pos → Rect → Ell → Sparse and Pos → Poly →
  // Q1/Q2; And, Or and Not mix parents and references. Eleven gates have results; the quadrant
  // gate Q itself gives none.
  std::string body =
      "<transforms:transformation transforms:id=\"L\"><transforms:logicle transforms:T=\"10000\" "
      "transforms:W=\"0.5\" transforms:M=\"4.5\" transforms:A=\"0\"/></transforms:transformation>\n"
      "<transforms:transformation transforms:id=\"F\"><transforms:flog transforms:T=\"10000\" "
      "transforms:M=\"4.5\"/></transforms:transformation>\n"
      "<transforms:transformation transforms:id=\"B\"><transforms:fasinh transforms:T=\"10000\" transforms:M=\"4.5\" "
      "transforms:A=\"0\" transforms:boundMin=\"0.2\" transforms:boundMax=\"0.9\"/></transforms:transformation>\n"
      "<transforms:transformation transforms:id=\"R\"><transforms:fratio transforms:A=\"2\" transforms:B=\"1\" "
      "transforms:C=\"-3\"><data-type:fcs-dimension data-type:name=\"Y\"/><data-type:fcs-dimension "
      "data-type:name=\"Z\"/></transforms:fratio></transforms:transformation>\n"
      "<transforms:spectrumMatrix transforms:id=\"M\"><transforms:fluorochromes><data-type:fcs-dimension "
      "data-type:name=\"X\"/><data-type:fcs-dimension data-type:name=\"Y\"/></transforms:fluorochromes>"
      "<transforms:detectors><data-type:fcs-dimension data-type:name=\"X\"/><data-type:fcs-dimension "
      "data-type:name=\"Y\"/></transforms:detectors><transforms:spectrum><transforms:coefficient "
      "transforms:value=\"1\"/><transforms:coefficient transforms:value=\"0.1\"/></transforms:spectrum>"
      "<transforms:spectrum><transforms:coefficient transforms:value=\"0.2\"/><transforms:coefficient "
      "transforms:value=\"1\"/></transforms:spectrum></transforms:spectrumMatrix>\n"
      "<gating:RectangleGate gating:id=\"Pos\">" +
      Dim("X", " gating:min=\"0\"") +
      "</gating:RectangleGate>\n"
      "<gating:RectangleGate gating:id=\"Rect\" gating:parent_id=\"Pos\">"
      "<gating:dimension gating:compensation-ref=\"M\" gating:transformation-ref=\"L\" gating:min=\"0.3\" "
      "gating:max=\"0.8\"><data-type:fcs-dimension data-type:name=\"Y\"/></gating:dimension>" +
      Dim("Z", " gating:transformation-ref=\"F\" gating:min=\"0.5\"") + Dim("Z", " gating:transformation-ref=\"B\" gating:max=\"0.8\"") +
      "</gating:RectangleGate>\n"
      "<gating:PolygonGate gating:id=\"Poly\" gating:parent_id=\"Pos\">"
      "<gating:dimension gating:compensation-ref=\"M\"><data-type:fcs-dimension data-type:name=\"X\"/>"
      "</gating:dimension><gating:dimension gating:compensation-ref=\"uncompensated\"><data-type:new-dimension "
      "data-type:transformation-ref=\"R\"/></gating:dimension>" +
      Vertex(100, -1) + Vertex(5000, -1) + Vertex(5000, 4) + Vertex(2000, 6) + Vertex(100, 2) +
      "</gating:PolygonGate>\n"
      "<gating:EllipsoidGate gating:id=\"Ell\" gating:parent_id=\"Rect\">" +
      Dim("X") + Dim("Y") + Dim("Z") +
      "<gating:mean><gating:coordinate data-type:value=\"1000\"/><gating:coordinate data-type:value=\"2000\"/>"
      "<gating:coordinate data-type:value=\"3000\"/></gating:mean><gating:covarianceMatrix>"
      "<gating:row><gating:entry data-type:value=\"4e6\"/><gating:entry data-type:value=\"1e6\"/>"
      "<gating:entry data-type:value=\"0\"/></gating:row><gating:row><gating:entry data-type:value=\"1e6\"/>"
      "<gating:entry data-type:value=\"9e6\"/><gating:entry data-type:value=\"-1e6\"/></gating:row><gating:row>"
      "<gating:entry data-type:value=\"0\"/><gating:entry data-type:value=\"-1e6\"/>"
      "<gating:entry data-type:value=\"16e6\"/></gating:row></gating:covarianceMatrix>"
      "<gating:distanceSquare data-type:value=\"1\"/></gating:EllipsoidGate>\n"
      "<gating:QuadrantGate gating:id=\"Q\" gating:parent_id=\"Poly\"><gating:divider gating:id=\"dx\" "
      "gating:compensation-ref=\"M\" gating:transformation-ref=\"L\"><data-type:fcs-dimension data-type:name=\"X\"/>"
      "<gating:value>0.5</gating:value><gating:value>0.7</gating:value></gating:divider><gating:divider "
      "gating:id=\"dz\" gating:compensation-ref=\"uncompensated\" gating:transformation-ref=\"B\">"
      "<data-type:fcs-dimension data-type:name=\"Z\"/><gating:value>0.6</gating:value></gating:divider>"
      "<gating:Quadrant gating:id=\"Q1\"><gating:position gating:divider_ref=\"dx\" gating:location=\"0.6\"/>"
      "<gating:position gating:divider_ref=\"dz\" gating:location=\"0.1\"/></gating:Quadrant>"
      "<gating:Quadrant gating:id=\"Q2\"><gating:position gating:divider_ref=\"dx\" gating:location=\"0.9\"/>"
      "</gating:Quadrant></gating:QuadrantGate>\n"
      "<gating:BooleanGate gating:id=\"And\" gating:parent_id=\"Pos\"><gating:and><gating:gateReference "
      "gating:ref=\"Rect\"/><gating:gateReference gating:ref=\"Ell\" gating:use-as-complement=\"true\"/>"
      "</gating:and></gating:BooleanGate>\n"
      "<gating:BooleanGate gating:id=\"Or\"><gating:or><gating:gateReference gating:ref=\"Q1\"/>"
      "<gating:gateReference gating:ref=\"Poly\"/></gating:or></gating:BooleanGate>\n"
      "<gating:BooleanGate gating:id=\"Not\"><gating:not><gating:gateReference gating:ref=\"Or\"/>"
      "</gating:not></gating:BooleanGate>\n";
  // A polygon below a parent that holds few events, and the same polygon alone.
  const std::string polygon =
      Dim("X") + Dim("Y") + Vertex(500, 1000) + Vertex(2500, 1500) + Vertex(1500, 4000) + Vertex(0, 3000);
  // Sparse and Alone share the same polygon, but Sparse lies under Ell, which holds few events.
  body += "<gating:PolygonGate gating:id=\"Sparse\" gating:parent_id=\"Ell\">" + polygon +
          "</gating:PolygonGate>\n<gating:PolygonGate gating:id=\"Alone\">" + polygon + "</gating:PolygonGate>\n";
  const TGatingML doc = ParseGatingML(Doc(body), "blocks.xml");
  ASSERT_TRUE(doc.warnings.empty()) << doc.warnings.front();
  // Several blocks and a partial one; X is negative for the first 9,000 events.
  const std::size_t n = 25'111, slice = 700;
  TEventColumns all;
  all.shortNames = {"X", "Y", "Z"};
  all.longNames = {"", "", ""};
  all.columns.assign(3, std::vector<double>(n));
  all.events = n;
  std::mt19937_64 rng(5);
  std::normal_distribution<double> v(2000, 1800);
  for (std::size_t e = 0; e < n; ++e)
    for (std::size_t p = 0; p < 3; ++p) all.columns[p][e] = p == 0 && e < 9000 ? -1 - e : v(rng);
  const TGmlEvaluation whole = EvaluateGatingML(doc, all);
  ASSERT_TRUE(whole.warnings.empty()) << whole.warnings.front();
  ASSERT_EQ(whole.results.size(), 11u);
  // Counts alone (memberships kept only for the gates others read) agree.
  const TGmlEvaluation counted = EvaluateGatingML(doc, all, TGmlKeep::counts);
  ASSERT_EQ(counted.results.size(), whole.results.size());
  for (std::size_t r = 0; r < whole.results.size(); ++r) {
    EXPECT_EQ(counted.results[r].id, whole.results[r].id);
    EXPECT_EQ(counted.results[r].Count(),
              static_cast<std::size_t>(std::ranges::count(whole.results[r].inside, std::uint8_t{1})))
        << whole.results[r].id;
    EXPECT_TRUE(counted.results[r].inside.empty());
  }
  const auto& sparse = Find(whole, "Sparse")->inside;
  const auto& alone = Find(whole, "Alone")->inside;
  const auto& ell = Find(whole, "Ell")->inside;
  // A child selects exactly its own geometry intersected with its parent: Sparse must equal Alone
  // AND Ell for every event.
  for (std::size_t e = 0; e < n; ++e) ASSERT_EQ(sparse[e], alone[e] & ell[e]) << "event " << e;
  std::vector<std::size_t> counts(whole.results.size());
  for (std::size_t first = 0; first < n; first += slice) {
    // Each slice copies the whole table, then cuts every column to the slice's events, so it is
    // evaluated as a table of its own.
    TEventColumns part = all;
    part.events = std::min(slice, n - first);
    for (auto& c : part.columns)
      c = std::vector<double>(c.begin() + static_cast<long>(first), c.begin() + static_cast<long>(first + part.events));
    const TGmlEvaluation alone = EvaluateGatingML(doc, part);
    ASSERT_EQ(alone.results.size(), whole.results.size());
    for (std::size_t r = 0; r < alone.results.size(); ++r) {
      // The slice's memberships must equal the matching stretch of the whole table's memberships,
      // event for event.
      ASSERT_TRUE(std::ranges::equal(alone.results[r].inside, whole.results[r].inside.subspan(first, part.events)))
          << alone.results[r].id << " in events " << first << "..";
      // Summed over all slices, these give each gate's total count for the checks below.
      counts[r] += alone.results[r].Count();
    }
  }
  // Every gate selects some events and leaves out others, so the comparison
  // sees both answers.
  for (std::size_t r = 0; r < whole.results.size(); ++r) {
    // A gate that selected all or none would make the comparison above unable to tell right from
    // wrong.
    EXPECT_GT(counts[r], 0u) << whole.results[r].id;
    EXPECT_LT(counts[r], n) << whole.results[r].id;
  }
}

// A quadrant gate named as a parent is a quadrant gate as a whole, which has
// no membership: skipped with a message.
TEST(GatingML, QuadrantGateAsAWholeIsSkipped) {
  // Quadrant Low lies below the divider value 5 on X. Child names the quadrant gate Q itself as
  // its parent.
  const std::string xml = Doc(
      "<gating:QuadrantGate gating:id=\"Q\"><gating:divider gating:id=\"d\" gating:compensation-ref=\"uncompensated\">"
      "<data-type:fcs-dimension data-type:name=\"X\"/><gating:value>5</gating:value></gating:divider>"
      "<gating:Quadrant gating:id=\"Low\"><gating:position gating:divider_ref=\"d\" gating:location=\"1\"/>"
      "</gating:Quadrant></gating:QuadrantGate>\n"
      "<gating:RectangleGate gating:id=\"Child\" gating:parent_id=\"Q\">" +
      Dim("X", " gating:min=\"2\"") + "</gating:RectangleGate>\n");
  const TGmlEvaluation ev = EvaluateGatingML(ParseGatingML(xml, "q.xml"), Grid());
  // Only Low is evaluated: Q as a whole has no membership, and Child, whose parent it is, is
  // skipped.
  ASSERT_EQ(ev.results.size(), 1u);
  EXPECT_EQ(ev.results[0].id, "Low");
  // x = 0..4 below 5, across 11 y values: 55 events.
  EXPECT_EQ(ev.results[0].Count(), 5u * 11u);
  ASSERT_EQ(ev.warnings.size(), 1u);
  EXPECT_NE(ev.warnings[0].find("quadrant gate \"Q\""), std::string::npos) << ev.warnings[0];
}

// References name gates and quadrants by id, so an id used twice would
// quietly stand for its first use: the document is refused, naming the id
// and both lines.
TEST(GatingML, IdsUsedTwiceAreRefused) {
  // Each call produces a single line: one quadrant gate with two quadrants on the same divider
  // "d". Quadrant ids share their namespace with gate ids.
  const auto quadrant = [](const std::string& gate, const std::string& q1, const std::string& q2) {
    return "<gating:QuadrantGate gating:id=\"" + gate +
           "\"><gating:divider gating:id=\"d\" gating:compensation-ref=\"uncompensated\">"
           "<data-type:fcs-dimension data-type:name=\"X\"/><gating:value>5</gating:value></gating:divider>"
           "<gating:Quadrant gating:id=\"" +
           q1 +
           "\"><gating:position gating:divider_ref=\"d\" gating:location=\"1\"/>"
           "</gating:Quadrant><gating:Quadrant gating:id=\"" +
           q2 +
           "\"><gating:position gating:divider_ref=\"d\" gating:location=\"9\"/></gating:Quadrant>"
           "</gating:QuadrantGate>\n";
  };
  // Each rectangle takes two lines, because its dimension ends in a newline.
  const auto rect = [](const std::string& id, const char* min) {
    return "<gating:RectangleGate gating:id=\"" + id + "\">" + Dim("X", std::string(" gating:min=\"") + min + "\"") +
           "</gating:RectangleGate>\n";
  };
  struct Case {
    std::string body, id;
    int first, second;  // lines (the document's root is on line 2)
  };
  const Case cases[] = {
      {rect("A", "1") + rect("B", "2") + rect("A", "9"), "A", 3, 7},  // a rectangle takes two lines
      {rect("Low", "1") + quadrant("Q", "Low", "High"), "Low", 3, 5},
      {quadrant("Q", "Low", "High") + rect("Q", "1"), "Q", 3, 4},
      {quadrant("Q", "Low", "High") + quadrant("R", "Mid", "High"), "High", 3, 4},
      {quadrant("Q", "Q", "High"), "Q", 3, 3},
      {quadrant("Q", "Low", "Low"), "Low", 3, 3},
  };
  for (const Case& c : cases) {
    try {
      ParseGatingML(Doc(c.body), "ids.xml");
      ADD_FAILURE() << c.body;
    } catch (const std::runtime_error& e) {
      // The message form expected: file, the line of the second use, the id, then the line of the
      // first.
      const std::string expected = "ids.xml, line " + std::to_string(c.second) + ": the id \"" + c.id +
                                   "\" is used already on line " + std::to_string(c.first);
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
  }
}

// Chains of gates of any length are evaluated (no recursion per link); a
// cycle at the end of a long chain is still refused, and the message of each
// gate of a failing chain names its own link and the first reason, so
// messages stay short however long the chain is.
TEST(GatingML, LongChainsOfParentsAndReferences) {
  constexpr int kLinks = 60'000;
  // Gate k has parent k+1 (even k) or is "and" of k+1 and a band (odd k),
  // down to the last, which selects X >= 1: every gate holds X in 1..10.
  const auto chain = [](const std::string& last) {
    // g0..g59999 alternate: even ids are rectangles with parent g(k+1) and Y >= -1, odd ids are
    // "and" of g(k+1) and All. Y >= -1 and All's X >= -1 hold for every grid event, so each link
    // keeps what the last gate keeps.
    std::string body;
    for (int k = 0; k < kLinks; ++k) {
      const std::string id = "g" + std::to_string(k), next = "g" + std::to_string(k + 1);
      if (k % 2 == 0)
        body += "<gating:RectangleGate gating:id=\"" + id + "\" gating:parent_id=\"" + next + "\">" +
                Dim("Y", " gating:min=\"-1\"") + "</gating:RectangleGate>\n";
      else
        body += "<gating:BooleanGate gating:id=\"" + id + "\"><gating:and><gating:gateReference gating:ref=\"" + next +
                "\"/><gating:gateReference gating:ref=\"All\"/></gating:and></gating:BooleanGate>\n";
    }
    // `last` defines the end of the chain, g60000, or is empty. All comes after it, so every odd
    // link refers forward to a gate defined later in the document.
    return Doc(body + last + "<gating:RectangleGate gating:id=\"All\">" + Dim("X", " gating:min=\"-1\"") +
               "</gating:RectangleGate>\n");
  };
  const std::string end = "g" + std::to_string(kLinks);
  {
    // 60,000 links make the chain far deeper than one nested call per link would usually be able
    // to handle, so the evaluation must walk it without that.
    const TGmlEvaluation ev =
        EvaluateGatingML(ParseGatingML(chain("<gating:RectangleGate gating:id=\"" + end + "\">" +
                                             Dim("X", " gating:min=\"1\"") + "</gating:RectangleGate>\n"),
                                       "chain.xml"),
                         Grid());
    ASSERT_TRUE(ev.warnings.empty()) << ev.warnings.front();
    // g0..g60000 plus All: kLinks + 2 results.
    ASSERT_EQ(ev.results.size(), static_cast<std::size_t>(kLinks + 2));
    // The end gate keeps x = 1..10 across 11 y values, 110 events, and every link inherits that.
    // All keeps all 121 events.
    for (const auto& r : ev.results) ASSERT_EQ(r.Count(), r.id == "All" ? 121u : 110u) << r.id;
  }
  // Two failing ends: g60000 not defined at all, or g60000 with parent g0, which closes a loop
  // through the whole chain.
  for (const auto& [last, reason] :
       {std::pair{std::string(), "gate \"" + end + "\" is not defined"},
        std::pair{"<gating:RectangleGate gating:id=\"" + end + "\" gating:parent_id=\"g0\">" + Dim("X") +
                      "</gating:RectangleGate>\n",
                  std::string("depends on itself")}}) {
    const TGmlEvaluation ev = EvaluateGatingML(ParseGatingML(chain(last), "chain.xml"), Grid());
    ASSERT_EQ(ev.results.size(), 1u);
    EXPECT_EQ(ev.results[0].id, "All");
    // Every link fails, so there is at least one warning per link. Each warning holds the root
    // reason and stays under 200 characters: a link names only its next link, not the whole path.
    ASSERT_GE(ev.warnings.size(), static_cast<std::size_t>(kLinks));
    for (const auto& w : ev.warnings) {
      ASSERT_NE(w.find(reason), std::string::npos) << w;
      ASSERT_LT(w.size(), 200u) << w;
    }
    // Even links report "has parent", odd links "references gate", each followed by the next link
    // and the reason.
    EXPECT_TRUE(Has(ev.warnings, "Gate \"g0\" skipped: gate \"g0\" has parent \"g1\": gate \"g1\" is skipped: "));
    EXPECT_TRUE(Has(ev.warnings, "Gate \"g1\" skipped: gate \"g1\": references gate \"g2\" is skipped: "));
  }
}

// Each event lies in the interval between a divider's values that its own
// value does, however many values the divider has.
TEST(GatingML, DividerWithManyValues) {
  // std::to_string prints six decimals, so the values are 0.000000 to 6.999900 in steps of 0.0001,
  // and 70,001 intervals surround them. 0.44635 lies between 0.4463 and 0.4464, in interval 4464
  // counting the one below the first value as 0. 8 lies above the last value, in interval 70,000,
  // and 70,000 - 65,536 = 4,464.
  std::string values;
  for (int k = 0; k < 70'000; ++k) values += "<gating:value>" + std::to_string(k * 1e-4) + "</gating:value>";
  // 0.44635 lies in interval 4464, 8 in interval 70,000: the same one if
  // intervals were counted in 16 bits.
  const std::string xml = Doc(
      "<gating:QuadrantGate gating:id=\"Q\"><gating:divider gating:id=\"d\" gating:compensation-ref=\"uncompensated\">"
      "<data-type:fcs-dimension data-type:name=\"X\"/>" +
      values +
      "</gating:divider><gating:Quadrant gating:id=\"Low\"><gating:position gating:divider_ref=\"d\" "
      "gating:location=\"0.44635\"/></gating:Quadrant><gating:Quadrant gating:id=\"High\"><gating:position "
      "gating:divider_ref=\"d\" gating:location=\"8\"/></gating:Quadrant></gating:QuadrantGate>\n");
  TEventColumns c;
  c.shortNames = {"X"};
  c.longNames = {""};
  // 0.44635 shares Low's interval. 8 and 9.5 both lie above the last value, in High's interval.
  c.columns = {{0.44635, 8, 9.5}};
  c.events = 3;
  const TGmlEvaluation ev = EvaluateGatingML(ParseGatingML(xml, "many.xml"), c);
  ASSERT_EQ(ev.results.size(), 2u);
  EXPECT_THAT(Find(ev, "Low")->inside, ::testing::ElementsAre(1, 0, 0));
  EXPECT_THAT(Find(ev, "High")->inside, ::testing::ElementsAre(0, 1, 1));
}

// Warnings name the line of each element they are about, also in a document
// of many of them (which must not be counted through again for each).
TEST(GatingML, WarningsNameTheirLines) {
  std::string body;
  constexpr int kUnknown = 100'000;
  for (int k = 0; k < kUnknown; ++k) body += "<gating:Frobnicate/>\n";
  const TGatingML doc = ParseGatingML(Doc(body), "many.xml");
  ASSERT_EQ(doc.warnings.size(), static_cast<std::size_t>(kUnknown));
  // rfind at position 0 returns 0 only when the warning starts with the given text.
  EXPECT_EQ(doc.warnings.front().rfind("many.xml, line 3: unknown element <gating:Frobnicate>", 0), 0u);
  EXPECT_EQ(doc.warnings.back().rfind("many.xml, line " + std::to_string(kUnknown + 2) + ":", 0), 0u)
      << doc.warnings.back();
}

TEST(GatingML, HugePolygonIsReadAndEvaluated) {
  // A 200,000-vertex circle of radius 5 around (5, 5).
  std::string body = "<gating:PolygonGate gating:id=\"Circle\">" + Dim("X") + Dim("Y");
  // With 200,000 vertices the polygon departs from a true circle of radius 5.5 by far less than
  // the six-digit rounding of Vertex.
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    // The angle runs to just under 2π, so the last vertex lies next to the first and the outline
    // closes.
    const double a = 2 * 3.14159265358979 * i / n;
    body += Vertex(5 + 5.5 * std::cos(a), 5 + 5.5 * std::sin(a));
  }
  body += "</gating:PolygonGate>\n";
  const TGmlEvaluation ev = EvaluateGatingML(ParseGatingML(Doc(body), "big.xml"), Grid());
  ASSERT_EQ(ev.results.size(), 1u);
  const TEventColumns g = Grid();
  std::size_t expected = 0;
  // No grid point lies between 5.49 and 5.5 from the centre. The nearest distances are sqrt(29) ≈
  // 5.385, inside, and sqrt(32) ≈ 5.657, outside, so 5.49 stands for the circle's edge without
  // caring about rounding.
  for (std::size_t e = 0; e < g.events; ++e) expected += std::hypot(g.columns[0][e] - 5, g.columns[1][e] - 5) < 5.49;
  EXPECT_EQ(ev.results[0].Count(), expected);
}

// Our polygon and range gates, written and read back, select the very events
// the gated children hold.
TEST(GatingML, ExportReadBackGivesTheSameMembership) {
  TDataList list;
  // 400 events with integer values 0..100 from a seeded generator, so each run gives the same data
  // and memberships.
  auto root = TData::Create("s", 400, 2);
  root->Desc(0).SetName("FL1");
  root->Desc(1).SetName("FL2");
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> u(0, 100);
  for (int e = 0; e < 400; ++e) {
    root->Set(e, 0, u(rng));
    root->Set(e, 1, u(rng));
  }
  list.Add(root);
  // Tri is a triangle of three vertices, with the first repeated at the end to close it.
  TGate poly({1, 0}, {0, 1}, {10, 80, 50, 10}, {10, 20, 90, 10}, nullptr);
  poly.name = "Tri";
  auto tri = Gated(root, poly, list);
  list.Add(tri);
  // Band is gated on Tri's events, so its exported form must carry Tri as parent for the
  // membership to match.
  TGate range({1, 0}, {0, 1}, {20, 60, 20}, {0, 0, 0}, nullptr);
  range.name = "Band";
  auto band = Gated(tri, range, list);
  list.Add(band);
  TGate outside = poly;
  outside.name = "NotTri";
  outside.Inverse = true;
  auto notTri = Gated(root, outside, list);
  list.Add(notTri);
  // Drawn on a logicle x and an arcsinh y axis: vertices are data values of
  // points drawn on the scales.
  const TAxisScale logicle = TAxisScale::Logicle({100, 0.5, 4.5, 0}), arcsinh = TAxisScale::Arcsinh(20);
  // Positions on the logicle x and arcsinh y displays. Inverse turns them into the data values the
  // gate holds; the gate also keeps both scales.
  std::vector<double> sx{0.5, 0.98, 0.8, 0.5}, sy{0.4, 0.9, 2.2, 0.4};
  for (double& v : sx) v = logicle.Inverse(v);
  for (double& v : sy) v = arcsinh.Inverse(v);
  TGate onScales({1, 0}, {0, 1}, sx, sy, nullptr);
  onScales.name = "Scaled";
  onScales.scalex = logicle;
  onScales.scaley = arcsinh;
  auto scaled = Gated(root, onScales, list);
  list.Add(scaled);

  // Export, write and re-parse: the round trip must give no warnings, and evaluation must
  // reproduce each child's events.
  const TGatingML exported = GatingMLFromTree(*root, list);
  const TGatingML back = ParseGatingML(WriteGatingML(exported), "round.xml");
  ASSERT_TRUE(back.warnings.empty());
  TEventColumns cols;
  cols.shortNames = {"FL1", "FL2"};
  cols.longNames = {"", ""};
  cols.events = 400;
  cols.columns.resize(2);
  // The table is filled from the root's stored values, so evaluation sees the same numbers the
  // gates were applied to.
  for (int e = 0; e < 400; ++e)
    for (int p = 0; p < 2; ++p) cols.columns[static_cast<std::size_t>(p)].push_back(root->At(e, p));
  const TGmlEvaluation ev = EvaluateGatingML(back, cols);
  ASSERT_TRUE(ev.warnings.empty());
  for (const auto& [id, child] :
       {std::pair{"Tri", tri}, std::pair{"Band", band}, std::pair{"NotTri", notTri}, std::pair{"Scaled", scaled}}) {
    const TGmlResult* r = Find(ev, id);
    ASSERT_TRUE(r) << id;
    const auto rows = RowsInRoot(*child);
    std::vector<std::uint8_t> expected(400, 0);
    // RowsInRoot gives the root row indices a child holds, turned here into a 0/1 vector over all
    // 400 events.
    for (const int row : rows) expected[static_cast<std::size_t>(row)] = 1;
    EXPECT_TRUE(std::ranges::equal(r->inside, expected)) << id;
    // An empty child would match an empty result and prove nothing.
    EXPECT_GT(rows.size(), 0u) << id;
  }
}

TEST(GatingML, ApplyMakesOneChildPerGate) {
  TDataList list;
  // 121 events, filled with the grid's values so the quadrant counts can be worked out by hand.
  auto root = TData::Create("s", 121, 2);
  const TEventColumns g = Grid();
  root->Desc(0).SetName("X");
  root->Desc(1).SetName("Y");
  for (int e = 0; e < 121; ++e)
    for (int p = 0; p < 2; ++p) root->Set(e, p, g.columns[static_cast<std::size_t>(p)][static_cast<std::size_t>(e)]);
  list.Add(root);
  // Both dividers are at 5. PP is located at (7, 7), so it takes x >= 5 and y >= 5; NN at (1, 1)
  // takes x < 5 and y < 5.
  const std::string xml =
      Doc("<gating:QuadrantGate gating:id=\"Q\">"
          "<gating:divider gating:id=\"dx\" gating:compensation-ref=\"uncompensated\">"
          "<data-type:fcs-dimension data-type:name=\"X\"/><gating:value>5</gating:value></gating:divider>"
          "<gating:divider gating:id=\"dy\" gating:compensation-ref=\"uncompensated\">"
          "<data-type:fcs-dimension data-type:name=\"Y\"/><gating:value>5</gating:value></gating:divider>"
          "<gating:Quadrant gating:id=\"PP\"><gating:position gating:divider_ref=\"dx\" gating:location=\"7\"/>"
          "<gating:position gating:divider_ref=\"dy\" gating:location=\"7\"/></gating:Quadrant>"
          "<gating:Quadrant gating:id=\"NN\"><gating:position gating:divider_ref=\"dx\" gating:location=\"1\"/>"
          "<gating:position gating:divider_ref=\"dy\" gating:location=\"1\"/></gating:Quadrant>"
          "</gating:QuadrantGate>\n");
  std::vector<std::string> warnings;
  // One child per quadrant in document order; the quadrant gate as a whole gives no child.
  const auto made = ApplyGatingML(ParseGatingML(xml, "q.xml"), root, list, warnings);
  EXPECT_TRUE(warnings.empty());
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->GetShortName(), "PP");
  // x = 5..10 and y = 5..10: 6 × 6 = 36 events. NN has x, y = 0..4: 25.
  EXPECT_EQ(made[0]->Getevents(), 6 * 6);  // 5..10 on both axes
  EXPECT_EQ(made[1]->GetShortName(), "NN");
  EXPECT_EQ(made[1]->Getevents(), 5 * 5);
  // A top-level gate's quadrants are children of the sample they are applied to.
  EXPECT_EQ(made[0]->GetParent(), root);
}

}  // namespace
}  // namespace vortalis

namespace vortalis {
namespace {

// Features of the standard each select what its text says, on a grid whose
// true values x and y (0..10) are known: bounds of a transformation clamp
// its output (a scale's and a ratio's); quadrants divide derived dimensions
// and take any location inside a quadrant; a spectrum matrix with more
// detectors than fluorochromes unmixes by least squares; a matrix marked as
// inverted already is applied as it stands.
TEST(GatingML, StandardFeaturesSelectWhatTheTextSays) {
  // Detectors D1..D3 see the true values through S (fluorochromes F1, F2).
  const double S[2][3] = {{1, 0.5, 0.2}, {0.1, 1, 0.3}};
  // Columns 0 and 1 are the true values X and Y; D1..D3 are added as columns 2 to 4.
  TEventColumns cols = Grid();
  for (const char* d : {"D1", "D2", "D3"}) {
    cols.shortNames.push_back(d);
    cols.longNames.push_back("");
  }
  cols.columns.resize(5);
  // Detector d reads x·S[0][d] + y·S[1][d]. For x = 2, y = 3: D1 = 2.3, D2 = 4, D3 = 1.3.
  for (std::size_t e = 0; e < cols.events; ++e)
    for (std::size_t d = 0; d < 3; ++d)
      cols.columns[2 + d].push_back(cols.columns[0][e] * S[0][d] + cols.columns[1][e] * S[1][d]);
  // Three detectors and two fluorochromes. The readings are exact mixtures, so a least-squares
  // unmixing recovers x and y with no residual.
  const std::string spectra =
      "<transforms:spectrumMatrix transforms:id=\"Wide\"><transforms:fluorochromes>"
      "<data-type:fcs-dimension data-type:name=\"F1\"/><data-type:fcs-dimension data-type:name=\"F2\"/>"
      "</transforms:fluorochromes><transforms:detectors><data-type:fcs-dimension data-type:name=\"D1\"/>"
      "<data-type:fcs-dimension data-type:name=\"D2\"/><data-type:fcs-dimension data-type:name=\"D3\"/>"
      "</transforms:detectors><transforms:spectrum><transforms:coefficient transforms:value=\"1\"/>"
      "<transforms:coefficient transforms:value=\"0.5\"/><transforms:coefficient transforms:value=\"0.2\"/>"
      "</transforms:spectrum><transforms:spectrum><transforms:coefficient transforms:value=\"0.1\"/>"
      "<transforms:coefficient transforms:value=\"1\"/><transforms:coefficient transforms:value=\"0.3\"/>"
      "</transforms:spectrum></transforms:spectrumMatrix>\n";
  // D1 and D2 alone: S' = [[1, 0.5], [0.1, 1]], inverse 1/0.95 [[1, -0.5], [-0.1, 1]],
  // given as it is applied: a row per detector, a column per fluorochrome.
  const double k = 1 / 0.95;
  // k is 1 over the determinant 1 - 0.5 × 0.1 = 0.95. For x = 2, y = 3: D1 = 2.3, D2 = 4, and F2 =
  // -0.5k × 2.3 + k × 4 = 2.85 / 0.95 = 3. Written with six significant digits, the values move
  // the result by far less than the half-unit margin of the gate's bounds.
  std::ostringstream inverted;
  inverted << "<transforms:spectrumMatrix transforms:id=\"Inv\" transforms:matrix-inverted-already=\"true\">"
              "<transforms:fluorochromes><data-type:fcs-dimension data-type:name=\"F1\"/>"
              "<data-type:fcs-dimension data-type:name=\"F2\"/></transforms:fluorochromes><transforms:detectors>"
              "<data-type:fcs-dimension data-type:name=\"D1\"/><data-type:fcs-dimension data-type:name=\"D2\"/>"
              "</transforms:detectors><transforms:spectrum><transforms:coefficient transforms:value=\""
           << k << "\"/><transforms:coefficient transforms:value=\"" << -0.5 * k
           << "\"/></transforms:spectrum><transforms:spectrum><transforms:coefficient transforms:value=\"" << -0.1 * k
           << "\"/><transforms:coefficient transforms:value=\"" << k
           << "\"/></transforms:spectrum></transforms:spectrumMatrix>\n";
  // A dimension that reads fluorochrome `name` through the matrix with id `matrix`; `range` is
  // spliced into the start tag and starts with a space.
  const auto comp = [](const std::string& matrix, const std::string& name, const std::string& range) {
    return "<gating:dimension gating:compensation-ref=\"" + matrix + "\"" + range +
           "><data-type:fcs-dimension data-type:name=\"" + name + "\"/></gating:dimension>\n";
  };
  struct Case {
    const char* what;
    std::string body;
    std::string id;
    // Works out the expected membership from the true grid values x and y, not from the detector
    // readings.
    std::function<bool(double x, double y)> inside;
  };
  // flin with T = 10 and A = 0 maps x to x/10, clamped into [0.2, 0.5]. So every x <= 2 becomes
  // 0.2 and falls in [0.2, 0.25), while x = 3 becomes 0.3 and is out. The ratio case computes x/y
  // clamped into [0, 2]: x = 2, y = 1 gives 2, inside; x/0 for x > 0 clamps to 2, inside; 0/0 is
  // left out.
  const std::vector<Case> cases = {
      {"a scale's bounds on the transformation element clamp low values up",
       "<transforms:transformation transforms:id=\"B\" transforms:boundMin=\"0.2\" transforms:boundMax=\"0.5\">"
       "<transforms:flin transforms:T=\"10\" transforms:A=\"0\"/></transforms:transformation>\n"
       "<gating:RectangleGate gating:id=\"Low\">" +
           Dim("X", " gating:transformation-ref=\"B\" gating:min=\"0.2\" gating:max=\"0.25\"") + "</gating:RectangleGate>\n",
       "Low", [](double x, double) { return x <= 2; }},
      {"and high values down",
       "<transforms:transformation transforms:id=\"B\" transforms:boundMin=\"0.2\" transforms:boundMax=\"0.5\">"
       "<transforms:flin transforms:T=\"10\" transforms:A=\"0\"/></transforms:transformation>\n"
       "<gating:RectangleGate gating:id=\"High\">" +
           Dim("X", " gating:transformation-ref=\"B\" gating:min=\"0.5\" gating:max=\"0.51\"") + "</gating:RectangleGate>\n",
       "High", [](double x, double) { return x >= 5; }},
      {"a ratio's bounds clamp it (x / 0 too)",
       "<transforms:transformation transforms:id=\"R\" transforms:boundMin=\"0\" transforms:boundMax=\"2\">"
       "<transforms:fratio transforms:A=\"1\" transforms:B=\"0\" transforms:C=\"0\"><data-type:fcs-dimension "
       "data-type:name=\"X\"/><data-type:fcs-dimension data-type:name=\"Y\"/></transforms:fratio>"
       "</transforms:transformation>\n<gating:RectangleGate gating:id=\"Top\"><gating:dimension gating:min=\"1.999\" "
       "gating:max=\"2.001\"><data-type:new-dimension data-type:transformation-ref=\"R\"/></gating:dimension>"
       "</gating:RectangleGate>\n",
       "Top", [](double x, double y) { return x > 0 && x >= 2 * y; }},
      {"quadrants of a ratio divider through a scale, located anywhere inside",
       "<transforms:transformation transforms:id=\"R\"><transforms:fratio transforms:A=\"1\" transforms:B=\"0\" "
       "transforms:C=\"-1\"><data-type:fcs-dimension data-type:name=\"X\"/><data-type:fcs-dimension "
       "data-type:name=\"Y\"/></transforms:fratio></transforms:transformation>\n"
       "<gating:QuadrantGate gating:id=\"Q\"><gating:divider gating:id=\"r\"><data-type:new-dimension "
       "data-type:transformation-ref=\"R\"/><gating:value>1</gating:value><gating:value>3</gating:value>"
       "</gating:divider><gating:divider gating:id=\"y\" gating:transformation-ref=\"S\">"
       "<data-type:fcs-dimension data-type:name=\"Y\"/><gating:value>0.5</gating:value></gating:divider>"
       "<gating:Quadrant gating:id=\"MidHigh\"><gating:position gating:divider_ref=\"r\" gating:location=\"2.99\"/>"
       "<gating:position gating:divider_ref=\"y\" gating:location=\"1000\"/></gating:Quadrant></gating:QuadrantGate>\n"
       "<transforms:transformation transforms:id=\"S\"><transforms:flin transforms:T=\"10\" transforms:A=\"0\"/>"
       "</transforms:transformation>\n",
       "MidHigh",
       [](double x, double y) { return x / (y + 1) >= 1 && x / (y + 1) < 3 && y >= 5; }},
      {"a spectrum matrix of three detectors and two fluorochromes",
       spectra + "<gating:RectangleGate gating:id=\"Wide\">" + comp("Wide", "F1", " gating:min=\"4.5\" gating:max=\"7.5\"") +
           comp("Wide", "F2", " gating:min=\"2.5\" gating:max=\"3.5\"") + "</gating:RectangleGate>\n",
       "Wide", [](double x, double y) { return x >= 5 && x <= 7 && y == 3; }},
      {"a matrix inverted already",
       inverted.str() + "<gating:RectangleGate gating:id=\"Inv\">" +
           comp("Inv", "F2", " gating:min=\"2.5\" gating:max=\"3.5\"") + "</gating:RectangleGate>\n",
       "Inv", [](double, double y) { return y == 3; }},
  };
  // In the quadrant case, the ratio is x/(y + 1). Location 2.99 lies in [1, 3), and 1000 lies
  // above the value 0.5 on Y through S, which is y >= 5. S is defined after the gate that uses it,
  // so references may point forward.
  for (const Case& c : cases) {
    const TGatingML doc = ParseGatingML(Doc(c.body), "case.xml");
    // The ternary avoids reading the first warning of an empty list when building the message.
    EXPECT_TRUE(doc.warnings.empty()) << c.what << ": " << (doc.warnings.empty() ? "" : doc.warnings[0]);
    const TGmlEvaluation ev = EvaluateGatingML(doc, cols);
    EXPECT_TRUE(ev.warnings.empty()) << c.what << ": " << (ev.warnings.empty() ? "" : ev.warnings[0]);
    const TGmlResult* r = Find(ev, c.id);
    ASSERT_TRUE(r) << c.what;
    std::size_t count = 0;
    for (std::size_t e = 0; e < cols.events; ++e) {
      const bool want = c.inside(cols.columns[0][e], cols.columns[1][e]);
      // `inside` holds bytes, so it is compared with 0 before being matched against the expected
      // bool.
      EXPECT_EQ(r->inside[e] != 0, want) << c.what << ": x " << cols.columns[0][e] << ", y " << cols.columns[1][e];
      count += want ? 1 : 0;
    }
    // Each case must select something, so a gate that selects nothing cannot pass by agreeing on
    // every event being out.
    EXPECT_GT(count, 0u) << c.what;
  }
}

}  // namespace
}  // namespace vortalis
