#pragma once
// The tabloid: a matrix of 128 x 128 thumbnails of every channel pair of one
// data object. Cell (i, j) plots channel j across and channel i upward (the
// diagonal shows channel i's histogram); each cell is made once and kept
// until the data change.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/base/color.h"

namespace vortalis {

class TData;

constexpr int kThumbSize = 128;
// Row-major pixels, top row first.
using TThumbnail = std::vector<TColor>;

// Background of the diagonal histograms, of their bars and of empty pixels.
constexpr TColor kTabloidHistogramBack = Rgb(166, 202, 240);
constexpr TColor kTabloidHistogramBar = Rgb(0, 0, 128);
constexpr TColor kTabloidEmpty = Rgb(255, 255, 255);

// The density colour index of a cell counting c events, lo and hi being the
// smallest and largest non-zero counts (hi := lo + 1 when equal): 0 for the
// sparsest (blue) to 8 for the densest (red).
int TabloidDensityIndex(std::int64_t c, std::int64_t lo, std::int64_t hi);

// Pixel (x, y) of `cell` goes to (127 - y, 127 - x): the thumbnail of the
// mirrored pair.
TThumbnail TransposeThumbnail(const TThumbnail& cell);

class TTabloidModel {
 public:
  // Takes the channels' minimum and range (a range of 0 is kept as 1) and
  // every event's pixel coordinate per channel. Values that are not finite
  // fall outside every thumbnail.
  explicit TTabloidModel(const TData& d, bool densplot = true);

  int Parameters() const { return fP; }
  bool Densplot() const { return fDensplot; }
  double mins(int p) const { return fMins[static_cast<std::size_t>(p)]; }
  double dels(int p) const { return fDels[static_cast<std::size_t>(p)]; }

  bool Created(int i, int j) const { return fCreated[Index(i, j)]; }
  // The thumbnail of cell (i, j), made now when it is not made yet: the
  // transpose of (j, i) when that one exists.
  const TThumbnail& Cell(int i, int j);
  // Makes the given cells that are not made yet on the worker pool; a cell
  // whose mirror is made (or among them) becomes that one's transpose.
  void Make(std::span<const std::pair<int, int>> cells);
  // Every cell (the window makes only those it shows: P x P thumbnails of
  // many channels would not fit in memory).
  void MakeAll();

 private:
  std::size_t Index(int i, int j) const { return static_cast<std::size_t>(i) * fP + j; }
  TThumbnail MakeCell(int i, int j) const;
  TThumbnail MakeHistogram(int p) const;
  TThumbnail Scatter(int i, int j) const;

  int fP = 0;
  bool fDensplot = true;
  std::vector<double> fMins, fDels;
  // Per channel the events' pixel column (0..127), kOutside when not finite.
  std::vector<std::vector<std::uint8_t>> fPixel;
  std::vector<TColor> fColors;  // event colours, kept only without densplot
  std::vector<std::vector<double>> fHistoX, fHistoY;  // per channel, 128 bins
  std::vector<TThumbnail> fCells;
  std::vector<bool> fCreated;
};

}  // namespace vortalis
