#pragma once
// The layout of a BMP file, checked against the file before anything is
// allocated for its pixels: shared by the picture reader and the frame
// folders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vortalis {

// A BMP file's size and depth, and for 8-bit uncompressed files where its
// palette and rows are.
struct TBmpLayout {
  int width = 0, height = 0, bits = 0;
  bool topDown = false;
  bool plain8 = false;  // 8 bits per pixel, uncompressed
  std::size_t palette = 0, paletteEntries = 0, paletteStride = 4;
  std::size_t pixels = 0, stride = 0;
};

// Throws EReadError naming `path` for a file that is no BMP, has no pixels,
// or cannot hold the pixels it claims (a file cut short).
TBmpLayout ParseBmp(const std::vector<std::uint8_t>& b, const std::string& path);

}  // namespace vortalis
