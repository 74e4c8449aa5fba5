/*
 * Reads a Kodak BIP frame into a float bitmap. LoadFromFile walks the chunk chain from byte 52 and
 * records the image header's width and height and where the pixel chunk's payload lies. It then
 * checks that payload against width x height before reading it. Pixels are stored row by row as
 * host floats; non-finite ones are replaced by 0 and counted in notNumbers, and immin and immax
 * are taken afterwards. Resize, reached through SetWidth and SetHeight, discards every pixel and
 * fills the new size with zeros.
 */
#include "core/images/kodak_bip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/base/file_input.h"

namespace vortalis {

namespace {

constexpr std::int64_t kFirstChunk = 52;
// Every chunk starts with 24 bytes: a four-character tag first and, at offset 20, the big-endian
// length of the whole chunk, header included.
constexpr std::int64_t kChunkHeader = 24;

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

void TKodakBIP::Resize(int w, int h) {
  // Negative sizes become 0. assign replaces every pixel with 0, so no old value survives a
  // resize, even where the sizes overlap.
  FWidth = std::max(w, 0);
  FHeight = std::max(h, 0);
  bitmap.assign(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight), 0.0f);
}

void TKodakBIP::LoadFromFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  TFileIn in(path);
  const std::int64_t size = in.Size();
  bool haveHeader = false;
  std::int64_t pixelsAt = -1, pixelBytes = 0;
  std::uint32_t width = 0, height = 0;
  std::int64_t pos = kFirstChunk;
  // Stops at the file end or once both the header and the pixel chunk are found; a later chunk of
  // either kind is never looked at.
  while (pos + kChunkHeader <= size && !(haveHeader && pixelsAt >= 0)) {
    std::uint8_t h[kChunkHeader];
    in.ReadExact(pos, h, sizeof h, "chunk header");
    const std::string tag(reinterpret_cast<const char*>(h), 4);
    const std::int64_t length = BigEndian32(h + 20);
    // A length below 24 would fail to move pos forward, and one past the file end would send later
    // reads outside the file.
    if (length < kChunkHeader || length > size - pos)
      throw EReadError(path, "chunk \"" + tag + "\" at byte " + std::to_string(pos) + " claims " +
                                 std::to_string(length) + " bytes, but " + std::to_string(size - pos) +
                                 " are left in the file");
    if (tag == "GBiH") {
      if (length < kChunkHeader + 8)
        throw EReadError(path, "image header at byte " + std::to_string(pos) + " is too short for its size");
      std::uint8_t wh[8];
      in.ReadExact(pos + kChunkHeader, wh, sizeof wh, "image header");
      width = BigEndian32(wh);
      height = BigEndian32(wh + 4);
      haveHeader = true;
      pos += length;
    } else if (tag == "BSfD") {
      pixelsAt = pos + kChunkHeader;
      pixelBytes = length - kChunkHeader;
      pos += length;
    } else if (tag == "DLDd" || tag == "GBIm") {
      // Containers are entered, not skipped: pos moves past their header and four more bytes, onto
      // their first inner chunk.
      pos += kChunkHeader + 4;
    } else {
      pos += length;
    }
  }
  if (!haveHeader) throw EReadError(path, "no image header chunk (\"GBiH\")");
  if (pixelsAt < 0) throw EReadError(path, "no pixel chunk (\"BSfD\")");
  // Four bytes a pixel, computed in 64 bits so that 70000 x 70000 does not wrap; for example, 100
  // x 50 needs 20000 bytes.
  const std::uint64_t needed = static_cast<std::uint64_t>(width) * height * 4;
  // The width and height limits keep the casts to int below in range.
  if (needed > static_cast<std::uint64_t>(pixelBytes) || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    throw EReadError(path, std::to_string(width) + " x " + std::to_string(height) + " pixels need " +
                               std::to_string(needed) + " bytes, the pixel chunk holds " + std::to_string(pixelBytes));
  std::vector<std::uint8_t> raw(needed);
  in.ReadExact(pixelsAt, raw.data(), raw.size(), "pixels");
  FWidth = static_cast<int>(width);
  FHeight = static_cast<int>(height);
  bitmap.resize(static_cast<std::size_t>(needed / 4));
  notNumbers = 0;
  for (std::size_t n = 0; n < bitmap.size(); ++n) {
    const std::uint32_t bits = BigEndian32(raw.data() + n * 4);
    // The big-endian bits are assembled as an integer and copied bytewise into the float, so they
    // are reinterpreted, not converted as a number.
    std::memcpy(&bitmap[n], &bits, 4);
    // As the FCS reader does with such values: they would pass into every
    // statistic and export.
    if (!std::isfinite(bitmap[n])) {
      bitmap[n] = 0;
      ++notNumbers;
    }
  }
  if (bitmap.empty()) {
    immin = immax = 0;
  } else {
    // Taken after non-finite pixels became 0, so those zeros count towards the minimum and
    // maximum.
    const auto [lo, hi] = std::minmax_element(bitmap.begin(), bitmap.end());
    immin = *lo;
    immax = *hi;
  }
}

}  // namespace vortalis
