/*
 * Keeps the last BufSize samples of VarNum variables in ring buffers together with their
 * statistics, and fades the colours of a sliding scatter plot by index. Each variable owns one row
 * of fBuffer. fPosition is the slot of the newest sample; Add advances it before writing, and
 * fCount grows up to BufSize. Add keeps fSum and the sliding extremes current, while the super
 * extremes survive Reset until SuperReset. TSlidingScatterPlotter colours point i with
 * ColorDecay(i), fading the base colour toward white for low indices.
 */
#include "core/plots/sliding_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/base/number_text.h"

namespace vortalis {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

void CheckSizes(int VarNum, int BufSize) {
  if (VarNum < 0 || BufSize < 1)
    throw std::invalid_argument("TSlidingBuffer: " + std::to_string(VarNum) + " variables of " +
                                std::to_string(BufSize) + " samples");
}
}  // namespace

TSlidingBuffer::TSlidingBuffer(int VarNum, int BufSize, bool NewLast) : fNewLast(NewLast) {
  SetSize(VarNum, BufSize);
  SuperReset();
}

// Wraps a + b into 0 .. fBufSize - 1, including negative b. Example: size 5, a = 0 and b = -1 give
// -1 % 5 = -1, which becomes 4.
int TSlidingBuffer::Slot(int a, int b) const {
  const int s = (a + b) % fBufSize;
  return s < 0 ? s + fBufSize : s;
}

void TSlidingBuffer::CheckVar(int i) const {
  if (i < 0 || i >= fVarNum)
    throw std::out_of_range("TSlidingBuffer: variable " + std::to_string(i) + " of " + std::to_string(fVarNum));
}

void TSlidingBuffer::SetSize(int VarNum, int BufSize) {
  CheckSizes(VarNum, BufSize);
  fVarNum = VarNum;
  fBufSize = BufSize;
  const auto n = static_cast<std::size_t>(VarNum);
  fBuffer.assign(n * static_cast<std::size_t>(BufSize), 0.0);
  fSum.assign(n, 0.0);
  supermax.assign(n, -kInf);
  supermin.assign(n, kInf);
  slidingmax.assign(n, -kInf);
  slidingmin.assign(n, kInf);
  Reset();
}

void TSlidingBuffer::Reset() {
  fCount = 0;
  fPosition = 0;
  std::fill(fSum.begin(), fSum.end(), 0.0);
  std::fill(fBuffer.begin(), fBuffer.end(), 0.0);
  std::fill(slidingmax.begin(), slidingmax.end(), -kInf);
  std::fill(slidingmin.begin(), slidingmin.end(), kInf);
}

void TSlidingBuffer::SuperReset() {
  Reset();
  std::fill(supermax.begin(), supermax.end(), -kInf);
  std::fill(supermin.begin(), supermin.end(), kInf);
}

void TSlidingBuffer::Add(std::span<const double> sample) {
  fPosition = Slot(fPosition, 1);
  fCount = std::min(fCount + 1, fBufSize);
  const bool full = fCount == fBufSize;
  for (int v = 0; v < fVarNum; ++v) {
    const auto i = static_cast<std::size_t>(v);
    // Variables beyond the length of the sample are stored as 0.
    const double value = i < sample.size() ? sample[i] : 0.0;
    double& cell = Cell(v, fPosition);
    // The cell still holds the sample leaving the window (0 until the buffer first fills after
    // Reset), so the sum stays that of the held samples.
    fSum[i] += value - cell;
    cell = value;
    // Until the buffer is full nothing has left the window, so running extremes stay correct. Once
    // it is full, the dropped sample may have been the extreme, so the whole row is scanned on
    // each Add.
    if (!full) {
      slidingmax[i] = std::max(slidingmax[i], value);
      slidingmin[i] = std::min(slidingmin[i], value);
    } else {
      const auto row = fBuffer.begin() + static_cast<std::ptrdiff_t>(i * static_cast<std::size_t>(fBufSize));
      const auto [lo, hi] = std::minmax_element(row, row + fBufSize);
      slidingmin[i] = *lo;
      slidingmax[i] = *hi;
    }
    // Super extremes only widen until SuperReset, even across Reset and SetBufSize.
    supermax[i] = std::max(supermax[i], slidingmax[i]);
    supermin[i] = std::min(supermin[i], slidingmin[i]);
  }
}

