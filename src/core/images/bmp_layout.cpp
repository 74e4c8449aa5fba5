#include "core/images/bmp_layout.h"

#include <cstdlib>
#include <limits>

#include "core/base/file_input.h"

namespace vortalis {

namespace {

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kBiRle8 = 1;

}  // namespace

TBmpLayout ParseBmp(const std::vector<std::uint8_t>& b, const std::string& path) {
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') throw EReadError(path, "not a BMP file");
  TBmpLayout l;
  const std::uint32_t offset = Le32(&b[10]);
  const std::uint32_t info = Le32(&b[14]);
  std::uint32_t compression = 0, used = 0;
  std::int64_t height = 0;
  if (info == 12) {
    l.width = Le16(&b[18]);
    height = static_cast<std::int16_t>(Le16(&b[20]));
    l.bits = Le16(&b[24]);
    l.paletteStride = 3;
  } else if (info >= 40 && 14 + static_cast<std::uint64_t>(info) <= b.size()) {
    l.width = static_cast<std::int32_t>(Le32(&b[18]));
    height = static_cast<std::int32_t>(Le32(&b[22]));
    l.bits = Le16(&b[28]);
    compression = Le32(&b[30]);
    used = Le32(&b[46]);
  } else {
    throw EReadError(path, "BMP header of " + std::to_string(info) + " bytes is not known or runs past the file end");
  }
  if (l.width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min())
    throw EReadError(path, "BMP size " + std::to_string(l.width) + " x " + std::to_string(height) + " has no pixels");
  l.topDown = height < 0;
  l.height = static_cast<int>(std::abs(height));
  // Whatever the depth, the size must be one the file can hold: the first
  // frame's size is every frame's, and a header alone is no reason to
  // allocate. Uncompressed rows (plain or with colour masks) lie in the file
  // whole, so a file cut short is found here; a compressed picture holds at
  // most 128 pixels a byte (a run of 255 in two bytes).
  const auto pixelCount = static_cast<std::uint64_t>(l.width) * static_cast<std::uint64_t>(l.height);
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(l.width) * l.bits + 31) / 32 * 4;
  const bool rowsInFile = compression == 0 || compression == 3 || compression == 6;
  // A run-length picture's rows are decoded (DecodeRle8) before they are read.
  const bool fits = rowsInFile ? l.bits > 0 && offset <= b.size() &&
                                     rowBytes * static_cast<std::uint64_t>(l.height) <= b.size() - offset
                               : pixelCount <= 128 * static_cast<std::uint64_t>(b.size());
  if (!fits)
    throw EReadError(path, "BMP pixels (" + std::to_string(l.width) + " x " + std::to_string(l.height) + ", " +
                               std::to_string(l.bits) + " bits) do not fit in the file (" + std::to_string(b.size()) +
                               " bytes): it is cut short or damaged");
  if (l.bits != 8 || (compression != 0 && compression != kBiRle8)) return l;
  l.plain8 = true;
  l.rle8 = compression == kBiRle8;
  l.palette = 14 + info;
  l.paletteEntries = used == 0 ? 256 : used;
  if (l.paletteEntries > 256 || l.palette + l.paletteEntries * l.paletteStride > b.size())
    throw EReadError(path, "BMP palette of " + std::to_string(l.paletteEntries) + " colours runs past the file end");
  l.stride = (static_cast<std::size_t>(l.width) + 3) / 4 * 4;
  l.pixels = offset;  // its rows are in the file (checked above), or its runs
  if (l.rle8 && offset >= b.size())
    throw EReadError(path, "BMP run-length pixels start at byte " + std::to_string(offset) + ", beyond the file end (" +
                               std::to_string(b.size()) + " bytes)");
  return l;
}

// An 8-bit run-length compressed picture made plain: the file's bytes up to
// its pixels, then its rows decoded (bottom row first, as stored
// uncompressed); `l` then describes the result. Runs that leave the picture
// or a stream that ends before its end-of-picture mark are a damaged file.
std::vector<std::uint8_t> DecodeRle8(const std::vector<std::uint8_t>& b, TBmpLayout& l, const std::string& path) {
  std::vector<std::uint8_t> out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(l.pixels));
  out.resize(l.pixels + l.stride * static_cast<std::size_t>(l.height), 0);
  std::uint8_t* rows = out.data() + l.pixels;
  const auto damaged = [&](std::size_t at, const std::string& what) {
    return EReadError(path, "BMP run-length pixels at byte " + std::to_string(at) + ": " + what);
  };
  std::size_t x = 0, y = 0, i = l.pixels;  // y counts rows from the bottom
  const auto width = static_cast<std::size_t>(l.width), height = static_cast<std::size_t>(l.height);
  const auto put = [&](std::size_t at, std::uint8_t index) {
    if (y >= height || x >= width) throw damaged(at, "a run leaves the " + std::to_string(l.width) + " x " +
                                                         std::to_string(l.height) + " picture");
    rows[y * l.stride + x++] = index;
  };
  for (;;) {
    if (i + 2 > b.size()) throw damaged(i, "the file ends before the end-of-picture mark");
    const std::size_t at = i;
    const std::uint8_t count = b[i], value = b[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) put(at, value);
    } else if (value == 0) {  // end of row
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // move right and up
      if (i + 2 > b.size()) throw damaged(at, "the file ends inside a move");
      x += b[i];
      y += b[i + 1];
      i += 2;
    } else {  // `value` indices as they are, padded to a whole word
      if (i + value > b.size()) throw damaged(at, "the file ends inside a run of " + std::to_string(value) + " pixels");
      for (int k = 0; k < value; ++k) put(at, b[i + static_cast<std::size_t>(k)]);
      i += (static_cast<std::size_t>(value) + 1) / 2 * 2;
    }
  }
  l.topDown = false;
  l.rle8 = false;
  return out;
}


}  // namespace vortalis
