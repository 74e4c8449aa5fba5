#pragma once
// What the image window draws, pixel by pixel: the object's pseudo colours
// ("Single"/"Original"), those with the events' class and gate colours on
// top ("Pseudo"), or one frame as grey levels over its display range
// ("Multi"); each channel through the gamma curve.
#include <array>
#include <cstdint>
#include <vector>

#include "core/data/data.h"

namespace vortalis {

enum class TImageMode { single, pseudo, multi };

// Round(255 * (c / 255)^gamma) for every c of 0..255; gamma 1 keeps c.
std::array<std::uint8_t, 256> GammaTable(double gamma);

// Width x height colour words (red in the low byte) of the object's picture
// into `out` (its memory reused). Multi: grey level Round((v - lo) * s),
// s = 255 / (hi - lo) or 1 when they are equal, clamped to 0..255, of
// parameter `frame`. Pixels beyond the object's events stay black.
void RenderImage(const TData& data, TImageMode mode, int frame, double lo, double hi, double gamma,
                 std::vector<TColor>& out);

}  // namespace vortalis
