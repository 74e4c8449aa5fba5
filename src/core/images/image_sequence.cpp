/*
 * Turns folders of per-wavelength frame files into one data object whose parameters are the frames
 * and whose events are the pixels, and writes such an object back out as grey BMP files.
 * LoadMultiPage and KodakLoadMultiPage each pick and read their own kind of file, then hand a
 * reader to LoadFrames. LoadFrames sorts the names numerically, starts every frame at the first
 * file's size and lets each file fill its frame. CreateSequenceData then takes the frames over,
 * converts them to double columns in parallel and records the value range and colour map.
 * PseudoColors reads these back from the root to build ImageColor, which CreatePseudoImage lays
 * into a bitmap.
 */
#include "core/images/image_sequence.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <stdexcept>

#include "core/base/binary_stream.h"
#include "core/base/file_input.h"
#include "core/base/messages.h"
#include "core/base/multi_thread.h"
#include "core/images/bmp_layout.h"
#include "core/images/kodak_bip.h"
#include "core/images/picture.h"

namespace vortalis {

namespace fs = std::filesystem;

namespace {

// Little-endian writers for the BMP header fields: 0x1234 goes out as 0x34, then 0x12.
void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The low byte (red) of each pixel's palette colour, top row first.
void CopyBmpPixels(const std::vector<std::uint8_t>& b, const TBmpLayout& l, std::uint8_t* out) {
  // Palette entries hold blue, green, red, so offset 2 is red; indices beyond the palette read 0.
  std::uint8_t lut[256] = {};
  for (std::size_t i = 0; i < l.paletteEntries; ++i) lut[i] = b[l.palette + i * l.paletteStride + 2];
  for (int y = 0; y < l.height; ++y) {
    // A bottom-up file keeps the top picture row last, while `out` is always filled top row first.
    const int fileRow = l.topDown ? y : l.height - 1 - y;
    const std::uint8_t* src = b.data() + l.pixels + static_cast<std::size_t>(fileRow) * l.stride;
    std::uint8_t* dst = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(l.width);
    for (int x = 0; x < l.width; ++x) dst[x] = lut[src[x]];
  }
}

std::size_t FramePixels(std::uint64_t width, std::uint64_t height, const std::string& path) {
  // Checked in 64 bits, where the product of two 32-bit sizes cannot wrap; events are counted as
  // int, so 50000 x 50000 = 2.5e9 pixels is refused.
  if (width * height > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw EReadError(path, "a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                               " pixels has more pixels than a data object has room for events");
  if (width * height == 0) throw EReadError(path, "the first frame has no pixels");
  // Every frame is allocated at the first one's size: a size out of
  // proportion to its file is refused before that.
  std::error_code ec;
  const std::uint64_t bytes = fs::file_size(path, ec);
  // When the file size cannot be read, the claim goes unchecked.
  if (!ec) CheckPictureClaim(path, width, height, bytes);
  return static_cast<std::size_t>(width * height);
}

// The number of a frame file "<digits>.bmp" (any case); nothing for other
// names and for numbers beyond 32 bits.
std::optional<std::uint32_t> FrameWavelength(const std::string& name) {
  // The part before the dot must be all digits: "450.BMP" gives 450, while "450a.bmp" and ".bmp"
  // give nothing, and "9999999999.bmp" fails from_chars as out of range.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || Lower(name.substr(dot)) != ".bmp") return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + dot, v);
  if (ec != std::errc() || end != name.data() + dot) return std::nullopt;
  return v;
}

// Whether `a` comes before `b` when frames are put in order of their
// numbers: runs of digits compare by their value ("450" before "0500", "9"
// before "10"), everything else without regard to case; names that are equal
// so far keep the order of their text.
bool FrameNameBefore(const std::string& a, const std::string& b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      // After skipping leading zeros (keeping at least one digit, so "000" counts as "0"), a
      // shorter run is a smaller number and runs of one length compare as text: "0500" becomes
      // "500", as long as "450", which is smaller.
      std::size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      if (ie - is != je - js) return ie - is < je - js;
      if (const int c = a.compare(is, ie - is, b, js, je - js); c != 0) return c < 0;
      i = ie;
      j = je;
      // Equal numbers such as "05" and "5" go on to compare the rest of the names.
      continue;
    }
    const auto ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // When one name runs out first, it is the prefix and comes first. When both run out together, as
  // "05.bmp" and "5.bmp" do, plain text order decides, putting "05.bmp" first.
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;
}

// In order of the frames' numbers.
void SortNames(std::vector<std::string>& names) { std::stable_sort(names.begin(), names.end(), FrameNameBefore); }

std::string FolderName(const std::string& folder) {
  fs::path p(folder);
  // A trailing separator leaves an empty file name, so "/data/run7/" falls back to its parent path
  // and still yields "run7".
  if (p.filename().empty()) p = p.parent_path();
  return p.filename().string();
}

// Frame i of a sequence of frames of one size, its pixels zero until copied in.
void StartFrame(QCam_Frame& f, std::size_t i, std::uint32_t width, std::uint32_t height, std::size_t pixels,
                bool floats, std::uint32_t wavelength) {
  f.format = floats ? QCam_Frame::kFloat32 : QCam_Frame::kMono8;
  f.bits = floats ? 32 : 8;
  f.frameNumber = static_cast<std::uint16_t>(i);
  f.width = width;
  f.height = height;
  // Float frames take 4 bytes per pixel and 8-bit frames 1; the buffer starts all zero, so a file
  // that does not fill it leaves black pixels.
  const std::size_t bytes = pixels * (floats ? 4 : 1);
  f.bufferSize = f.size = static_cast<std::uint32_t>(bytes);
  f.wavelength = wavelength;
  f.buffer.assign(bytes, 0);
}

std::shared_ptr<TData> FinishSequence(TSequence& seq, const std::string& folder) {
  auto data = CreateSequenceData(seq);
  // Replaces the "ImageSequence" short name given by CreateSequenceData with the folder's name.
  data->SetShortName(FolderName(folder));
  return data;
}

}  // namespace

std::vector<std::string> ListFolder(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw EReadError("Cannot read the folder " + folder + ": " + ec.message());
  std::vector<std::string> names;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    // The result keeps the order the directory iterator gives; sorting happens later in
    // LoadFrames.
    if (name == "." || name == ".." || name.rfind("._", 0) == 0) continue;
    names.push_back(name);
  }
  return names;
}

namespace {

// One frame file as read: its size, its wavelength, and how its pixels go
// into a frame already started at the sequence's size (sameSize: the file's
// size is the sequence's; a frame of another size keeps zero pixels).
struct TFrameFile {
  // The file's own size, compared against the first file's; the wavelength becomes the frame's
  // parameter name.
  std::uint32_t width = 0, height = 0, wavelength = 0;
  // Runs once, right after its frame is started, and through its captures can keep data the reader
  // loaded alive until then.
  std::function<void(QCam_Frame&, bool sameSize)> fill;
};

// The frames of `names` in `folder`, in order of their numbers; the first fixes the
// sequence's size. Nothing when there are no names or progress cancels.
std::shared_ptr<TData> LoadFrames(const std::string& folder, std::vector<std::string> names, bool floats,
                                  const TFrameProgress& progress,
                                  const std::function<TFrameFile(const std::string& path, const std::string& name)>& read) {
  // `names` is taken by value because it is sorted here; no names gives nullptr before any file is
  // opened.
  if (names.empty()) return nullptr;
  SortNames(names);
  TSequence seq;
  seq.frames.resize(names.size());
  std::uint32_t width = 0, height = 0;
  std::size_t pixels = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = (fs::path(folder) / names[i]).string();
    const TFrameFile file = read(path, names[i]);
    // Only the first file's size is checked and kept; every later frame is allocated at that size,
    // whatever its own file's size.
    if (i == 0) {
      width = file.width;
      height = file.height;
      pixels = FramePixels(width, height, path);
    }
    QCam_Frame& f = seq.frames[i];
    StartFrame(f, i, width, height, pixels, floats, file.wavelength);
    // `fill` learns whether this file matches the first; for a mismatched file the zeroed pixels
    // stay, apart from whatever the reader's fill still sets.
    file.fill(f, file.width == width && file.height == height);
    // A false from `progress` drops every frame read so far and returns nullptr; it is asked after
    // each frame, from (1, 12) up to (12, 12) for twelve files.
    if (progress && !progress(static_cast<int>(i) + 1, static_cast<int>(names.size()))) return nullptr;
  }
  return FinishSequence(seq, folder);
}

}  // namespace

