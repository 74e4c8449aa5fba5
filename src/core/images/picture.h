#pragma once
// Pictures as data objects: every pixel an event with its red, green and
// blue value as three parameters. PNG, BMP, JPEG and GIF (the first frame)
// are read with stb_image, TIFF with libtiff, so that the desktop program
// and the command line share one loader. The format is told by the file's
// content; other formats the decoders know (PSD, PNM, TGA, HDR) are refused.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/data/data.h"
#include "core/data/image_frames.h"

namespace vortalis {

// By extension (any case): .png, .bmp, .jpg, .jpeg, .gif, .tif, .tiff.
bool IsPictureFile(const std::string& path);

// A picture as shown (8 bits a channel) and, for a file of 16-bit samples
// (PNG, TIFF), those samples, which are what its channels hold.
struct TPicture {
  std::shared_ptr<TBitmap> bitmap;
  std::vector<std::uint16_t> samples16;  // red, green, blue per pixel; empty for 8-bit files
};

// The picture's pixels. A missing, damaged (cut short), unsupported or
// outsized file throws EReadError naming the file and the reason.
TPicture LoadPicture(const std::string& path);

// Pictures and frames of more pixels than this must have a file of at least
// one byte for every kMaxPixelsPerByte pixels; no picture may have more
// than a data object has room for events.
inline constexpr std::uint64_t kFreePixels = 2048 * 2048;
inline constexpr std::uint64_t kMaxPixelsPerByte = 64;
// Throws EReadError naming `path` when a picture or frame of width x height
// pixels is out of proportion to its `fileBytes`; called before anything is
// allocated for the pixels.
void CheckPictureClaim(const std::string& path, std::uint64_t width, std::uint64_t height, std::uint64_t fileBytes);

// The data object of a picture: short name "picture", events row by row
// (x inner), parameters red, green and blue ("R", "G", "B"); the picture is
// its `img`.
std::shared_ptr<TData> CreatePictureData(TPicture picture);

}  // namespace vortalis
