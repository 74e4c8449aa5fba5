#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/data/axis_conversion.h"

namespace vortalis {
namespace {

TEST(AxisConversion, ConvertersAndChoice) {
  struct Case {
    TLogLinConvert f;
    double in, out;
  };
  const std::vector<Case> cases = {
      {ConvertIdentity, -3.5, -3.5}, {ConvertExponent, 2, 100}, {ConvertExponent, -1, 0.1},
      {ConvertLogarithm, 1000, 3},   {ConvertLogarithm, 0, -1}, {ConvertLogarithm, -5, -1},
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

TEST(AxisScale, ScalesGoThereAndBackAndFitTheirValues) {
  const TAxisScale logicle = TAxisScale::Logicle({1000, 0.5, 4.5, 0});
  const TAxisScale arcsinh = TAxisScale::Arcsinh(150);
  // The logicle puts T at 1 and 0 at W / (M + A); asinh(x / cofactor).
  EXPECT_NEAR(logicle.Apply(1000), 1, 1e-12);
  EXPECT_NEAR(logicle.Apply(0), 0.5 / 4.5, 1e-12);
  EXPECT_DOUBLE_EQ(arcsinh.Apply(150 * std::sinh(1.0)), 1);
  const TAxisScale linear;
  for (const TAxisScale* s : {&logicle, &arcsinh, &linear}) {
    double last = -1e300;
    for (const double v : {-500.0, -10.0, 0.0, 3.0, 250.0, 1000.0, 1e5}) {
      const double y = s->Apply(v);
      EXPECT_GT(y, last) << AxisScaleName(s->Kind()) << " keeps the order at " << v;
      last = y;
      EXPECT_NEAR(s->Inverse(y), v, 1e-9 * std::max(1.0, std::abs(v))) << AxisScaleName(s->Kind()) << " " << v;
    }
  }
  EXPECT_TRUE(logicle == TAxisScale::Logicle({1000, 0.5, 4.5, 0}));
  EXPECT_FALSE(logicle == TAxisScale::Logicle({1000, 0.6, 4.5, 0}));
  EXPECT_FALSE(logicle == arcsinh);
  EXPECT_THROW(TAxisScale::Logicle({1000, 3, 4.5, 0}), std::invalid_argument);  // 2W > M
  EXPECT_THROW(TAxisScale::Arcsinh(0), std::invalid_argument);

  // The fitted logicle: T the largest finite value; W from the 5th
  // percentile of the negatives (-19 of -1 .. -20 here).
  std::vector<double> values = {10000, NAN, INFINITY, 3};
  for (int i = 1; i <= 20; ++i) values.push_back(-i);
  const TAxisScale fitted = FitAxisScale(TAxisScaleKind::logicle, values);
  EXPECT_EQ(fitted.Params().T, 10000);
  EXPECT_NEAR(fitted.Params().W, (4.5 - std::log10(10000 / 19.0)) / 2, 1e-12);
  EXPECT_EQ(FitAxisScale(TAxisScaleKind::logicle, std::vector<double>{5, 50}).Params().W, 0.5);  // no negatives
  EXPECT_EQ(FitAxisScale(TAxisScaleKind::logicle, std::vector<double>{-5, 0}).Params().T, 1);
  EXPECT_EQ(FitAxisScale(TAxisScaleKind::arcsinh, values).Cofactor(), 150);
  EXPECT_EQ(FitAxisScale(TAxisScaleKind::linear, values).Kind(), TAxisScaleKind::linear);

  // The words of the choice, both ways.
  for (const auto kind : {TAxisScaleKind::linear, TAxisScaleKind::logicle, TAxisScaleKind::arcsinh})
    EXPECT_EQ(AxisScaleKindNamed(AxisScaleName(kind)), kind);
  EXPECT_FALSE(AxisScaleKindNamed("Log").has_value());

  // The plot's coordinate: the conversion, then the scale; and back.
  const TAxisFlags logThenArcsinh{true, false, arcsinh};
  EXPECT_DOUBLE_EQ(AxisCoordinate(1000, logThenArcsinh), std::asinh(3.0 / 150));
  EXPECT_NEAR(AxisValue(std::asinh(3.0 / 150), logThenArcsinh), 1000, 1e-9);
  EXPECT_DOUBLE_EQ(ConvertAxis(1000, false, true, arcsinh), std::asinh(3.0 / 150));
}

}  // namespace
}  // namespace vortalis
