#pragma once
// The layout of a BMP file, checked against the file before anything is
// allocated for its pixels: shared by the picture reader and the frame
// folders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vortalis {

// A BMP file's size and depth, and for 8-bit files where its palette and
// rows are.
struct TBmpLayout {
  int width = 0, height = 0, bits = 0;
  bool topDown = false;
  bool plain8 = false;  // 8 bits per pixel, uncompressed or run-length compressed
  bool rle8 = false;    // run-length compressed (DecodeRle8 makes it plain)
  std::size_t palette = 0, paletteEntries = 0, paletteStride = 4;
  std::size_t pixels = 0, stride = 0;
};

// Throws EReadError naming `path` for a file that is no BMP, has no pixels,
// or cannot hold the pixels it claims (a file cut short).
TBmpLayout ParseBmp(const std::vector<std::uint8_t>& b, const std::string& path);

// An 8-bit run-length compressed picture made plain: the file's bytes up to
// its pixels, then its rows decoded (bottom row first, as stored
// uncompressed); `l` then describes the result. Runs that leave the picture
// or a stream that ends before its end-of-picture mark throw EReadError.
std::vector<std::uint8_t> DecodeRle8(const std::vector<std::uint8_t>& b, TBmpLayout& l, const std::string& path);

}  // namespace vortalis