void TSlidingBuffer::SetBufSize(int BufSize) {
  CheckSizes(fVarNum, BufSize);
  if (BufSize == fBufSize) return;
  // The newest samples that fit stay, laid out again from slot 0 oldest
  // first; the sums and sliding extremes are taken over exactly those, so
  // that the statistics describe what is held from the next call on.
  const int kept = std::min(fCount, BufSize);
  std::vector<double> next(static_cast<std::size_t>(fVarNum) * static_cast<std::size_t>(BufSize), 0.0);
  // Reads use the old buffer and size, before the swap. k = 0 is the oldest kept sample. Example:
  // size 5 with 5 held at position 2, resized to 3, keeps old slots 0, 1 and 2.
  for (int v = 0; v < fVarNum; ++v)
    for (int k = 0; k < kept; ++k)
      next[static_cast<std::size_t>(v) * static_cast<std::size_t>(BufSize) + static_cast<std::size_t>(k)] =
          Cell(v, Slot(fPosition, k - kept + 1));
  fBuffer.swap(next);
  fBufSize = BufSize;
  fCount = kept;
  // When nothing is kept, the position is the last slot, so the next Add wraps to slot 0.
  fPosition = kept > 0 ? kept - 1 : BufSize - 1;
  for (int v = 0; v < fVarNum; ++v) {
    const auto i = static_cast<std::size_t>(v);
    fSum[i] = 0;
    slidingmax[i] = -kInf;
    slidingmin[i] = kInf;
    for (int k = 0; k < kept; ++k) {
      const double value = Cell(v, k);
      fSum[i] += value;
      slidingmax[i] = std::max(slidingmax[i], value);
      slidingmin[i] = std::min(slidingmin[i], value);
    }
  }
}

void TSlidingBuffer::GetData(int i, std::vector<double>& out) const {
  CheckVar(i);
  out.resize(static_cast<std::size_t>(fCount));
  for (int k = 0; k < fCount; ++k) {
    // Example with size 5, 3 samples held and position 1: oldest-first order reads slots 4, 0, 1,
    // and newest-first order reads 1, 0, 4.
    const int slot = fNewLast ? Slot(fPosition, k - fCount + 1) : Slot(fPosition, -k);
    out[static_cast<std::size_t>(k)] = Cell(i, slot);
  }
}

std::vector<double> TSlidingBuffer::GetData(int i) const {
  std::vector<double> out;
  GetData(i, out);
  return out;
}

double TSlidingBuffer::GetMean(int i) const {
  CheckVar(i);
  return fCount > 0 ? fSum[static_cast<std::size_t>(i)] / fCount : 0.0;
}

double TSlidingBuffer::GetSigma(int i) const {
  CheckVar(i);
  // Sample standard deviation, dividing by count - 1; fewer than two samples give 0.
  if (fCount < 2) return 0;
  const double mean = GetMean(i);
  double squares = 0;
  for (int k = 0; k < fCount; ++k) {
    const double d = Cell(i, Slot(fPosition, -k)) - mean;
    squares += d * d;
  }
  return std::sqrt(squares / (fCount - 1));
}

double TSlidingBuffer::GetCV(int i) const {
  const double mean = GetMean(i);
  // A zero mean gives 0 rather than a division by zero.
  return mean == 0 ? 0.0 : GetSigma(i) / std::fabs(mean);
}

// --- sliding scatter plot -------------------------------------------------

TSlidingScatterPlotter::TSlidingScatterPlotter(int BufferSize) : fBufferSize(BufferSize) {}

TColor TSlidingScatterPlotter::ColorDecay(int n) const {
  const double N = fBufferSize > 0 ? fBufferSize : 1;
  // f runs from 1/3 at n = 0 to 1 at n = N, and each channel keeps that fraction of its distance
  // from 255. Example: channel value 0 with N = 100 and n = 0 becomes 255 - 85 = 170.
  const double f = 1.0 / (2.0 * (N - n) / N + 1.0);
  TColor out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int complement = 255 - static_cast<int>((fColor >> shift) & 0xFF);
    const long long c = 255 - RoundHalfEven(f * complement);
    out |= static_cast<TColor>(std::clamp<long long>(c, 0, 255)) << shift;
  }
  return out;
}

void TSlidingScatterPlotter::SetColor(TColor color) {
  fColor = color;
  fPoints.clear();
  // Fills one point per buffer slot at the origin, each already coloured for its index.
  for (int i = 0; i < fBufferSize; ++i) fPoints.push_back({0, 0, ColorDecay(i)});
}

void TSlidingScatterPlotter::PlotData(std::span<const double> x, std::span<const double> y, double MinX, double MaxX,
                                      double MinY, double MaxY) {
  const std::size_t n = std::min(x.size(), y.size());
  fPoints.resize(n);
  for (std::size_t i = 0; i < n; ++i) fPoints[i] = {x[i], y[i], ColorDecay(static_cast<int>(i))};
  // A range is taken only when it is not empty; otherwise the previous range stays. These
  // comparisons also reject NaN bounds.
  if (MinY < MaxY) {
    fMinY = MinY;
    fMaxY = MaxY;
  }
  if (MaxX > MinX) {
    fMinX = MinX;
    fMaxX = MaxX;
  }
}

}  // namespace vortalis
