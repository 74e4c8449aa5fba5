#include "core/data/column_block.h"

#include <stdexcept>

namespace vortalis {

TColumnBlock::TColumnBlock(int events, int channels) : fEvents(events) {
  if (events < 0 || channels < 0) throw std::invalid_argument("TColumnBlock: negative size");
  fColumns.reserve(static_cast<std::size_t>(channels));
  for (int p = 0; p < channels; ++p) AddColumn();
}

double* TColumnBlock::AddColumn() {
  AllocateLarge(fColumns.emplace_back(), static_cast<std::size_t>(fEvents));
  return fColumns.back().data();
}

}  // namespace vortalis
