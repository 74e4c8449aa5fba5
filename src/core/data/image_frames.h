#pragma once
// The pictures and frame sequences that image objects carry, and their stream
// forms inside data-object records. Reading them from picture files and
// folders of frames is the image import's; these are only the containers.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/color.h"

namespace vortalis {

class TBinaryReader;
class TBinaryWriter;
class TData;

// A 32-bit picture: pixels row by row from the top row, left to right, each a
// colour word (red in the low byte).
class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height);

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  TColor Pixel(int x, int y) const { return fPixels[Index(x, y)]; }
  void SetPixel(int x, int y, TColor c) { fPixels[Index(x, y)] = c; }
  std::vector<TColor>& Pixels() { return fPixels; }
  const std::vector<TColor>& Pixels() const { return fPixels; }

  // A BMP file of 32-bit pixels (bottom-up rows, as BMP files store them).
  void SaveToStream(TBinaryWriter& w) const;
  // Reads the BMP form SaveToStream writes; anything else, or sizes the
  // stream cannot hold, throws EStreamReadError.
  static std::shared_ptr<TBitmap> LoadFromStream(TBinaryReader& r);

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(fWidth) + static_cast<std::size_t>(x);
  }
  int fWidth = 0, fHeight = 0;
  std::vector<TColor> fPixels;
};

// One frame of a sequence: the 80-byte camera frame record and its pixels.
struct QCam_Frame {
  static constexpr std::uint32_t kFloat32 = 13;  // 32-bit float pixels
  static constexpr std::uint32_t kMono8 = 2;     // 8-bit pixels (any other format reads as 8-bit)
  static constexpr std::size_t kRecordSize = 80;

  std::uint32_t bufferSize = 0;  // bytes of pixels (== buffer.size())
  std::uint32_t format = kMono8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t size = 0;
  std::uint16_t bits = 8;
  std::uint16_t frameNumber = 0;
  std::uint32_t bayerPattern = 0, errorCode = 0, timeStamp = 0;
  std::uint32_t wavelength = 0;  // nm; the parameter's name
  std::uint32_t exposure = 0, gain = 0;
  // Lowest and highest pixel value: integers for 8-bit frames, the bits of
  // floats (singlemin, singlemax) for float frames.
  std::uint32_t intmin = 0, intmax = 0;
  std::vector<std::uint8_t> buffer;

  bool IsFloat() const { return format == kFloat32; }
  int BytesPerPixel() const { return IsFloat() ? 4 : 1; }
  // Pixel n (x + y * width) as a number: a byte, or a float for float frames.
  double Value(std::size_t n) const;
};

// A spectral image sequence: one frame per wavelength, all of one size.
class TSequence {
 public:
  std::vector<QCam_Frame> frames;

  int Count() const { return static_cast<int>(frames.size()); }
  int Width() const { return frames.empty() ? 0 : static_cast<int>(frames[0].width); }
  int Height() const { return frames.empty() ? 0 : static_cast<int>(frames[0].height); }

  // The frame count, then each frame's 80-byte record (its pointer field 0)
  // followed by its pixels.
  void SaveToStream(TBinaryWriter& w) const;
  // Each record's pointer field is ignored and its buffer allocated anew. A
  // count or buffer size the stream cannot hold, or a buffer that does not
  // match the frame's size, throws EStreamReadError and leaves the sequence
  // empty.
  void LoadFromStream(TBinaryReader& r);
};

// Width and height of the picture `data` shows: its root's picture, or frame
// 0 of its root's sequence. False for objects that are no image.
bool PictureSize(const TData& data, int& width, int& height);

}  // namespace vortalis
