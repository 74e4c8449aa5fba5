#pragma once
// What the image window draws, pixel by pixel: the object's pseudo colours
// ("Single"/"Original"), those with the events' class and gate colours on
// top ("Pseudo"), or one frame as grey levels over its display range
// ("Multi"); each channel through the gamma curve.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/data/data.h"

namespace vortalis {

enum class TImageMode { single, pseudo, multi };

// Round(255 * (c / 255)^gamma) for every c of 0..255; gamma 1 keeps c.
std::array<std::uint8_t, 256> GammaTable(double gamma);

// Every word the renderer writes has its top byte at 255: a display surface
// reads it as an opaque pixel (red in the low byte, then green, blue).
inline constexpr TColor kOpaque = 0xFF000000u;

// The object's picture into `out`, width x height colour words row by row
// (std::invalid_argument for another size; the caller keeps the buffer from
// one redraw to the next). Multi: grey level Round((v - lo) * s),
// s = 255 / (hi - lo) or 1 when they are equal, clamped to 0..255, of
// parameter `frame`. Pixels beyond the object's events are black.
void RenderImage(const TData& data, TImageMode mode, int frame, double lo, double hi, double gamma,
                 std::span<TColor> out);

}  // namespace vortalis
