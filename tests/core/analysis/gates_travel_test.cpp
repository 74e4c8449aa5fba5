// Gates drawn on one instrument's file select the same cells, by data value,
// on another's: through protocols (new and old records), Gating-ML export
// and import, and the command line's Gating-ML import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "core/analysis/compensation.h"
#include "core/analysis/gatingml.h"
#include "core/base/geometry.h"
#include "core/data/gating.h"
#include "core/data/protocol.h"
#include "core/data/stored_events.h"
#include "core/io/data_import.h"
#include "core/plots/plot_gates.h"
#include "core/plots/projection.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::MessageCapture;
using testing::TempDir;

constexpr int kFsc = 0, kSsc = 2;  // FSC-A and SSC-A of 100715.fcs

// The value of `column` below which `fraction` of the object's events lie.
double Quantile(const TData& d, int column, double fraction) {
  std::vector<double> v(static_cast<std::size_t>(d.Getevents()));
  d.Column(column).CopyTo(v);
  const auto at = v.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), at, v.end());
  return *at;
}

// A pentagon over the middle of FSC-A / SSC-A, drawn on the plot the way the
// plot window draws it: SSC-A (log-amplified) on its hyperlog display, from
// the lower events up to where the other instrument's SSC-A values lie.
TGate LymphocyteGate(const TData& sample) {
  const double x0 = Quantile(sample, kFsc, 0.2), x1 = Quantile(sample, kFsc, 0.7);
  const double y0 = Quantile(sample, kSsc, 0.15), y1 = ChannelDisplayScale(sample, kSsc).Apply(150000);
  const TDoublePointVector contour{{x0, y0}, {x1, y0}, {x1, y1}, {(x0 + x1) / 2, y1 + (y1 - y0) / 3}, {x0, y1}, {x0, y0}};
  const TProjection plot = UpdateProjection(sample, sample.GetCaseSize(), std::vector{kFsc}, std::vector{kSsc});
  const TGate gate = MakePolygonGate(contour, plot, PlotAxis(sample, plot.xvector, false, {}),
                                     PlotAxis(sample, plot.yvector, false, {}), nullptr, Rgb(200, 10, 10), false);
  EXPECT_FALSE(gate.displayy.IsIdentity()) << "SSC-A of 100715.fcs is shown on its hyperlog display";
  return gate;
}

// The events of `target` (FSC-A, SSC-A at columns fx, fy) inside the gate's
// polygon, worked out from the target's data values and the gate's views.
int ExpectedCount(const TGate& gate, const TData& target, int fx, int fy) {
  TDoublePointVector polygon;
  for (std::size_t i = 0; i + 1 < gate.cx.size(); ++i)
    polygon.push_back({gate.AxisX().Coordinate(gate.cx[i]), gate.AxisY().Coordinate(gate.cy[i])});
  const TScale sx = ChannelDisplayScale(target, fx), sy = ChannelDisplayScale(target, fy);
  int inside = 0;
  for (int e = 0; e < target.Getevents(); ++e) {
    const double x = gate.AxisX().Coordinate(sx.Inverse(target.At(e, fx)));
    const double y = gate.AxisY().Coordinate(sy.Inverse(target.At(e, fy)));
    inside += PointInPolygon({x, y}, polygon) ? 1 : 0;
  }
  return inside;
}

struct TTwoInstruments {
  explicit TTwoInstruments(const std::filesystem::path& dir)
      : source(TryOpen((dir / "flowio/100715.fcs").string(), 0)), target(TryOpen((dir / "flowio/G11.fcs").string(), 0)) {
    if (source) list.Add(source);
    if (target) list.Add(target);
  }
  TDataList list;
  std::shared_ptr<TData> source, target;  // 100715.fcs (log SSC), G11.fcs (linear SSC)
};

