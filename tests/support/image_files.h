#pragma once
// Small picture and frame files written by the tests: BMP files of 8 and 24
// bits, PNG files of any depth (pixels stored, not compressed), Kodak BIP
// chunks.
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

// A PNG chunk: length, type, data and the CRC of type and data.
inline std::vector<std::uint8_t> PngChunk(const char* type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> c;
  PutBe32(c, static_cast<std::uint32_t>(data.size()));
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), data.begin(), data.end());
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 4; i < c.size(); ++i) {
    crc ^= c[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  PutBe32(c, crc ^ 0xFFFFFFFFu);
  return c;
}

// A PNG of the given depth and colour type (0 grey, 2 RGB) whose rows are
// `rows` (each without its filter byte), stored in one uncompressed deflate
// block per row; `extra` chunks go before the pixels.
inline std::vector<std::uint8_t> Png(std::uint32_t w, std::uint32_t h, int depth, int colourType,
                                     const std::vector<std::vector<std::uint8_t>>& rows,
                                     const std::vector<std::vector<std::uint8_t>>& extra = {}) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  PutBe32(ihdr, w);
  PutBe32(ihdr, h);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0, 0});
  const auto add = [&png](const std::vector<std::uint8_t>& c) { png.insert(png.end(), c.begin(), c.end()); };
  add(PngChunk("IHDR", ihdr));
  for (const auto& c : extra) add(c);
  std::vector<std::uint8_t> z = {0x78, 0x01};
  std::uint32_t a = 1, b = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::uint8_t> row = {0};
    row.insert(row.end(), rows[r].begin(), rows[r].end());
    const auto n = static_cast<std::uint16_t>(row.size());
    z.insert(z.end(),
             {static_cast<std::uint8_t>(r + 1 == rows.size() ? 1 : 0), static_cast<std::uint8_t>(n),
              static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
    z.insert(z.end(), row.begin(), row.end());
    for (const std::uint8_t v : row) {
      a = (a + v) % 65521;
      b = (b + a) % 65521;
    }
  }
  PutBe32(z, (b << 16) | a);
  add(PngChunk("IDAT", z));
  add(PngChunk("IEND", {}));
  return png;
}

}  // namespace vortalis::testing
