/*
 * Loads PNG, BMP, JPEG, GIF and TIFF pictures into a TPicture and turns one into a data object.
 * LoadPicture reads the first 16 bytes to tell the format. TIFF goes to libtiff, loaded at run
 * time on the first TIFF; every other file is read whole and passed through format checks to
 * stb_image. Each path checks the claimed width and height with CheckPictureClaim before
 * allocating pixels. Files of 16-bit samples keep them in samples16 beside the 8-bit bitmap, and
 * CreatePictureData takes channel values from samples16 when it holds three per pixel.
 */
#include "core/images/picture.h"

#include <stb_image.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "core/base/binary_stream.h"
#include "core/base/file_input.h"
#include "core/base/messages.h"
#include "core/base/shared_library.h"
#include "core/images/bmp_layout.h"

namespace vortalis {

namespace {

// Larger pictures would not fit a data object's event count.
constexpr std::uint64_t kMaxPixels = std::numeric_limits<std::int32_t>::max();
// A progressive JPEG's decoder goes over the whole picture once for each
// scan; encoders write about ten.
constexpr std::size_t kMaxJpegScans = 100;
// Grey, grey and alpha, RGB, RGBA and a few extra samples; more is damage.
constexpr std::uint16_t kMaxTiffSamples = 8;

std::string Count(std::uint64_t n) { return std::to_string(n); }

enum class TFormat { png, bmp, jpeg, gif, tiff };

// Compares through uint8_t, so magic strings with bytes above 0x7F (PNG, JPEG) match whatever the
// signedness of char.
bool StartsWith(const std::vector<std::uint8_t>& b, std::string_view magic) {
  return b.size() >= magic.size() && std::equal(magic.begin(), magic.end(), b.begin(), [](char m, std::uint8_t c) {
           return static_cast<std::uint8_t>(m) == c;
         });
}

// The format by the file's first bytes, whatever its extension says.
TFormat FormatOf(const std::vector<std::uint8_t>& head, const std::string& path) {
  using namespace std::string_view_literals;
  if (StartsWith(head, "\x89PNG\r\n\x1a\n"sv)) return TFormat::png;
  if (StartsWith(head, "\xFF\xD8\xFF"sv)) return TFormat::jpeg;
  if (StartsWith(head, "GIF87a"sv) || StartsWith(head, "GIF89a"sv)) return TFormat::gif;
  if (StartsWith(head, "BM"sv)) return TFormat::bmp;
  // The sv literals keep their embedded zero bytes; a plain C string would end at the first one.
  if (StartsWith(head, "II*\0"sv) || StartsWith(head, "MM\0*"sv)) return TFormat::tiff;
  // Formats the decoders could read are still refused, but named in the message.
  std::string found = "not a picture";
  if (StartsWith(head, "8BPS"sv))
    found = "a Photoshop (PSD) file";
  else if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7')
    found = "a portable anymap (PNM) file";
  else if (StartsWith(head, "#?RADIANCE"sv) || StartsWith(head, "#?RGBE"sv))
    found = "a Radiance (HDR) file";
  throw EReadError(path, found + "; pictures are read from PNG, BMP, JPEG, GIF and TIFF files");
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Every chunk lies in the file, up to IEND: a length past the file end
// would otherwise be read (and allocated) before the decoder fails.
void CheckPng(const std::vector<std::uint8_t>& b, const std::string& path) {
  // Chunks start after the 8-byte signature. Each is 4 bytes of length, 4 of type, the data and a
  // 4-byte CRC, hence 12 + length.
  std::size_t pos = 8;
  for (;;) {
    // The check below keeps each step inside the file, so pos never passes b.size() and this
    // subtraction cannot wrap.
    if (b.size() - pos < 12) throw EReadError(path, "the PNG file is cut short at byte " + Count(pos) + " (no IEND)");
    const std::uint32_t length = Be32(&b[pos]);
    const std::string type(reinterpret_cast<const char*>(&b[pos + 4]), 4);
    if (length > b.size() - pos - 12)
      throw EReadError(path, "PNG chunk \"" + type + "\" at byte " + Count(pos) + " claims " + Count(length) +
                                 " bytes; " + Count(b.size() - pos - 12) +
                                 " are left: the file is cut short or damaged");
    if (type == "IEND") return;
    // For example, an IHDR of length 13 at byte 8 moves pos to 33.
    pos += 12 + length;
  }
}

// The first image's data lies whole in the file: the decoder would make the
// missing part background without a word.
void CheckGif(const std::vector<std::uint8_t>& b, const std::string& path) {
  const auto cut = [&](std::size_t at) {
    return EReadError(path, "the GIF file is cut short at byte " + Count(at) + " of its first image");
  };
  const auto colourTable = [](std::uint8_t flags) -> std::size_t {
    // A colour table exists when bit 0x80 is set and holds 3 x 2^((flags & 7) + 1) bytes: flags
    // 0xF7 give 768.
    return (flags & 0x80) ? std::size_t{3} << ((flags & 7) + 1) : 0;
  };
  // Skips a run of sub-blocks, each a length byte and that many bytes, up to the zero length byte.
  // Returns the position after it and throws when the run leaves the file.
  const auto subBlocks = [&](std::size_t pos) {
    for (;;) {
      if (pos >= b.size()) throw cut(pos);
      const std::size_t length = b[pos++];
      if (length == 0) return pos;
      pos += length;
    }
  };
  if (b.size() < 13) throw cut(b.size());
  // The 13 bytes are the 6-byte signature and the 7-byte logical screen descriptor, whose flags
  // are byte 10.
  std::size_t pos = 13 + colourTable(b[10]);
  for (;;) {
    if (pos >= b.size()) throw cut(pos);
    const std::uint8_t block = b[pos];
    if (block == 0x21) {
      // An extension is 0x21, a label byte, then sub-blocks.
      pos = subBlocks(pos + 2);
    } else if (block == 0x2C) {
      // The image descriptor is 10 bytes and must be followed by at least one more byte.
      if (b.size() - pos < 11) throw cut(pos);
      // Skips the descriptor, any local colour table and the LZW code size byte, then requires
      // every data sub-block of this first image to be present. Later images are not checked.
      subBlocks(pos + 10 + colourTable(b[pos + 9]) + 1);
      return;
    } else if (block == 0x3B) {
      // The trailer came before any image descriptor.
      throw EReadError(path, "the GIF file holds no image");
    } else {
      throw EReadError(path, "the GIF file is damaged at byte " + Count(pos));
    }
  }
}

// Walks the markers: the file must end with its end-of-image marker (a file
// cut short decodes as grey without a word), and a progressive picture may
// have only so many scans.
void CheckJpeg(const std::vector<std::uint8_t>& b, const std::string& path) {
  std::size_t scans = 0;
  // Starts after the 2-byte start-of-image marker; each marker needs two bytes in view.
  for (std::size_t i = 2; i + 1 < b.size();) {
    if (b[i] != 0xFF) {  // entropy-coded data
      ++i;
      continue;
    }
    const std::uint8_t m = b[i + 1];
    // Fill bytes 0xFF before a marker are passed over one at a time.
    if (m == 0xFF) {
      ++i;
    } else if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
    } else if (m == 0xD9) {
      if (scans > kMaxJpegScans)
        throw EReadError(path, "a JPEG of " + Count(scans) + " scans is not read (at most " + Count(kMaxJpegScans) +
                                   "): its decoding would take far too long");
      return;
    } else {
      // Too few bytes for a length field: handled as a file cut short.
      if (b.size() - i < 4) break;
      scans += m == 0xDA;
      // Other markers carry a big-endian length that counts its own two bytes. 0xDA, start of
      // scan, also counts a scan; the coded data after it is passed byte by byte above.
      i += 2 + (static_cast<std::size_t>(b[i + 2]) << 8 | b[i + 3]);
    }
  }
  throw EReadError(path, "the JPEG file is cut short (it has no end-of-image marker)");
}

// libtiff reports through handlers; the last error becomes the message.
thread_local std::string tiffError;
// vsnprintf truncates longer messages to 511 characters. Because the string is thread_local, loads
// on other threads do not overwrite each other's message.
void TiffErrorHandler(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  tiffError = module ? std::string(module) + ": " + text : text;
}
// Warnings are dropped.
void TiffWarningHandler(const char*, const char*, va_list) {}

// The functions of libtiff this reader calls; opened on the first TIFF
// picture, with its handlers set.
struct TTiff {
  // Members are initialised in declaration order, so lib is open before any function is looked up.
  TSharedLibrary lib{VORTALIS_TIFF_SONAME};
  decltype(&TIFFOpen) Open = lib.Function<decltype(TIFFOpen)>("TIFFOpen");
  decltype(&TIFFClose) Close = lib.Function<decltype(TIFFClose)>("TIFFClose");
  decltype(&TIFFGetField) GetField = lib.Function<decltype(TIFFGetField)>("TIFFGetField");
  decltype(&TIFFGetFieldDefaulted) GetFieldDefaulted =
      lib.Function<decltype(TIFFGetFieldDefaulted)>("TIFFGetFieldDefaulted");
  decltype(&TIFFIsTiled) IsTiled = lib.Function<decltype(TIFFIsTiled)>("TIFFIsTiled");
  decltype(&TIFFScanlineSize64) ScanlineSize = lib.Function<decltype(TIFFScanlineSize64)>("TIFFScanlineSize64");
  decltype(&TIFFReadScanline) ReadScanline = lib.Function<decltype(TIFFReadScanline)>("TIFFReadScanline");
  decltype(&TIFFReadRGBAImageOriented) ReadRgba =
      lib.Function<decltype(TIFFReadRGBAImageOriented)>("TIFFReadRGBAImageOriented");