TEST(GatesTravel, ProtocolFromALogSampleCatchesTheSameDataValuesOnALinearOne) {
  VORTALIS_REQUIRE_FIXTURES(dir);
  TTwoInstruments t(dir);
  ASSERT_TRUE(t.source && t.target);
  const TGate gate = LymphocyteGate(*t.source);
  auto drawn = Gated(t.source, gate, t.list);
  ASSERT_TRUE(drawn);
  t.list.Add(drawn);
  ASSERT_GT(drawn->Getevents(), 1000);

  TempDir tmp;
  const std::string path = tmp.File("lymphs.vtp");
  ASSERT_TRUE(SaveProtocolFile(*t.source, path, t.list));
  const auto channel = [&](const std::string& name) {
    for (int p = 0; p < t.target->GetCaseSize(); ++p)
      if (t.target->Desc(p).pname == name) return p;
    return -1;
  };
  const int fsc = channel("FSC-A"), ssc = channel("SSC-A");
  ASSERT_GE(fsc, 0);
  ASSERT_GE(ssc, 0);
  const int expected = ExpectedCount(gate, *t.target, fsc, ssc);
  ASSERT_GT(expected, 100) << "the gate's region holds G11 events by data value";

  // The file replays on the sample it was drawn on and on the other
  // instrument's file, by channel name.
  MessageCapture messages;
  ASSERT_TRUE(ApplyProtocolFile(t.source, path, t.list));
  ASSERT_TRUE(ApplyProtocolFile(t.target, path, t.list));
  const auto again = t.source->GetKids(t.list).back();
  EXPECT_EQ(again->link(), drawn->link());
  const auto onTarget = t.target->GetKids(t.list);
  ASSERT_EQ(onTarget.size(), 1u);
  EXPECT_EQ(onTarget[0]->Getevents(), expected);
  EXPECT_TRUE(messages.Messages().empty());
}

// A record written before gates kept data values: its vertices are display
// coordinates of the sample it is applied to.
TEST(GatesTravel, OldProtocolRecordsReplayWithTheirCountsAndOneMessage) {
  VORTALIS_REQUIRE_FIXTURES(dir);
  TTwoInstruments t(dir);
  ASSERT_TRUE(t.source);
  const TGate gate = LymphocyteGate(*t.source);
  auto drawn = Gated(t.source, gate, t.list);
  ASSERT_TRUE(drawn);
  TGate old = gate;
  for (double& v : old.cy) v = old.AxisY().Coordinate(v);
  old.displayx = old.displayy = TScale{};
  old.displayUnits = true;
  TProtocol protocol;
  protocol.nodes.push_back({0, old});
  protocol.channels = t.source->ParNames();
  TempDir tmp;
  const std::string path = tmp.File("old.vtp");
  ASSERT_TRUE(WriteProtocolFile(protocol, path));
  // Magic, file version and depth come before the record's version.
  EXPECT_EQ(testing::ReadFile(path).at(12), 3) << "written as the record it came as";

  MessageCapture messages;
  ASSERT_TRUE(ApplyProtocolFile(t.source, path, t.list));
  const auto replayed = t.source->GetKids(t.list).back();
  EXPECT_EQ(replayed->link(), drawn->link());
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_NE(messages.Messages()[0].find("saved before gates kept data values"), std::string::npos);
  // The child's gate now holds data values.
  EXPECT_FALSE(replayed->gate->displayUnits);
  EXPECT_NEAR(replayed->gate->cy[0], gate.cy[0], 1e-6 * std::abs(gate.cy[0]));
}

TEST(GatesTravel, ReplayNamesGatesThatHoldNothing) {
  TDataList list;
  auto sample = TData::Create("S", 50, 2);
  for (int e = 0; e < 50; ++e) {
    sample->Set(e, 0, e);
    sample->Set(e, 1, e);
  }
  sample->Desc(0).SetName("A");
  sample->Desc(1).SetName("B");
  list.Add(sample);
  TProtocol protocol;
  protocol.channels = sample->ParNames();
  TGate far({1, 0}, {0, 1}, {1000, 2000, 2000, 1000}, {0, 0, 10, 0}, nullptr);
  far.name = "Far";
  TGate empty({1, 0}, {0, 1}, {10.2, 10.8, 10.5, 10.2}, {10, 10, 40, 10}, nullptr);
  empty.name = "Thin";
  TGate fine({1, 0}, {0, 1}, {0, 60, 60, 0}, {0, 0, 60, 0}, nullptr);
  fine.name = "Fine";
  for (const TGate& g : {far, empty, fine}) protocol.nodes.push_back({0, g});
  MessageCapture messages;
  ApplyProtocol(protocol, sample, list);
  ASSERT_EQ(messages.Messages().size(), 1u);
  const std::string& m = messages.Messages()[0];
  EXPECT_NE(m.find("\"Far\" (its vertices (1000 to 2000) lie outside the values of \"A\" (0 to 49))"),
            std::string::npos)
      << m;
  EXPECT_NE(m.find("\"Thin\""), std::string::npos) << m;
  EXPECT_EQ(m.find("\"Fine\""), std::string::npos) << m;
}

