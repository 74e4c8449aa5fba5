#pragma once
// The colour word of events, gates and objects: RGB with red in the low byte;
// the top byte is a class byte.
#include <cstdint>

namespace vortalis {

using TColor = std::uint32_t;

constexpr TColor Rgb(int r, int g, int b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

}  // namespace vortalis
