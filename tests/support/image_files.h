#pragma once
// Small picture and frame files written by the tests: BMP files of 8 and 24
// bits, Kodak BIP chunks.
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/color.h"

namespace vortalis::testing {

inline void PutLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A BMP of `bits` 8 (pixels are palette indices, the palette r, g, b) or 24
// (pixels are colour words); `pixels` row by row from the top. Rows are
// stored bottom-up unless `topDown`.
inline std::vector<std::uint8_t> Bmp(int w, int h, int bits, const std::vector<std::uint32_t>& pixels,
                                     const std::vector<std::array<std::uint8_t, 3>>& palette = {},
                                     bool topDown = false) {
  const std::size_t bpp = static_cast<std::size_t>(bits / 8);
  const std::size_t stride = (static_cast<std::size_t>(w) * bpp + 3) / 4 * 4;
  const std::size_t offset = 54 + palette.size() * 4;
  std::vector<std::uint8_t> b(offset + stride * static_cast<std::size_t>(h), 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLe(b, 2, static_cast<std::uint32_t>(b.size()), 4);
  PutLe(b, 10, static_cast<std::uint32_t>(offset), 4);
  PutLe(b, 14, 40, 4);
  PutLe(b, 18, static_cast<std::uint32_t>(w), 4);
  PutLe(b, 22, static_cast<std::uint32_t>(topDown ? -h : h), 4);
  PutLe(b, 26, 1, 2);
  PutLe(b, 28, static_cast<std::uint32_t>(bits), 2);
  PutLe(b, 46, static_cast<std::uint32_t>(palette.size()), 4);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    b[54 + i * 4] = palette[i][2];  // blue, green, red
    b[55 + i * 4] = palette[i][1];
    b[56 + i * 4] = palette[i][0];
  }
  for (int y = 0; y < h; ++y) {
    const int row = topDown ? y : h - 1 - y;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(x + w * y)];
      std::uint8_t* at = b.data() + offset + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x) * bpp;
      if (bits == 8) {
        at[0] = static_cast<std::uint8_t>(p);
      } else {
        at[0] = static_cast<std::uint8_t>(p >> 16);
        at[1] = static_cast<std::uint8_t>(p >> 8);
        at[2] = static_cast<std::uint8_t>(p);
      }
    }
  }
  return b;
}

inline void PutBe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A chunk: tag, 12 unused bytes, a number, its length (header included,
// unless `length` says otherwise), the payload.
inline std::vector<std::uint8_t> BipChunk(const char* tag, const std::vector<std::uint8_t>& payload,
                                          std::int64_t length = -1) {
  std::vector<std::uint8_t> c(tag, tag + 4);
  c.resize(16, 0);
  PutBe32(c, 7);
  PutBe32(c, static_cast<std::uint32_t>(length >= 0 ? length : static_cast<std::int64_t>(24 + payload.size())));
  c.insert(c.end(), payload.begin(), payload.end());
  return c;
}

inline std::vector<std::uint8_t> BipHeaderPayload(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> p;
  PutBe32(p, w);
  PutBe32(p, h);
  p.resize(36, 0);
  return p;
}

inline std::vector<std::uint8_t> BipPixelPayload(const std::vector<float>& values) {
  std::vector<std::uint8_t> p;
  for (const float v : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutBe32(p, bits);
  }
  return p;
}

// A whole BIP file: the 52-byte preamble, then the chunks.
inline std::vector<std::uint8_t> BipFile(const std::vector<std::vector<std::uint8_t>>& chunks) {
  std::vector<std::uint8_t> f(52, 'x');
  for (const auto& c : chunks) f.insert(f.end(), c.begin(), c.end());
  return f;
}

// A well-formed frame: a container holding the header and the pixels.
inline std::vector<std::uint8_t> BipFrame(std::uint32_t w, std::uint32_t h, const std::vector<float>& values) {
  const auto header = BipChunk("GBiH", BipHeaderPayload(w, h));
  const auto pixels = BipChunk("BSfD", BipPixelPayload(values));
  std::vector<std::uint8_t> inner(4, 0);
  inner.insert(inner.end(), header.begin(), header.end());
  inner.insert(inner.end(), pixels.begin(), pixels.end());
  return BipFile({BipChunk("JUNK", {1, 2, 3}), BipChunk("DLDd", inner)});
}

}  // namespace vortalis::testing
