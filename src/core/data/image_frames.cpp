/*
 * Writes and reads the stream forms of pictures and frame sequences, and finds the picture size an
 * object shows. A TBitmap is stored as a 54-byte BMP header followed by bottom-up rows of 32-bit
 * pixels. A TSequence is stored as a frame count followed by fixed-size records, each trailed by
 * its pixel bytes. The little-endian helpers keep the byte order independent of the host. Both
 * readers check every size against the header fields and the bytes left in the stream before they
 * allocate, and fail through FailAt at the position where the damaged item starts.
 */
#include "core/data/image_frames.h"

#include <cstring>
#include <string>

#include "core/base/binary_stream.h"
#include "core/data/data.h"

namespace vortalis {

namespace {

// Numbers are written and read least significant byte first, the order that BMP headers and the
// frame records use.
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A 14-byte file header plus a 40-byte info header: the only header form written or accepted.
constexpr std::size_t kBmpHeaders = 14 + 40;

}  // namespace

// Every pixel starts as colour 0. The pixel count is multiplied in size_t rather than int.
TBitmap::TBitmap(int width, int height)
    : fWidth(width),
      fHeight(height),
      fPixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), TColor{0}) {}

void TBitmap::SaveToStream(TBinaryWriter& w) const {
  // Four bytes per pixel: a 3 x 2 picture gives 24 image bytes and a file size of 78.
  const std::uint32_t image = static_cast<std::uint32_t>(fPixels.size() * 4);
  std::uint8_t h[kBmpHeaders] = {};
  h[0] = 'B';
  h[1] = 'M';
  // The fields are written at these offsets: 2 file size, 10 pixel offset, 14 info size, 18 and 22
  // width and height, 26 planes, 28 bits, 34 image size. Compression at 30 stays 0, meaning
  // uncompressed.
  Put32(h + 2, static_cast<std::uint32_t>(kBmpHeaders) + image);
  Put32(h + 10, static_cast<std::uint32_t>(kBmpHeaders));
  Put32(h + 14, 40);
  Put32(h + 18, static_cast<std::uint32_t>(fWidth));
  Put32(h + 22, static_cast<std::uint32_t>(fHeight));
  Put16(h + 26, 1);
  Put16(h + 28, 32);
  Put32(h + 34, image);
  w.WriteBytes(h, sizeof h);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(fWidth) * 4);
  // A positive height means the rows are stored bottom-up, so the last row goes first. A 32-bit
  // row is always a multiple of 4 bytes, so no row padding is needed.
  for (int y = fHeight - 1; y >= 0; --y) {
    for (int x = 0; x < fWidth; ++x) {
      const TColor c = Pixel(x, y);  // red low; BMP keeps blue first
      std::uint8_t* p = row.data() + static_cast<std::size_t>(x) * 4;
      // The bytes go out as blue, green, red and a zero fourth byte.
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
      p[3] = 0;
    }
    w.WriteBytes(row.data(), row.size());
  }
}

std::shared_ptr<TBitmap> TBitmap::LoadFromStream(TBinaryReader& r) {
  const std::size_t at = r.Position();
  std::uint8_t h[kBmpHeaders];
  r.ReadBytes(h, sizeof h);
  if (h[0] != 'B' || h[1] != 'M') TBinaryReader::FailAt(at, "the picture is not a BMP stream");
  const std::uint32_t fileSize = Get32(h + 2), offset = Get32(h + 10);
  const auto width = static_cast<std::int32_t>(Get32(h + 18));
  const auto height = static_cast<std::int32_t>(Get32(h + 22));
  // Only the exact form SaveToStream writes is accepted: a 40-byte info header, 32 bits and
  // compression 0.
  if (Get32(h + 14) != 40 || Get16(h + 28) != 32 || Get32(h + 30) != 0)
    TBinaryReader::FailAt(at, "the picture is not an uncompressed 32-bit BMP");
  if (width < 0 || height < 0 || offset < kBmpHeaders || fileSize < offset)
    TBinaryReader::FailAt(at, "the picture's BMP header is damaged");
  // The size is computed in 64 bits so that width * height * 4 cannot wrap. The bytes after the
  // offset must equal the pixel bytes, and all of them must still be in the stream. For example, a
  // 3 x 2 picture with offset 54 needs a file size of 78 and 24 bytes remaining.
  const std::uint64_t image = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (fileSize - offset != image || fileSize - kBmpHeaders > r.Remaining())
    TBinaryReader::FailAt(at, "the picture's " + std::to_string(width) + " x " + std::to_string(height) +
                                  " pixels do not fit its " + std::to_string(fileSize) + " bytes or the stream");
  // Any bytes between the headers and the pixel data are skipped; there are none when the offset
  // is 54.
  std::vector<std::uint8_t> skip(offset - kBmpHeaders);
  r.ReadBytes(skip.data(), skip.size());
  auto bitmap = std::make_shared<TBitmap>(width, height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
  for (int y = height - 1; y >= 0; --y) {
    r.ReadBytes(row.data(), row.size());
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row.data() + static_cast<std::size_t>(x) * 4;
      // The stored blue, green, red order is turned back into a colour word, and the fourth byte
      // is ignored.
      bitmap->SetPixel(x, y, Rgb(p[2], p[1], p[0]));
    }
  }
  return bitmap;
}