  TTiff() {
    lib.Function<decltype(TIFFSetErrorHandler)>("TIFFSetErrorHandler")(TiffErrorHandler);
    lib.Function<decltype(TIFFSetWarningHandler)>("TIFFSetWarningHandler")(TiffWarningHandler);
  }
};

const TTiff& Tiff(const std::string& path) {
  try {
    // A function-local static is built once. If building throws, it is not counted as built, and
    // the next TIFF tries again.
    static const TTiff tiff;
    return tiff;
  } catch (const std::runtime_error& e) {
    // A runtime_error from opening the library becomes an EReadError, so the caller sees the
    // file's name with the reason.
    throw EReadError(path, e.what());
  }
}

// Grey or RGB(A) of 16-bit unsigned samples in strips of whole pixels: read
// as they are. Returns false for any other layout.
bool ReadTiff16(const TTiff& tiff, TIFF* tif, const std::string& path, TPicture& picture) {
  std::uint16_t planar = 0, format = 0, photometric = 0, samples = 0;
  tiff.GetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  tiff.GetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  tiff.GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  // Photometric has no default here: a file without it goes to the RGBA path.
  if (!tiff.GetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK && samples >= 1;
  const bool rgb = photometric == PHOTOMETRIC_RGB && samples >= 3;
  if (planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT || !(grey || rgb) || tiff.IsTiled(tif)) return false;
  const int width = picture.bitmap->Width(), height = picture.bitmap->Height();
  const auto lineBytes = static_cast<std::size_t>(tiff.ScanlineSize(tif));
  // The line buffer must hold width x samples 16-bit values, or the copy below would read past it.
  if (lineBytes < static_cast<std::size_t>(width) * samples * 2) return false;
  // One extra element so that an odd scanline byte count still fits.
  std::vector<std::uint16_t> line(lineBytes / 2 + 1);
  picture.samples16.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  std::uint16_t* out = picture.samples16.data();
  for (int y = 0; y < height; ++y) {
    if (tiff.ReadScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) < 0)
      throw EReadError(path, tiffError.empty() ? "row " + Count(y) + " of the TIFF image cannot be read" : tiffError);
    for (int x = 0; x < width; ++x, out += 3) {
      // The stride is the file's samples per pixel, so alpha and extra samples are passed over; a
      // grey sample is copied into all three channels.
      const std::uint16_t* s = line.data() + static_cast<std::size_t>(x) * samples;
      out[0] = s[0];
      out[1] = grey ? s[0] : s[1];
      out[2] = grey ? s[0] : s[2];
    }
  }
  return true;
}

TPicture LoadTiff(const std::string& path, std::uint64_t fileBytes) {
  const TTiff& tiff = Tiff(path);
  // Cleared so that a message from an earlier file is not reported for this one.
  tiffError.clear();
  // The handle is closed on every exit, throws included.
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(tiff.Open(path.c_str(), "r"), tiff.Close);
  if (!tif) throw EReadError(path, tiffError.empty() ? "not a TIFF file" : tiffError);
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 1, bits = 1;
  tiff.GetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  tiff.GetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  tiff.GetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  tiff.GetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  if (width == 0 || height == 0) throw EReadError(path, "the TIFF image has no pixels");
  // Runs before the TBitmap is allocated, as do the sample and bit limits below.
  CheckPictureClaim(path, width, height, fileBytes);
  // The decoder's buffers grow with the samples of a pixel.
  if (samples > kMaxTiffSamples)
    throw EReadError(path, "a TIFF image of " + Count(samples) + " samples per pixel is not read (at most " +
                               Count(kMaxTiffSamples) + ")");
  if (bits > 16) throw EReadError(path, "a TIFF image of " + Count(bits) + "-bit samples is not read (at most 16)");
  TPicture picture;
  picture.bitmap = std::make_shared<TBitmap>(static_cast<int>(width), static_cast<int>(height));
  // For layouts it does not handle, ReadTiff16 returns false before touching samples16, and the
  // RGBA path below decodes the image instead.
  if (bits == 16 && ReadTiff16(tiff, tif.get(), path, picture)) {
    auto& pixels = picture.bitmap->Pixels();
    for (std::size_t n = 0; n < pixels.size(); ++n)
      pixels[n] =
          Rgb(picture.samples16[3 * n] >> 8, picture.samples16[3 * n + 1] >> 8, picture.samples16[3 * n + 2] >> 8);
    return picture;
  }
  // ABGR words: red in the low byte, as the colour word keeps it.
  if (!tiff.ReadRgba(tif.get(), width, height, picture.bitmap->Pixels().data(), ORIENTATION_TOPLEFT, 0))
    throw EReadError(path, tiffError.empty() ? "the TIFF image cannot be decoded" : tiffError);
  // Clears the top byte (alpha), leaving red, green and blue in the low three bytes.
  for (TColor& c : picture.bitmap->Pixels()) c &= 0xFFFFFFu;
  if (bits > 8)
    ShowMessage(path + ": its " + Count(bits) +
                "-bit samples are read as 8 bits (the TIFF layout is not one read at full depth)");
  return picture;
}

TPicture LoadWithStb(const std::vector<std::uint8_t>& b, TFormat format, const std::string& path) {
  std::uint64_t width = 0, height = 0;
  if (format == TFormat::bmp) {
    // stb_image gives a top-down file's height as negative.
    const TBmpLayout layout = ParseBmp(b, path);
    width = static_cast<std::uint64_t>(layout.width);
    height = static_cast<std::uint64_t>(layout.height);
  } else {
    // These checks run before stb_image sees the bytes.
    if (format == TFormat::png) CheckPng(b, path);
    if (format == TFormat::gif) CheckGif(b, path);
    if (format == TFormat::jpeg) CheckJpeg(b, path);
    int w = 0, h = 0, channels = 0;
    // stbi_info reads only the size. The cast to int holds because LoadPicture refuses files of
    // more than INT_MAX bytes.
    if (!stbi_info_from_memory(b.data(), static_cast<int>(b.size()), &w, &h, &channels) || w <= 0 || h <= 0)
      throw EReadError(path, stbi_failure_reason() ? stbi_failure_reason() : "the picture's size cannot be read");
    width = static_cast<std::uint64_t>(w);
    height = static_cast<std::uint64_t>(h);
  }
  CheckPictureClaim(path, width, height, b.size());
  const int size = static_cast<int>(b.size());
  int w = 0, h = 0, channels = 0;
  TPicture picture;
  // A file stb reports as 16-bit is decoded at full depth.
  if (stbi_is_16_bit_from_memory(b.data(), size)) {
    // Three channels are requested, so grey and alpha files come back as RGB.
    std::unique_ptr<stbi_us, void (*)(void*)> samples(stbi_load_16_from_memory(b.data(), size, &w, &h, &channels, 3),
                                                      stbi_image_free);
    if (!samples)
      throw EReadError(path, stbi_failure_reason() ? stbi_failure_reason() : "the picture cannot be decoded");
    // Keeps w x h x 3 samples, red, green and blue per pixel.
    picture.samples16.assign(samples.get(),
                             samples.get() + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    picture.bitmap = std::make_shared<TBitmap>(w, h);
    const std::uint16_t* p = picture.samples16.data();
    for (TColor& c : picture.bitmap->Pixels()) {
      c = Rgb(p[0] >> 8, p[1] >> 8, p[2] >> 8);
      p += 3;
    }
    return picture;
  }
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(b.data(), size, &w, &h, &channels, 3),
                                                   stbi_image_free);
  if (!pixels) throw EReadError(path, stbi_failure_reason() ? stbi_failure_reason() : "the picture cannot be decoded");
  picture.bitmap = std::make_shared<TBitmap>(w, h);
  const stbi_uc* p = pixels.get();
  for (TColor& c : picture.bitmap->Pixels()) {
    c = Rgb(p[0], p[1], p[2]);
    p += 3;
  }
  return picture;
}

std::string Extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A dot counts only after the last slash: dir.v2/file has no extension, and a/b.PNG gives .png
  // (dot included, lower case).
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

void CheckPictureClaim(const std::string& path, std::uint64_t width, std::uint64_t height, std::uint64_t fileBytes) {
  const std::string size = Count(width) + " x " + Count(height) + " pixels";
  // Compared by division so the product cannot overflow: 65536 x 65536 exceeds the int32 maximum
  // and is refused. Height 0 skips this test and passes the next one.
  if (height != 0 && width > kMaxPixels / height)
    throw EReadError(path, "a picture of " + size + " has more pixels than a data object has room for events");
  const std::uint64_t pixels = width * height;
  // Only pictures above 2048 x 2048 are checked. For 8192 x 8192, which is 67108864 pixels,
  // 67108864 / 64 = 1048576, so the file must be larger than 1048576 bytes.
  if (pixels > kFreePixels && pixels / kMaxPixelsPerByte >= fileBytes)
    throw EReadError(path, "a picture of " + size + " does not fit its " + Count(fileBytes) +
                               " bytes (beyond 2048 x 2048 pixels a picture needs a byte of its file for every " +
                               Count(kMaxPixelsPerByte) + " pixels)");
}

bool IsPictureFile(const std::string& path) {
  const auto ext = Extension(path);
  for (const char* e : {".png", ".bmp", ".jpg", ".jpeg", ".gif", ".tif", ".tiff"})
    if (ext == e) return true;
  return false;
}

TPicture LoadPicture(const std::string& path) {
  RequireRegularFile(path);
  std::vector<std::uint8_t> head(16);
  std::uint64_t fileBytes = 0;
  {
    TFileIn in(path);
    fileBytes = static_cast<std::uint64_t>(in.Size());
    // head shrinks to the bytes actually read, so a file under 16 bytes is matched on what it has.
    head.resize(in.ReadAt(0, head.data(), head.size()));
  }
  const TFormat format = FormatOf(head, path);
  // libtiff opens the file by path itself, so TIFF skips the whole-file read.
  if (format == TFormat::tiff) return LoadTiff(path, fileBytes);
  // stb_image takes the buffer length as an int.
  if (fileBytes > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
    throw EReadError(path, "a picture file of " + Count(fileBytes) + " bytes is too large to decode");
  return LoadWithStb(ReadWholeFile(path), format, path);
}

std::shared_ptr<TData> CreatePictureData(TPicture picture) {
  const auto& pixels = picture.bitmap->Pixels();
  // CheckPictureClaim keeps the pixel count within int.
  const int events = static_cast<int>(pixels.size());
  auto block = std::make_shared<TColumnBlock>(events, 3);
  double* r = block->Column(0);
  double* g = block->Column(1);
  double* b = block->Column(2);
  // samples16 is used only when it holds three values per pixel; the channels then run from 0 to
  // 65535 instead of 0 to 255.
  const bool deep = picture.samples16.size() == pixels.size() * 3;
  for (std::size_t e = 0; e < pixels.size(); ++e) {
    if (deep) {
      r[e] = picture.samples16[3 * e];
      g[e] = picture.samples16[3 * e + 1];
      b[e] = picture.samples16[3 * e + 2];
    } else {
      // The colour word keeps red in the low byte, green in the next and blue in the third.
      r[e] = pixels[e] & 0xFF;
      g[e] = (pixels[e] >> 8) & 0xFF;
      b[e] = (pixels[e] >> 16) & 0xFF;
    }
  }
  auto data = TData::Create("picture", 0, 3);
  data->TakeColumns(std::move(block));
  const char* names[] = {"R", "G", "B"};
  for (int p = 0; p < 3; ++p) data->Desc(p).pname = names[p];
  // ImageColor gets a copy of the pixels. The bitmap itself is moved into img, which leaves
  // picture.bitmap empty.
  data->ImageColor = pixels;
  data->img = std::move(picture.bitmap);
  return data;
}

}  // namespace vortalis
