#pragma once
// Display scales: how a parameter's raw value becomes the coordinate the
// program works in. Linear parameters pass unchanged; logarithmic ones go
// through a hyperlog whose width comes from the parameter's negative values.
#include <cstdint>
#include <span>

namespace vortalis {

enum class TScaleType : std::uint8_t {
  stNone,
  stLin,
  stLog,
  stLogPlusOne,
  stLinLog,
  stExpLog,
  stArcsinh,
  stHyperlog,
  stBiExp
};

// Statistics of one parameter from which its scale is prepared.
struct TMinMax {
  float Minimum = 0;
  float Maximum = 0;
  float NP = 0;  // 5th percentile of the negative values, 0 without any
  float Width = 0;
  float PosD = 0;
  float NegD = 0;
};

// 5th percentile of the negative values: sorted ascending, the entry at
// round((k - 1) * 5 / 100); 0 when there are none.
float NegativePercentile5(std::span<const float> values);

class TScale {
 public:
  void Prepare(const TMinMax& stats, TScaleType type);
  float Transform(float x) const;
  // The same in double precision, for coordinates that are computed rather
  // than stored (a gate's vertices): Apply(Inverse(y)) gives y back.
  double Apply(double x) const;
  // Only a hyperlog changes values; two hyperlogs agree when their widths do.
  bool IsIdentity() const { return scaletype != TScaleType::stHyperlog; }
  bool SameMapping(const TScale& other) const {
    return IsIdentity() ? other.IsIdentity() : !other.IsIdentity() && Width == other.Width;
  }
  // The value a coordinate came from (up to the coordinate's single
  // precision): 2w sinh(y ln 10), or sinh(y ln 10) for w = 0, for a hyperlog;
  // the coordinate itself for the other types.
  double Inverse(double y) const;
  void Transform(std::span<float> values) const;

  TScaleType scaletype = TScaleType::stNone;
  float minval = 0, maxval = 0, NP = 0, negdecades = 0;
  float Width = 0;
};

}  // namespace vortalis
