/*
 * Turns a parameter's raw values into display coordinates and back. Prepare must run first: it
 * copies the parameter's statistics and, for a hyperlog, derives Width, which Transform, Apply and
 * Inverse all use; every other scale type passes values through unchanged.
 */
#include "core/fcs/fcs_scale.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/base/number_text.h"

namespace vortalis {

// Only the negative values count: nth_element puts the pos-th smallest of the copy in place
// without a full sort. With 21 negatives, (21 - 1) * 5 / 100 = 1, so the second most negative is
// returned.
float NegativePercentile5(std::span<const float> values) {
  std::vector<float> negatives;
  for (float v : values)
    if (v < 0) negatives.push_back(v);
  if (negatives.empty()) return 0;
  const auto k = static_cast<double>(negatives.size());
  const auto pos = static_cast<std::size_t>(
      std::clamp<long long>(RoundHalfEven((k - 1) * 5 / 100), 0, static_cast<long long>(k) - 1));
  std::nth_element(negatives.begin(), negatives.begin() + static_cast<long>(pos), negatives.end());
  return negatives[pos];
}

void TScale::Prepare(const TMinMax& stats, TScaleType type) {
  minval = stats.Minimum;
  maxval = stats.Maximum;
  NP = stats.NP;
  Width = stats.Width;
  negdecades = stats.NegD;
  scaletype = type;
  // Width is 0 unless NP < 0 and maxval > 0; NP = -50, maxval = 262144 gives min(50, 262.144) =
  // 50.
  if (type == TScaleType::stHyperlog) Width = NP < 0 && maxval > 0 ? std::min(-NP, 0.001f * maxval) : 0.0f;
}

namespace {

// Base-10 area hyperbolic sine of v / 2w (of v for w = 0).
double Hyperlog(double v, double w) {
  double r;
  if (w != 0) {
    r = std::log10((std::fabs(v) + std::sqrt(v * v + 4 * w * w)) / (2 * w));
    if (v < 0) r = -r;
  } else {
    r = std::log10(std::fabs(v) + std::sqrt(v * v + 1));
    if (v < 0) r = -r;
  }
  return r;
}

}  // namespace

float TScale::Transform(float x) const { return static_cast<float>(Apply(x)); }

double TScale::Apply(double x) const {
  if (scaletype != TScaleType::stHyperlog || !std::isfinite(x)) return x;
  const double r = Hyperlog(x, Width);
  // Minus infinity becomes 0; any other non-finite result returns x unchanged.
  if (std::isinf(r) && r < 0) return 0;
  if (!std::isfinite(r)) return x;
  return r;
}

double TScale::Inverse(double y) const {
  if (scaletype != TScaleType::stHyperlog) return y;
  const double s = std::sinh(y * std::numbers::ln10);
  return Width != 0 ? 2.0 * Width * s : s;
}

void TScale::Transform(std::span<float> values) const {
  if (scaletype != TScaleType::stHyperlog) return;
  for (float& v : values) v = Transform(v);
}

}  // namespace vortalis
