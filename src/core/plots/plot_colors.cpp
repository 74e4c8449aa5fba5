#include "core/plots/plot_colors.h"

#include <algorithm>
#include <cmath>

#include "core/base/number_text.h"
#include "core/shell/options.h"

namespace vortalis {

TColor HsvToColor(double hue, double saturation, double value) {
  hue = std::fmod(hue, 360.0);
  if (hue < 0) hue += 360;
  const double c = value * saturation;
  const double h = hue / 60;
  const double x = c * (1 - std::abs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0:
      r = c, g = x;
      break;
    case 1:
      r = x, g = c;
      break;
    case 2:
      g = c, b = x;
      break;
    case 3:
      g = x, b = c;
      break;
    case 4:
      r = x, b = c;
      break;
    default:
      r = c, b = x;
      break;
  }
  const double m = value - c;
  const auto byte = [](double v) { return static_cast<int>(std::clamp<long long>(RoundHalfEven(255 * v), 0, 255)); };
  return Rgb(byte(r + m), byte(g + m), byte(b + m));
}

TColor RandomBrightColor(std::mt19937& generator) {
  std::uniform_real_distribution<double> hue(0.0, 360.0);
  std::uniform_real_distribution<double> saturation(0.5, 1.0);
  const double h = hue(generator);
  return HsvToColor(h, saturation(generator), 1.0);
}

TColor NewGateColor(std::mt19937& generator) {
  return Options().autoColor ? AutoColors().Next() : RandomBrightColor(generator);
}

std::optional<TEventRange> PaintPointsRange(int from, int to, int events) {
  if (from < 1 || from > events || to < 1 || to > events || to < from) return std::nullopt;
  return TEventRange{from - 1, to - 1};
}

}  // namespace vortalis
