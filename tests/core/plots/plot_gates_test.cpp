#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/base/color.h"
#include "core/base/geometry.h"
#include "core/data/data.h"
#include "core/data/data_filter.h"
#include "core/data/gating.h"
#include "core/plots/plot_gates.h"
#include "core/plots/projection.h"
#include "plot_test_data.h"

namespace vortalis {
namespace {

using testing::MakeData;
using testing::RandomData;

// A plot axis with these choices over values shown as they are.
TGateAxis On(TAxisFlags flags) { return TGateAxis::OfPlot(flags); }

// A polygon on (A, B): vertices, closing repeat last.
TGate GateOnAB(const TData& d, TAxisFlags xf = {}, TAxisFlags yf = {},
               TDoublePointVector vertices = {{2, 2}, {8, 3}, {5, 9}, {2, 2}}) {
  const TProjection ab = UpdateProjection(d, 3, std::vector{0}, std::vector{1});
  return MakePolygonGate(vertices, ab, On(xf), On(yf), nullptr, Rgb(1, 2, 3), false);
}

// The contour drawn on a plot encloses on that plot exactly the events the gate selects.
void ExpectContourMatchesSelection(const TData& d, const TGate& gate, const TProjection& plot, TAxisFlags xf,
                                   TAxisFlags yf) {
  const auto drawn = GateOnPlot(gate, plot, On(xf), On(yf));
  ASSERT_TRUE(drawn.has_value());
  const TDoublePointVector polygon(drawn->begin(), drawn->end() - 1);
  std::vector<double> xs(d.Getevents()), ys(d.Getevents());
  ProjectEvents(d, plot, xf, yf, xs, ys);
  const std::vector<std::int32_t> link = CreateLink(d, gate);
  int selected = 0;
  for (int e = 0; e < d.Getevents(); ++e) {
    const bool inside = PointInPolygon({xs[e], ys[e]}, polygon);
    const bool gated = std::binary_search(link.begin(), link.end(), e);
    EXPECT_EQ(inside, gated) << "event " << e;
    selected += gated;
  }
  EXPECT_GT(selected, 10);
}

TEST(PlotGates, GateOnItsOwnAndOnOtherPlots) {
  auto d = RandomData(400, 3);
  const TGate gate = GateOnAB(*d);
  const auto plot = [&](std::vector<int> x, std::vector<int> y) { return UpdateProjection(*d, 3, x, y); };

  // Its own plot: the vertices as stored.
  const auto same = GateOnPlot(gate, plot({0}, {1}), {}, {});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, (TDoublePointVector{{2, 2}, {8, 3}, {5, 9}, {2, 2}}));

  // (B, A): the same gate with x and y exchanged.
  const auto swapped = GateOnPlot(gate, plot({1}, {0}), {}, {});
  ASSERT_TRUE(swapped.has_value());
  EXPECT_EQ(*swapped, (TDoublePointVector{{2, 2}, {3, 8}, {9, 5}, {2, 2}}));
  ExpectContourMatchesSelection(*d, gate, plot({1}, {0}), {}, {});

  // Axes outside the gate's plane.
  EXPECT_FALSE(GateOnPlot(gate, plot({0}, {2}), {}, {}).has_value());
  EXPECT_FALSE(GateOnPlot(gate, plot({2}, {1}), {}, {}).has_value());
  EXPECT_FALSE(GateOnPlot(gate, plot({0, 2}, {1}), {}, {}).has_value());
  EXPECT_FALSE(GateOnPlot(gate, plot({0}, {}), {}, {}).has_value());

  // (A+B, A) lies in the plane too; the contour still encloses the gated events.
  ExpectContourMatchesSelection(*d, gate, plot({0, 1}, {0}), {}, {});

