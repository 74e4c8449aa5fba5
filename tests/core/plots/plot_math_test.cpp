#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/data/data.h"
#include "core/data/data_filter.h"
#include "core/data/gating.h"
#include "core/plots/plot_math.h"

namespace vortalis {
namespace {

constexpr TColor Rgb(int r, int g, int b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

TEST(PlotMath, AxisConversions) {
  struct Case {
    TLogLinConvert f;
    double in, out;
  };
  const std::vector<Case> cases = {
      {ConvertIdentity, -3.5, -3.5}, {ConvertExponent, 2, 100},   {ConvertExponent, -1, 0.1},
      {ConvertLogarithm, 1000, 3},   {ConvertLogarithm, 0, -1},   {ConvertLogarithm, -5, -1},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.f(c.in), c.out) << c.in;

  struct Choice {
    TAxisFlags flags;
    TLogLinConvert convert, back;
  };
  const std::vector<Choice> choices = {
      {{false, false}, ConvertIdentity, ConvertIdentity},
      {{true, false}, ConvertLogarithm, ConvertExponent},
      {{false, true}, ConvertExponent, ConvertLogarithm},
  };
  for (const Choice& c : choices) {
    const TAxisConversion conv = ChooseConversion(c.flags);
    EXPECT_EQ(conv.Convert, c.convert);
    EXPECT_EQ(conv.ConvertBack, c.back);
  }
}

// Three channels A, B, C and, optionally, a filter with two components over A and C.
std::shared_ptr<TData> MakeData(const std::vector<std::vector<double>>& rows, bool withFilter = false) {
  auto d = TData::Create("D", static_cast<int>(rows.size()), 3);
  for (std::size_t e = 0; e < rows.size(); ++e)
    std::copy(rows[e].begin(), rows[e].end(), d->Row(static_cast<int>(e)).begin());
  if (withFilter) {
    d->filter = std::make_unique<TDataFilter>();
    d->filter->SetIndices({0, 2});
    d->filter->SetEvects({{0.6, 0.8}, {0.8, -0.6}});
  }
  return d;
}

std::shared_ptr<TData> RandomData(int events, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.01, 10.0);
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(events));
  for (auto& r : rows) r = {u(gen), u(gen), u(gen)};
  return MakeData(rows);
}

TEST(PlotMath, UpdateProjection) {
  auto d = MakeData({{1, 2, 3}}, true);
  const double h = 1 / std::sqrt(2.0);
  struct Case {
    const char* what;
    int items;
    std::vector<int> x, y;
    std::vector<double> xv, yv;
    bool pcaX, pcaY;
  };
  const std::vector<Case> cases = {
      {"one parameter each", 5, {0}, {1}, {1, 0, 0}, {0, 1, 0}, false, false},
      {"a sum, scaled to unit length", 5, {0, 2}, {}, {h, 0, h}, {0, 0, 0}, false, false},
      {"a component spread onto its channels", 5, {3}, {1}, {0.6, 0, 0.8}, {0, 1, 0}, true, false},
      {"second component on y", 5, {0}, {4}, {1, 0, 0}, {0.8, 0, -0.6}, false, true},
      {"lists without the component items", 3, {3}, {1}, {0, 0, 0}, {0, 1, 0}, false, false},
      {"items beyond the lists", 5, {7, -1}, {}, {0, 0, 0}, {0, 0, 0}, false, false},
  };
  for (const Case& c : cases) {
    const TProjection p = UpdateProjection(*d, c.items, c.x, c.y);
    ASSERT_EQ(p.xvector.size(), 3u) << c.what;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(p.xvector[i], c.xv[i], 1e-15) << c.what;
      EXPECT_NEAR(p.yvector[i], c.yv[i], 1e-15) << c.what;
    }
    EXPECT_EQ(p.PCAModeX, c.pcaX) << c.what;
    EXPECT_EQ(p.PCAModeY, c.pcaY) << c.what;
  }
}

