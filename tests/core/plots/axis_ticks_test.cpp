#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/data/data.h"
#include "core/plots/axis_ticks.h"
#include "core/plots/projection.h"
#include "core/plots/scale_choices.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

std::vector<std::string> Labels(const std::vector<TAxisTick>& ticks) {
  std::vector<std::string> out;
  for (const auto& t : ticks) out.push_back(t.label);
  return out;
}

TEST(AxisTicks, LogCoordinatesAreLabelledWithTheirDecades) {
  const TDecadeAxis log10{};
  const auto ticks = DecadeTicks(log10, -0.5, 5.2, 0.1);
  EXPECT_EQ(Labels(ticks), (std::vector<std::string>{"1", "10", "100", "1000", "10⁴", "10⁵"}));
  EXPECT_EQ(ticks[2].position, 2);
  EXPECT_EQ(DecadeLabel(-2, true), "-10⁻²");
  EXPECT_EQ(DecadeLabel(12, false), "10¹²");
  EXPECT_TRUE(DecadeTicks(log10, 3, 3, 0.1).empty());
}

TEST(AxisTicks, HyperlogTicksStandWhereTheScalePutsTheIntensities) {
  TDecadeAxis axis{TDecadeAxis::Kind::Hyperlog, {}};
  axis.scale.scaletype = TScaleType::stHyperlog;
  axis.scale.Width = 50;  // w = 50: decades below w crowd together near 0
  const double hi = axis.Coordinate(262144);
  const auto ticks = DecadeTicks(axis, axis.Coordinate(-1000), hi, hi * 0.06);
  const auto labels = Labels(ticks);
  for (const char* l : {"-1000", "0", "1000", "10⁴", "10⁵"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), l), labels.end()) << l;
  // Crowded decades are left out: no two ticks closer than the gap.
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i].position - ticks[i - 1].position, hi * 0.06);
  for (const auto& t : ticks) {
    if (t.label == "10⁴") {
      EXPECT_NEAR(t.position, std::log10((1e4 + std::sqrt(1e8 + 4 * 2500.0)) / 100), 1e-5);
    }
  }
}

TEST(AxisTicks, LogicleAndArcsinhAxesAreLabelledInDataUnits) {
  auto d = TData::Create("S", 1, 2);
  const std::vector<double> first{1, 0};
  for (const TAxisScale& scale : {TAxisScale::Logicle({262144, 0.5, 4.5, 0}), TAxisScale::Arcsinh(150)}) {
    const TAxisFlags flags{false, false, scale};
    // Any channel and even a component: the scale says what a coordinate is.
    const auto axis = DecadeAxisOf(*d, first, true, flags);
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->kind, TDecadeAxis::Kind::Scaled);
    const double lo = scale.Apply(-150), hi = scale.Apply(262144);
    const auto ticks = DecadeTicks(*axis, lo, hi, 0);
    const auto labels = Labels(ticks);
    for (const char* l : {"-100", "-10", "0", "10", "1000", "10⁵"})
      EXPECT_NE(std::find(labels.begin(), labels.end(), l), labels.end()) << AxisScaleName(scale.Kind()) << " " << l;
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "-1000"), labels.end());  // below the range
    // Each label stands where the scale puts its value; zero too (at
    // W / (M + A) on a logicle).
    for (const auto& [label, value] : {std::pair{"0", 0.0}, {"1000", 1000.0}, {"-100", -100.0}}) {
      const auto tick = std::find_if(ticks.begin(), ticks.end(), [&](const TAxisTick& t) { return t.label == label; });
      ASSERT_NE(tick, ticks.end()) << label;
      EXPECT_DOUBLE_EQ(tick->position, scale.Apply(value)) << AxisScaleName(scale.Kind()) << " " << label;
    }
  }
}

TEST(AxisTicks, OnlyLogChannelsAndLinLogAxesGetDecades) {
  auto d = TData::Create("S", 1, 3);
  d->Desc(0).log = true;
  const std::vector<double> first{1, 0, 0}, second{0, 1, 0}, sum{0.7071, 0.7071, 0};
  EXPECT_TRUE(DecadeAxisOf(*d, first, false, {}));
  EXPECT_EQ(DecadeAxisOf(*d, first, false, {})->kind, TDecadeAxis::Kind::Hyperlog);
  EXPECT_FALSE(DecadeAxisOf(*d, first, false, {false, true}));  // "log->lin": intensities
  EXPECT_FALSE(DecadeAxisOf(*d, first, true, {}));              // a principal component
  EXPECT_FALSE(DecadeAxisOf(*d, second, false, {}));
  EXPECT_FALSE(DecadeAxisOf(*d, sum, false, {}));
  EXPECT_EQ(DecadeAxisOf(*d, second, false, {true, false})->kind, TDecadeAxis::Kind::Log10);
}

