#include "core/images/image_render.h"

#include <algorithm>
#include <cmath>

#include "core/data/image_frames.h"

namespace vortalis {

std::array<std::uint8_t, 256> GammaTable(double gamma) {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[static_cast<std::size_t>(c)] =
        gamma == 1 ? static_cast<std::uint8_t>(c)
                   : static_cast<std::uint8_t>(std::clamp(std::lrint(255 * std::pow(c / 255.0, gamma)), 0L, 255L));
  return t;
}

void RenderImage(const TData& data, TImageMode mode, int frame, double lo, double hi, double gamma,
                 std::vector<TColor>& out) {
  int width = 0, height = 0;
  PictureSize(data, width, height);
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  out.assign(pixels, 0);
  const std::size_t events = std::min(pixels, static_cast<std::size_t>(data.Getevents()));
  const auto g = GammaTable(gamma);
  const auto curve = [&g](TColor c) { return Rgb(g[c & 0xFF], g[(c >> 8) & 0xFF], g[(c >> 16) & 0xFF]); };
  if (mode == TImageMode::multi) {
    if (frame < 0 || frame >= data.GetCaseSize()) return;
    const double s = hi != lo ? 255.0 / (hi - lo) : 1.0;
    const TColumn column = data.Column(frame);
    for (std::size_t e = 0; e < events; ++e) {
      const auto v = static_cast<std::uint8_t>(std::clamp(std::lrint((column[e] - lo) * s), 0L, 255L));
      const std::uint8_t grey = g[v];
      out[e] = Rgb(grey, grey, grey);
    }
    return;
  }
  const std::size_t coloured = std::min(events, data.ImageColor.size());
  for (std::size_t e = 0; e < coloured; ++e) out[e] = curve(data.ImageColor[e]);
  if (mode == TImageMode::pseudo) {
    // Class and gate colours over the picture; black is no colour.
    for (std::size_t e = 0; e < events; ++e)
      if (const TColor c = data.GetColor(static_cast<int>(e)) & 0xFFFFFFu; c != 0) out[e] = c;
  }
}

}  // namespace vortalis
