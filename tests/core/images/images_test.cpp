// Pictures and image sequences as data objects, their stream forms,
// selections and classification.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "core/base/binary_stream.h"
#include "core/base/file_input.h"
#include "core/data/gating.h"
#include "core/images/class_set.h"
#include "core/images/classification.h"
#include "core/images/image_render.h"
#include "core/images/image_sequence.h"
#include "core/images/kodak_bip.h"
#include "core/images/picture.h"
#include "core/images/selection.h"
#include "support/image_files.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::Bmp;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::WriteBytes;

// A 3 x 2 picture whose every pixel and channel differ.
const std::vector<std::uint32_t> kPixels = {Rgb(1, 2, 3),    Rgb(10, 20, 30),    Rgb(40, 50, 60),
                                            Rgb(70, 80, 90), Rgb(100, 110, 120), Rgb(200, 210, 220)};

// Writes a w x h TIFF of 8-bit RGB samples with libtiff, one scanline per row, so the picture
// tests can check the TIFF decoder against the same pixels as a BMP.
void WriteTiff(const std::string& path, int w, int h, const std::vector<std::uint32_t>& pixels) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  // ASSERT macros need a void function; a failure here returns only from this helper, not from the
  // calling test.
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Pixels are taken row by row from the top, matching ORIENTATION_TOPLEFT: pixel (x, y) is
  // pixels[x + w * y], so (2, 1) of a 3-wide picture is index 5.
  for (int y = 0; y < h; ++y) {
    std::vector<std::uint8_t> row;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        row.push_back(static_cast<std::uint8_t>(pixels[static_cast<std::size_t>(x + w * y)] >> (8 * c)));
    // Each call writes row y; the last argument is the sample plane, always 0 for contiguous
    // samples.
    TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(t);
}

// Both files hold kPixels; whichever decoder reads them, event e must be pixel x + 3 * y with its
// three channels as parameters.
TEST(Picture, PixelsAreEventsRowByRowWithRedGreenBlueChannels) {
  TempDir dir;
  WriteBytes(dir.File("p.bmp"), Bmp(3, 2, 24, kPixels));
  WriteTiff(dir.File("p.TIF"), 3, 2, kPixels);
  for (const char* name : {"p.bmp", "p.TIF"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(IsPictureFile(dir.File(name)));
    const auto data = CreatePictureData(LoadPicture(dir.File(name)));
    // 3 x 2 pixels give 6 events, each of 3 values.
    ASSERT_EQ(data->Getevents(), 6);
    ASSERT_EQ(data->GetCaseSize(), 3);
    EXPECT_EQ(data->GetShortName(), "picture");
    EXPECT_EQ(data->ParNames(), (std::vector<std::string>{"R", "G", "B"}));
    for (int e = 0; e < 6; ++e) {
      const auto c = kPixels[static_cast<std::size_t>(e)];
      // Channel 0 is the low byte of the packed colour, 1 the next, 2 the third: Rgb(10, 20, 30)
      // gives 10, 20, 30.
      EXPECT_EQ(data->At(e, 0), c & 0xFF) << e;
      EXPECT_EQ(data->At(e, 1), (c >> 8) & 0xFF) << e;
      EXPECT_EQ(data->At(e, 2), (c >> 16) & 0xFF) << e;
    }
    EXPECT_TRUE(data->GetIsSingle());
    EXPECT_EQ(data->img->Width(), 3);
    // Pixel(2, 1) is the bottom-right pixel, event 5, so rows are kept top-down in the bitmap too.
    EXPECT_EQ(data->img->Pixel(2, 1), kPixels[5]);
  }
}

// Every unreadable input, whether truncated, not a picture, a TIFF signature with nothing valid
// behind it, or absent, must throw EReadError naming the file.
TEST(Picture, DamagedOrUnknownFilesSayWhichFile) {
  TempDir dir;
  auto cut = Bmp(3, 2, 24, kPixels);
  // Only 40 bytes remain, fewer than a BMP's 54-byte file and info headers.
  cut.resize(40);
  WriteBytes(dir.File("cut.bmp"), cut);
  WriteBytes(dir.File("text.png"), {'n', 'o', 't'});
  WriteBytes(dir.File("text.tif"), {'I', 'I', '*', 0, 0xFF, 0xFF, 0xFF, 0x7F});
  for (const char* name : {"cut.bmp", "text.png", "text.tif", "missing.png"}) {
    SCOPED_TRACE(name);
    try {
      LoadPicture(dir.File(name));
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(name));
    }
  }
  // A header claiming far more pixels than the file holds is refused before
  // anything is allocated for them.
  auto huge = Bmp(1, 1, 24, {0});
  // BMP info header offsets 18 and 22 hold width and height; both become 30000.
  testing::PutLe(huge, 18, 30000, 4);
  testing::PutLe(huge, 22, 30000, 4);
  // The file keeps its original 58 bytes (54 of header and one 24-bit pixel padded to a 4-byte
  // row), far below the 2.7 GB the header now claims.
  WriteBytes(dir.File("huge.bmp"), huge);
  try {
    LoadPicture(dir.File("huge.bmp"));
    ADD_FAILURE() << "read";
  } catch (const EReadError& e) {
    EXPECT_THAT(e.what(), HasSubstr("BMP pixels (30000 x 30000, 24 bits) do not fit in the file (58 bytes)"));
  }
  // Neither name exists on disk, so IsPictureFile judges by extension alone, ignoring case.
  EXPECT_FALSE(IsPictureFile("a.fcs"));
  EXPECT_TRUE(IsPictureFile("A.JPEG"));
}

// A GIF of 2 x 1 pixels, black and white (2-bit LZW codes: clear, 0, 1, end).
std::vector<std::uint8_t> Gif() {
  // 35 bytes in all; the damage test drops the last two and expects the decoder to report the cut
  // at byte 33.
  return {'G', 'I',  'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0,    0,    0, 255, 255,
          255, 0x2C, 0,   0,   0,   0,   2, 0, 1, 0, 0,    2, 2, 0x44, 0x0A, 0, 0x3B};
}

