#include "core/plots/density_colors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "core/base/large_memory.h"
#include "core/base/multi_thread.h"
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

namespace {

// Events per piece of work on the worker pool: large enough that the
// per-piece grid of counts costs little beside its events.
constexpr int kChunk = 1 << 20;

int EventCount(std::span<const double> xs, std::span<const double> ys) {
  return static_cast<int>(std::min({xs.size(), ys.size(), std::size_t{INT32_MAX}}));
}

}  // namespace

TScatterBounds ScatterBounds(std::span<const double> xs, std::span<const double> ys) {
  struct TPart {
    double lo[4], hi[4];  // x, y, x and y of points finite in both
    std::size_t finite = 0;
  };
  constexpr double kMax = std::numeric_limits<double>::max();
  const auto empty = [=] {
    TPart p;
    std::fill(std::begin(p.lo), std::end(p.lo), kMax);
    std::fill(std::begin(p.hi), std::end(p.hi), -kMax);
    return p;
  };
  TPart all = empty();
  std::mutex merge;
  ParallelRanges(EventCount(xs, ys), kChunk, [&](int begin, int end) {
    TPart p = empty();
    for (int i = begin; i < end; ++i) {
      const double x = xs[i], y = ys[i];
      // False for NaN and both infinities; selects instead of branches.
      const bool fx = std::abs(x) <= kMax, fy = std::abs(y) <= kMax, both = fx && fy;
      p.lo[0] = fx && x < p.lo[0] ? x : p.lo[0];
      p.hi[0] = fx && x > p.hi[0] ? x : p.hi[0];
      p.lo[1] = fy && y < p.lo[1] ? y : p.lo[1];
      p.hi[1] = fy && y > p.hi[1] ? y : p.hi[1];
      p.lo[2] = both && x < p.lo[2] ? x : p.lo[2];
      p.hi[2] = both && x > p.hi[2] ? x : p.hi[2];
      p.lo[3] = both && y < p.lo[3] ? y : p.lo[3];
      p.hi[3] = both && y > p.hi[3] ? y : p.hi[3];
      p.finite += both ? 1 : 0;
    }
    const std::lock_guard lock(merge);
    for (int k = 0; k < 4; ++k) {
      all.lo[k] = std::min(all.lo[k], p.lo[k]);
      all.hi[k] = std::max(all.hi[k], p.hi[k]);
    }
    all.finite += p.finite;
  });
  // An axis without finite values has the range (0, 0).
  const auto lo = [&](int k) { return all.lo[k] <= all.hi[k] ? all.lo[k] : 0.0; };
  const auto hi = [&](int k) { return all.lo[k] <= all.hi[k] ? all.hi[k] : 0.0; };
  TScatterBounds b;
  b.xmin = lo(0);
  b.xmax = hi(0);
  b.ymin = lo(1);
  b.ymax = hi(1);
  b.fxmin = lo(2);
  b.fxmax = hi(2);
  b.fymin = lo(3);
  b.fymax = hi(3);
  b.finite = all.finite;
  return b;
}

bool ApplyDensityColors(std::span<const double> xs, std::span<const double> ys, std::span<TColor> colors) {
  return ApplyDensityColors(xs, ys, colors, ScatterBounds(xs, ys));
}

bool ApplyDensityColors(std::span<const double> xs, std::span<const double> ys, std::span<TColor> colors,
                        const TScatterBounds& bounds) {
  constexpr int kGrid = 500;
  const int n = std::min(EventCount(xs, ys), static_cast<int>(std::min(colors.size(), std::size_t{INT32_MAX})));
  if (bounds.finite == 0) return false;
  const double xmin = bounds.fxmin, ymin = bounds.fymin;
  const double xrange = bounds.fxmax - xmin, yrange = bounds.fymax - ymin;
  if (!(xrange > 0) || !(yrange > 0) || !std::isfinite(xrange) || !std::isfinite(yrange)) return false;
  std::mutex merge;

  // Each event's cell, counted once; every cell then sums the 5 x 5 cells
  // around it (rows, then columns), which is what adding each event to its
  // 25 neighbours gives. The cells are kept for the colouring pass, so each
  // event's two divisions are done once. Blocks of events are placed without
  // branches (so the arithmetic vectorises), then counted.
  constexpr std::uint32_t kNoCell = UINT32_MAX;
  TUninitVector<std::uint32_t> cells;
  AllocateLarge(cells, static_cast<std::size_t>(n));
  std::vector<std::int32_t> own(static_cast<std::size_t>(kGrid) * kGrid, 0);
  ParallelRanges(n, kChunk, [&](int begin, int end) {
    std::vector<std::int32_t> part(own.size(), 0);
    constexpr double kMax = std::numeric_limits<double>::max();
    for (int i = begin; i < end; ++i) {
      const double x = xs[i], y = ys[i];
      // False for NaN and both infinities.
      const bool ok = std::abs(x) <= kMax && std::abs(y) <= kMax;
      const double fx = ok ? (kGrid - 1) * (x - xmin) / xrange : 0.0;
      const double fy = ok ? (kGrid - 1) * (y - ymin) / yrange : 0.0;
      const int cx = std::clamp(static_cast<int>(fx), 0, kGrid - 1);
      const int cy = std::clamp(static_cast<int>(fy), 0, kGrid - 1);
      cells[static_cast<std::size_t>(i)] = ok ? static_cast<std::uint32_t>(cx * kGrid + cy) : kNoCell;
    }
    for (int i = begin; i < end; ++i) {
      const std::uint32_t cell = cells[static_cast<std::size_t>(i)];
      if (cell != kNoCell) ++part[cell];
    }
    const std::lock_guard lock(merge);
    for (std::size_t g = 0; g < own.size(); ++g) own[g] += part[g];
  });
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
  ParallelRanges(n, kChunk, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const std::uint32_t cell = cells[static_cast<std::size_t>(i)];
      if (cell != kNoCell) colors[i] = cellColor[cell];
    }
  });
  return true;
}

}  // namespace vortalis
