/*
 * Turns event coordinates into one coloured point per occupied screen pixel. TScatterRaster owns
 * the event arrays and passes raw pointers to TMapper through HandOver. Replot fixes the drawn
 * range and the pixel scale in TMapData, zeroes one count matrix (and one colour matrix) per pool
 * thread, and runs TMapper::ProcessChunk over all events. OnTerminate then sums the counts and
 * keeps the largest colour per pixel across threads. BuildSeries derives a TDensityScale from the
 * merged counts and colours each pixel from the palette or by shading its own event colour.
 */
#include "core/plots/scatter_mapper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/base/number_text.h"

namespace vortalis {

namespace {

// Rounds to the nearest integer, halves to even, for |v| < 2^51: adding and
// taking away 1.5 * 2^52 leaves the value rounded by the FPU's default mode.
// Much cheaper per event than a library call.
inline double RoundEvenFast(double v) {
  constexpr double kMagic = 6755399441055744.0;
  return (v + kMagic) - kMagic;
}

// Brightness of an own-coloured pixel holding n events: 0.5 at lo, 1 from hi on.
double ShadeFactor(std::int32_t n, const TDensityScale& scale) {
  // Example with lo = 2 and d = 8: n = 2 gives log2(1) = 0 and factor 0.5, and n = 10 (hi) gives
  // 0.5 * log2(2) = 0.5 and factor 1. Counts below lo make l negative, minus infinity or NaN, and
  // all of these end at 0.5.
  const double l = 0.5 * std::log2(1.0 + (static_cast<double>(n) - scale.lo) / scale.d);
  return 0.5 + std::clamp(std::isnan(l) ? 0.0 : l, 0.0, 0.5);
}

// Palette index and shade factor of a pixel count, looked up for the counts
// near lo (the common case: a few events per pixel) and computed beyond.
class TDensityLookup {
 public:
  // The table covers counts lo .. min(maxCount, lo + 65535). The span is computed in 64 bits so
  // the subtraction cannot overflow, and a maxCount below lo leaves the tables empty.
  TDensityLookup(const TDensityScale& scale, std::int32_t maxCount) : fScale(scale) {
    const std::int64_t span = static_cast<std::int64_t>(maxCount) - scale.lo + 1;
    const std::size_t n = static_cast<std::size_t>(std::clamp<std::int64_t>(span, 0, kTable));
    fIndex.resize(n);
    fShade.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::int32_t count = scale.lo + static_cast<std::int32_t>(k);
      fIndex[k] = DensityIndex(count, scale);
      fShade[k] = ShadeFactor(count, scale);
    }
  }
  int Index(std::int32_t n) const {
    const std::int64_t k = static_cast<std::int64_t>(n) - fScale.lo;
    // Counts outside the table, including those below lo, fall back to the direct computation,
    // which yields the same values the table holds.
    return k >= 0 && k < static_cast<std::int64_t>(fIndex.size()) ? fIndex[k] : DensityIndex(n, fScale);
  }
  double ShadeOf(std::int32_t n) const {
    const std::int64_t k = static_cast<std::int64_t>(n) - fScale.lo;
    return k >= 0 && k < static_cast<std::int64_t>(fShade.size()) ? fShade[k] : ShadeFactor(n, fScale);
  }

