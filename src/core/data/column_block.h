#pragma once
// The values of a data object's events, one channel after another: channel
// p's values are contiguous, so work over one or two channels (gating,
// counting, histograms) reads only those. Columns are allocated without
// filling them (their owner writes every value right away) and with a
// huge-page hint, which saves most of the cost of touching fresh memory.
//
// A block's size is fixed once objects read it: an object that gains or
// loses events or channels gets a new block, so gated children that read a
// block through their links never read outside it.
#include <cstddef>
#include <span>
#include <vector>

#include "core/base/large_memory.h"

namespace vortalis {

class TColumnBlock {
 public:
  // `channels` columns of `events` unwritten values.
  TColumnBlock(int events, int channels);

  int Events() const { return fEvents; }
  int Channels() const { return static_cast<int>(fColumns.size()); }
  double* Column(int p) { return fColumns[static_cast<std::size_t>(p)].data(); }
  const double* Column(int p) const { return fColumns[static_cast<std::size_t>(p)].data(); }
  std::span<double> MutableColumn(int p) { return fColumns[static_cast<std::size_t>(p)]; }
  // Appends one more column of unwritten values, while the block is filled.
  double* AddColumn();

 private:
  int fEvents = 0;
  std::vector<TUninitVector<double>> fColumns;
};

}  // namespace vortalis