// A JPEG's markers only: a progressive frame header and `scans` scans of two
// bytes each, with or without the end-of-image marker.
std::vector<std::uint8_t> JpegMarkers(int scans, bool end) {
  std::vector<std::uint8_t> j = {0xFF, 0xD8, 0xFF, 0xC2, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
  // Each iteration appends one scan; the damage test asks for 101 to go one over the limit of 100.
  for (int s = 0; s < scans; ++s) j.insert(j.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0, 0x12, 0x34});
  // Without the end marker the reader reports the file as cut short rather than decoding it.
  if (end) j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

// A TIFF header and one directory of 4096 x 5 pixels of `samples` 8-bit
// samples, in one strip of 23 bytes that is not there.
std::vector<std::uint8_t> TiffClaiming(std::uint16_t samples) {
  std::vector<std::uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
  // Appends one 12-byte directory entry: tag, field type, a count of 1 and the value, written in 2
  // bytes for type 3 and in 4 otherwise.
  const auto entry = [&t](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    std::vector<std::uint8_t> e(12, 0);
    testing::PutLe(e, 0, tag, 2);
    testing::PutLe(e, 2, type, 2);
    testing::PutLe(e, 4, 1, 4);
    testing::PutLe(e, 8, value, type == 3 ? 2 : 4);
    t.insert(t.end(), e.begin(), e.end());
  };
  entry(256, 4, 4096);
  entry(257, 4, 5);
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, 8);
  // The samples-per-pixel field is the only one the caller chooses; 28673 must be refused against
  // the limit of 8.
  entry(277, 3, samples);
  entry(278, 4, 5);
  entry(279, 4, 23);
  // Four zero bytes after the entries give a next-directory offset of 0, so there is a single
  // directory.
  t.insert(t.end(), 4, 0);
  return t;
}

// The format is told by content: a top-down BMP, a BMP under another
// extension and a GIF are read; formats the decoders know but we do not
// document are refused, naming what they are.
TEST(Picture, FormatsAreToldByContent) {
  TempDir dir;
  // The trailing true asks the Bmp helper for the top-down layout; the pixels must still come out
  // in the same order.
  WriteBytes(dir.File("top.bmp"), Bmp(3, 2, 24, kPixels, {}, true));
  // BMP bytes under a .png name are still decoded as BMP, since the content, not the extension,
  // selects the decoder.
  WriteBytes(dir.File("bmp.png"), Bmp(3, 2, 24, kPixels));
  for (const char* name : {"top.bmp", "bmp.png"}) {
    SCOPED_TRACE(name);
    const auto picture = LoadPicture(dir.File(name));
    EXPECT_EQ(picture.bitmap->Pixels(), kPixels);
    // Only 16-bit sources fill samples16; 8-bit pictures leave it empty.
    EXPECT_TRUE(picture.samples16.empty());
  }
  WriteBytes(dir.File("g.gif"), Gif());
  // The two pixels come out black then white, in row order.
  EXPECT_EQ(LoadPicture(dir.File("g.gif")).bitmap->Pixels(),
            (std::vector<std::uint32_t>{Rgb(0, 0, 0), Rgb(255, 255, 255)}));

  const std::string pnm = "P6\n1 1\n255\n\x01\x02\x03";
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* said;
  } refused[] = {
      {std::vector<std::uint8_t>(pnm.begin(), pnm.end()),
       "a portable anymap (PNM) file; pictures are read from PNG, BMP, JPEG, GIF and TIFF files"},
      {{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0}, "a Photoshop (PSD) file"},
      {{'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E', '\n'}, "a Radiance (HDR) file"},
      // A TGA header of 1 x 1 pixels of 24 bits.
      {{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3}, "not a picture; pictures are read from"},
  };
  // The same file name is rewritten for each case, so each message must name the format found and
  // the file.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.said);
    WriteBytes(dir.File("other.png"), r.bytes);
    try {
      LoadPicture(dir.File("other.png"));
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(r.said));
      EXPECT_THAT(e.what(), HasSubstr("other.png"));
    }
  }
}

// 16-bit samples are intensities: the channels keep them whole (the
// picture shows their high byte).
TEST(Picture, SixteenBitSamplesAreKept) {
  TempDir dir;
  const std::vector<std::uint16_t> grey = {0, 1000, 30000, 65535};
  std::vector<std::uint8_t> row;
  for (const std::uint16_t v : grey)
    row.insert(row.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  // Colour type 0 is greyscale: one sample per pixel, copied into all three channels.
  WriteBytes(dir.File("g.png"), testing::Png(4, 1, 16, 0, {row}));
  // Colour type 2 is RGB: one pixel with R = 0x0001, G = 0x1234 and B = 0xFFFF.
  WriteBytes(dir.File("rgb.png"), testing::Png(1, 1, 16, 2, {{0, 1, 0x12, 0x34, 0xFF, 0xFF}}));
  TIFF* t = TIFFOpen(dir.File("g.tif").c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<std::uint16_t> line = grey;
  // libtiff writes the 16-bit values in the machine's byte order and records it in the header, so
  // the grey vector can be passed as is.
  TIFFWriteScanline(t, line.data(), 0, 0);
  TIFFClose(t);
  const struct {
    const char* name;
    std::vector<std::vector<double>> rgb;  // per pixel
  } cases[] = {
      {"g.png", {{0, 0, 0}, {1000, 1000, 1000}, {30000, 30000, 30000}, {65535, 65535, 65535}}},
      {"g.tif", {{0, 0, 0}, {1000, 1000, 1000}, {30000, 30000, 30000}, {65535, 65535, 65535}}},
      {"rgb.png", {{1, 0x1234, 65535}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MessageCapture messages;
    const auto data = CreatePictureData(LoadPicture(dir.File(c.name)));
    // A 16-bit picture loads without any message being raised.
    EXPECT_TRUE(messages.Messages().empty());
    ASSERT_EQ(data->Getevents(), static_cast<int>(c.rgb.size()));
    for (int e = 0; e < data->Getevents(); ++e)
      for (int p = 0; p < 3; ++p) {
        const double v = c.rgb[static_cast<std::size_t>(e)][static_cast<std::size_t>(p)];
        // The channel holds the whole 16-bit value, for example 30000, not a scaled byte.
        EXPECT_EQ(data->At(e, p), v) << e << " " << p;
        // The displayed bitmap keeps only the high byte: 30000 >> 8 = 117 and 1000 >> 8 = 3.
        EXPECT_EQ((data->img->Pixel(e, 0) >> (8 * p)) & 0xFF, static_cast<std::uint32_t>(v) >> 8) << e << " " << p;
      }
  }
}

// Files cut short, lying chunk lengths, sizes out of proportion to the file
// and JPEGs of too many scans are refused before their pixels are decoded.
TEST(Picture, DamagedOrOutsizedFilesAreRefusedBeforeDecoding) {
  // An 8 x 8 24-bit BMP is 54 + 8 * 24 = 246 bytes; halving leaves the 123 bytes the message
  // quotes.
  auto halfBmp = Bmp(8, 8, 24, std::vector<std::uint32_t>(64));
  halfBmp.resize(halfBmp.size() / 2);
  auto cutGif = Gif();
  // 35 bytes cut to 33, the byte the GIF error names.
  cutGif.resize(cutGif.size() - 2);
  auto lyingPng = testing::Png(1, 1, 8, 0, {{7}}, {testing::PngChunk("tEXt", {'a', 0, 'b'})});
  // PutLe writes 2B FD 00 00; PNG reads lengths big-endian, giving 0x2BFD0000 = 738000896. Offset
  // 33 is the 8-byte signature plus the 25-byte IHDR chunk, the start of the tEXt chunk.
  testing::PutLe(lyingPng, 33, 0x0000FD2B, 4);  // the tEXt chunk's length (big-endian), 738 MB
  auto cutPng = testing::Png(1, 1, 8, 0, {{7}});
  cutPng.resize(cutPng.size() - 12);
  // 5000 x 5000 pixels of 1 bit in a file of a few kilobytes.
  const auto bigPng = testing::Png(5000, 5000, 1, 0, {std::vector<std::uint8_t>(625)},
                                   {testing::PngChunk("tEXt", std::vector<std::uint8_t>(20000, 'p'))});
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string said;
  } cases[] = {
      {"half.bmp", halfBmp, "do not fit in the file (123 bytes): it is cut short or damaged"},
      {"cut.gif", cutGif, "the GIF file is cut short at byte 33 of its first image"},
      {"lying.png", lyingPng, "PNG chunk \"tEXt\" at byte 33 claims 738000896 bytes"},
      {"cut.png", cutPng, "the PNG file is cut short at byte"},
      {"big.png", bigPng, "a picture of 5000 x 5000 pixels does not fit its 20"},
      {"cut.jpg", JpegMarkers(1, false), "the JPEG file is cut short (it has no end-of-image marker)"},
      {"scans.jpg", JpegMarkers(101, true), "a JPEG of 101 scans is not read (at most 100)"},
      {"samples.tif", TiffClaiming(28673), "a TIFF image of 28673 samples per pixel is not read (at most 8)"},
  };
  TempDir dir;
  // Each case gets its own file name, which the message must contain together with the case's
  // reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.File(c.name), c.bytes);
    try {
      LoadPicture(dir.File(c.name));
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.name));
      EXPECT_THAT(e.what(), HasSubstr(c.said));
    }
  }
}

