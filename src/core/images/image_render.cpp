/*
 * Draws a data object as width x height opaque colour words. RenderImage builds the gamma curve
 * with GammaTable once per call. It then either maps one parameter column through a 256-entry grey
 * lookup, or passes each event's stored pseudo colour through the curve, laying event colours over
 * it in pseudo mode. Every word past the drawn events is filled black.
 */
#include "core/images/image_render.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/data/image_frames.h"

namespace vortalis {

std::array<std::uint8_t, 256> GammaTable(double gamma) {
  std::array<std::uint8_t, 256> t{};
  // With gamma 2, c = 128 gives 255 * 0.502^2 = 64.25, stored as 64; gamma 1 skips pow, so that
  // table is exactly the identity.
  for (int c = 0; c < 256; ++c)
    t[static_cast<std::size_t>(c)] =
        gamma == 1 ? static_cast<std::uint8_t>(c)
                   : static_cast<std::uint8_t>(std::clamp(std::lrint(255 * std::pow(c / 255.0, gamma)), 0L, 255L));
  return t;
}

void RenderImage(const TData& data, TImageMode mode, int frame, double lo, double hi, double gamma,
                 std::span<TColor> out) {
  int width = 0, height = 0;
  PictureSize(data, width, height);
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (out.size() != pixels)
    throw std::invalid_argument("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels drawn into " + std::to_string(out.size()));
  // Clamped to the picture so that an object with more events than pixels cannot write past `out`;
  // fewer events leave the rest black.
  std::size_t events = std::min(pixels, static_cast<std::size_t>(data.Getevents()));
  const auto g = GammaTable(gamma);
  if (mode == TImageMode::multi) {
    if (frame < 0 || frame >= data.GetCaseSize()) {
      // A frame outside the object's parameters draws nothing but black.
      events = 0;
    } else {
      // One word per grey level through the gamma curve; the loop only
      // scales, rounds and looks up.
      std::array<TColor, 256> grey{};
      for (std::size_t v = 0; v < 256; ++v) grey[v] = Rgb(g[v], g[v], g[v]) | kOpaque;
      // With lo 10 and hi 60, s = 5.1: the value 30 maps to (30 - 10) * 5.1 = 102, and anything
      // from 60 up maps to 255.
      const double s = hi != lo ? 255.0 / (hi - lo) : 1.0;
      const TColumn column = data.Column(frame);
      const auto level = [&](double value) {
        const double t = (value - lo) * s;  // NaN goes to 0 with what lies below
        return grey[t >= 0 ? (t <= 255 ? static_cast<std::size_t>(std::lrint(t)) : 255) : 0];
      };
      if (const double* values = column.Contiguous())
        for (std::size_t e = 0; e < events; ++e) out[e] = level(values[e]);
      else
        for (std::size_t e = 0; e < events; ++e) out[e] = level(column[e]);
    }
  } else {
    const std::size_t coloured = std::min(events, data.ImageColor.size());
    for (std::size_t e = 0; e < coloured; ++e) {
      const TColor c = data.ImageColor[e];
      out[e] = Rgb(g[c & 0xFF], g[(c >> 8) & 0xFF], g[(c >> 16) & 0xFF]) | kOpaque;
    }
    // Events beyond the stored pseudo colours are drawn black.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(coloured), out.begin() + static_cast<std::ptrdiff_t>(events),
              kOpaque);
    if (mode == TImageMode::pseudo) {
      // Class and gate colours over the picture; black is no colour.
      for (std::size_t e = 0; e < events; ++e)
        if (const TColor c = data.GetColor(static_cast<int>(e)) & 0xFFFFFFu; c != 0) out[e] = c | kOpaque;
    }
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(events), out.end(), kOpaque);
}

}  // namespace vortalis