  // An interval gate spans no plane; a gate of another kind has no contour.
  const TGate interval = MakeIntervalGate(2, 5, plot({0}, {}), {}, nullptr, 0, false);
  EXPECT_FALSE(GateOnPlot(interval, plot({0}, {1}), {}, {}).has_value());
  EXPECT_FALSE(GateOnPlot(TGate(std::vector<int>{1, 2}, TGateType::gtSubset), plot({0}, {1}), {}, {}).has_value());
}

TEST(PlotGates, GateConversionsFollowTheirAxis) {
  auto d = RandomData(400, 4);
  const TProjection ab = UpdateProjection(*d, 3, std::vector{0}, std::vector{1});
  const TProjection ba = UpdateProjection(*d, 3, std::vector{1}, std::vector{0});
  const TAxisFlags none{}, linlog{true, false}, loglin{false, true};

  // Gate on (A, B) with A through "lin->log": vertices in log10 units on x.
  const TGate logX = GateOnAB(*d, linlog, none, {{0, 2}, {0.9, 3}, {0.5, 9}, {0, 2}});
  struct Case {
    const char* what;
    const TProjection* plot;
    TAxisFlags xf, yf;
    TDoublePoint second;  // where vertex (0.9, 3) goes
  };
  const std::vector<Case> cases = {
      {"same flags", &ab, linlog, none, {0.9, 3}},
      {"plot without the logarithm: exponent", &ab, none, none, {std::pow(10.0, 0.9), 3}},
      {"plot with log->lin: back to A, then its exponent", &ab, loglin, none, {std::pow(10.0, std::pow(10.0, 0.9)), 3}},
      {"plot with the logarithm on y: logarithm", &ab, linlog, linlog, {0.9, std::log10(3.0)}},
      {"swapped with the logarithm following A", &ba, none, linlog, {3, 0.9}},
      {"swapped, A without the logarithm", &ba, none, none, {3, std::pow(10.0, 0.9)}},
  };
  for (const Case& c : cases) {
    const auto drawn = GateOnPlot(logX, *c.plot, On(c.xf), On(c.yf));
    ASSERT_TRUE(drawn.has_value()) << c.what;
    EXPECT_DOUBLE_EQ((*drawn)[1].x, c.second.x) << c.what;
    EXPECT_DOUBLE_EQ((*drawn)[1].y, c.second.y) << c.what;
  }
  ExpectContourMatchesSelection(*d, logX, ab, linlog, none);
  ExpectContourMatchesSelection(*d, logX, ba, none, linlog);
}

TEST(PlotGates, GatesOnDisplayScalesHoldScaledVerticesAndShowInDataUnits) {
  auto d = RandomData(400, 5);  // values 0.01 .. 10
  const TProjection ab = UpdateProjection(*d, 3, std::vector{0}, std::vector{1});
  const TAxisScale logicle = TAxisScale::Logicle({10, 0.5, 4.5, 0}), arcsinh = TAxisScale::Arcsinh(1);
  const TAxisFlags onLogicle{false, false, logicle}, onArcsinh{false, false, arcsinh}, none{};
  const TGate gate = GateOnAB(*d, onLogicle, onArcsinh, {{0.5, 1}, {0.95, 1.2}, {0.7, 2.5}, {0.5, 1}});
  EXPECT_TRUE(gate.scalex == logicle);
  EXPECT_TRUE(gate.scaley == arcsinh);
  // The selection is what lies inside on the scaled plot it was drawn on.
  ExpectContourMatchesSelection(*d, gate, ab, onLogicle, onArcsinh);
  const TAxisScale otherLogicle = TAxisScale::Logicle({20, 1, 4, 0});
  struct Case {
    const char* what;
    TAxisFlags xf, yf;
    TDoublePoint second;  // where vertex (0.95, 1.2) goes
  };
  const std::vector<Case> cases = {
      {"its own scales", onLogicle, onArcsinh, {0.95, 1.2}},
      {"linear axes: data units", none, none, {logicle.Inverse(0.95), std::sinh(1.2)}},
      {"another logicle", {false, false, otherLogicle}, onArcsinh, {otherLogicle.Apply(logicle.Inverse(0.95)), 1.2}},
      {"lin->log", {true, false}, none, {std::log10(logicle.Inverse(0.95)), std::sinh(1.2)}},
  };
  for (const Case& c : cases) {
    const auto drawn = GateOnPlot(gate, ab, On(c.xf), On(c.yf));
    ASSERT_TRUE(drawn.has_value()) << c.what;
    EXPECT_NEAR((*drawn)[1].x, c.second.x, 1e-12) << c.what;
    EXPECT_NEAR((*drawn)[1].y, c.second.y, 1e-12) << c.what;
  }
  // A linear gate on a logicle plot; a histogram marker taken back to data.
  const TGate plain = GateOnAB(*d);
  EXPECT_NEAR((*GateOnPlot(plain, ab, On(onLogicle), On(none)))[1].x, logicle.Apply(8), 1e-12);
  EXPECT_NEAR(MarkerValue(0.9, On(onLogicle)), logicle.Inverse(0.9), 1e-12);
}

TEST(PlotGates, ContourMoved) {
  const TDoublePointVector drawn = {{100, -50}, {200, 0}, {100, -50}};
  struct Case {
    const char* what;
    TDoublePointVector contour;
    bool moved;
  };
  const std::vector<Case> cases = {
      {"unchanged", drawn, false},
      {"within 0.1 % in x", {{100.09, -50}, {200, 0}, {100, -50}}, false},
      {"within 0.1 % in y", {{100, -50.04}, {200, 0}, {100, -50}}, false},
      {"beyond 0.1 % in x", {{100.11, -50}, {200, 0}, {100, -50}}, true},
      {"beyond 0.1 % in y", {{100, -50}, {200, 0}, {100, -50.06}}, true},
      {"any move of a zero value", {{100, -50}, {200, 1e-9}, {100, -50}}, true},
      {"another vertex count", {{100, -50}, {200, 0}, {150, 10}, {100, -50}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ContourMoved(c.contour, drawn), c.moved) << c.what;
}

TEST(PlotGates, RegateOnASwappedPlot) {
  auto d = RandomData(400, 5);
  TGate gate = GateOnAB(*d);
  const TProjection ba = UpdateProjection(*d, 3, std::vector{1}, std::vector{0});
  const auto drawn = GateOnPlot(gate, ba, {}, {});
  ASSERT_TRUE(drawn.has_value());
  // Releasing without a move changes nothing.
  EXPECT_FALSE(ContourMoved(*drawn, *drawn));

  TDoublePointVector contour = *drawn;
  contour[2] = {1, 9.5};  // drag one vertex
  ASSERT_TRUE(ContourMoved(contour, *drawn));
  RegateFromContour(gate, contour, ba, {}, {});
  // The gate now selects what the edited contour encloses on (B, A).
  ExpectContourMatchesSelection(*d, gate, ba, {}, {});
  const auto again = GateOnPlot(gate, ba, {}, {});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, contour);
}

TEST(PlotGates, IntervalGateSelectsByXOnly) {
  auto d = MakeData({{1, 100, 0}, {2, -100, 0}, {3, 5, 0}, {4, 0, 0}, {5, 1e9, 0}});
  const TProjection x = UpdateProjection(*d, 3, std::vector{0}, std::vector<int>{});
  const TGate gate = MakeIntervalGate(4, 2, x, {}, nullptr, Rgb(9, 9, 9), false);  // markers in either order
  EXPECT_EQ(gate.cx, (std::vector<double>{2, 4, 2}));
  EXPECT_EQ(gate.cy, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(gate.y, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(CreateLink(*d, gate), (std::vector<std::int32_t>{1, 2, 3}));
  const TGate outside = MakeIntervalGate(2, 4, x, {}, nullptr, 0, true);
  EXPECT_EQ(CreateLink(*d, outside), (std::vector<std::int32_t>{0, 4}));

  // On a principal component the gate takes the coordinate through the filter.
  auto f = MakeData({{3, 0, 4}, {1, 0, 1}}, true);  // PC0 = 0.6 A + 0.8 C: 5 and 1.4
  const TProjection pc = UpdateProjection(*f, 5, std::vector{3}, std::vector<int>{});
  EXPECT_EQ(CreateLink(*f, MakeIntervalGate(4.5, 5.5, pc, {}, f->filter.get(), 0, false)), (std::vector<std::int32_t>{0}));

  // Markers are data values, placed on the axis's view and read back.
  const TScale hyperlog = [] {
    TScale h;
    h.scaletype = TScaleType::stHyperlog;
    h.Width = 2;
    return h;
  }();
  const TAxisFlags linlog{true, false}, logicleView{false, false, TAxisScale::Logicle({1000, 0.5, 4.5, 0})};
  for (const TGateAxis& axis : {TGateAxis::OfPlot({}), TGateAxis::OfPlot({}, hyperlog), TGateAxis::OfPlot(linlog),
                                TGateAxis::OfPlot(linlog, hyperlog), TGateAxis::OfPlot(logicleView, hyperlog)})
    for (double value : {-20.0, 0.5, 250.0, 9e4}) {
      if (axis.linlog && value <= 0) continue;
      EXPECT_NEAR(MarkerValue(MarkerAt(value, axis), axis), value, 1e-9 * std::abs(value));
    }
  // "lin->log" shows the values themselves on a logarithmic chart axis.
  EXPECT_DOUBLE_EQ(MarkerAt(250, TGateAxis::OfPlot(linlog)), 250);
}

TEST(PlotGates, PolygonGateCopiesThePlot) {
  auto d = MakeData({{1, 2, 3}}, true);
  const TProjection p = UpdateProjection(*d, 5, std::vector{3}, std::vector{1});
  const TGate g = MakePolygonGate(TDoublePointVector{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, p, On({true, false}), On({false, true}),
                                  d->filter.get(), Rgb(5, 6, 7), true);
  EXPECT_EQ(g.kind, TGateType::gtGate);
  EXPECT_EQ(g.x, p.xvector);
  EXPECT_EQ(g.y, p.yvector);
  // Vertices back to data values: 10^x through "lin->log", log10 y through
  // "log->lin" (-1 for a coordinate of 0).
  EXPECT_EQ(g.cx, (std::vector<double>{1, 10, 10, 1}));
  EXPECT_EQ(g.cy, (std::vector<double>{-1, -1, 0, -1}));
  EXPECT_TRUE(g.linlogx && !g.loglinx && !g.linlogy && g.logliny);
  EXPECT_TRUE(g.PCAModeX && !g.PCAModeY);
  EXPECT_TRUE(g.Inverse);
  EXPECT_EQ(g.color, Rgb(5, 6, 7));
  ASSERT_NE(g.filter, nullptr);
  EXPECT_EQ(g.filter->Indices(), (std::vector<int>{0, 2}));
}

}  // namespace
}  // namespace vortalis
