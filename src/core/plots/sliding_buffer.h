#pragma once
// The live display of an acquisition: the most recent samples of several
// variables in a ring buffer with running statistics (TSlidingBuffer), and
// the points of a sliding scatter plot whose colours fade with age
// (TSlidingScatterPlotter). Both keep numbers only; a window draws them.
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/color.h"

namespace vortalis {

class TSlidingBuffer {
 public:
  // `NewLast`: GetData returns the oldest sample first.
  TSlidingBuffer(int VarNum, int BufSize, bool NewLast = true);

  // One sample: VarNum values (a shorter span leaves the rest at 0).
  void Add(std::span<const double> sample);
  // The held values of variable i, oldest first (or newest first without
  // NewLast). `out` is resized; its capacity is reused.
  void GetData(int i, std::vector<double>& out) const;
  std::vector<double> GetData(int i) const;
  double GetMean(int i) const;
  // Sample standard deviation around the mean; 0 with fewer than 2 samples.
  double GetSigma(int i) const;
  // Sigma / |mean|; 0 when the mean is 0.
  double GetCV(int i) const;

  // Empties the buffer; the all-time extremes stay.
  void Reset();
  // Also forgets the all-time extremes.
  void SuperReset();
  // Changes the number of samples held while running: new slots are 0, and
  // Count, Position and the sums stay until the next Add brings them back.
  void SetBufSize(int BufSize);
  void SetSize(int VarNum, int BufSize);

  int Count() const { return fCount; }
  int VarNum() const { return fVarNum; }
  int BufSize() const { return fBufSize; }
  int Position() const { return fPosition; }
  double Sum(int i) const { return fSum[static_cast<std::size_t>(i)]; }
  double SlidingMax(int i) const { return slidingmax[static_cast<std::size_t>(i)]; }
  double SlidingMin(int i) const { return slidingmin[static_cast<std::size_t>(i)]; }
  double SuperMax(int i) const { return supermax[static_cast<std::size_t>(i)]; }
  double SuperMin(int i) const { return supermin[static_cast<std::size_t>(i)]; }

 private:
  // Slot a + b with a floored quotient, so negative offsets wrap backwards.
  int Slot(int a, int b) const;
  double& Cell(int var, int slot) {
    return fBuffer[static_cast<std::size_t>(var) * static_cast<std::size_t>(fBufSize) + static_cast<std::size_t>(slot)];
  }
  double Cell(int var, int slot) const {
    return fBuffer[static_cast<std::size_t>(var) * static_cast<std::size_t>(fBufSize) + static_cast<std::size_t>(slot)];
  }
  void CheckVar(int i) const;

  int fCount = 0;
  std::vector<double> fSum;
  bool fNewLast;
  std::vector<double> fBuffer;  // variable by variable, fBufSize slots each
  int fVarNum = 0, fBufSize = 0;
  int fPosition = 0;
  std::vector<double> supermax, supermin, slidingmax, slidingmin;
};

// The points of the sliding scatter plot, each with a colour that fades with
// its age, and the axis ranges to show them in.
class TSlidingScatterPlotter {
 public:
  struct TPoint {
    double x, y;
    TColor color;
  };

  explicit TSlidingScatterPlotter(int BufferSize);

  // Point i of the arrays (oldest first) gets ColorDecay(i), so the newest
  // points are the strongest. The ranges change only when they are not empty.
  void PlotData(std::span<const double> x, std::span<const double> y, double MinX, double MaxX, double MinY,
                double MaxY);
  // Age index n (0 oldest ... BufferSize newest): the colour's complement
  // scaled by 1 / (2 (N - n) / N + 1), channel by channel.
  TColor ColorDecay(int n) const;

  // Setting the colour shows BufferSize points at (0, 0) in the decayed
  // colours until the next PlotData.
  void SetColor(TColor color);
  TColor Color() const { return fColor; }
  void SetBufferSize(int size) { fBufferSize = size; }
  int BufferSize() const { return fBufferSize; }

  const std::vector<TPoint>& Points() const { return fPoints; }
  // The ranges last set; nothing set yet gives (0, 0).
  double MinX() const { return fMinX; }
  double MaxX() const { return fMaxX; }
  double MinY() const { return fMinY; }
  double MaxY() const { return fMaxY; }

 private:
  TColor fColor = 0xFF0000;  // blue: red is the low byte
  int fBufferSize = 0;
  std::vector<TPoint> fPoints;
  double fMinX = 0, fMaxX = 0, fMinY = 0, fMaxY = 0;
};

}  // namespace vortalis