std::shared_ptr<TData> LoadMultiPage(const std::string& folder, const TFrameProgress& progress) {
  std::vector<std::string> names;
  for (auto& name : ListFolder(folder)) {
    // Only "<digits>.bmp" names pass, so the later *FrameWavelength(name) always has a value.
    if (FrameWavelength(name)) names.push_back(std::move(name));
  }
  return LoadFrames(folder, std::move(names), false, progress, [](const std::string& path, const std::string& name) {
    // The file's bytes are shared with `fill`, so they stay alive between reading the layout and
    // copying the pixels.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(ReadWholeFile(path));
    TBmpLayout layout = ParseBmp(*bytes, path);
    if (layout.rle8) {
      // Its size against the file before its runs are made plain.
      CheckPictureClaim(path, static_cast<std::uint64_t>(layout.width), static_cast<std::uint64_t>(layout.height),
                        bytes->size());
      *bytes = DecodeRle8(*bytes, layout, path);
    }
    TFrameFile file;
    file.width = static_cast<std::uint32_t>(layout.width);
    file.height = static_cast<std::uint32_t>(layout.height);
    file.wavelength = *FrameWavelength(name);
    file.fill = [bytes, layout](QCam_Frame& f, bool sameSize) {
      // Only a plain 8-bit file of the first file's size is copied; anything else keeps a zero
      // frame, and this reader does not write its intmin or intmax.
      if (!layout.plain8 || !sameSize) return;
      CopyBmpPixels(*bytes, layout, f.buffer.data());
      // intmin and intmax become the smallest and largest red levels among this frame's pixels.
      const auto [lo, hi] = std::minmax_element(f.buffer.begin(), f.buffer.end());
      f.intmin = *lo;
      f.intmax = *hi;
    };
    return file;
  });
}