// Palette entry i is red 255 - i, green i: a frame holds the red byte.
std::vector<std::array<std::uint8_t, 3>> SkewedPalette() {
  // A frame built with this palette stores red = 255 - index, so expected values are written as
  // 255 - index in the tests.
  std::vector<std::array<std::uint8_t, 3>> p(256);
  for (int i = 0; i < 256; ++i)
    p[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i), 9};
  return p;
}

// An 8-bit BMP whose pixels are the run-length compressed `stream`.
std::vector<std::uint8_t> Rle8Bmp(int w, int h, const std::vector<std::uint8_t>& stream) {
  // Builds an uncompressed 8-bit BMP only for its header and palette, cuts it to 54 header bytes
  // plus 256 four-byte palette entries, then appends the compressed stream.
  auto b = Bmp(w, h, 8, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h)), SkewedPalette());
  b.resize(54 + 256 * 4);
  b.insert(b.end(), stream.begin(), stream.end());
  // The file-size field at offset 2 must match the new length.
  testing::PutLe(b, 2, static_cast<std::uint32_t>(b.size()), 4);
  // Offset 30 is the BMP compression field; 1 selects RLE8.
  testing::PutLe(b, 30, 1, 4);  // RLE8
  return b;
}

TEST(MultiPage, KeepsNumberedEightBitFramesInNameOrderAndZerosTheOthers) {
  TempDir dir;
  const std::vector<std::uint32_t> a = {0, 1, 2, 3, 4, 5}, b = {10, 20, 30, 40, 50, 60};
  WriteBytes(dir.File("450.bmp"), Bmp(3, 2, 8, a, SkewedPalette(), true));
  WriteBytes(dir.File("0500.BMP"), Bmp(3, 2, 8, b, SkewedPalette()));
  WriteBytes(dir.File("readme.txt"), {'x'});
  WriteBytes(dir.File("5a0.bmp"), Bmp(3, 2, 8, a, SkewedPalette()));
  WriteBytes(dir.File("._600.bmp"), {'x'});
  WriteBytes(dir.File("600.bmp"), Bmp(2, 2, 8, {1, 2, 3, 4}, SkewedPalette()));  // another size
  WriteBytes(dir.File("700.bmp"), Bmp(3, 2, 24, kPixels));                       // not 8 bits
  int calls = 0;
  // A trailing slash on the folder path is accepted; the callback sees total 4 and done running 1
  // to 4, and returning true lets the load go on.
  const auto data = LoadMultiPage(dir.Path().string() + "/", [&](int done, int total) {
    EXPECT_EQ(total, 4);
    EXPECT_EQ(done, ++calls);
    return true;
  });
  ASSERT_NE(data, nullptr);
  // The data object takes the folder's own name.
  EXPECT_EQ(data->GetShortName(), dir.Path().filename().string());
  // In order of their numbers, zero-padded or not.
  EXPECT_EQ(data->ParNames(), (std::vector<std::string>{"450", "500", "600", "700"}));
  ASSERT_EQ(data->Getevents(), 6);
  for (int e = 0; e < 6; ++e) {
    // Frame 450 was written top-down, frame 500 bottom-up; both give events in the same top-down
    // order.
    EXPECT_EQ(data->At(e, 0), 255 - a[static_cast<std::size_t>(e)]) << e;
    EXPECT_EQ(data->At(e, 1), 255 - b[static_cast<std::size_t>(e)]) << e;
    EXPECT_EQ(data->At(e, 2), 0) << e;
    EXPECT_EQ(data->At(e, 3), 0) << e;
  }
  ASSERT_EQ(data->seq->Count(), 4);
  EXPECT_EQ(data->seq->frames[0].wavelength, 450u);
  EXPECT_EQ(data->seq->frames[1].wavelength, 500u);
  // frameNumber is the frame's position in the sequence.
  EXPECT_EQ(data->seq->frames[1].frameNumber, 1);
  // Min and max are taken over every frame, including the zeroed ones: 0 from 600 and 700, 255
  // from pixel 0 of frame 450.
  EXPECT_EQ(data->seqmin, 0);
  EXPECT_EQ(data->seqmax, 255);
  EXPECT_TRUE(data->GetIsSequence());
}

TEST(MultiPage, RunLengthCompressedFramesGiveTheirPixels) {
  // 3 x 2: top row 7 7 9, bottom row 1 2 3, stored bottom row first: the
  // bottom row as three literal indices (padded to a word), the top row as
  // a run of two and a run of one.
  TempDir dir;
  // Read as RLE8: 0,3 starts three literal indices 1,2,3 with a pad byte 0; 0,0 ends the line; 2,7
  // and 1,9 are runs; 0,1 ends the picture.
  WriteBytes(dir.File("9.bmp"), Rle8Bmp(3, 2, {0, 3, 1, 2, 3, 0, 0, 0, 2, 7, 1, 9, 0, 0, 0, 1}));
  // The same pixels uncompressed, so both frames must give identical values.
  WriteBytes(dir.File("10.bmp"), Bmp(3, 2, 8, {7, 7, 9, 1, 2, 3}, SkewedPalette()));
  const auto data = LoadMultiPage(dir.Path().string());
  ASSERT_NE(data, nullptr);
  // Numeric order puts 9 before 10, unlike a plain string sort.
  EXPECT_EQ(data->ParNames(), (std::vector<std::string>{"9", "10"}));
  const std::vector<double> want = {255 - 7, 255 - 7, 255 - 9, 255 - 1, 255 - 2, 255 - 3};
  for (int e = 0; e < 6; ++e) {
    EXPECT_EQ(data->At(e, 0), want[static_cast<std::size_t>(e)]) << e;
    EXPECT_EQ(data->At(e, 1), want[static_cast<std::size_t>(e)]) << e;
  }
  // A move skips pixels, which stay 0 (the palette's first colour): right 1, up 1.
  WriteBytes(dir.File("9.bmp"), Rle8Bmp(3, 2, {0, 2, 1, 1, 1, 4, 0, 1}));
  const auto moved = LoadMultiPage(dir.Path().string());
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->At(0, 0), 255);
  // Event 1 is (1, top), the single pixel written, red 255 - 4.
  EXPECT_EQ(moved->At(1, 0), 255 - 4);
  EXPECT_EQ(moved->At(5, 0), 255);
}