// Export then import on the same sample: every gate kind comes back as the
// same events, under the same parents, names and colours; on the log
// sample and on a compensated child.
TEST(GatesTravel, GatingMLRoundTripKeepsEventsTreeNamesAndColours) {
  VORTALIS_REQUIRE_FIXTURES(dir);
  TTwoInstruments t(dir);
  ASSERT_TRUE(t.source);
  const auto& sample = t.source;
  auto lymphs = Gated(sample, LymphocyteGate(*sample), t.list);
  ASSERT_TRUE(lymphs);
  lymphs->SetShortName("Lymphs");
  lymphs->gate->name = "Lymphs";
  t.list.Add(lymphs);
  // An interval on a log channel below it, and an inverse polygon on the sample.
  const TProjection cd3 = UpdateProjection(*lymphs, lymphs->GetCaseSize(), std::vector{4}, std::vector<int>{});
  TGate band = MakeIntervalGate(Quantile(*lymphs, 4, 0.3), Quantile(*lymphs, 4, 0.8), cd3,
                                ChannelDisplayScale(*lymphs, 4), nullptr, Rgb(1, 2, 250), false);
  band.name = "CD3 band";
  auto cd3band = Gated(lymphs, band, t.list);
  ASSERT_TRUE(cd3band);
  t.list.Add(cd3band);
  TGate outside = LymphocyteGate(*sample);
  outside.Inverse = true;
  outside.name = "Lymphs";  // the same name under another parent
  outside.color = Rgb(9, 200, 9);
  auto notLymphs = Gated(sample, outside, t.list);
  ASSERT_TRUE(notLymphs);
  t.list.Add(notLymphs);
  // A compensated child with a gate of its own on two compensated channels.
  auto comp = Compensated(sample, SpillFromDataSet(*sample->dataset), t.list);
  ASSERT_TRUE(comp);
  t.list.Add(comp);
  const TProjection cd4cd8 = UpdateProjection(*comp, comp->GetCaseSize(), std::vector{7}, std::vector{8});
  const double x0 = Quantile(*comp, 7, 0.3), x1 = Quantile(*comp, 7, 0.9);
  const double y0 = Quantile(*comp, 8, 0.3), y1 = Quantile(*comp, 8, 0.9);
  TGate onComp = MakePolygonGate(TDoublePointVector{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}}, cd4cd8,
                                 PlotAxis(*comp, cd4cd8.xvector, false, {}), PlotAxis(*comp, cd4cd8.yvector, false, {}),
                                 nullptr, Rgb(120, 60, 30), false);
  onComp.name = "Comp gate";
  auto compGate = Gated(comp, onComp, t.list);
  ASSERT_TRUE(compGate && compGate->Getevents() > 100);
  t.list.Add(compGate);

  const TGatingML doc = ParseGatingML(WriteGatingML(GatingMLFromTree(*sample, t.list)), "round.xml");
  EXPECT_TRUE(doc.warnings.empty());
  // Imported onto a fresh copy of the sample.
  TDataList list;
  auto fresh = TryOpen((dir / "flowio/100715.fcs").string(), 0);
  ASSERT_TRUE(fresh);
  list.Add(fresh);
  std::vector<std::string> warnings;
  MessageCapture messages;
  ApplyGatingML(doc, fresh, list, warnings);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_TRUE(messages.Messages().empty());

  // Tree, names, colours and events, object by object.
  const std::function<void(const TData&, const TData&, const std::string&)> compare =
      [&](const TData& was, const TData& now, const std::string& path) {
        const auto a = was.GetKids(t.list), b = now.GetKids(list);
        ASSERT_EQ(a.size(), b.size()) << path;
        for (std::size_t i = 0; i < a.size(); ++i) {
          const std::string at = path + "/" + a[i]->GetShortName();
          EXPECT_EQ(a[i]->GetShortName(), b[i]->GetShortName()) << at;
          EXPECT_EQ(RowsInRoot(*a[i]), RowsInRoot(*b[i])) << at;
          if (a[i]->gate) {
            ASSERT_TRUE(b[i]->gate) << at;
            EXPECT_EQ(a[i]->gate->color, b[i]->gate->color) << at;
            EXPECT_EQ(a[i]->gate->Inverse, b[i]->gate->Inverse) << at;
            EXPECT_EQ(b[i]->gate->kind, TGateType::gtGate) << at << ": an editable gate, not a list of events";
          }
          compare(*a[i], *b[i], at);
        }
      };
  compare(*sample, *fresh, sample->GetShortName());
}

