#pragma once
// Pictures as data objects: every pixel an event with its red, green and
// blue byte as three parameters. PNG, BMP, JPEG and GIF (the first frame)
// are read with stb_image, TIFF with libtiff, so that the desktop program
// and the command line share one loader.
#include <memory>
#include <string>

#include "core/data/data.h"
#include "core/data/image_frames.h"

namespace vortalis {

// By extension (any case): .png, .bmp, .jpg, .jpeg, .gif, .tif, .tiff.
bool IsPictureFile(const std::string& path);

// The picture's pixels. A missing, damaged or unsupported file throws
// EReadError naming the file and the decoder's reason.
std::shared_ptr<TBitmap> LoadPicture(const std::string& path);

// The data object of a picture: short name "picture", events row by row
// (x inner), parameters red, green and blue ("R", "G", "B"); the picture is
// its `img`.
std::shared_ptr<TData> CreatePictureData(std::shared_ptr<TBitmap> picture);

}  // namespace vortalis
