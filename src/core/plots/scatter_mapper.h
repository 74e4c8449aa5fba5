#pragma once
// Density scatter plots without a chart: the events that fall on each screen
// pixel of the plot area are counted on the worker pool, and every occupied
// pixel becomes one coloured point, by a logarithmic density palette or, for
// events with their own colour, by that colour shaded by density. The GUI
// owns the axes and the painting; it tells the raster the plot area's size
// and the drawn range, and paints the points it gets back.
//
// Threading: every call is made from one thread (the GUI thread). A redraw
// stops a run still going on, counts with RunAndWait and merges on the
// calling thread, so runs never overlap and nothing here is locked.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/base/color.h"
#include "core/base/multi_thread.h"

namespace vortalis {

// Class byte (top byte) of an event colour that leaves the event out of the plot.
inline constexpr std::uint32_t kColorLeftOut = 1;
// Event colours at or above this value are drawn in their own (shaded) colour;
// the others with the density palette.
inline constexpr TColor kOwnColorThreshold = 0x08000000u;

// An RGB colour marked to be drawn in its own colour (shaded by density).
constexpr TColor AsOwnColor(TColor rgb) { return (rgb & 0x00FFFFFFu) | kOwnColorThreshold; }

// Number of entries of the density palette.
inline constexpr int kDensityPaletteSize = 1148;
// Dark blue (entry 0) through blue, cyan, green and yellow to red (entry 1147),
// red in the low byte; built once.
const std::vector<TColor>& DensityPalette();

// Rows x columns in one row-major block.
template <class T>
class TPixelMatrix {
 public:
  int Rows() const { return fRows; }
  int Cols() const { return fCols; }
  bool Empty() const { return fValues.empty(); }
  // Resizes to rows x cols, every value 0 (keeps the allocation when it fits).
  void Reset(int rows, int cols) {
    fRows = rows;
    fCols = cols;
    fValues.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), T{});
  }
  void Clear() {
    fRows = fCols = 0;
    fValues.clear();
  }
  T& At(int r, int c) { return fValues[static_cast<std::size_t>(r) * fCols + c]; }
  const T& At(int r, int c) const { return fValues[static_cast<std::size_t>(r) * fCols + c]; }
  T* Data() { return fValues.data(); }
  const T* Data() const { return fValues.data(); }
  std::size_t Size() const { return fValues.size(); }

 private:
  int fRows = 0, fCols = 0;
  std::vector<T> fValues;
};

// The shared state of one rasterisation.
struct TMapData {
  // Event count per pixel, (H + 1) rows x (W + 1) columns; row 0 at the
  // minimum y, column 0 at the minimum x.
  TPixelMatrix<std::int32_t> Map;
  std::vector<TPixelMatrix<std::int32_t>> Maps;  // one per pool thread
  // Largest event colour per pixel (only filled when colours were given).
  TPixelMatrix<TColor> Colors;
  std::vector<TPixelMatrix<TColor>> Colorss;          // one per pool thread
  double minx = 0, miny = 0, maxx = 0, maxy = 0;      // data range
  double cminx = 0, cminy = 0, cmaxx = 0, cmaxy = 0;  // drawn range
  double scalex = 0, scaley = 0;                      // pixels per data unit: W / (cmaxx - cminx), H / (cmaxy - cminy)
  int W = 0, H = 0;                                   // plot area in pixels
  bool hasColors = false;                             // the run counted with event colours
};

// Counts events into the calling pool thread's own matrices.
class TMapper : public TCustomMulti {
 public:
  explicit TMapper(TMultiThread& pool) : TCustomMulti(pool) {}
  ~TMapper() override;

  TMapData MapInfo;
  const double* xx = nullptr;
  const double* yy = nullptr;
  int DataSize = 0;
  const TColor* DataColor = nullptr;  // one colour per event, or null

  // Threads of the pool (one count matrix each).
  int Threads() const { return MT.NumberOfThreads(); }

  // How many events are counted between two looks at the abort flag.
  static constexpr int kAbortCheckInterval = 4096;

 protected:
  void ProcessChunk(int threadNum, int index, int size, int& count, const std::atomic<bool>& aborted) override;
};

// One point per occupied pixel, in row order then column order, as a struct
// of arrays. Row 0 is the bottom of the plot (minimum y): an image painter
// flips rows.
struct TRasterPoints {
  std::vector<std::int32_t> cols;                     // 0 .. W
  std::vector<std::int32_t> rows;                     // 0 .. H
  std::vector<double> x, y;                           // pixel centres in data coordinates
  std::vector<TColor> colors;                         // RGB, red in the low byte, top byte 0
  int W = 0, H = 0;                                   // the plot area they were counted for
  double cminx = 0, cmaxx = 0, cminy = 0, cmaxy = 0;  // the range they show

