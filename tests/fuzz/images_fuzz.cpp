// The image readers: a picture (stb_image by content, libtiff), a numbered
// 8-bit BMP frame and a Kodak BIP frame each in a folder of frames, and a
// class-set file. The first input byte picks the reader; a sequence read is
// then drawn and written as a record and read back, as the window does.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/base/binary_stream.h"
#include "core/base/file_input.h"
#include "core/data/image_frames.h"
#include "core/images/class_set.h"
#include "core/images/image_render.h"
#include "core/images/image_sequence.h"
#include "core/images/picture.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  if (size == 0) return 0;
  const std::uint8_t* rest = data + 1;
  const std::size_t n = size - 1;
  const auto folder = [](const std::string& file) { return std::filesystem::path(file).parent_path().string(); };
  try {
    std::shared_ptr<TData> image;
    switch (data[0] % 5) {
      case 0: image = CreatePictureData(LoadPicture(fuzz::WriteInput(rest, n, "picture.png"))); break;
      case 1: image = CreatePictureData(LoadPicture(fuzz::WriteInput(rest, n, "picture.tif"))); break;
      case 2: image = LoadMultiPage(folder(fuzz::WriteInput(rest, n, "500.bmp"))); break;
      case 3: image = KodakLoadMultiPage(folder(fuzz::WriteInput(rest, n, "W550000.bip"))); break;
      default: LoadClassSet(fuzz::WriteInput(rest, n, "classes.soc")); break;
    }
    if (!image) return 0;
    int width = 0, height = 0;
    PictureSize(*image, width, height);
    std::vector<TColor> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    RenderImage(*image, TImageMode::multi, 0, 0, 0, 1.5, pixels);
    TBinaryWriter w;
    image->SaveToStream(w);
    TBinaryReader r(w.Bytes());
    TData::LoadFromStream(r);
  } catch (const EStreamReadError&) {
    return 0;
  } catch (const std::runtime_error&) {
    return 0;
  } catch (const std::invalid_argument&) {
    return 0;
  }
  return 0;
}