 private:
  static constexpr std::int64_t kTable = 65536;
  TDensityScale fScale;
  std::vector<int> fIndex;
  std::vector<double> fShade;
};

TColor ShadeWith(TColor color, double s) {
  const auto channel = [&](int shift) {
    // Each of the low three bytes is scaled by s and rounded, and the top byte is not copied, so
    // the result has class byte 0. Example: byte 200 with s = 0.75 gives 150.
    const double v = static_cast<double>((color >> shift) & 0xFFu) * std::clamp(s, 0.0, 1.0);
    return static_cast<TColor>(RoundEvenFast(v)) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

struct TRange {
  double min = 0, max = 0;
};

// Smallest and largest finite value; (0, 0) when there is none.
TRange FiniteRange(std::span<const double> v) {
  constexpr double kMax = std::numeric_limits<double>::max();
  double lo = kMax, hi = -kMax;
  bool any = false;
  for (double d : v) {
    // False for NaN and both infinities; selects instead of branches.
    const bool finite = std::abs(d) <= kMax;
    lo = finite && d < lo ? d : lo;
    hi = finite && d > hi ? d : hi;
    any |= finite;
  }
  if (!any) return {};
  return {lo, hi};
}

std::vector<double> ToDouble(std::span<const float> v) { return {v.begin(), v.end()}; }

}  // namespace

const std::vector<TColor>& DensityPalette() {
  static const std::vector<TColor> palette = [] {
    std::vector<TColor> p;
    p.reserve(kDensityPaletteSize);
    // The five runs hold 128 + 4 * 255 = 1148 entries, the same as kDensityPaletteSize and the
    // reserve. Neighbouring entries differ by one step in one channel.
    for (int i = 0; i <= 127; ++i) p.push_back(Rgb(0, 0, 128 + i));
    for (int k = 1; k <= 255; ++k) p.push_back(Rgb(0, k, 255));
    for (int n = 254; n >= 0; --n) p.push_back(Rgb(0, 255, n));
    for (int k = 1; k <= 255; ++k) p.push_back(Rgb(k, 255, 0));
    for (int n = 254; n >= 0; --n) p.push_back(Rgb(255, n, 0));
    return p;
  }();
  return palette;
}

TDensityScale DensityScale(std::span<const std::int32_t> counts) {
  // Counts are mostly small: the k-th smallest is found by walking a
  // histogram of the small counts, and only the few larger ones are sorted.
  constexpr std::int32_t kSmall = 4096;
  // small[v] counts the pixels that hold exactly v events, for 0 < v < 4096. Every other non-zero
  // count, whether large or negative, goes to large.
  std::vector<std::size_t> small(kSmall, 0);
  std::vector<std::int32_t> large;
  std::size_t occupied = 0;
  std::int32_t lo = std::numeric_limits<std::int32_t>::max();
  bool negative = false;
  for (std::int32_t n : counts) {
    if (n == 0) continue;
    ++occupied;
    lo = std::min(lo, n);
    if (n > 0 && n < kSmall)
      ++small[static_cast<std::size_t>(n)];
    else
      large.push_back(n);
    negative |= n < 0;
  }
  TDensityScale scale;
  if (occupied == 0) return scale;  // lo = hi = 0, d = 1
  scale.lo = lo;
  // The 90th percentile of the occupied pixels; 0.9 as a single, as the
  // position has always been computed.
  const double f = static_cast<double>(0.9f);
  const std::size_t last = occupied - 1;
  // k is the rank of the percentile among the occupied pixels. Example: 11 occupied pixels give
  // last = 10, and 0.9 * 10 rounds to k = 9, the second largest.
  std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(RoundHalfEven(f * static_cast<double>(last))), last);
  if (negative) {
    // Not a count set the rasteriser makes; rank them all the plain way.
    large.clear();
    for (std::int32_t n : counts)
      if (n != 0) large.push_back(n);
  } else {
    // Each bin's pixels are taken away from k until the bin holding the k-th count is reached.
    // With counts 1, 1, 1, 2, 5, k = 4 drops to 1 after bin 1 and to 0 after bin 2, and the walk
    // stops at 5.
    for (std::int32_t v = 1; v < kSmall; ++v) {
      const std::size_t here = small[static_cast<std::size_t>(v)];
      if (k < here) {
        scale.hi = v;
        break;
      }
      k -= here;
    }
  }
  // A hi still at 0 means the percentile lies beyond the small bins, or negatives were present.
  // What is left of k is then its rank within large, because every small count ranks below every
  // large one.
  if (scale.hi == 0) {
    std::nth_element(large.begin(), large.begin() + static_cast<std::ptrdiff_t>(k), large.end());
    scale.hi = large[k];
  }
  // d is never 0, so the divisions in DensityIndex and ShadeFactor are always by a non-zero value.
  scale.d = static_cast<double>(scale.hi) - scale.lo;
  if (scale.d == 0) scale.d = 1;
  return scale;
}

int DensityIndex(std::int32_t n, const TDensityScale& scale) {
  // The index grows with the logarithm of the count: n = lo gives 0, n = hi gives 1147, and a
  // count halfway between gives 1147 * log2(1.5), about 671. Larger counts are capped at the last
  // entry, and the 1e9 bound keeps the rounding within long long.
  const double v = (kDensityPaletteSize - 1) * std::log2(1.0 + (static_cast<double>(n) - scale.lo) / scale.d);
  if (!(v > 0)) return 0;  // also catches NaN for counts below lo
  return static_cast<int>(std::min<long long>(RoundHalfEven(std::min(v, 1e9)), kDensityPaletteSize - 1));
}

TColor ShadedColor(TColor color, std::int32_t n, const TDensityScale& scale) {
  return ShadeWith(color, ShadeFactor(n, scale));
}

// --- TMapper ------------------------------------------------------------------

TMapper::~TMapper() {
  // The pool must not keep calling into a mapper that is gone.
  MT.Stop();
  MT.ProcessItem = nullptr;
}

void TMapper::ProcessChunk(int threadNum, int index, int size, int& count, const std::atomic<bool>& aborted) {
  TMapData& m = MapInfo;
  const int W = m.W, H = m.H;
  const int stride = W + 1;
  // Each pool thread writes only the matrices at its threadNum, so the increments need no atomics;
  // OnTerminate merges the matrices afterwards.
  std::int32_t* counts = m.Maps[static_cast<std::size_t>(threadNum)].Data();
  TColor* colors = DataColor ? m.Colorss[static_cast<std::size_t>(threadNum)].Data() : nullptr;
  const double sx = m.scalex, sy = m.scaley, x0 = m.cminx, y0 = m.cminy;
  const double limX = W + 1.0, limY = H + 1.0;
  const int stop = index + size;
  // Two passes per block: the cells of the block's events first (without
  // branches, so the arithmetic streams), then the increments, which are
  // independent of each other and so overlap their memory accesses.
  std::uint32_t cells[kAbortCheckInterval];
  std::int32_t events[kAbortCheckInterval];
  for (int start = index; start < stop; start += kAbortCheckInterval) {
    if (aborted.load(std::memory_order_relaxed)) return;
    const int end = std::min(stop, start + kAbortCheckInterval);
    int n = 0;
    for (int e = start; e < end; ++e) {
      // Clamped into [-1, W + 1] (NaN to -1) by min/max, not by branches: a
      // zoomed view leaves events out at random, and a branch would
      // mispredict. Whatever rounds outside 0..W (0..H) is left out.
      const double fc = std::min(limX, std::max(-1.0, sx * (xx[e] - x0)));
      const double fr = std::min(limY, std::max(-1.0, sy * (yy[e] - y0)));
      const int c = static_cast<int>(RoundEvenFast(fc));
      const int r = static_cast<int>(RoundEvenFast(fr));
      // Example with W = 100: 99.5 rounds to the even 100 and is kept in column 100. 100.6 rounds
      // to 101 and -0.7 rounds to -1; the unsigned comparison turns -1 into a huge value, so both
      // are dropped.
      const bool valid = (static_cast<unsigned>(c) <= static_cast<unsigned>(W)) &
                         (static_cast<unsigned>(r) <= static_cast<unsigned>(H));
      // The slot is written for every event, but n advances only for a valid one, so an invalid
      // entry is overwritten by the next event.
      cells[n] = static_cast<std::uint32_t>(r * stride + c);
      events[n] = e;
      n += valid ? 1 : 0;
    }
    if (colors) {
      for (int i = 0; i < n; ++i) {
        const TColor color = DataColor[events[i]];
        // Left-out events are neither counted nor coloured.
        if ((color >> 24) == kColorLeftOut) continue;
        const std::uint32_t cell = cells[i];
        // The numerically largest colour wins, so an own colour (at or above kOwnColorThreshold)
        // outranks palette-coloured events in the same pixel.
        colors[cell] = std::max(colors[cell], color);
        ++counts[cell];
      }
    } else {
      for (int i = 0; i < n; ++i) ++counts[cells[i]];
    }
    // Progress counts every event of the block, whether it was drawn or not.
    count += end - start;
  }
}

// --- TRasterPoints --------------------------------------------------------------

void TRasterPoints::Clear() {
  cols.clear();
  rows.clear();
  x.clear();
  y.clear();
  colors.clear();
}

// --- TScatterRaster -------------------------------------------------------------

TScatterRaster::TScatterRaster(TMultiThread& pool) : fMapper(pool) {
  fMapper.OnTerminate = [this](bool completed) { OnTerminate(completed); };
}

TScatterRaster::~TScatterRaster() { fMapper.Stop(); }

void TScatterRaster::HandOver() {
  // The mapper reads the vectors through raw pointers, so this call must follow every change to
  // fX, fY or fColors, made after the run has stopped. When the arrays are empty, DataSize becomes
  // 0.
  const std::size_t n = std::min(fX.size(), fY.size());
  fMapper.xx = fX.data();
  fMapper.yy = fY.data();
  fMapper.DataSize = static_cast<int>(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
  fMapper.DataColor = fColors.size() >= n && n > 0 ? fColors.data() : nullptr;
}

void TScatterRaster::NewData(std::vector<double> x, std::vector<double> y, std::vector<TColor> colors, double minx,
                             double maxx, double miny, double maxy, bool unZoom) {
  // The run is stopped before the arrays are replaced, because its workers read them.
  fMapper.Stop();
  fX = std::move(x);
  fY = std::move(y);
  fColors = std::move(colors);
  HandOver();
  if (fMapper.DataSize == 0) {
    fPoints.Clear();
    if (OnAfterPlot) OnAfterPlot(*this);
    return;
  }
  TMapData& m = fMapper.MapInfo;
  // Equal minx and maxx ask for the range of the events themselves; only the x bounds are
  // compared.
  if (minx != maxx) {
    m.minx = minx;
    m.maxx = maxx;
    m.miny = miny;
    m.maxy = maxy;
  } else {
    const std::size_t n = static_cast<std::size_t>(fMapper.DataSize);
    const TRange rx = FiniteRange(std::span<const double>(fX).first(n));
    const TRange ry = FiniteRange(std::span<const double>(fY).first(n));
    m.minx = rx.min;
    m.maxx = rx.max;
    m.miny = ry.min;
    m.maxy = ry.max;
  }
  // UndoZoom is also set, so Replot takes the data range even if the GUI changes the view before
  // it runs.
  if (unZoom) SetView(m.minx, m.maxx, m.miny, m.maxy);
  UndoZoom = unZoom;
  Replot();
}

void TScatterRaster::NewData(std::span<const float> x, std::span<const float> y, std::vector<TColor> colors,
                             double minx, double maxx, double miny, double maxy, bool unZoom) {
  NewData(ToDouble(x), ToDouble(y), std::move(colors), minx, maxx, miny, maxy, unZoom);
}

void TScatterRaster::NewData(std::vector<double> x, std::vector<double> y, std::vector<TColor> colors, bool unZoom) {
  const std::size_t n = std::min(x.size(), y.size());
  const TRange rx = FiniteRange(std::span<const double>(x).first(n));
  const TRange ry = FiniteRange(std::span<const double>(y).first(n));
  NewData(std::move(x), std::move(y), std::move(colors), rx.min, rx.max, ry.min, ry.max, unZoom);
}

void TScatterRaster::NewData(std::span<const float> x, std::span<const float> y, bool unZoom) {
  NewData(ToDouble(x), ToDouble(y), {}, unZoom);
}

void TScatterRaster::SetColors(std::vector<TColor> colors) {
  fMapper.Stop();
  fColors = std::move(colors);
  HandOver();
}

void TScatterRaster::TakeBuffers(std::vector<double>& x, std::vector<double>& y, std::vector<TColor>& colors) {
  fMapper.Stop();
  x = std::exchange(fX, {});
  y = std::exchange(fY, {});
  colors = std::exchange(fColors, {});
  HandOver();
}

void TScatterRaster::SetPlotSize(int width, int height) {
  fWidth = width;
  fHeight = height;
}

void TScatterRaster::SetView(double cminx, double cmaxx, double cminy, double cmaxy) {
  fViewMinX = cminx;
  fViewMaxX = cmaxx;
  fViewMinY = cminy;
  fViewMaxY = cmaxy;
}

void TScatterRaster::Rezoom() {
  UndoZoom = false;
  fMapper.Stop();
  Replot();
}

void TScatterRaster::Unzoom() {
  UndoZoom = true;
  fMapper.Stop();
  Replot();
}

void TScatterRaster::Replot() {
  if (fMapper.DataSize == 0 || fWidth < 0 || fHeight < 0) return;
  TMapData& m = fMapper.MapInfo;
  double cminx = fViewMinX, cmaxx = fViewMaxX, cminy = fViewMinY, cmaxy = fViewMaxY;
  if (cmaxx - cminx == 0 || cmaxy - cminy == 0 || UndoZoom) {
    cminx = m.minx;
    cmaxx = m.maxx;
    cminy = m.miny;
    cmaxy = m.maxy;
    UndoZoom = false;
    SetView(cminx, cmaxx, cminy, cmaxy);
  }
  if (cmaxx - cminx == 0 || cmaxy - cminy == 0) return;
  // Example: W = 400 pixels over a view of 0 .. 1000 gives 0.4 pixels per unit, so an event at x =
  // 512.3 maps to 204.92 and lands in column 205.
  const double scalex = fWidth / (cmaxx - cminx);
  const double scaley = fHeight / (cmaxy - cminy);
  // Returns when the plot area has zero size or the span is so small that the scale becomes
  // infinite.
  if (scalex == 0 || scaley == 0 || !std::isfinite(scalex) || !std::isfinite(scaley)) return;

  m.cminx = cminx;
  m.cmaxx = cmaxx;
  m.cminy = cminy;
  m.cmaxy = cmaxy;
  m.scalex = scalex;
  m.scaley = scaley;
  m.W = fWidth;
  m.H = fHeight;
  m.hasColors = fMapper.DataColor != nullptr;
  // Columns run 0 .. W inclusive because rounding maps the view's upper edge onto column W.
  const int rows = fHeight + 1, cols = fWidth + 1;
  const std::size_t threads = static_cast<std::size_t>(std::max(1, fMapper.Threads()));
  m.Maps.resize(threads);
  for (auto& map : m.Maps) map.Reset(rows, cols);
  if (m.hasColors) {
    m.Colorss.resize(threads);
    for (auto& c : m.Colorss) c.Reset(rows, cols);
  } else {
    m.Colorss.clear();
  }
  // Blocks until the run ends; completion reaches OnTerminate through the callback set in the
  // constructor.
  fMapper.RunAndWait(fMapper.DataSize, 0);
}

void TScatterRaster::OnTerminate(bool completed) {
  // An aborted run counted only part of the events: the old points stay.
  if (!completed) return;
  TMapData& m = fMapper.MapInfo;
  if (m.Maps.empty()) return;
  const int rows = m.H + 1, cols = m.W + 1;
  // Thread 0's matrix is copied and the others are added to it cell by cell; all of them have the
  // same size because Replot reset them together.
  m.Map = m.Maps[0];
  for (std::size_t t = 1; t < m.Maps.size(); ++t) {
    std::int32_t* dst = m.Map.Data();
    const std::int32_t* src = m.Maps[t].Data();
    for (std::size_t i = 0, n = m.Map.Size(); i < n; ++i) dst[i] += src[i];
  }
  // Colours merge by maximum, the same rule used within a thread.
  if (m.hasColors && !m.Colorss.empty()) {
    m.Colors = m.Colorss[0];
    for (std::size_t t = 1; t < m.Colorss.size(); ++t) {
      TColor* dst = m.Colors.Data();
      const TColor* src = m.Colorss[t].Data();
      for (std::size_t i = 0, n = m.Colors.Size(); i < n; ++i) dst[i] = std::max(dst[i], src[i]);
    }
  } else {
    // Without event colours, Colors is still sized like Map and all zero.
    m.Colors.Reset(rows, cols);
  }
  BuildSeries();
}

void TScatterRaster::BuildSeries() {
  const TMapData& m = fMapper.MapInfo;
  if (m.Map.Rows() == 0) return;
  const std::span<const std::int32_t> counts(m.Map.Data(), m.Map.Size());
  const TDensityScale scale = DensityScale(counts);
  // A first pass counts the occupied pixels so the output arrays get their exact size, and the
  // second pass writes them by index.
  std::int32_t maxCount = 0;
  std::size_t occupied = 0;
  for (std::int32_t n : counts) {
    maxCount = std::max(maxCount, n);
    occupied += n != 0;
  }
  const TDensityLookup lookup(scale, maxCount);
  const std::vector<TColor>& palette = DensityPalette();

  fPoints.cols.resize(occupied);
  fPoints.rows.resize(occupied);
  fPoints.x.resize(occupied);
  fPoints.y.resize(occupied);
  fPoints.colors.resize(occupied);
  fPoints.W = m.W;
  fPoints.H = m.H;
  fPoints.cminx = m.cminx;
  fPoints.cmaxx = m.cmaxx;
  fPoints.cminy = m.cminy;
  fPoints.cmaxy = m.cmaxy;
  const bool own = m.hasColors;
  std::size_t i = 0;
  for (int r = 0; r < m.Map.Rows(); ++r) {
    // Inverts the mapping of ProcessChunk, so row r is the centre of the events that rounded to r.
    // Example: scaley 0.4 and cminy 0 put row 10 at y = 25.
    const double y = r / m.scaley + m.cminy;
    const std::int32_t* row = &m.Map.At(r, 0);
    const TColor* pixels = own ? &m.Colors.At(r, 0) : nullptr;
    for (int c = 0; c < m.Map.Cols(); ++c) {
      const std::int32_t n = row[c];
      if (n == 0) continue;
      // A pixel takes its own colour only when its largest event colour is marked as own;
      // otherwise it takes the palette entry for its count.
      if (own && pixels[c] >= kOwnColorThreshold)
        fPoints.colors[i] = ShadeWith(pixels[c], lookup.ShadeOf(n));
      else
        fPoints.colors[i] = palette[static_cast<std::size_t>(lookup.Index(n))];
      fPoints.cols[i] = c;
      fPoints.rows[i] = r;
      fPoints.x[i] = c / m.scalex + m.cminx;
      fPoints.y[i] = y;
      ++i;
    }
  }
  if (OnAfterPlot) OnAfterPlot(*this);
}

void TScatterRaster::Disable() {
  fMapper.Stop();
  fX.clear();
  fY.clear();
  fColors.clear();
  HandOver();
  TMapData& m = fMapper.MapInfo;
  // With Map empty, BuildSeries finds zero rows and builds nothing.
  m.Map.Clear();
  m.Maps.clear();
  m.Colors.Clear();
  m.Colorss.clear();
  fPoints.Clear();
}

}  // namespace vortalis