  std::size_t Count() const { return colors.size(); }
  void Clear();
};

// The density scale of a count set: lo is the smallest non-zero count, hi
// the 90th percentile of the non-zero counts (see BuildSeries), d = hi - lo
// or 1 when that is 0. All counts zero: lo = hi = 0, d = 1.
struct TDensityScale {
  std::int32_t lo = 0, hi = 0;
  double d = 1;
};
TDensityScale DensityScale(std::span<const std::int32_t> counts);
// Palette index of a pixel holding n events.
int DensityIndex(std::int32_t n, const TDensityScale& scale);
// An event colour's low 24 bits shaded by the pixel's density: half
// brightness at lo, full colour from hi on.
TColor ShadedColor(TColor color, std::int32_t n, const TDensityScale& scale);

class TScatterRaster {
 public:
  explicit TScatterRaster(TMultiThread& pool = WorkerPool());
  ~TScatterRaster();
  TScatterRaster(const TScatterRaster&) = delete;
  TScatterRaster& operator=(const TScatterRaster&) = delete;

  // New events. The raster keeps the arrays (move them in). The count is the
  // shorter of x and y; colours are used when there is one per event, else
  // ignored. With unZoom the drawn range becomes the data range: the given
  // one, or, when minx equals maxx, the minima and maxima of the events.
  // Then UndoZoom = unZoom and Replot. No events: the points are cleared.
  void NewData(std::vector<double> x, std::vector<double> y, std::vector<TColor> colors, double minx, double maxx,
               double miny, double maxy, bool unZoom);
  void NewData(std::span<const float> x, std::span<const float> y, std::vector<TColor> colors, double minx, double maxx,
               double miny, double maxy, bool unZoom);
  // The same with the range taken from the events (non-finite values ignored).
  void NewData(std::vector<double> x, std::vector<double> y, std::vector<TColor> colors, bool unZoom);
  void NewData(std::span<const float> x, std::span<const float> y, bool unZoom);

  // Replaces the event colours (one per event, or empty) without touching
  // the coordinates; call Replot to see them.
  void SetColors(std::vector<TColor> colors);
  // Stops a run and hands the event arrays back (the raster then has no
  // events, its points stay drawn), so that the next NewData can fill the
  // same memory instead of new blocks.
  void TakeBuffers(std::vector<double>& x, std::vector<double>& y, std::vector<TColor>& colors);

  // The plot area in pixels; -1 while it is not laid out.
  void SetPlotSize(int width, int height);
  // The drawn range, as the GUI's axes show it (after a zoom or pan).
  void SetView(double cminx, double cmaxx, double cminy, double cmaxy);

  // Zoom or pan: clears UndoZoom and recounts for the current view.
  void Rezoom();
  // Undo zoom: sets UndoZoom and recounts for the data range.
  void Unzoom();
  // Recounts and rebuilds the points. Nothing without events or before the
  // plot area is laid out. A zero span of the view, or UndoZoom, takes the
  // data range (and clears UndoZoom); when a span is still zero the old
  // points stay as they are. The range the points show is in Points(): a
  // window sets its axes to it after an undo zoom or new data.
  void Replot();
  // Stops a run and drops the events, the maps and the points.
  void Disable();

  // Reset the drawn range to the data range on the next redraw.
  bool UndoZoom = false;
  // Called after every rebuild of the points.
  std::function<void(TScatterRaster&)> OnAfterPlot;

  const TRasterPoints& Points() const { return fPoints; }
  const TMapData& MapInfo() const { return fMapper.MapInfo; }
  // The events as the raster holds them.
  std::span<const double> X() const { return fX; }
  std::span<const double> Y() const { return fY; }
  std::span<const TColor> EventColors() const { return fColors; }
  int Count() const { return fMapper.DataSize; }

 private:
  // Merge of the threads' matrices, then BuildSeries.
  void OnTerminate(bool completed);
  void BuildSeries();
  void HandOver();

  TMapper fMapper;
  std::vector<double> fX, fY;
  std::vector<TColor> fColors;
  int fWidth = -1, fHeight = -1;
  double fViewMinX = 0, fViewMaxX = 0, fViewMinY = 0, fViewMaxY = 0;
  TRasterPoints fPoints;
};

}  // namespace vortalis