TEST(MultiPage, NothingForAFolderWithoutFramesOrAStoppedLoad) {
  TempDir dir;
  WriteBytes(dir.File("readme.txt"), {'x'});
  // A folder with no numbered BMP files returns null rather than throwing.
  EXPECT_EQ(LoadMultiPage(dir.Path().string()), nullptr);
  WriteBytes(dir.File("1.bmp"), Bmp(1, 1, 8, {0}, SkewedPalette()));
  WriteBytes(dir.File("2.bmp"), Bmp(1, 1, 8, {0}, SkewedPalette()));
  int calls = 0;
  // ++calls < 1 is false on the first call, so the load stops after one frame and returns null.
  EXPECT_EQ(LoadMultiPage(dir.Path().string(), [&](int, int) { return ++calls < 1; }), nullptr);
  EXPECT_EQ(calls, 1);
  // A folder that does not exist throws, unlike an empty one.
  EXPECT_THROW(LoadMultiPage(dir.File("none")), EReadError);
}

TEST(MultiPage, DamagedFramesSayWhatIsWrong) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"cut pixels",
       [] {
         auto b = Bmp(4, 4, 8, std::vector<std::uint32_t>(16), SkewedPalette());
         b.resize(b.size() - 3);
         return b;
       }(),
       "do not fit in the file"},
      {"24-bit rows beyond the file",
       [] {
         auto b = Bmp(4, 4, 24, std::vector<std::uint32_t>(16), {});
         // 1 << 20 rows of 4 * 3 bytes would need 12 MB from a file of a few dozen bytes.
         testing::PutLe(b, 22, 1 << 20, 4);  // the height
         return b;
       }(),
       "do not fit in the file"},
      {"compressed, more pixels than a file this size can hold",
       [] {
         auto b = Bmp(2, 2, 8, std::vector<std::uint32_t>(4), SkewedPalette());
         // Even compressed, 2 x 2^27 pixels are too many for the bytes left in the file.
         testing::PutLe(b, 22, 1 << 27, 4);  // the height
         testing::PutLe(b, 30, 1, 4);        // RLE8
         return b;
       }(),
       "do not fit in the file"},
      {"a run wider than the picture", Rle8Bmp(3, 2, {5, 7, 0, 1}), "a run leaves the 3 x 2 picture"},
      {"runs without their end", Rle8Bmp(3, 2, {3, 7, 0, 0}), "the file ends before the end-of-picture mark"},
      {"a literal run cut short", Rle8Bmp(3, 2, {0, 3, 1}), "the file ends inside a run of 3 pixels"},
      {"compressed, more pixels than 64 a byte of the file",
       [] {
         auto b = Bmp(2, 2, 8, std::vector<std::uint32_t>(4), SkewedPalette());
         testing::PutLe(b, 18, 3000, 4);
         testing::PutLe(b, 22, 3000, 4);
         testing::PutLe(b, 30, 1, 4);  // RLE8
         // 3000 x 3000 = 9 million pixels over 100000 bytes is 90 pixels a byte, above the 64
         // allowed.
         b.resize(100000);
         return b;
       }(),
       "a picture of 3000 x 3000 pixels does not fit its 100000 bytes"},
      {"lying palette",
       [] {
         auto b = Bmp(1, 1, 8, {0}, SkewedPalette());
         // Offset 46 is the palette-size field of the BMP info header.
         testing::PutLe(b, 46, 100000, 4);
         return b;
       }(),
       "BMP palette of 100000 colours"},
      {"no pixels", Bmp(0, 1, 8, {}, SkewedPalette()), "has no pixels"},
      {"not a BMP", {'G', 'I', 'F', '8', '9', 'a'}, "not a BMP file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Each case sits alone as 1.bmp, so the error must name that file and the case's reason.
    WriteBytes(dir.File("1.bmp"), c.bytes);
    try {
      LoadMultiPage(dir.Path().string());
      ADD_FAILURE() << "loaded";
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr("1.bmp"));
      EXPECT_THAT(e.what(), HasSubstr(c.error));
    }
  }
}

TEST(MultiPage, SavedFramesLoadBackWithTheSameValues) {
  TempDir dir;
  TSequence seq;
  for (std::uint32_t j = 0; j < 3; ++j) {
    QCam_Frame f;
    // A row of 5 bytes is padded to the next multiple of 4, 8 bytes, in the saved BMP.
    f.width = 5;  // rows padded to 8 bytes in the file
    f.height = 3;
    f.wavelength = 500 + 10 * j;
    f.buffer.resize(15);
    // n * 17 + j keeps every pixel and every frame different.
    for (std::size_t n = 0; n < 15; ++n) f.buffer[n] = static_cast<std::uint8_t>(n * 17 + j);
    f.bufferSize = f.size = 15;
    seq.frames.push_back(f);
  }
  const auto original = CreateSequenceData(seq);
  // CreateSequenceData takes the frames out of seq, leaving it empty.
  EXPECT_TRUE(seq.frames.empty());
  // Writes the frames into folder out; LoadMultiPage reads them back and must reproduce names,
  // values and colours.
  SaveMultiImg(*original, dir.File("out"));
  const auto back = LoadMultiPage(dir.File("out"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ParNames(), original->ParNames());
  ASSERT_EQ(back->Getevents(), 15);
  for (int p = 0; p < 3; ++p)
    for (int e = 0; e < 15; ++e) ASSERT_EQ(back->At(e, p), original->At(e, p)) << p << " " << e;
  EXPECT_EQ(back->ImageColor, original->ImageColor);
}

TEST(Kodak, FramesNamedByWavelengthWithFloatPixels) {
  TempDir dir;
  // The name's digits after W, in any letter case and extension case, divided by 1000, give the
  // wavelength: W550000 is 550 and w600123 is 600.
  WriteBytes(dir.File("W550000_x.bip"), testing::BipFrame(2, 2, {1.5f, -2, 3, 4}));
  WriteBytes(dir.File("w600123.BIP"), testing::BipFrame(2, 2, {5, 6, 7, 8.25f}));
  // A five-digit name does not match the pattern and is skipped.
  WriteBytes(dir.File("W55000.bip"), testing::BipFrame(2, 2, {0, 0, 0, 0}));  // five digits
  WriteBytes(dir.File("W700000.bip"), testing::BipFrame(1, 1, {9}));          // another size
  const auto data = KodakLoadMultiPage(dir.Path().string());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->ParNames(), (std::vector<std::string>{"550", "600", "700"}));
  const std::vector<double> first = {1.5, -2, 3, 4}, second = {5, 6, 7, 8.25};
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(data->At(e, 0), first[static_cast<std::size_t>(e)]);
    EXPECT_EQ(data->At(e, 1), second[static_cast<std::size_t>(e)]);
    // The 1 x 1 frame of 700 is kept as a parameter but its values are 0.
    EXPECT_EQ(data->At(e, 2), 0);
  }
  // Extremes span both float frames: -2 from the first, 8.25 from the second.
  EXPECT_EQ(data->seqmin, -2);
  EXPECT_EQ(data->seqmax, 8.25);
  EXPECT_EQ(data->seq->frames[0].bits, 32);
  float hi;
  // intmax holds the float maximum's bit pattern, so it is copied out rather than converted.
  std::memcpy(&hi, &data->seq->frames[1].intmax, 4);
  EXPECT_EQ(hi, 8.25f);
}