// The command line's import: a Gating-ML file as a protocol that replays on
// any sample.
TEST(GatesTravel, GatingMLBecomesAProtocol) {
  const std::string xml = R"(<?xml version="1.0"?>
<gating:Gating-ML xmlns:gating="http://www.isac-net.org/std/Gating-ML/v2.0/gating"
    xmlns:transforms="http://www.isac-net.org/std/Gating-ML/v2.0/transformations"
    xmlns:data-type="http://www.isac-net.org/std/Gating-ML/v2.0/datatypes">
  <transforms:transformation transforms:id="L"><transforms:flog transforms:T="1000" transforms:M="3"/></transforms:transformation>
  <gating:RectangleGate gating:id="Wide">
    <gating:dimension gating:min="10"><data-type:fcs-dimension data-type:name="A"/></gating:dimension>
  </gating:RectangleGate>
  <gating:PolygonGate gating:id="Log" gating:parent_id="Wide">
    <gating:dimension transforms:transformation-ref="L"><data-type:fcs-dimension data-type:name="A"/></gating:dimension>
    <gating:dimension><data-type:fcs-dimension data-type:name="B"/></gating:dimension>
    <gating:vertex><gating:coordinate data-type:value="0.5"/><gating:coordinate data-type:value="0"/></gating:vertex>
    <gating:vertex><gating:coordinate data-type:value="0.9"/><gating:coordinate data-type:value="0"/></gating:vertex>
    <gating:vertex><gating:coordinate data-type:value="0.9"/><gating:coordinate data-type:value="100"/></gating:vertex>
  </gating:PolygonGate>
  <gating:EllipsoidGate gating:id="Round">
    <gating:dimension><data-type:fcs-dimension data-type:name="A"/></gating:dimension>
    <gating:dimension><data-type:fcs-dimension data-type:name="B"/></gating:dimension>
    <gating:mean><gating:coordinate data-type:value="1"/><gating:coordinate data-type:value="1"/></gating:mean>
    <gating:covarianceMatrix><gating:row><gating:entry data-type:value="1"/><gating:entry data-type:value="0"/></gating:row>
      <gating:row><gating:entry data-type:value="0"/><gating:entry data-type:value="1"/></gating:row></gating:covarianceMatrix>
    <gating:distanceSquare data-type:value="1"/>
  </gating:EllipsoidGate>
</gating:Gating-ML>)";
  const TGatingML doc = ParseGatingML(xml, "in.xml");
  ASSERT_TRUE(doc.warnings.empty());
  std::vector<std::string> warnings;
  const TProtocol protocol = ProtocolFromGatingML(doc, {"A", "B"}, warnings);
  ASSERT_EQ(protocol.nodes.size(), 2u);
  EXPECT_EQ(protocol.nodes[1].depth, 1);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("\"Round\""), std::string::npos);

  // Replayed, it selects what the document's own evaluation selects.
  TDataList list;
  auto sample = TData::Create("S", 200, 2);
  sample->Desc(0).SetName("A");
  sample->Desc(1).SetName("B");
  for (int e = 0; e < 200; ++e) {
    sample->Set(e, 0, 5.0 * e);
    sample->Set(e, 1, (e * 37) % 101);
  }
  list.Add(sample);
  const auto made = ApplyProtocol(protocol, sample, list);
  ASSERT_EQ(made.size(), 2u);
  const TGmlEvaluation ev = EvaluateGatingML(doc, LinearColumns(*sample));
  for (const auto& r : ev.results) {
    if (r.id == "Round") continue;
    const auto& child = r.id == "Wide" ? made[0] : made[1];
    std::vector<std::int32_t> expected;
    for (std::size_t e = 0; e < r.inside.size(); ++e)
      if (r.inside[e]) expected.push_back(static_cast<std::int32_t>(e));
    EXPECT_EQ(RowsInRoot(*child), expected) << r.id;
    EXPECT_GT(expected.size(), 5u) << r.id;
  }
}

}  // namespace
}  // namespace vortalis
