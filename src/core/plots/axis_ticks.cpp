/*
 * Maps data intensities to axis coordinates and back, and places labelled ticks on an axis.
 * DecadeAxisOf decides from the axis flags and the plotted channel whether an axis is plain log10,
 * scaled by the flags, or hyperlog through the channel's display scale, or has no decade ticks at
 * all. DecadeTicks labels powers of ten that fall in the visible coordinate range. ValueTicks
 * falls back to about five round data values when fewer than two decades fit.
 */
#include "core/plots/axis_ticks.h"

#include <algorithm>
#include <cmath>

#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/data/gating.h"
#include "core/data/stored_events.h"

namespace vortalis {

double TDecadeAxis::Coordinate(double intensity) const {
  if (kind == Kind::Log10) return std::log10(intensity);
  if (kind == Kind::Scaled) return AxisCoordinate(intensity, flags);
  // The display scale works on floats, so the intensity is narrowed before transforming.
  return scale.Transform(static_cast<float>(intensity));
}

double TDecadeAxis::Intensity(double coordinate) const {
  if (kind == Kind::Log10) return std::pow(10.0, coordinate);
  if (kind == Kind::Scaled) return AxisValue(coordinate, flags);
  return scale.Inverse(coordinate);
}

std::optional<TDecadeAxis> DecadeAxisOf(const TData& data, std::span<const double> axisVector, bool pcaMode,
                                        TAxisFlags flags) {
  if (flags.scale.Kind() != TAxisScaleKind::linear) return TDecadeAxis{TDecadeAxis::Kind::Scaled, {}, flags};
  // A lin-log axis gets a default-constructed axis.
  if (flags.linlog) return TDecadeAxis{};
  if (flags.loglin || pcaMode) return std::nullopt;
  const int channel = UnitColumn(axisVector, data.GetCaseSize());
  if (channel < 0) return std::nullopt;
  // The display scale the channel's values went through; a channel marked
  // logarithmic without one (values computed as such) is taken as the
  // base-10 area hyperbolic sine (hyperlog of width 0).
  TScale scale = ChannelDisplayScale(data, channel);
  if (scale.IsIdentity()) {
    if (!data.Desc(channel).log) return std::nullopt;
    scale.scaletype = TScaleType::stHyperlog;
  }
  return TDecadeAxis{TDecadeAxis::Kind::Hyperlog, scale};
}

std::string DecadeLabel(int exponent, bool negative) {
  std::string s = negative ? "-" : "";
  // Exponents 0 to 3 are written out: 2 gives "100", or "-100" when negative. Others use
  // superscripts: -2 gives "10⁻²", 5 gives "10⁵".
  if (exponent >= 0 && exponent <= 3) return s + "1" + std::string(static_cast<std::size_t>(exponent), '0');
  static const char* const kSuperscript[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  s += "10";
  if (exponent < 0) s += "⁻";
  for (char c : std::to_string(std::abs(exponent))) s += kSuperscript[c - '0'];
  return s;
}

std::vector<TAxisTick> DecadeTicks(const TDecadeAxis& axis, double lo, double hi, double minGap) {
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return {};
  std::vector<TAxisTick> ticks;
  // The first tick placed wins: a later one closer than minGap to any kept tick is dropped, so
  // placement order sets priority.
  auto place = [&](double position, std::string label) {
    if (position < lo || position > hi) return;
    for (const TAxisTick& t : ticks)
      if (std::abs(t.position - position) < minGap) return;
    ticks.push_back({position, std::move(label)});
  };
  if (axis.kind == TDecadeAxis::Kind::Log10) {
    // Coordinates are the exponents themselves; a wide range keeps every
    // decade that fits.
    const int first = static_cast<int>(std::ceil(lo)), last = static_cast<int>(std::floor(hi));
    // Walks down from the highest decade, so higher decades win crowded spots; at most 400 decades
    // are tried.
    for (int k = last; k >= first && last - k < 400; --k) place(k, DecadeLabel(k, false));
  } else {
    // Zero goes first so it is never pushed out by a nearby decade; each decade is then tried
    // positive before negative.
    place(axis.Coordinate(0), "0");
    // Intensities of a float channel stay below 10^38.
    for (int k = 38; k >= 0; --k)
      for (bool negative : {false, true}) {
        const double value = std::pow(10.0, k) * (negative ? -1 : 1);
        const double position = axis.Coordinate(value);
        if (std::isfinite(position)) place(position, DecadeLabel(k, negative));
      }
  }
  // Ticks were placed in priority order, not position order, so they are sorted for drawing.
  std::sort(ticks.begin(), ticks.end(), [](const TAxisTick& a, const TAxisTick& b) { return a.position < b.position; });
  return ticks;
}

std::vector<TAxisTick> ValueTicks(const TDecadeAxis& axis, double lo, double hi, double minGap) {
  std::vector<TAxisTick> ticks = DecadeTicks(axis, lo, hi, minGap);
  if (ticks.size() >= 2 || !(hi > lo)) return ticks;
  // Too narrow a view for two decades: round data values, about five of
  // them, at the coordinates they are drawn at.
  const double a = axis.Intensity(lo), b = axis.Intensity(hi);
  // Non-finite or non-increasing intensities keep whatever decade ticks were found.
  if (!std::isfinite(a) || !std::isfinite(b) || !(b > a)) return ticks;
  const double rough = (b - a) / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  double step = magnitude;
  // Picks the smallest of 1, 2, 5 or 10 times the magnitude that reaches the rough step: 0 to 37
  // gives rough 7.4, magnitude 1 and step 10, so ticks at 0, 10, 20 and 30.
  for (const double m : {2.0, 5.0, 10.0})
    if (rough > step) step = m * magnitude;
  ticks.clear();
  for (double v = std::ceil(a / step) * step; v <= b && ticks.size() < 50; v += step) {
    // Sums of steps can land a hair off zero, such as 1e-17; these are snapped to 0 for both
    // position and label.
    const double at = axis.Coordinate(std::abs(v) < step * 1e-9 ? 0.0 : v);
    if (ticks.empty() || std::abs(at - ticks.back().position) >= minGap)
      ticks.push_back({at, FormatGeneral(std::abs(v) < step * 1e-9 ? 0.0 : v, 6)});
  }
  return ticks;
}

}  // namespace vortalis
