/*
 * Constructs column blocks of a checked size: Size rejects negative dimensions and takes the
 * events x channels product in size_t rather than int.
 */
#include "core/data/column_block.h"

#include <stdexcept>

namespace vortalis {

namespace {
std::size_t Size(int events, int channels) {
  if (events < 0 || channels < 0) throw std::invalid_argument("TColumnBlock: negative size");
  return static_cast<std::size_t>(events) * static_cast<std::size_t>(channels);
}
}  // namespace

TColumnBlock::TColumnBlock(int events, int channels) : fEvents(events), fChannels(channels) {
  AllocateLarge(fValues, Size(events, channels));
}

TColumnBlock::TColumnBlock(int events, int channels, TUninitVector<double> values)
    : fEvents(events), fChannels(channels), fValues(std::move(values)) {
  const std::size_t size = Size(events, channels);
  if (fValues.size() < size) throw std::invalid_argument("TColumnBlock: fewer values than the size");
  // Values beyond events x channels are dropped; e.g. 10 events by 2 channels keep the first 20.
  fValues.resize(size);
}

}  // namespace vortalis
