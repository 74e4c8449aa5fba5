#pragma once
// The one-dimensional histogram used throughout the program: equal-width
// bins between the smallest and the largest value, bin centres and counts as
// two parallel arrays, interval statistics and a few transformations.
//
// Binning rule: a value X lands in the bin whose centre is at or below it
// (the counted interval lies half a bin above the centre that labels it);
// everything below centre 1 goes to bin 0, everything from the last centre
// upward to the last bin. NaN and infinite values are left out of both the
// range and the bins.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vortalis {

// A row-major table of doubles in one contiguous block.
struct TMatrixView {
  const double* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::span<const double> Values() const { return {data, rows * cols}; }
};

// A pixel rectangle; Right and Bottom lie one past the last column and row.
struct TBinRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TIntervalStats {
  double count = 0;     // sum of the counts of the selected bins
  double mean = 0;      // 0 unless count > 1
  double variance = 0;  // 0 unless count > 1
};

struct THistogramInterval {
  std::vector<double> x;  // bin centres
  std::vector<double> y;  // their counts
};

class Histogram {
 public:
  // The first min(count, values.size()) values, or all when count is
  // negative; the range is that of the whole array. When every value is the
  // same, one bin centred on it holds them all.
  Histogram(std::span<const double> values, int bins, int count = -1);
  // Every entry of the table; the range is that of all entries and the bins
  // are always laid out from it (all-equal entries all count in bin 0).
  Histogram(TMatrixView matrix, int bins);
  // Picture channels: the values are binned as single-precision numbers. No
  // values give two empty bins at 0 and 1; all-equal values v give three bins
  // at v - 1, v, v + 1 holding 0, all, 0.
  Histogram(std::span<const std::uint8_t> buffer, int bins);
  Histogram(std::span<const std::int32_t> buffer, int bins);

  int Count() const { return static_cast<int>(fX.size()); }
  std::span<const double> Xvalue() const { return fX; }
  std::span<const double> Yvalue() const { return fY; }
  // Counts may be edited in place; call GetStats and EndUpdate afterwards.
  std::span<double> Yvalue() { return fY; }

  double MinXValue() const { return xmin; }
  double MaxXValue() const { return xmax; }
  double Step() const { return fstep; }
  int HistoPoints() const { return fHistoPoints; }
  double GetBinLeft(int i) const { return fX[static_cast<std::size_t>(i)] - halfstep; }
  double GetBinRight(int i) const { return fX[static_cast<std::size_t>(i)] + halfstep; }

  std::int64_t Total() const { return fTotal; }
  double SumX() const { return fSumX; }
  double MaxY() const { return fMaxY; }
  double YSigma() const { return fYSigma; }
  // SumX / Total in single precision, 0 when Total is 0.
  float Average() const;

  // Coefficient of variation (sigma / |mean|) of the bins whose centre lies
  // between a and b, in either order; 0 for a zero mean or at most one count.
  double CV(double a, double b) const;
  TIntervalStats IntervalStats(double a, double b) const;
  // The bins from the first centre >= a through the last consecutive centre
  // <= b; empty when there is none.
  THistogramInterval GetInterval(double a, double b) const;
  // 0 followed by each selected centre repeated round(count) times.
  std::vector<double> GetSortedValues(double a, double b) const;

  // Shift in whole bins relative to the unshifted counts, which are kept
  // aside on the first shift; shifted-out counts are dropped.
  int FullShift() const { return fFullShift; }
  void SetFullShift(int shift);

  // Total, SumX (count-weighted centres) and MaxY from the bins.
  void GetStats();
  // YSigma, the noise estimate of the counts from neighbour differences.
  void EndUpdate();

  int Tag = 0, col = 0, row = 0;  // free for the caller

 private:
  void LayOut(double lo, double hi, int bins);
  void SetSpecial(std::vector<double> centres, std::vector<double> counts, double lo, double hi, double step);
  template <typename T>
  void FromSingles(std::span<const T> buffer, int bins);
  template <bool kSingle, typename T>
  void AddValues(std::span<const T> values);
  void AddBytes(std::span<const std::uint8_t> bytes);

  double xmin = 0, xmax = 0;
  double fstep = 0, halfstep = 0, scale = 1;
  int fHistoPoints = 0;
  std::vector<double> fX, fY;
  std::int64_t fTotal = 0;
  double fSumX = 0;
  double fMaxY = 0;
  double fYSigma = 0;
  std::vector<double> Shadow;
  int fFullShift = 0;
};

// Pixel rows of a curve of counts y: one per column of `rect` (smoothed over
// a window of about n / width counts), scaled so that `maximum` reaches the
// top row; a maximum <= 0 takes the largest column average. Empty unless y
// has more than one count and the rectangle is more than 1 pixel wide and
// high.
std::vector<int> PutInRect(TBinRect rect, std::span<const double> y, double maximum);
// Scaled to the largest count.
std::vector<int> PutInRect(TBinRect rect, std::span<const double> y);

// Weighted CV of a curve (ascending x, weights y) between a and b in either
// order, over the same bins as Histogram::IntervalStats would select:
// sigma / |mean| with sigma from sum(y) - 1 degrees of freedom; 0 when
// sum(y) <= 1 or the mean is 0.
double WeightedCV(std::span<const double> x, std::span<const double> y, double a, double b);
// The count, mean and variance (n - 1) of the values in [a, b] (either
// order), exact rather than by bins; values that are not finite are left out.
TIntervalStats IntervalStatsOf(std::span<const double> values, double a, double b);
// Standard deviation over the absolute mean; 0 for a mean of 0 or fewer than
// two values.
double IntervalCV(const TIntervalStats& stats);

}  // namespace vortalis