TEST(DefaultPlotAxes, LastPairElseFirstTwoThatAreNotTime) {
  const std::vector<std::string> names{"Time", "FSC-A", "SSC-A", "FL1-A"};
  struct Case {
    std::vector<std::string> names;
    std::string lastX, lastY;
    int x, y;
  };
  const std::vector<Case> cases = {
      {names, "", "", 1, 2},
      {names, "FL1-A", "FSC-A", 3, 1},
      {names, "FL1-A", "Other", 1, 2},  // the last pair is not all here
      {names, "FL1-A", "FL1-A", 1, 2},
      {{"TIME", "FSC"}, "", "", 1, 0},  // one channel besides time
      {{"A"}, "", "", 0, -1},           // a histogram
      {{}, "", "", -1, -1},
  };
  for (const Case& c : cases) {
    const TDefaultAxes a = DefaultPlotAxes(c.names, c.lastX, c.lastY);
    EXPECT_EQ(a.x, c.x) << c.lastX;
    EXPECT_EQ(a.y, c.y) << c.lastX;
  }
}

TEST(HistogramBinsFor, TheSettingIsTheMostAndSmallSamplesGetFewerBins) {
  EXPECT_EQ(HistogramBinsFor(50000, 1024), 224);
  EXPECT_EQ(HistogramBinsFor(4000000, 1024), 1024);
  EXPECT_EQ(HistogramBinsFor(50000, 100), 100);
  EXPECT_EQ(HistogramBinsFor(10, 1024), 16);
  EXPECT_EQ(HistogramBinsFor(0, 1024), 16);
}

}  // namespace
}  // namespace vortalis

namespace vortalis {
namespace {

// Zoomed in between two decades, ticks are round data values at their
// coordinates, on every kind of axis; with two decades in view, decades.
TEST(AxisTicks, ZoomedViewsNameDataValues) {
  TScale hyperlog;
  hyperlog.scaletype = TScaleType::stHyperlog;
  hyperlog.Width = 5;
  const TAxisScale logicle = TAxisScale::Logicle({262144, 0.5, 4.5, 0});
  struct Case {
    const char* what;
    TDecadeAxis axis;
    double from, to;  // data values of the view
  };
  const Case cases[] = {
      {"lin->log", TDecadeAxis{}, 2000, 6000},
      {"hyperlog display", TDecadeAxis{TDecadeAxis::Kind::Hyperlog, hyperlog, {}}, 120, 170},
      {"logicle", TDecadeAxis{TDecadeAxis::Kind::Scaled, {}, {false, false, logicle}}, 20000, 90000},
      {"arcsinh", TDecadeAxis{TDecadeAxis::Kind::Scaled, {}, {false, false, TAxisScale::Arcsinh(150)}}, -300, 400},
  };
  for (const Case& c : cases) {
    const double lo = c.axis.Coordinate(c.from), hi = c.axis.Coordinate(c.to);
    const auto ticks = ValueTicks(c.axis, lo, hi, (hi - lo) * 0.06);
    ASSERT_GE(ticks.size(), 3u) << c.what;
    for (const auto& t : ticks) {
      const double value = std::stod(t.label);
      EXPECT_GE(value, c.from) << c.what;
      EXPECT_LE(value, c.to) << c.what;
      EXPECT_NEAR(t.position, c.axis.Coordinate(value), 1e-9 * (1 + std::abs(t.position))) << c.what << " " << t.label;
    }
  }
  // A wide view keeps the decades.
  const TDecadeAxis log10{};
  EXPECT_EQ(Labels(ValueTicks(log10, -0.5, 5.2, 0.1)), Labels(DecadeTicks(log10, -0.5, 5.2, 0.1)));
}

}  // namespace
}  // namespace vortalis

namespace vortalis {
namespace {

TEST(ScaleChoices, ParametersAsTextAndRememberedByChannel) {
  testing::ScopedUserFolder home;
  const TAxisScale logicle = ParseAxisScale(TAxisScaleKind::logicle, " 262144, 0.8 ;4.5 0");
  EXPECT_EQ(logicle.Params(), (TBiexParams{262144, 0.8, 4.5, 0}));
  EXPECT_EQ(AxisScaleText(logicle), "262144, 0.8, 4.5, 0");
  EXPECT_EQ(ParseAxisScale(TAxisScaleKind::arcsinh, "5").Cofactor(), 5);
  for (const auto& [kind, text] : {std::pair{TAxisScaleKind::logicle, "1, 2, 3"}, {TAxisScaleKind::logicle, "1, x, 3, 0"},
                                   {TAxisScaleKind::logicle, "1000, 3, 4.5, 0"}, {TAxisScaleKind::arcsinh, "0"},
                                   {TAxisScaleKind::arcsinh, "1 2"}})
    EXPECT_THROW(ParseAxisScale(kind, text), std::invalid_argument) << text;

  EXPECT_FALSE(RememberedAxisScale(TAxisScaleKind::logicle, "CD3"));
  RememberAxisScale("CD3", logicle);
  RememberAxisScale("CD3", TAxisScale::Arcsinh(20));
  EXPECT_TRUE(*RememberedAxisScale(TAxisScaleKind::logicle, "CD3") == logicle);
  EXPECT_EQ(RememberedAxisScale(TAxisScaleKind::arcsinh, "CD3")->Cofactor(), 20);
  EXPECT_FALSE(RememberedAxisScale(TAxisScaleKind::logicle, "CD4"));
  ForgetAxisScale(TAxisScaleKind::logicle, "CD3");
  EXPECT_FALSE(RememberedAxisScale(TAxisScaleKind::logicle, "CD3"));
  EXPECT_TRUE(RememberedAxisScale(TAxisScaleKind::arcsinh, "CD3"));
}

}  // namespace
}  // namespace vortalis