// NaN and infinite pixels read as 0, as the FCS reader reads such values,
// with one message for the folder.
TEST(Kodak, PixelsThatAreNoNumbersReadAsZero) {
  TempDir dir;
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  // Three values here and in the next frame are NaN or infinite and count toward the single
  // message.
  WriteBytes(dir.File("W550000.bip"), testing::BipFrame(2, 2, {1, nan, 3, -inf}));
  WriteBytes(dir.File("W600000.bip"), testing::BipFrame(2, 2, {inf, 6, 7, 8}));
  testing::MessageCapture messages;
  const auto data = KodakLoadMultiPage(dir.Path().string());
  ASSERT_NE(data, nullptr);
  const std::vector<double> first = {1, 0, 3, 0}, second = {0, 6, 7, 8};
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(data->At(e, 0), first[static_cast<std::size_t>(e)]);
    EXPECT_EQ(data->At(e, 1), second[static_cast<std::size_t>(e)]);
  }
  // The replaced values count as 0, which becomes the minimum over 1, 0, 3, 0, 0, 6, 7, 8.
  EXPECT_EQ(data->seqmin, 0);
  EXPECT_EQ(data->seqmax, 8);
  EXPECT_EQ(messages.Messages(),
            (std::vector<std::string>{dir.Path().string() + ": 3 pixels are NaN or infinite and read as 0"}));
}

TEST(Kodak, DamagedChunksAreRefusedBeforeTheirPixelsAreAllocated) {
  using testing::BipChunk;
  using testing::BipFile;
  const auto header = BipChunk("GBiH", testing::BipHeaderPayload(2, 2));
  const auto pixels = BipChunk("BSfD", testing::BipPixelPayload({1, 2, 3, 4}));
  // Dropping 5 bytes leaves 35 of the 40 bytes the pixel chunk claims.
  auto truncated = BipFile({header, pixels});
  truncated.resize(truncated.size() - 5);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"truncated pixels", truncated, "claims 40 bytes, but 35 are left"},
      {"lying length", BipFile({header, BipChunk("BSfD", {}, 0x7FFFFFF0)}), "claims 2147483632 bytes"},
      {"short length", BipFile({BipChunk("ABCD", {}, 3)}), "claims 3 bytes"},
      {"no header", BipFile({pixels}), "no image header chunk"},
      {"no pixels", BipFile({header}), "no pixel chunk"},
      {"too few pixels", BipFile({BipChunk("GBiH", testing::BipHeaderPayload(100000, 100000)), pixels}),
       "100000 x 100000 pixels need 40000000000 bytes, the pixel chunk holds 16"},
      {"empty", {}, "no image header chunk"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.File("f.bip"), c.bytes);
    TKodakBIP bip;
    try {
      bip.LoadFromFile(dir.File("f.bip"));
      ADD_FAILURE() << "loaded";
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error));
    }
    // A failed load leaves the object empty, with none of the partial chunks kept.
    EXPECT_EQ(bip.Size(), 0u);
  }
  TKodakBIP absent;
  // A missing file does not throw; it leaves width 0.
  absent.LoadFromFile(dir.File("absent.bip"));
  EXPECT_EQ(absent.Width(), 0);
}

TEST(SequenceColours, WavelengthWeightsAndRangeOfConstantFrames) {
  const auto near = [](const TRGBWeight& w, double r, double g, double b) {
    EXPECT_NEAR(w.r, r, 1e-12);
    EXPECT_NEAR(w.g, g, 1e-12);
    EXPECT_NEAR(w.b, b, 1e-12);
  };
  // At 700 the colour is pure red.
  near(WavelengthColor(700), 1, 0, 0);
  // Near the top of the range the red is 0.3 raised to the 0.8 power; 379 and 781 fall outside and
  // are black.
  near(WavelengthColor(780), std::pow(0.3, 0.8), 0, 0);
  near(WavelengthColor(379), 0, 0, 0);
  near(WavelengthColor(781), 0, 0, 0);
  // At 465 blue is full and green is 0.5 to the 0.8 power.
  near(WavelengthColor(465), 0, std::pow(0.5, 0.8), 1);

  TSequence seq;
  for (std::uint32_t l : {450u, 650u}) {
    QCam_Frame f;
    f.width = 2;
    f.height = 1;
    f.wavelength = l;
    // Both frames are constant 7, so max equals min.
    f.buffer = {7, 7};
    f.bufferSize = f.size = 2;
    seq.frames.push_back(f);
  }
  const auto data = CreateSequenceData(seq);
  // A zero range gives seqnorm 1, which keeps later scaling from dividing by zero.
  EXPECT_EQ(data->seqnorm, 1);
  // Each component's weights add up to 1 over the frames (blue from 450 only).
  near(data->RGBTab[0], 0, 1, 1);
  near(data->RGBTab[1], 1, 0, 0);
}