TEST(PlotMath, ProjectEvents) {
  auto d = MakeData({{3, 7, 4}, {100, 0.5, 1}}, true);
  std::vector<double> xs(2), ys(2);

  // Plain columns; x through "lin->log", y through "log->lin".
  ProjectEvents(*d, UpdateProjection(*d, 5, std::vector{0}, std::vector{1}), {true, false}, {false, true}, xs, ys);
  EXPECT_DOUBLE_EQ(xs[0], std::log10(3.0));
  EXPECT_DOUBLE_EQ(xs[1], 2);
  EXPECT_DOUBLE_EQ(ys[0], 1e7);
  EXPECT_DOUBLE_EQ(ys[1], std::sqrt(10.0));

  // A sum of channels.
  ProjectEvents(*d, UpdateProjection(*d, 5, std::vector{0, 1}, std::vector{2}), {}, {}, xs, ys);
  EXPECT_DOUBLE_EQ(xs[0], 10 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(ys[1], 1);

  // A principal component on x (the event through the filter), a channel on y.
  ProjectEvents(*d, UpdateProjection(*d, 5, std::vector{3}, std::vector{1}), {}, {}, xs, ys);
  EXPECT_DOUBLE_EQ(xs[0], 0.6 * 3 + 0.8 * 4);
  EXPECT_DOUBLE_EQ(xs[1], 0.6 * 100 + 0.8 * 1);
  EXPECT_DOUBLE_EQ(ys[0], 7);

  // Nothing on y (histogram view): zeros.
  ProjectEvents(*d, UpdateProjection(*d, 5, std::vector{2}, std::vector<int>{}), {}, {}, xs, ys);
  EXPECT_EQ(xs, (std::vector<double>{4, 1}));
  EXPECT_EQ(ys, (std::vector<double>{0, 0}));

  // The x coordinate alone gives the same x, plain and through the filter.
  for (const auto& xChecked : {std::vector{0}, std::vector{0, 1}, std::vector{3}}) {
    const auto projection = UpdateProjection(*d, 5, xChecked, std::vector<int>{});
    std::vector<double> xOnly(2);
    ProjectEvents(*d, projection, {true, false}, {}, xs, ys);
    ProjectEventsX(*d, projection, {true, false}, xOnly);
    EXPECT_EQ(xOnly, xs);
  }

  std::vector<double> tooShort(1);
  EXPECT_THROW(ProjectEventsX(*d, UpdateProjection(*d, 5, std::vector{0}, std::vector{1}), {}, tooShort),
               std::invalid_argument);
  EXPECT_THROW(ProjectEvents(*d, UpdateProjection(*d, 5, std::vector{0}, std::vector{1}), {}, {}, tooShort, ys),
               std::invalid_argument);
}

TEST(PlotMath, DensityColouring) {
  std::vector<double> xs, ys;
  for (int i = 0; i < 50; ++i) xs.push_back(0), ys.push_back(0);    // densest
  for (int i = 0; i < 6; ++i) xs.push_back(0.5), ys.push_back(0.5); // middling
  xs.push_back(1), ys.push_back(1);                                  // isolated
  xs.push_back(std::numeric_limits<double>::quiet_NaN()), ys.push_back(0.5);
  std::vector<TColor> colors(xs.size(), 0x123456);
  ASSERT_TRUE(ApplyDensityColors(xs, ys, colors));
  const auto& table = DensityColorTable();
  EXPECT_EQ(table.front(), Rgb(0, 0, 255));
  EXPECT_EQ(table.back(), Rgb(255, 0, 0));
  EXPECT_EQ(colors[0], Rgb(255, 0, 0));
  EXPECT_EQ(colors[49], Rgb(255, 0, 0));
  // 8 / ln 11 * ln(10 * 5/49 + 1) = 2.35: cyan.
  EXPECT_EQ(colors[50], Rgb(0, 255, 255));
  EXPECT_EQ(colors[56], Rgb(0, 0, 255));
  EXPECT_EQ(colors[57], 0x123456u);  // not a drawable point: untouched

  // Nothing to tell apart: colours stay.
  struct Case {
    const char* what;
    std::vector<double> x, y;
  };
  const std::vector<Case> keep = {
      {"no points", {}, {}},
      {"two isolated points: all cells equal", {0, 1}, {0, 1}},
      {"zero x range", {2, 2, 2}, {0, 1, 1}},
  };
  for (const Case& c : keep) {
    std::vector<TColor> k(c.x.size(), 7);
    EXPECT_FALSE(ApplyDensityColors(c.x, c.y, k)) << c.what;
    EXPECT_TRUE(std::all_of(k.begin(), k.end(), [](TColor v) { return v == 7; })) << c.what;
  }
}

// A polygon on (A, B): vertices, closing repeat last.
TGate GateOnAB(const TData& d, TAxisFlags xf = {}, TAxisFlags yf = {},
               TDoublePointVector vertices = {{2, 2}, {8, 3}, {5, 9}, {2, 2}}) {
  const TProjection ab = UpdateProjection(d, 3, std::vector{0}, std::vector{1});
  return MakePolygonGate(vertices, ab, xf, yf, nullptr, Rgb(1, 2, 3), false);
}

// The contour drawn on a plot encloses on that plot exactly the events the gate selects.
void ExpectContourMatchesSelection(const TData& d, const TGate& gate, const TProjection& plot, TAxisFlags xf,
                                   TAxisFlags yf) {
  const auto drawn = GateOnPlot(gate, plot, xf, yf);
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

TEST(PlotMath, GateOnItsOwnAndOnOtherPlots) {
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
  const TGate interval = MakeIntervalGate(2, 5, plot({0}, {}), nullptr, 0, false);
  EXPECT_FALSE(GateOnPlot(interval, plot({0}, {1}), {}, {}).has_value());
  EXPECT_FALSE(GateOnPlot(TGate(std::vector<int>{1, 2}, TGateType::gtSubset), plot({0}, {1}), {}, {}).has_value());
}

TEST(PlotMath, GateConversionsFollowTheirAxis) {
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
    const auto drawn = GateOnPlot(logX, *c.plot, c.xf, c.yf);
    ASSERT_TRUE(drawn.has_value()) << c.what;
    EXPECT_DOUBLE_EQ((*drawn)[1].x, c.second.x) << c.what;
    EXPECT_DOUBLE_EQ((*drawn)[1].y, c.second.y) << c.what;
  }
  ExpectContourMatchesSelection(*d, logX, ab, linlog, none);
  ExpectContourMatchesSelection(*d, logX, ba, none, linlog);
}

TEST(PlotMath, ContourMoved) {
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

TEST(PlotMath, RegateOnASwappedPlot) {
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

TEST(PlotMath, IntervalGateSelectsByXOnly) {
  auto d = MakeData({{1, 100, 0}, {2, -100, 0}, {3, 5, 0}, {4, 0, 0}, {5, 1e9, 0}});
  const TProjection x = UpdateProjection(*d, 3, std::vector{0}, std::vector<int>{});
  const TGate gate = MakeIntervalGate(4, 2, x, nullptr, Rgb(9, 9, 9), false);  // markers in either order
  EXPECT_EQ(gate.cx, (std::vector<double>{2, 4, 2}));
  EXPECT_EQ(gate.cy, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(gate.y, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(CreateLink(*d, gate), (std::vector<std::int32_t>{1, 2, 3}));
  const TGate outside = MakeIntervalGate(2, 4, x, nullptr, 0, true);
  EXPECT_EQ(CreateLink(*d, outside), (std::vector<std::int32_t>{0, 4}));

  // On a principal component the gate takes the coordinate through the filter.
  auto f = MakeData({{3, 0, 4}, {1, 0, 1}}, true);  // PC0 = 0.6 A + 0.8 C: 5 and 1.4
  const TProjection pc = UpdateProjection(*f, 5, std::vector{3}, std::vector<int>{});
  EXPECT_EQ(CreateLink(*f, MakeIntervalGate(4.5, 5.5, pc, f->filter.get(), 0, false)),
            (std::vector<std::int32_t>{0}));

  struct Marker {
    TAxisFlags flags;
    double marker, projected;
  };
  const std::vector<Marker> markers = {
      {{}, 250, 250}, {{true, false}, 250, 250}, {{false, true}, 1000, 3}};
  for (const Marker& m : markers) EXPECT_DOUBLE_EQ(MarkerToProjected(m.marker, m.flags), m.projected);
}

TEST(PlotMath, PolygonGateCopiesThePlot) {
  auto d = MakeData({{1, 2, 3}}, true);
  const TProjection p = UpdateProjection(*d, 5, std::vector{3}, std::vector{1});
  const TGate g = MakePolygonGate(TDoublePointVector{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, p, {true, false},
                                  {false, true}, d->filter.get(), Rgb(5, 6, 7), true);
  EXPECT_EQ(g.kind, TGateType::gtGate);
  EXPECT_EQ(g.x, p.xvector);
  EXPECT_EQ(g.y, p.yvector);
  EXPECT_EQ(g.cx, (std::vector<double>{0, 1, 1, 0}));
  EXPECT_EQ(g.cy, (std::vector<double>{0, 0, 1, 0}));
  EXPECT_TRUE(g.linlogx && !g.loglinx && !g.linlogy && g.logliny);
  EXPECT_TRUE(g.PCAModeX && !g.PCAModeY);
  EXPECT_TRUE(g.Inverse);
  EXPECT_EQ(g.color, Rgb(5, 6, 7));
  ASSERT_NE(g.filter, nullptr);
  EXPECT_EQ(g.filter->Indices(), (std::vector<int>{0, 2}));
}

TEST(PlotMath, Texts) {
  struct Annotation {
    std::string name;
    int events, parent;
    double mx, my;
    std::string text;
  };
  const std::vector<Annotation> annotations = {
      {"Gate_1", 25, 100, 1.25, -5.67, "Gate_1\rEvents : 25 ( 25.0% )\rX = 1.2, Y = -5.7"},
      {"G", 5, 1000, 0, 1234.56, "G\rEvents : 5 (  0.5% )\rX = 0.0, Y = 1234.6"},
      {"All", 7, 7, 2, 3, "All\rEvents : 7 ( 100.0% )\rX = 2.0, Y = 3.0"},
      {"Empty", 0, 100, 0, 0, "Empty\rEvents : 0"},
      {"Orphan", 3, 0, 0, 0, "Orphan\rEvents : 3"},
  };
  for (const Annotation& a : annotations)
    EXPECT_EQ(GateAnnotationText(a.name, a.events, a.parent, a.mx, a.my), a.text);

  const std::vector<double> xs = {1, 2, 3, 4}, ys = {10, 20, 30, 40};
  EXPECT_EQ(MeanAt(xs, ys, std::vector<std::int32_t>{1, 3, 9, -1}), (TDoublePoint{3, 30}));
  EXPECT_EQ(MeanAt(xs, ys, std::vector<std::int32_t>{}), (TDoublePoint{0, 0}));

  EXPECT_EQ(HistogramTitle(0.12345), "CV=12.3");
  EXPECT_EQ(HistogramTitle(0.5), "CV=50.0");
  struct Retitle {
    std::string title;
    double cv;
    std::string result;
  };
  const std::vector<Retitle> retitles = {
      {"CV=12.3", 0.0456, "CV=4.6"},
      {"FL1 CV=12.3", 0.2, "FL1 CV=20.0"},
      {"FL1", 0.2, "20.0"},
  };
  for (const Retitle& r : retitles) EXPECT_EQ(RetitleWithCV(r.title, r.cv), r.result);
}

TEST(PlotMath, Colours) {
  struct Case {
    double h, s, v;
    TColor color;
  };
  const std::vector<Case> cases = {
      {0, 1, 1, Rgb(255, 0, 0)},     {60, 1, 1, Rgb(255, 255, 0)}, {120, 1, 1, Rgb(0, 255, 0)},
      {180, 1, 1, Rgb(0, 255, 255)}, {240, 1, 1, Rgb(0, 0, 255)},  {300, 1, 1, Rgb(255, 0, 255)},
      {360, 1, 1, Rgb(255, 0, 0)},   {0, 0.5, 1, Rgb(255, 128, 128)}, {30, 1, 1, Rgb(255, 128, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(HsvToColor(c.h, c.s, c.v), c.color) << c.h << " " << c.s;

  std::mt19937 a(11), b(11);
  int dominant[3] = {0, 0, 0};
  for (int i = 0; i < 600; ++i) {
    const TColor c = RandomBrightColor(a);
    EXPECT_EQ(c, RandomBrightColor(b));
    int channels[3] = {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
    const int hi = *std::max_element(channels, channels + 3);
    const int lo = *std::min_element(channels, channels + 3);
    EXPECT_EQ(hi, 255);  // full value
    EXPECT_LE(lo, 128);  // saturation at least 0.5
    ++dominant[std::max_element(channels, channels + 3) - channels];
  }
  for (int n : dominant) EXPECT_GT(n, 100);  // hues all round the circle
}

TEST(PlotMath, PaintPointsBounds) {
  struct Case {
    int from, to, events;
    std::optional<TEventRange> range;
  };
  const std::vector<Case> cases = {
      {1, 1, 5, TEventRange{0, 0}}, {2, 5, 5, TEventRange{1, 4}}, {0, 3, 5, std::nullopt},
      {3, 2, 5, std::nullopt},      {1, 6, 5, std::nullopt},      {6, 6, 5, std::nullopt},
      {1, 1, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PaintPointsRange(c.from, c.to, c.events), c.range) << c.from << ".." << c.to;
}

}  // namespace
}  // namespace vortalis
