#pragma once
// One Kodak BIP frame: big-endian chunks after a 52-byte preamble, an image
// header chunk "GBiH" (width, height) and a pixel chunk "BSfD" of width x
// height big-endian 32-bit floats, row by row; containers "DLDd" and "GBIm"
// hold further chunks.
#include <cstdint>
#include <string>
#include <vector>

namespace vortalis {

class TKodakBIP {
 public:
  // Reads the file; a file that does not exist leaves the image as it was.
  // A chunk that runs past the file end, a missing image header or pixel
  // chunk, or a size the pixel chunk does not hold throws EReadError before
  // anything is allocated for the pixels. NaN and infinite pixels read as 0.
  void LoadFromFile(const std::string& path);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetWidth(int w) { Resize(w, FHeight); }
  void SetHeight(int h) { Resize(FWidth, h); }
  std::size_t Size() const { return bitmap.size(); }
  float GetPixels(int x, int y) const { return bitmap[Index(x, y)]; }
  void SetPixels(int x, int y, float v) { bitmap[Index(x, y)] = v; }
  float GetRaw(std::size_t n) const { return bitmap[n]; }
  void SetRaw(std::size_t n, float v) { bitmap[n] = v; }

  std::vector<float> bitmap;
  float immax = 0, immin = 0;
  std::size_t notNumbers = 0;  // pixels that were NaN or infinite, read as 0

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * static_cast<std::size_t>(FWidth);
  }
  void Resize(int w, int h);
  int FWidth = 0, FHeight = 0;
};

}  // namespace vortalis