// The stream record of a sequence object: the 80-byte frame record with its
// pointer field 0, read back with the pointer ignored.
TEST(SequenceStream, FramesTravelInsideTheDataObjectRecord) {
  TSequence seq;
  for (std::uint32_t j = 0; j < 2; ++j) {
    QCam_Frame f;
    f.format = QCam_Frame::kFloat32;
    f.bits = 32;
    f.width = 2;
    f.height = 1;
    f.wavelength = 600 + j;
    f.frameNumber = static_cast<std::uint16_t>(j);
    const float v[2] = {0.5f + j, -1.0f};
    f.buffer.resize(8);
    std::memcpy(f.buffer.data(), v, 8);
    f.bufferSize = f.size = 8;
    seq.frames.push_back(f);
  }
  const auto data = CreateSequenceData(seq);
  TBinaryWriter w;
  // A value in front of the record shows that the record reads back from the middle of a stream.
  w.WriteInt32(12345);  // what a protocol record would hold before it
  data->SaveToStream(w);
  auto bytes = w.Take();
  // version, tip channel, picture flag and picture, frame count, record
  const std::size_t pictureAt = 4 + 4 + 4 + 1;
  std::uint32_t bmpSize;
  // The picture is a BMP: its file size sits 2 bytes in, after the "BM" signature.
  std::memcpy(&bmpSize, bytes.data() + pictureAt + 2, 4);
  // The frame count's 4 bytes follow the picture, then the first frame record.
  const std::size_t recordAt = pictureAt + bmpSize + 4;
  std::int32_t frames;
  std::memcpy(&frames, bytes.data() + recordAt - 4, 4);
  ASSERT_EQ(frames, 2);
  std::uint8_t pointer[8];
  // The record's first 8 bytes are the pointer field, written as 0.
  std::memcpy(pointer, bytes.data() + recordAt, 8);
  EXPECT_THAT(pointer, ::testing::Each(0));
  std::uint32_t wavelength;
  // The wavelength lies 44 bytes into the frame record.
  std::memcpy(&wavelength, bytes.data() + recordAt + 44, 4);
  EXPECT_EQ(wavelength, 600u);
  // Loading must ignore whatever the pointer field holds.
  std::memset(bytes.data() + recordAt, 0xAB, 8);  // a stale pointer from elsewhere

  TBinaryReader r(bytes);
  EXPECT_EQ(r.ReadInt32(), 12345);
  const auto back = TData::LoadFromStream(r);
  // The whole record is consumed, with nothing left over.
  EXPECT_TRUE(r.AtEnd());
  ASSERT_TRUE(back->GetIsSequence());
  ASSERT_EQ(back->seq->Count(), 2);
  EXPECT_EQ(back->seq->frames[1].wavelength, 601u);
  // Frame 1's first pixel is 0.5 + 1 = 1.5.
  EXPECT_EQ(back->seq->frames[1].Value(0), 1.5);
  // Event 1, channel 0 is frame 0's second pixel, -1.
  EXPECT_EQ(back->At(1, 0), -1.0);
  ASSERT_NE(back->img, nullptr);
  EXPECT_EQ(back->img->Pixels(), data->img->Pixels());
  EXPECT_EQ(back->ImageColor, data->ImageColor);

  // A frame that claims more bytes than its size holds is refused.
  auto lying = bytes;
  const std::uint32_t big = 0x10000000;
  // The field 8 bytes into the record is the frame's byte count; 0x10000000 = 268435456 against
  // the 8 bytes that 2 x 1 float pixels need.
  std::memcpy(lying.data() + recordAt + 8, &big, 4);
  TBinaryReader lr(lying);
  // Skips the prefix value so the reader starts at the data record.
  lr.ReadInt32();
  try {
    TData::LoadFromStream(lr);
    ADD_FAILURE() << "read";
  } catch (const EStreamReadError& e) {
    EXPECT_THAT(e.what(), HasSubstr("frame 0 holds 268435456 bytes for 2 x 1 pixels"));
  }
}

TEST(Selection, PolygonPixelsEqualADirectCrossingCount) {
  // A concave polygon on a paint surface twice the picture's size.
  const std::vector<TPaintPoint> poly = {{2, 2}, {30, 4}, {16, 14}, {28, 28}, {3, 25}};
  // Paint surface 39 x 31 over an image of 20 x 16.
  const int pw = 39, ph = 31, iw = 20, ih = 16;
  const auto link = PolygonPixels(poly, pw, ph, iw, ih);
  std::vector<TDoublePoint> dpoly;
  for (const auto& v : poly) dpoly.push_back({static_cast<double>(v.x), static_cast<double>(v.y)});
  std::vector<std::int32_t> direct;
  for (int y = 0; y < ih; ++y)
    for (int x = 0; x < iw; ++x) {
      // Image pixel x maps to paint x * 38 / 19 rounded, for example x = 10 to 20 and y = 5 to 10.
      const TDoublePoint p{std::round(x * (pw - 1.0) / (iw - 1)), std::round(y * (ph - 1.0) / (ih - 1))};
      // The vertices themselves are inside for PointInPolygon, not here.
      bool vertex = false;
      for (const auto& v : dpoly) vertex |= v == p;
      if (PointInPolygon(p, dpoly) && !vertex) direct.push_back(x + iw * y);
    }
  // The link lists pixel indices x + iw * y in row-major ascending order, identical to the direct
  // count.
  EXPECT_EQ(link, direct);
  EXPECT_GT(link.size(), 20u);
  // Two vertices enclose no area, so no pixel is selected.
  EXPECT_TRUE(PolygonPixels(std::vector<TPaintPoint>{{0, 0}, {30, 30}}, pw, ph, iw, ih).empty());
}

TEST(Selection, GridTargetsHoldCellCentresNotCorners) {
  TGridShape g;
  // Cell i spans 10i to 10i + 10 with its centre at 10i + 5.
  g.corners = {TPaintPoint{0, 0}, {60, 0}, {60, 60}, {0, 60}};  // 6 x 6 cells of 10 pixels
  // Paint and image sizes are equal, so paint points are pixel positions.
  const auto link = GridPixels(g, 61, 61, 61, 61);
  // binary_search relies on the link being sorted ascending.
  const auto has = [&](int x, int y) { return std::binary_search(link.begin(), link.end(), x + 61 * y); };
  EXPECT_TRUE(has(5, 5));
  EXPECT_TRUE(has(55, 35));
  // (10, 10) is a cell corner and lies outside every target.
  EXPECT_FALSE(has(10, 10));
  EXPECT_FALSE(has(0, 0));
  // Every pixel clearly within the radius of a cell centre is in, every one
  // clearly beyond is out, for the radii the window offers.
  for (const double radius : {0.2, 0.05, 0.35, 0.5}) {
    g.radius = radius;
    const auto wells = GridPixels(g, 61, 61, 61, 61);
    // The radius is a fraction of the cell size: 0.2 of 10 pixels is 2.
    const double r = radius * 10;
    for (int y = 0; y < 61; ++y)
      for (int x = 0; x < 61; ++x) {
        // p / 10 is capped at 5 so the last pixel, 60, belongs to cell 5, centre 55.
        const auto centre = [](int p) { return std::min(p / 10, 5) * 10 + 5.0; };
        const double d = std::hypot(x - centre(x), y - centre(y));
        const bool in = std::binary_search(wells.begin(), wells.end(), x + 61 * y);
        // The 0.1 margin leaves pixels right on the circle unchecked either way.
        EXPECT_TRUE(d >= r - 0.1 || in) << radius << ": " << x << "," << y;
        EXPECT_TRUE(d <= r + 0.1 || !in) << radius << ": " << x << "," << y;
      }
    // The drawn outline of a target is its circle: cell (2, 3) centred on
    // (25, 35).
    for (const TDoublePoint& p : GridWell(g, 2, 3, 16))
      EXPECT_NEAR(std::hypot(p.x - 25, p.y - 35), r, 1e-9) << radius;
  }
  g.radius = 0.2;
  // Corner 2 dragged out: the far cell's centre moves from (55, 55) to
  // (80.2, 80.2), the first cell's to (5.2, 5.2).
  g.corners[2] = {90, 90};
  const auto skewed = GridPixels(g, 91, 91, 91, 91);
  const auto in = [&](int x, int y) { return std::binary_search(skewed.begin(), skewed.end(), x + 91 * y); };
  EXPECT_TRUE(in(5, 5));
  EXPECT_TRUE(in(80, 80));
  EXPECT_FALSE(in(55, 55));
  // The far cell's drawn outline goes round the pixels it selects.
  std::vector<TPaintPoint> outline;
  for (const TDoublePoint& p : GridWell(g, 5, 5, 24))
    outline.push_back({static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))});
  // The far cell's outline, rounded to whole points, contains its moved centre and not the old
  // one.
  EXPECT_TRUE(PolygonContains(outline, 80, 80));
  EXPECT_FALSE(PolygonContains(outline, 55, 55));
}

