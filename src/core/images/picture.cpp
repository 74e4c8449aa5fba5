#include "core/images/picture.h"

#include <stb_image.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "core/base/file_input.h"
#include "core/base/shared_library.h"
#include "core/base/text_codec.h"

namespace vortalis {

namespace {

// Larger pictures would not fit a data object's event count.
constexpr std::uint64_t kMaxPixels = std::numeric_limits<std::int32_t>::max();
// No picture format packs more pixels into a byte than deflate's best
// (about 1032 to 1); a header claiming more is damage, refused before the
// pixels are allocated.
constexpr std::uint64_t kMaxPixelsPerByte = 1100;

void CheckClaim(const std::string& path, std::uint64_t width, std::uint64_t height) {
  std::error_code ec;
  const std::uint64_t bytes = std::filesystem::file_size(path, ec);
  if (width * height > kMaxPixels || (!ec && width * height > bytes * kMaxPixelsPerByte))
    throw EReadError(path, "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                               " pixels does not fit its " + std::to_string(bytes) + " bytes");
}

std::string Extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool IsTiff(const std::string& path) {
  const auto ext = Extension(path);
  return ext == ".tif" || ext == ".tiff";
}

// libtiff reports through handlers; the last error becomes the message.
thread_local std::string tiffError;
void TiffErrorHandler(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  tiffError = module ? std::string(module) + ": " + text : text;
}
void TiffWarningHandler(const char*, const char*, va_list) {}

// The functions of libtiff this reader calls; opened on the first TIFF
// picture, with its handlers set.
struct TTiff {
  TSharedLibrary lib{VORTALIS_TIFF_SONAME};
  decltype(&TIFFOpen) Open = lib.Function<decltype(TIFFOpen)>("TIFFOpen");
  decltype(&TIFFClose) Close = lib.Function<decltype(TIFFClose)>("TIFFClose");
  decltype(&TIFFGetField) GetField = lib.Function<decltype(TIFFGetField)>("TIFFGetField");
  decltype(&TIFFReadRGBAImageOriented) ReadRgba =
      lib.Function<decltype(TIFFReadRGBAImageOriented)>("TIFFReadRGBAImageOriented");

  TTiff() {
    lib.Function<decltype(TIFFSetErrorHandler)>("TIFFSetErrorHandler")(TiffErrorHandler);
    lib.Function<decltype(TIFFSetWarningHandler)>("TIFFSetWarningHandler")(TiffWarningHandler);
  }
};

const TTiff& Tiff(const std::string& path) {
  try {
    static const TTiff tiff;
    return tiff;
  } catch (const std::runtime_error& e) {
    throw EReadError(path, e.what());
  }
}

std::shared_ptr<TBitmap> LoadTiff(const std::string& path) {
  const TTiff& tiff = Tiff(path);
  tiffError.clear();
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(tiff.Open(path.c_str(), "r"), tiff.Close);
  if (!tif) throw EReadError(path, tiffError.empty() ? "not a TIFF file" : tiffError);
  std::uint32_t width = 0, height = 0;
  tiff.GetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  tiff.GetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0) throw EReadError(path, "the TIFF image has no pixels");
  CheckClaim(path, width, height);
  auto bitmap = std::make_shared<TBitmap>(static_cast<int>(width), static_cast<int>(height));
  // ABGR words: red in the low byte, as the colour word keeps it.
  if (!tiff.ReadRgba(tif.get(), width, height, bitmap->Pixels().data(), ORIENTATION_TOPLEFT, 0))
    throw EReadError(path, tiffError.empty() ? "the TIFF image cannot be decoded" : tiffError);
  for (TColor& c : bitmap->Pixels()) c &= 0xFFFFFFu;
  return bitmap;
}

std::shared_ptr<TBitmap> LoadWithStb(const std::string& path) {
  int width = 0, height = 0, channels = 0;
  if (stbi_info(path.c_str(), &width, &height, &channels))
    CheckClaim(path, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(path.c_str(), &width, &height, &channels, 3),
                                                   stbi_image_free);
  if (!pixels) throw EReadError(path, stbi_failure_reason() ? stbi_failure_reason() : "unknown picture format");
  auto bitmap = std::make_shared<TBitmap>(width, height);
  const stbi_uc* p = pixels.get();
  for (TColor& c : bitmap->Pixels()) {
    c = Rgb(p[0], p[1], p[2]);
    p += 3;
  }
  return bitmap;
}

}  // namespace

bool IsPictureFile(const std::string& path) {
  const auto ext = Extension(path);
  for (const char* e : {".png", ".bmp", ".jpg", ".jpeg", ".gif", ".tif", ".tiff"})
    if (ext == e) return true;
  return false;
}

std::shared_ptr<TBitmap> LoadPicture(const std::string& path) {
  RequireRegularFile(path);
  return IsTiff(path) ? LoadTiff(path) : LoadWithStb(path);
}

std::shared_ptr<TData> CreatePictureData(std::shared_ptr<TBitmap> picture) {
  const auto& pixels = picture->Pixels();
  const int events = static_cast<int>(pixels.size());
  auto block = std::make_shared<TColumnBlock>(events, 3);
  double* r = block->Column(0);
  double* g = block->Column(1);
  double* b = block->Column(2);
  for (std::size_t e = 0; e < pixels.size(); ++e) {
    r[e] = pixels[e] & 0xFF;
    g[e] = (pixels[e] >> 8) & 0xFF;
    b[e] = (pixels[e] >> 16) & 0xFF;
  }
  auto data = TData::Create("picture", 0, 3);
  data->TakeColumns(std::move(block));
  const char* names[] = {"R", "G", "B"};
  for (int p = 0; p < 3; ++p) data->Desc(p).pname = names[p];
  data->ImageColor = pixels;
  data->img = std::move(picture);
  return data;
}

}  // namespace vortalis