std::shared_ptr<TData> KodakLoadMultiPage(const std::string& folder, const TFrameProgress& progress) {
  // "W" or "w" followed by six digits anywhere in the name, as in "scan_W450000.bip"; only the
  // first match counts.
  static const std::regex kWavelength("[Ww](\\d{6})");
  std::vector<std::string> names;
  for (auto& name : ListFolder(folder)) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || Lower(name.substr(dot)) != ".bip") continue;
    if (!std::regex_search(name, kWavelength)) continue;
    names.push_back(std::move(name));
  }
  // Counts over every file read; `read` adds to it through a reference, and LoadFrames calls
  // `read` within this function.
  std::size_t notNumbers = 0;
  const auto read = [&notNumbers](const std::string& path, const std::string& name) {
    auto bip = std::make_shared<TKodakBIP>();
    bip->LoadFromFile(path);
    notNumbers += bip->notNumbers;
    std::smatch m;
    std::regex_search(name, m, kWavelength);
    TFrameFile file;
    file.width = static_cast<std::uint32_t>(bip->Width());
    file.height = static_cast<std::uint32_t>(bip->Height());
    // The six digits divided by 1000 in integers: "W450000" gives 450 and "W452500" gives 452.
    file.wavelength = static_cast<std::uint32_t>(std::stoul(m[1].str()) / 1000);
    file.fill = [bip](QCam_Frame& f, bool sameSize) {
      // The file's four-byte range values go into intmin and intmax byte for byte, even for a
      // frame of another size.
      std::memcpy(&f.intmin, &bip->immin, 4);
      std::memcpy(&f.intmax, &bip->immax, 4);
      // The whole frame buffer, pixels x 4 bytes, is copied only when the sizes match.
      if (sameSize) std::memcpy(f.buffer.data(), bip->bitmap.data(), f.buffer.size());
    };
    return file;
  };
  auto data = LoadFrames(folder, std::move(names), true, progress, read);
  // Reported once for the whole folder, and not when the load was stopped or found nothing.
  if (data && notNumbers > 0)
    ShowMessage(folder + ": " + std::to_string(notNumbers) + (notNumbers == 1 ? " pixel is" : " pixels are") +
                " NaN or infinite and read as 0");
  return data;
}

TRGBWeight WavelengthColor(double l) {
  double r = 0, g = 0, b = 0;
  // A piecewise linear ramp over 380..780 nm, zero outside it: 470 nm lies in 440..490, so g = 30
  // / 50 = 0.6 and b = 1.
  if (l >= 380 && l < 440) {
    r = -(l - 440) / (440 - 380);
    b = 1;
  } else if (l >= 440 && l < 490) {
    g = (l - 440) / 50;
    b = 1;
  } else if (l >= 490 && l < 510) {
    g = 1;
    b = -(l - 510) / 20;
  } else if (l >= 510 && l < 580) {
    r = (l - 510) / 70;
    g = 1;
  } else if (l >= 580 && l < 645) {
    r = 1;
    g = -(l - 645) / 65;
  } else if (l >= 645 && l <= 780) {
    r = 1;
  }
  double f = 1;
  // Intensity falls to 0.3 toward both ends: at 750 nm, f = 0.3 + 0.7 * 30 / 80 = 0.5625.
  if (l > 700)
    f = 0.3 + 0.7 * (780 - l) / (780 - 700);
  else if (l < 420)
    f = 0.3 + 0.7 * (l - 380) / (420 - 380);
  // Scaled by f, kept from going below zero, then raised to 0.8: 470 nm gives (0, 0.6^0.8 = 0.665,
  // 1) and 750 nm gives (0.5625^0.8 = 0.631, 0, 0).
  const auto adjust = [f](double c) { return std::pow(std::max(f * c, 0.0), 0.8); };
  return {adjust(r), adjust(g), adjust(b)};
}