TEST(Selection, RectangleGateOnAPictureSelectsItsPixels) {
  auto picture = CreatePictureData({std::make_shared<TBitmap>(4, 3), {}});
  TDataList list;
  list.Add(picture);
  // The paint rectangle (2, 0)-(6, 4) on a 7 x 5 surface becomes pixels (1, 0)-(3, 2) of the 4 x 3
  // picture.
  const TPixelRect rect = ImageRect(2, 0, 6, 4, 7, 5, 4, 3);  // paint 7 x 5 over 4 x 3
  EXPECT_EQ(rect, (TPixelRect{1, 0, 3, 2}));
  const auto child = Gated(picture, TGate(rect), list);
  ASSERT_NE(child, nullptr);
  // Bounds are inclusive: x 1..3 on rows 0..2 give indices x + 4y.
  EXPECT_EQ(child->link(), (std::vector<std::int32_t>{1, 2, 3, 5, 6, 7, 9, 10, 11}));
}

// Three spectra over four channels; pixels are multiples of them, the first
// two pixels of each kind its training set.
struct SyntheticImage {
  // Sixty events of four channels, registered in list.
  std::shared_ptr<TData> image;
  // One subset gate per spectrum, each holding that kind's training pixels.
  std::vector<std::shared_ptr<TData>> classes;
  // The kind each event was built from, the answer classification must find.
  std::vector<int> truth;
  TDataList list;

  SyntheticImage() {
    const double spectra[3][4] = {{1, 2, 3, 4}, {4, 3, 2, 1}, {1, 5, 1, 0.5}};
    const int events = 60;
    image = TData::Create("img", events, 4);
    list.Add(image);
    std::vector<std::vector<std::int32_t>> members(3);
    for (int e = 0; e < events; ++e) {
      // 7 leaves remainder 1 when divided by 3, so kind = e % 3 and each kind has 20 events.
      const int kind = (e * 7) % 3;
      truth.push_back(kind);
      const double scale = 1 + e % 5;
      // Scale runs 1..5; events with e % 4 == 1 also get 0.3 on channels 1 and 3, which moves them
      // off their spectrum.
      for (int p = 0; p < 4; ++p) image->Set(e, p, scale * spectra[kind][p] + (e % 4 == 1 ? 0.3 * (p % 2) : 0));
      // Training pixels are the first two clean events of each kind: {0, 3}, {4, 7} and {2, 8}.
      if (members[static_cast<std::size_t>(kind)].size() < 2 && e % 4 != 1)
        members[static_cast<std::size_t>(kind)].push_back(e);
    }
    for (int k = 0; k < 3; ++k) {
      auto c = Gated(image, TGate(members[static_cast<std::size_t>(k)], TGateType::gtSubset), list);
      c->SetShortName("Class " + std::to_string(k + 1));
      // Each class gets a distinct colour, which result objects must carry over.
      c->SetNativeColor(Rgb(10 * k, 0, 0));
      classes.push_back(c);
    }
  }
};

TEST(Render, ModesGammaAndFrameRange) {
  TSequence seq;
  QCam_Frame f;
  f.width = 2;
  f.height = 2;
  f.wavelength = 600;
  f.buffer = {0, 50, 100, 200};
  f.bufferSize = f.size = 4;
  seq.frames.push_back(f);
  const auto data = CreateSequenceData(seq);
  std::vector<TColor> out(4);
  const auto grey = [](int v) { return Rgb(v, v, v) | kOpaque; };
  // Range 50..100: 0 -> 0 (clamped), 50 -> 0, 100 -> 255, 200 -> 255.
  RenderImage(*data, TImageMode::multi, 0, 50, 100, 1, out);
  EXPECT_EQ(out, (std::vector<TColor>{grey(0), grey(0), grey(255), grey(255)}));
  // Equal markers: the values as they are, here through gamma 2.
  RenderImage(*data, TImageMode::multi, 0, 0, 0, 2, out);
  const auto g = GammaTable(2);
  // 2500 / 255 = 9.8, rounded to 10.
  EXPECT_EQ(g[50], 10);  // Round(255 * (50 / 255)^2) = 9.8
  EXPECT_EQ(out[1], grey(10));
  EXPECT_EQ(out[3], grey(g[200]));
  // Halves round to even: 0.5 and 2.5 (range 0..510 halves every value).
  data->Set(0, 0, 1);
  data->Set(1, 0, 5);
  RenderImage(*data, TImageMode::multi, 0, 0, 510, 1, out);
  EXPECT_EQ(out[0], grey(0));
  EXPECT_EQ(out[1], grey(2));
  // A value that is no number (a float frame may hold one) is black, not an
  // index out of the grey table.
  data->Set(0, 0, std::nan(""));
  RenderImage(*data, TImageMode::multi, 0, 0, 0, 1, out);
  EXPECT_EQ(out[0], grey(0));
  // A frame that does not exist draws black.
  RenderImage(*data, TImageMode::multi, 5, 0, 0, 1, out);
  EXPECT_EQ(out, std::vector<TColor>(4, kOpaque));
  // Pseudo: the pseudo colours with a class's colour on top.
  data->SetColor(2, Rgb(0, 0, 255));
  RenderImage(*data, TImageMode::pseudo, 0, 0, 0, 1, out);
  EXPECT_EQ(out[1], data->ImageColor[1] | kOpaque);
  EXPECT_EQ(out[2], Rgb(0, 0, 255) | kOpaque);
  RenderImage(*data, TImageMode::single, 0, 0, 0, 1, out);
  EXPECT_EQ(out[2], data->ImageColor[2] | kOpaque);
  // The buffer must be the picture's size.
  std::vector<TColor> wrong(3);
  // Four pixels need a buffer of 4; a buffer of 3 throws.
  EXPECT_THROW(RenderImage(*data, TImageMode::single, 0, 0, 0, 1, wrong), std::invalid_argument);
}

