/*
 * Builds the tabloid's thumbnails for one data object. The constructor does all the per-event work
 * once, taking one channel per item on the worker pool: each channel's range, each event's 0..127
 * pixel coordinate and a 128-bin histogram. After that, cells are drawn only from those arrays.
 * Cell makes one cell when it is first asked for, and Make builds missing cells in parallel;
 * either of them copies the mirrored cell by transposition instead of sweeping the events again.
 * Off-diagonal cells are scatter plots coloured by density or by each event's own colour, and
 * diagonal cells are histograms.
 */
#include "core/analysis/tabloid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/histogram.h"
#include "core/base/multi_thread.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/plots/density_colors.h"

namespace vortalis {
namespace {

// Marks an event with no pixel; it lies above 0..127, so it never collides with a real coordinate.
constexpr std::uint8_t kOutside = 255;
constexpr std::size_t kPixels = static_cast<std::size_t>(kThumbSize) * kThumbSize;

}  // namespace

int TabloidDensityIndex(std::int64_t c, std::int64_t lo, std::int64_t hi) {
  // Keeps the divisor non-zero when every occupied pixel holds the same count; t is then 0 and
  // each such pixel gets index 8.
  if (hi == lo) hi = lo + 1;
  // The index falls off quadratically from the densest count: with lo = 1 and hi = 5, c = 3 gives
  // t = -0.5 and round(8 * 0.75) = 6, while c = 1 gives 0.
  const double t = static_cast<double>(c - hi) / static_cast<double>(hi - lo);
  return static_cast<int>(std::clamp<long long>(RoundHalfEven(8 * (1 - t * t)), 0, 8));
}

TThumbnail TransposeThumbnail(const TThumbnail& cell) {
  TThumbnail out(kPixels);
  for (int y = 0; y < kThumbSize; ++y)
    for (int x = 0; x < kThumbSize; ++x)
      out[static_cast<std::size_t>(kThumbSize - 1 - x) * kThumbSize + (kThumbSize - 1 - y)] =
          cell[static_cast<std::size_t>(y) * kThumbSize + x];
  return out;
}

TTabloidModel::TTabloidModel(const TData& d, bool densplot) : fP(d.GetCaseSize()), fDensplot(densplot) {
  const std::size_t p = static_cast<std::size_t>(fP);
  fMins.assign(p, 0);
  fDels.assign(p, 1);
  fPixel.resize(p);
  fHistoX.resize(p);
  fHistoY.resize(p);
  fCells.resize(p * p);
  fCreated.assign(p * p, false);
  if (!densplot) fColors = d.GetColors();
  // One channel per item: its range, pixel columns and histogram.
  ParallelRanges(fP, 1, [&](int begin, int end) {
    // Each item has its own buffer and writes only its own channel's slots.
    std::vector<double> values(static_cast<std::size_t>(d.Getevents()));
    for (int c = begin; c < end; ++c) {
      const auto k = static_cast<std::size_t>(c);
      d.Column(c).CopyTo(values);
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      for (double v : values)
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
      // With no finite value, lo stays above hi, so the range becomes 0 and the delta is kept as
      // 1.
      if (lo > hi) lo = hi = 0;
      fMins[k] = lo;
      fDels[k] = hi - lo > 0 ? hi - lo : 1;
      const double scale = (kThumbSize - 1) / fDels[k];
      auto& px = fPixel[k];
      px.resize(values.size());
      for (std::size_t e = 0; e < values.size(); ++e) {
        const double t = (values[e] - lo) * scale;
        // Truncates: with lo 10 and range 10, the value 15 gives 63.5 and pixel 63.
        px[e] = std::isfinite(t) ? static_cast<std::uint8_t>(std::clamp(t, 0.0, kThumbSize - 1.0)) : kOutside;
      }
      // With no events there is no histogram, and MakeHistogram leaves the plain background.
      if (values.empty()) continue;
      const Histogram h(values, kThumbSize);
      fHistoX[k].assign(h.Xvalue().begin(), h.Xvalue().end());
      fHistoY[k].assign(h.Yvalue().begin(), h.Yvalue().end());
    }
  });
}

const TThumbnail& TTabloidModel::Cell(int i, int j) {
  const std::size_t k = Index(i, j);
  if (!fCreated[k]) {
    fCells[k] = i != j && Created(j, i) ? TransposeThumbnail(fCells[Index(j, i)]) : MakeCell(i, j);
    fCreated[k] = true;
  }
  return fCells[k];
}

void TTabloidModel::Make(std::span<const std::pair<int, int>> cells) {
  // Each pair once, the upper one of a mirrored pair computed.
  std::vector<std::pair<int, int>> todo;
  for (auto [i, j] : cells) {
    if (Created(i, j) || Created(j, i)) continue;
    // Putting i before j makes (i, j) and (j, i) share one entry, so each mirrored pair is swept
    // once.
    if (i > j) std::swap(i, j);
    if (std::find(todo.begin(), todo.end(), std::make_pair(i, j)) == todo.end()) todo.emplace_back(i, j);
  }
  ParallelRanges(static_cast<int>(todo.size()), 1, [&](int begin, int end) {
    for (int t = begin; t < end; ++t) {
      const auto [i, j] = todo[static_cast<std::size_t>(t)];
      fCells[Index(i, j)] = MakeCell(i, j);
    }
  });
  // fCreated is a packed std::vector<bool>, so its bits are set here after the parallel pass; the
  // workers' writes to neighbouring bits would race.
  for (const auto& [i, j] : todo) fCreated[Index(i, j)] = true;
  // Builds the requested lower cells as transposes of the ones just made.
  for (const auto& [i, j] : cells) Cell(i, j);
}

void TTabloidModel::MakeAll() {
  std::vector<std::pair<int, int>> all;
  for (int i = 0; i < fP; ++i)
    for (int j = 0; j < fP; ++j) all.emplace_back(i, j);
  Make(all);
}

TThumbnail TTabloidModel::MakeCell(int i, int j) const { return i == j ? MakeHistogram(i) : Scatter(i, j); }

TThumbnail TTabloidModel::MakeHistogram(int p) const {
  TThumbnail out(kPixels, kTabloidHistogramBack);
  const auto& xs = fHistoX[static_cast<std::size_t>(p)];
  const auto& ys = fHistoY[static_cast<std::size_t>(p)];
  const double maxX = xs.empty() ? 0 : *std::max_element(xs.begin(), xs.end());
  const double maxY = ys.empty() ? 0 : *std::max_element(ys.begin(), ys.end());
  if (!(maxX > 0) || !(maxY > 0)) return out;
  const double top = kThumbSize - 1;
  for (std::size_t b = 0; b < xs.size(); ++b) {
    // Bins left of 0 (negative centres) lie outside the thumbnail.
    const double x = xs[b] * top / maxX;
    if (!(x >= 0)) continue;
    const int col = static_cast<int>(std::min(x, top));
    const int height = static_cast<int>(RoundHalfEven(ys[b] * top / maxY));
    // A bar reaching maxY has height 127 and fills the whole column; a height of 0 still marks the
    // bottom pixel.
    for (int y = kThumbSize - 1; y >= kThumbSize - 1 - height; --y)
      out[static_cast<std::size_t>(y) * kThumbSize + col] = kTabloidHistogramBar;
  }
  return out;
}

TThumbnail TTabloidModel::Scatter(int i, int j) const {
  TThumbnail out(kPixels, kTabloidEmpty);
  const auto& xs = fPixel[static_cast<std::size_t>(j)];
  const auto& ys = fPixel[static_cast<std::size_t>(i)];
  const std::size_t n = xs.size();
  const auto pixel = [](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::size_t>(kThumbSize - 1 - y) * kThumbSize + x;
  };
  if (!fDensplot) {
    for (std::size_t e = 0; e < n; ++e)
      if (xs[e] != kOutside && ys[e] != kOutside) out[pixel(xs[e], ys[e])] = fColors[e] & 0xFFFFFFu;
    return out;
  }
  std::vector<std::int64_t> count(kPixels, 0);
  for (std::size_t e = 0; e < n; ++e)
    if (xs[e] != kOutside && ys[e] != kOutside) ++count[pixel(xs[e], ys[e])];
  std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = 0;
  for (auto c : count)
    if (c > 0) lo = std::min(lo, c), hi = std::max(hi, c);
  const auto& colors = DensityColorTable();
  for (std::size_t k = 0; k < kPixels; ++k)
    if (count[k] > 0) out[k] = colors[static_cast<std::size_t>(TabloidDensityIndex(count[k], lo, hi))];
  return out;
}

}  // namespace vortalis
