#pragma once
// The values of a data object's events, one channel after another: channel
// p's values are contiguous, so work over one or two channels (gating,
// counting, histograms) reads only those. The block is allocated without
// filling it (its owner writes every value right away) and in huge pages,
// which saves most of the cost of touching fresh memory.
//
// A block's size is fixed: an object that gains or loses events or channels
// gets a new block, so gated children that read a block through their links
// never read outside it.
#include <cstddef>
#include <span>

#include "core/base/large_memory.h"

namespace vortalis {

class TColumnBlock {
 public:
  // `channels` columns of `events` unwritten values.
  TColumnBlock(int events, int channels);
  // Takes values already written, channel after channel (at least events x
  // channels of them; any beyond are dropped).
  TColumnBlock(int events, int channels, TUninitVector<double> values);

  int Events() const { return fEvents; }
  int Channels() const { return fChannels; }
  double* Column(int p) { return fValues.data() + Offset(p); }
  const double* Column(int p) const { return fValues.data() + Offset(p); }
  std::span<double> MutableColumn(int p) { return {Column(p), static_cast<std::size_t>(fEvents)}; }

 private:
  std::size_t Offset(int p) const { return static_cast<std::size_t>(p) * static_cast<std::size_t>(fEvents); }

  int fEvents = 0, fChannels = 0;
  TUninitVector<double> fValues;
};

}  // namespace vortalis
