#pragma once
// A spectral sequence built in memory for the image benchmarks: `frames`
// frames of side x side 8-bit pixels at 400, 410, ... nm, each pixel's value
// given by value(x, y, frame).
#include <cstddef>
#include <cstdint>

#include "core/images/image_sequence.h"

namespace vortalis {

template <class F>
TSequence SyntheticSequence(int side, int frames, F value) {
  TSequence seq;
  for (int j = 0; j < frames; ++j) {
    QCam_Frame f;
    f.width = f.height = static_cast<std::uint32_t>(side);
    f.wavelength = static_cast<std::uint32_t>(400 + 10 * j);
    f.frameNumber = static_cast<std::uint16_t>(j);
    f.buffer.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        f.buffer[static_cast<std::size_t>(x) + static_cast<std::size_t>(side) * static_cast<std::size_t>(y)] =
            value(x, y, j);
    f.bufferSize = f.size = static_cast<std::uint32_t>(f.buffer.size());
    seq.frames.push_back(std::move(f));
  }
  return seq;
}

}  // namespace vortalis