TEST(Classification, SamAndSdFindTheKnownClasses) {
  SyntheticImage s;
  // With -1 every pixel is given a class here: the counts add up to all 60 events.
  const auto sam = SamClassify(*s.image, s.classes, -1);
  std::vector<std::int32_t> expected(s.truth.begin(), s.truth.end());
  EXPECT_EQ(sam.classOf, expected);
  EXPECT_EQ(sam.counts, (std::vector<std::int32_t>{20, 20, 20}));
  for (int k = 0; k < 3; ++k) {
    // Training pixels are exact multiples of their spectrum, so their angles are 0.
    EXPECT_NEAR(sam.trainSd[static_cast<std::size_t>(k)], 0, 1e-6);  // exact multiples
    EXPECT_GT(sam.testSd[static_cast<std::size_t>(k)], 0.01);        // the noisy pixels
  }
  const auto results = SamResultObjects(s.image, s.classes, sam, s.list);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1]->GetShortName(), "Class 2");
  EXPECT_EQ(results[1]->GetNativeColor(), Rgb(10, 0, 0));
  // Each result object takes the training class's name and colour and its test deviation.
  EXPECT_EQ(results[1]->Deviation, sam.testSd[1]);
  for (int e = 0; e < results[2]->Getevents(); ++e)
    EXPECT_EQ(s.truth[static_cast<std::size_t>(results[2]->link()[static_cast<std::size_t>(e)])], 2);

  // SdClassify also puts all 20 events of each kind into the matching class.
  const auto sd = SdClassify(s.image, s.classes, s.list);
  ASSERT_EQ(sd.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(sd[static_cast<std::size_t>(k)]->Getevents(), 20);
    for (const auto e : sd[static_cast<std::size_t>(k)]->link()) EXPECT_EQ(s.truth[static_cast<std::size_t>(e)], k);
  }
}

TEST(Classification, SigmaZeroKeepsOnlyExactAnglesAndSinglePixelsKeepThePlainSum) {
  SyntheticImage s;
  // Sigma 0 accepts only pixels at angle 0, so every noisy event is left at -1.
  const auto sam = SamClassify(*s.image, s.classes, 0);
  for (std::size_t e = 0; e < sam.classOf.size(); ++e)
    EXPECT_TRUE(e % 4 != 1 || sam.classOf[e] == -1) << e;  // off their spectrum
  // One class with a single noisy pixel given to it.
  auto one = TData::Create("one", 1, 4);
  // Event 1 is a noisy pixel of kind 1.
  for (int p = 0; p < 4; ++p) one->Set(0, p, s.image->At(1, p));
  const auto single = SamClassify(*one, {s.classes[0], s.classes[1], s.classes[2]}, -1);
  const int k = single.classOf[0];
  ASSERT_GE(k, 0);
  std::vector<double> m = s.classes[static_cast<std::size_t>(k)]->Average(0, 0), x = one->RowValues(0);
  const double mm = std::sqrt(std::inner_product(m.begin(), m.end(), m.begin(), 0.0));
  const double xx = std::sqrt(std::inner_product(x.begin(), x.end(), x.begin(), 0.0));
  // The spectral angle between the class mean and the pixel, from their dot product and lengths.
  const double a = std::acos(std::inner_product(m.begin(), m.end(), x.begin(), 0.0) / mm / xx);
  // With one pixel the deviation is its squared angle, not divided by a count.
  EXPECT_NEAR(single.testSd[static_cast<std::size_t>(k)], a * a, 1e-12);

  // No classes leave every pixel unclassified.
  EXPECT_THAT(SamClassify(*s.image, {}, -1).classOf, ::testing::Each(-1));
  // A class of 3 channels does not match the image's 4 and throws.
  EXPECT_THROW(SamClassify(*s.image, {TData::Create("x", 1, 3)}, -1), std::invalid_argument);
}

TEST(Classification, DecompositionGivesEachPureSpectrumToItsClass) {
  SyntheticImage s;
  const auto d = DecomposeOnClasses(s.image, s.classes, s.list);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ParNames(), (std::vector<std::string>{"Class 1", "Class 2", "Class 3"}));
  // The spectra's lengths: 1 + 4 + 9 + 16 = 30 for both of the first two, and 27.25 for the third.
  const double norms[3] = {std::sqrt(30.0), std::sqrt(30.0), std::sqrt(1 + 25 + 1 + 0.25)};
  for (int e = 0; e < d->Getevents(); ++e) {
    if (e % 4 == 1) continue;  // the noisy ones
    const int kind = s.truth[static_cast<std::size_t>(e)];
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(d->At(e, k), k == kind ? (1 + e % 5) * norms[kind] : 0.0, 1e-9) << e << " " << k;
  }
  // Decomposing on no classes throws.
  EXPECT_THROW(DecomposeOnClasses(s.image, {}, s.list), std::invalid_argument);
}

TEST(ClassSet, RoundTripAndDamagedFiles) {
  SyntheticImage s;
  TempDir dir;
  SaveClassSet(dir.File("c.soc"), s.classes);
  const auto back = LoadClassSet(dir.File("c.soc"));
  ASSERT_EQ(back.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(back[k]->GetShortName(), s.classes[k]->GetShortName());
    EXPECT_EQ(back[k]->GetNativeColor(), s.classes[k]->GetNativeColor());
    EXPECT_EQ(back[k]->Average(0, 0), s.classes[k]->Average(0, 0));
  }
  const auto bytes = ReadWholeFile(dir.File("c.soc"));
  auto cut = bytes;
  // Cutting 10 bytes ends the file mid-record, giving the stream's read error plus the file name.
  cut.resize(bytes.size() - 10);
  WriteBytes(dir.File("cut.soc"), cut);
  auto other = bytes;
  // A first byte other than the one written marks the file as not a class set.
  other[0] = 2;
  WriteBytes(dir.File("other.soc"), other);
  auto many = bytes;
  // Bytes 4 and 5 become 0xFFFF, a count of 65535 that exceeds what the file holds.
  many[4] = 0xFF;
  many[5] = 0xFF;
  WriteBytes(dir.File("many.soc"), many);
  for (const auto& [name, error] : std::vector<std::pair<std::string, std::string>>{
           {"cut.soc", "Stream Read Error"}, {"other.soc", "not a class set"}, {"many.soc", "count 65535 is larger"}}) {
    SCOPED_TRACE(name);
    try {
      LoadClassSet(dir.File(name));
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(name));
      EXPECT_THAT(e.what(), HasSubstr(error));
    }
  }
}

}  // namespace
}  // namespace vortalis
