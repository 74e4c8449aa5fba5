#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vortalis