std::vector<TRGBWeight> CreateColorMap(const TSequence& frames) {
  std::vector<TRGBWeight> tab;
  TRGBWeight sum;
  for (const auto& f : frames.frames) {
    tab.push_back(WavelengthColor(f.wavelength));
    sum.r += tab.back().r;
    sum.g += tab.back().g;
    sum.b += tab.back().b;
  }
  // Each component is divided by its total over all frames, so each nonzero column of weights sums
  // to 1; two frames of 470 nm get g = 0.5 each.
  for (auto& t : tab) {
    if (sum.r != 0) t.r /= sum.r;
    if (sum.g != 0) t.g /= sum.g;
    if (sum.b != 0) t.b /= sum.b;
  }
  return tab;
}

std::shared_ptr<TData> CreateSequenceData(TSequence& frames) {
  auto seq = std::make_shared<TSequence>();
  // The frames are moved out and the caller's vector cleared first, so `frames` is empty
  // afterwards even when a check below throws.
  seq->frames = std::move(frames.frames);
  frames.frames.clear();
  if (seq->frames.empty()) throw std::invalid_argument("an image sequence needs at least one frame");
  const int n = seq->Count();
  const std::uint64_t pixels = static_cast<std::uint64_t>(seq->Width()) * static_cast<std::uint64_t>(seq->Height());
  if (pixels > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::invalid_argument("an image sequence of " + std::to_string(pixels) + " pixels is too large");
  // Every frame must hold exactly width x height pixels at its own bytes per pixel, so a 4 x 4
  // float frame needs 64 bytes.
  for (const auto& f : seq->frames)
    if (f.buffer.size() != pixels * static_cast<std::uint64_t>(f.BytesPerPixel()))
      throw std::invalid_argument("frame " + std::to_string(f.frameNumber) + " does not hold frame 0's pixels");
  const int events = static_cast<int>(pixels);
  // Column(j) receives frame j's pixels in pixel order.
  auto block = std::make_shared<TColumnBlock>(events, n);
  std::vector<double> lo(static_cast<std::size_t>(n)), hi(static_cast<std::size_t>(n));
  // One frame per item: each converts its pixels into its own column.
  ParallelRanges(n, 1, [&](int begin, int end) {
    for (int j = begin; j < end; ++j) {
      const QCam_Frame& f = seq->frames[static_cast<std::size_t>(j)];
      double* col = block->Column(j);
      // The range is taken on the frame's own pixels, a quarter or an
      // eighth of the bytes of the doubles they become.
      const std::uint8_t* src = f.buffer.data();
      if (f.IsFloat()) {
        // The first pixel seeds the range, so a frame's lo and hi are values it holds rather than
        // 0.
        float l = 0, h = 0;
        for (std::size_t e = 0; e < pixels; ++e) {
          float v;
          std::memcpy(&v, src + e * 4, 4);
          col[e] = v;
          l = e ? std::min(l, v) : v;
          h = e ? std::max(h, v) : v;
        }
        lo[static_cast<std::size_t>(j)] = l;
        hi[static_cast<std::size_t>(j)] = h;
      } else {
        for (std::size_t e = 0; e < pixels; ++e) col[e] = src[e];
        const auto [l, h] = std::minmax_element(src, src + pixels);
        lo[static_cast<std::size_t>(j)] = *l;
        hi[static_cast<std::size_t>(j)] = *h;
      }
    }
  });
  auto data = TData::Create("ImageSequence", 0, n);
  data->TakeColumns(std::move(block));
  // Each parameter is named by its frame's wavelength, such as "450".
  for (int j = 0; j < n; ++j) data->Desc(j).pname = std::to_string(seq->frames[static_cast<std::size_t>(j)].wavelength);
  data->seqmin = *std::min_element(lo.begin(), lo.end());
  data->seqmax = *std::max_element(hi.begin(), hi.end());
  // One range over all frames: 8-bit frames spanning 10..200 give seqnorm = 255 / 190 = 1.342, and
  // a constant sequence gets 1 so that nothing divides by zero.
  data->seqnorm = data->seqmax != data->seqmin ? 255.0 / (data->seqmax - data->seqmin) : 1.0;
  data->RGBTab = CreateColorMap(*seq);
  // RGBTab, seqmin and seqnorm are set before PseudoColors, which reads them through Grandpa().
  data->seq = std::move(seq);
  // Zeroed first, because PseudoColors returns without writing when every component is equal,
  // leaving ImageColor all zero.
  data->ImageColor.assign(static_cast<std::size_t>(events), 0);
  PseudoColors(*data);
  data->img = CreatePseudoImage(*data);
  return data;
}

void PseudoColors(TData& data) {
  const auto root = data.Grandpa();
  const auto& tab = root->RGBTab;
  // Frames beyond the colour table, and table entries beyond the object's parameters, are ignored.
  const int channels = std::min(data.GetCaseSize(), static_cast<int>(tab.size()));
  const int events = data.Getevents();
  const double real = root->seqnorm, min = root->seqmin;
  // Three planes of `events` doubles: red at [0, events), green after it, blue after that.
  std::vector<double> rgb(static_cast<std::size_t>(events) * 3);
  constexpr int kChunk = 1 << 16;
  // Chunks of 65536 events: 200000 events make 4 chunks, the last holding 3392. Each chunk writes
  // only its own slice of rgb and its own chunkLo and chunkHi entries, so parallel items share no
  // writes.
  const int chunks = (events + kChunk - 1) / kChunk;
  std::vector<double> chunkLo(static_cast<std::size_t>(chunks), std::numeric_limits<double>::infinity());
  std::vector<double> chunkHi(static_cast<std::size_t>(chunks), -std::numeric_limits<double>::infinity());
  ParallelRanges(chunks, 1, [&](int begin, int end) {
    // Scratch space per worker for columns that cannot be read in place.
    std::vector<double> v(kChunk);
    for (int c = begin; c < end; ++c) {
      const std::size_t first = static_cast<std::size_t>(c) * kChunk;
      const std::size_t count = std::min<std::size_t>(kChunk, static_cast<std::size_t>(events) - first);
      double* r = rgb.data() + first;
      double* g = r + events;
      double* b = g + events;
      std::fill(r, r + count, 0.0);
      std::fill(g, g + count, 0.0);
      std::fill(b, b + count, 0.0);
      for (int j = 0; j < channels; ++j) {
        // A root's values are read where they are; a region's gathered.
        const TColumn column = data.Column(j);
        const double* x0 = column.Contiguous();
        if (x0) {
          x0 += first;
        } else {
          column.CopyTo(first, count, v.data());
          x0 = v.data();
        }
        const TRGBWeight w = tab[static_cast<std::size_t>(j)];
        for (std::size_t e = 0; e < count; ++e) {
          // Values are shifted by the root's seqmin and scaled by its seqnorm, so the root's own
          // values land in 0..255 before weighting.
          const double x = real * (x0[e] - min);
          r[e] += w.r * x;
          g[e] += w.g * x;
          b[e] += w.b * x;
        }
      }
      double lo = chunkLo[static_cast<std::size_t>(c)], hi = chunkHi[static_cast<std::size_t>(c)];
      for (const double* p : {r, g, b})
        for (std::size_t e = 0; e < count; ++e) {
          lo = std::min(lo, p[e]);
          hi = std::max(hi, p[e]);
        }
      chunkLo[static_cast<std::size_t>(c)] = lo;
      chunkHi[static_cast<std::size_t>(c)] = hi;
    }
  });
  // No events means no chunks, and min_element over the empty ranges would give end(); ImageColor
  // is left as it is.
  if (events == 0) return;
  const double lo = *std::min_element(chunkLo.begin(), chunkLo.end());
  const double hi = *std::max_element(chunkHi.begin(), chunkHi.end());
  // A flat picture, with all components equal, would divide by zero, so ImageColor and the event
  // colours stay as they are.
  if (hi == lo) return;
  // One k for red, green and blue keeps their balance: lo 0 and hi 510 give k = 0.5, and a red sum
  // of 300 becomes 150.
  const double k = 255.0 / (hi - lo);
  data.ImageColor.resize(static_cast<std::size_t>(events));
  const double* r = rgb.data();
  const double* g = r + events;
  const double* b = g + events;
  for (int e = 0; e < events; ++e)
    data.ImageColor[static_cast<std::size_t>(e)] =
        Rgb(static_cast<int>(std::lrint((r[e] - lo) * k)), static_cast<int>(std::lrint((g[e] - lo) * k)),
            static_cast<int>(std::lrint((b[e] - lo) * k)));
  // Only a root's event colours are reset to DefaultColor; a region's are kept.
  if (data.IsRoot())
    for (int e = 0; e < events; ++e) data.SetColor(e, DefaultColor());
}

std::shared_ptr<TBitmap> CreatePseudoImage(const TData& data) {
  int width = 0, height = 0;
  if (!PictureSize(data, width, height)) return nullptr;
  auto bitmap = std::make_shared<TBitmap>(width, height);
  auto& px = bitmap->Pixels();
  const std::size_t n = std::min(data.ImageColor.size(), static_cast<std::size_t>(data.Getevents()));
  // A region of the picture sits where its pixels are in the picture.
  const bool direct = data.IsRoot();
  const auto& link = data.link();
  // Only the root and its direct children are drawn; a deeper object gets a bitmap of the
  // picture's size with nothing drawn into it.
  if (!direct && data.GetParent() && !data.GetParent()->IsRoot()) return bitmap;
  for (std::size_t e = 0; e < n; ++e) {
    const std::size_t at = direct ? e : static_cast<std::size_t>(link[e]);
    // Positions outside the picture are skipped.
    if (at < px.size()) px[at] = data.ImageColor[e];
  }
  return bitmap;
}

void SaveMultiImg(const TData& data, const std::string& folder) {
  if (!data.seq || data.seq->Count() == 0) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Cannot create the folder " + folder + ": " + ec.message());
  const auto& seq = *data.seq;
  const int width = seq.Width(), height = seq.Height();
  // BMP rows are padded to 4 bytes: width 101 gives stride 104.
  const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
  // File header 14 bytes, info header 40, and 256 palette entries of 4 bytes each: the pixels
  // start at 1078.
  const std::size_t headers = 14 + 40 + 256 * 4;
  std::vector<std::uint8_t> file(headers + stride * static_cast<std::size_t>(height), 0);
  // Fields at their BMP offsets: file size at 2, pixel offset at 10, header size at 14, width at
  // 18, height at 22 (positive, so rows run bottom-up), planes at 26, 8 bits at 28, image size at
  // 34 and 256 colours used at 46; compression at 30 stays 0.
  file[0] = 'B';
  file[1] = 'M';
  PutLe32(&file[2], static_cast<std::uint32_t>(file.size()));
  PutLe32(&file[10], static_cast<std::uint32_t>(headers));
  PutLe32(&file[14], 40);
  PutLe32(&file[18], static_cast<std::uint32_t>(width));
  PutLe32(&file[22], static_cast<std::uint32_t>(height));
  PutLe16(&file[26], 1);
  PutLe16(&file[28], 8);
  PutLe32(&file[34], static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height)));
  PutLe32(&file[46], 256);
  // Palette entry i is (i, i, i), a grey ramp, so each byte is its own grey level.
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      file[54 + static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(i);
  // One buffer serves every frame: each frame rewrites every pixel byte, and the row padding stays
  // zero.
  for (const auto& f : seq.frames) {
    for (int y = 0; y < height; ++y) {
      // Picture row y goes to file row height - 1 - y, as a bottom-up BMP expects.
      std::uint8_t* row = file.data() + headers + static_cast<std::size_t>(height - 1 - y) * stride;
      const std::size_t first = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      for (int x = 0; x < width; ++x) {
        const std::size_t n = first + static_cast<std::size_t>(x);
        // Float frames use the sequence's range: with seqmin 0.5 and seqnorm 100, the value 1.2
        // writes lrint(70) = 70. 8-bit frames are written unchanged.
        row[x] =
            f.IsFloat()
                ? static_cast<std::uint8_t>(std::clamp(std::lrint((f.Value(n) - data.seqmin) * data.seqnorm), 0L, 255L))
                : f.buffer[n];
      }
    }
    // Named by wavelength alone, so frames of one wavelength write the same file, and the last one
    // written remains.
    const std::string path = (fs::path(folder) / (std::to_string(f.wavelength) + ".bmp")).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Checked after writing each frame; frames already written stay on disk.
    if (!out) throw std::runtime_error("Cannot write " + path);
  }
}

}  // namespace vortalis
