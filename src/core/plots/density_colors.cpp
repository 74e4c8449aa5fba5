#include "core/plots/density_colors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/base/number_text.h"

namespace vortalis {

const std::vector<TColor>& DensityColorTable() {
  static const std::vector<TColor> table = {
      Rgb(0, 0, 255),     // blue
      Rgb(0, 0x80, 255),  // azure
      Rgb(0, 255, 255),   // cyan
      Rgb(0, 255, 0x80),  // spring green
      Rgb(0, 255, 0),     // green
      Rgb(0x80, 255, 0),  // chartreuse
      Rgb(255, 255, 0),   // yellow
      Rgb(255, 0x80, 0),  // orange
      Rgb(255, 0, 0),     // red
  };
  return table;
}

bool ApplyDensityColors(std::span<const double> xs, std::span<const double> ys, std::span<TColor> colors) {
  constexpr int kGrid = 500;
  const std::size_t n = std::min({xs.size(), ys.size(), colors.size()});
  double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin;
  double ymin = xmin, ymax = -xmin;
  std::size_t finite = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
    xmin = std::min(xmin, xs[i]);
    xmax = std::max(xmax, xs[i]);
    ymin = std::min(ymin, ys[i]);
    ymax = std::max(ymax, ys[i]);
    ++finite;
  }
  if (finite == 0) return false;
  const double xrange = xmax - xmin, yrange = ymax - ymin;
  if (!(xrange > 0) || !(yrange > 0) || !std::isfinite(xrange) || !std::isfinite(yrange)) return false;

  // Each event's cell, counted once; every cell then sums the 5 x 5 cells
  // around it (rows, then columns), which is what adding each event to its
  // 25 neighbours gives.
  const auto cellOf = [&](std::size_t i) {
    const int cx = std::clamp(static_cast<int>((kGrid - 1) * (xs[i] - xmin) / xrange), 0, kGrid - 1);
    const int cy = std::clamp(static_cast<int>((kGrid - 1) * (ys[i] - ymin) / yrange), 0, kGrid - 1);
    return static_cast<std::size_t>(cx) * kGrid + static_cast<std::size_t>(cy);
  };
  std::vector<std::int32_t> own(static_cast<std::size_t>(kGrid) * kGrid, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(xs[i]) && std::isfinite(ys[i])) ++own[cellOf(i)];
  std::vector<std::int32_t> rows(own.size(), 0), grid(own.size(), 0);
  for (int a = 0; a < kGrid; ++a)
    for (int b = 0; b < kGrid; ++b) {
      std::int32_t sum = 0;
      for (int d = std::max(b - 2, 0); d <= std::min(b + 2, kGrid - 1); ++d)
        sum += own[static_cast<std::size_t>(a) * kGrid + static_cast<std::size_t>(d)];
      rows[static_cast<std::size_t>(a) * kGrid + static_cast<std::size_t>(b)] = sum;
    }
  for (int a = 0; a < kGrid; ++a)
    for (int b = 0; b < kGrid; ++b) {
      std::int32_t sum = 0;
      for (int d = std::max(a - 2, 0); d <= std::min(a + 2, kGrid - 1); ++d)
        sum += rows[static_cast<std::size_t>(d) * kGrid + static_cast<std::size_t>(b)];
      grid[static_cast<std::size_t>(a) * kGrid + static_cast<std::size_t>(b)] = sum;
    }
  std::int32_t lo = std::numeric_limits<std::int32_t>::max(), hi = 0;
  for (std::int32_t c : grid) {
    if (c == 0) continue;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  if (hi <= lo) return false;

  // A colour per cell, then per event: the colour depends on the count only.
  const std::vector<TColor>& table = DensityColorTable();
  const double k = 8 / std::log(11.0);
  const double span = static_cast<double>(hi - lo);
  std::vector<TColor> cellColor(grid.size(), 0);
  for (std::size_t g = 0; g < grid.size(); ++g) {
    if (grid[g] == 0) continue;
    const long long index = RoundHalfEven(k * std::log(10 * (grid[g] - lo) / span + 1));
    cellColor[g] = table[static_cast<std::size_t>(std::clamp<long long>(index, 0, 8))];
  }
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(xs[i]) && std::isfinite(ys[i])) colors[i] = cellColor[cellOf(i)];
  return true;
}

}  // namespace vortalis