// Pixel n of an 8-bit frame is byte n. For a float frame it is bytes 4n to 4n+3, copied with
// memcpy into a float in host representation.
double QCam_Frame::Value(std::size_t n) const {
  if (!IsFloat()) return buffer[n];
  float f;
  std::memcpy(&f, buffer.data() + n * 4, 4);
  return f;
}

void TSequence::SaveToStream(TBinaryWriter& w) const {
  w.WriteInt32(static_cast<std::int32_t>(frames.size()));
  for (const auto& f : frames) {
    // The 16-bit fields sit at bytes 28 and 30 and the last field ends at byte 63; every other
    // byte of the 80 is left 0.
    std::uint8_t rec[QCam_Frame::kRecordSize] = {};  // the pointer (bytes 0-7) stays 0
    // The size written is the buffer's actual size, not the bufferSize field.
    Put32(rec + 8, static_cast<std::uint32_t>(f.buffer.size()));
    Put32(rec + 12, f.format);
    Put32(rec + 16, f.width);
    Put32(rec + 20, f.height);
    Put32(rec + 24, f.size);
    Put16(rec + 28, f.bits);
    Put16(rec + 30, f.frameNumber);
    Put32(rec + 32, f.bayerPattern);
    Put32(rec + 36, f.errorCode);
    Put32(rec + 40, f.timeStamp);
    Put32(rec + 44, f.wavelength);
    Put32(rec + 48, f.exposure);
    Put32(rec + 52, f.gain);
    Put32(rec + 56, f.intmin);
    Put32(rec + 60, f.intmax);
    w.WriteBytes(rec, sizeof rec);
    w.WriteBytes(f.buffer.data(), f.buffer.size());
  }
}

void TSequence::LoadFromStream(TBinaryReader& r) {
  // The sequence is cleared first and assigned only after every frame has been read, so a throw
  // leaves it empty.
  frames.clear();
  std::vector<QCam_Frame> read;
  const std::size_t count = r.ReadCount(QCam_Frame::kRecordSize);
  read.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = r.Position();
    std::uint8_t rec[QCam_Frame::kRecordSize];
    r.ReadBytes(rec, sizeof rec);
    QCam_Frame f;
    f.bufferSize = Get32(rec + 8);
    f.format = Get32(rec + 12);
    f.width = Get32(rec + 16);
    f.height = Get32(rec + 20);
    f.size = Get32(rec + 24);
    f.bits = Get16(rec + 28);
    f.frameNumber = Get16(rec + 30);
    f.bayerPattern = Get32(rec + 32);
    f.errorCode = Get32(rec + 36);
    f.timeStamp = Get32(rec + 40);
    f.wavelength = Get32(rec + 44);
    f.exposure = Get32(rec + 48);
    f.gain = Get32(rec + 52);
    f.intmin = Get32(rec + 56);
    f.intmax = Get32(rec + 60);
    // The expected size is computed in 64 bits. For example, a 640 x 480 float frame must hold
    // 1228800 bytes.
    const std::uint64_t expected =
        static_cast<std::uint64_t>(f.width) * f.height * static_cast<std::uint64_t>(f.BytesPerPixel());
    if (f.bufferSize != expected)
      TBinaryReader::FailAt(at, "frame " + std::to_string(i) + " holds " + std::to_string(f.bufferSize) +
                                    " bytes for " + std::to_string(f.width) + " x " + std::to_string(f.height) +
                                    " pixels");
    // Every frame must have frame 0's size, because Width and Height report frame 0 for the whole
    // sequence.
    if (i > 0 && (f.width != read[0].width || f.height != read[0].height))
      TBinaryReader::FailAt(at, "frame " + std::to_string(i) + " has another size than frame 0");
    // This is checked before the resize, so a damaged size cannot allocate more than the stream
    // could supply.
    if (f.bufferSize > r.Remaining())
      TBinaryReader::FailAt(at, "frame " + std::to_string(i) + " needs " + std::to_string(f.bufferSize) +
                                    " bytes, the stream holds " + std::to_string(r.Remaining()));
    f.buffer.resize(f.bufferSize);
    r.ReadBytes(f.buffer.data(), f.buffer.size());
    read.push_back(std::move(f));
  }
  frames = std::move(read);
}

bool PictureSize(const TData& data, int& width, int& height) {
  // The size comes from the root object. A sequence with frames wins over a picture, and an empty
  // sequence falls back to the picture. On false, width and height are left untouched.
  const auto root = data.Grandpa();
  if (root->seq && root->seq->Count() > 0) {
    width = root->seq->Width();
    height = root->seq->Height();
    return true;
  }
  if (root->img) {
    width = root->img->Width();
    height = root->img->Height();
    return true;
  }
  return false;
}

}  // namespace vortalis
