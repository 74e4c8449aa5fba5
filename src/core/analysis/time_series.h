#pragma once
// The time plot's numbers: the mean of a channel per integer step of an x
// channel (time, well index, cycle) and the Gaussian smoothing of such
// curves.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vortalis {

class TData;

// More bins than this are refused: an x channel spanning millions of
// distinct integers is not a time axis, and its bins would not fit in memory.
constexpr long long kMaxTimeBins = 1LL << 22;
// Series longer than this do not raise the sigma limit any further.
constexpr std::size_t kMaxSigmaPoints = 90000;

// Bins of rounded x values (halves to even): bin k holds the events whose
// rounded x is xmin + k, xmin being the rounded smallest x.
class TTimeBinning {
 public:
  // Events whose x is not a finite number are left out. Throws when no event
  // has a finite x or the x values span more than kMaxTimeBins integers.
  TTimeBinning(const TData& d, int xPar);
  std::size_t Bins() const { return fBins; }
  long long XMin() const { return fXMin; }
  // Per bin the mean of channel yPar over its events; bins without events
  // are 0. Events whose y is not a finite number are left out.
  std::vector<double> Means(const TData& d, int yPar) const;

 private:
  std::vector<std::int32_t> fBin;  // per event, -1 when x is not finite
  std::size_t fBins = 0;
  long long fXMin = 0;
};

// The up-down maximum of sigma for the longest series: (points / 3) - 1
// with the points capped at kMaxSigmaPoints.
int SigmaMaximum(std::size_t longestPoints);

// Replaces y by its convolution with a normalised Gaussian of half-width
// round(5 sigma); the series is extended at both ends by mirroring without
// repeating the end value, and mirrored again where the kernel reaches
// beyond a short series' far end, so that nothing outside y is read.
// Throws "The Sigma should be less then " + points / 3 when the series has
// fewer than 3 sigma + 1 points, leaving y unchanged.
void GaussSmooth(std::span<double> y, int sigma);

// Smooths every series in order; the first one that is too short stops the
// run with the message above, leaving it and the later series unchanged.
void GaussSmoothAll(std::span<const std::span<double>> series, int sigma);

}  // namespace vortalis
