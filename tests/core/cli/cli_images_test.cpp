// vortalis-cli on pictures and folders of frames, and "classify".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_run.h"
#include "core/data/gating.h"
#include "core/images/class_set.h"
#include "core/images/image_sequence.h"
#include "support/image_files.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using ::testing::HasSubstr;
using testing::RunCli;

// The .bmp extension alone makes info and export read the file as a picture whose pixels are
// events with R, G and B parameters.
TEST(CliImages, InfoAndExportReadPicturesByExtension) {
  testing::TempDir dir;
  const std::vector<std::uint32_t> px = {Rgb(1, 2, 3), Rgb(4, 5, 6), Rgb(7, 8, 9), Rgb(10, 11, 12)};
  testing::WriteBytes(dir.File("p.bmp"), testing::Bmp(2, 2, 24, px));
  const auto info = RunCli("info " + dir.File("p.bmp"));
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_THAT(info.out, HasSubstr("picture, 2 x 2 pixels, 4 events, 3 parameters"));
  const auto json = RunCli("info --json " + dir.File("p.bmp"));
  EXPECT_THAT(json.out, HasSubstr("\"width\": 2, \"height\": 2, \"parameters\": [\"R\", \"G\", \"B\"]"));
  const auto exported = RunCli("export " + dir.File("p.bmp") + " -o " + dir.File("p.csv"));
  ASSERT_EQ(exported.status, 0) << exported.out;
  // Export writes one row per pixel in the order the pixel values were given.
  EXPECT_EQ(testing::ReadFile(dir.File("p.csv")), "R,G,B\n1,2,3\n4,5,6\n7,8,9\n10,11,12\n");
}

// Two kinds of pixel spectra over three frames: the left column (1, 2, 8)
// times a brightness, the right column (8, 2, 1) times one.
struct TSequenceFolder {
  // dir is declared first because frames and classes are initialized from it, and members are
  // initialized in declaration order.
  testing::TempDir dir;
  std::string frames = dir.File("frames"), classes = dir.File("classes.soc");
  TSequenceFolder() {
    TSequence seq;
    // Pixel values are the column's spectrum times 1 + y + x % 2. For example, x = 1, y = 2 in
    // frame 2 gives 8 * 4 = 32, which stays within a byte.
    const double left[3] = {1, 2, 8}, right[3] = {8, 2, 1};
    for (std::uint32_t j = 0; j < 3; ++j) {
      QCam_Frame f;
      f.width = 4;
      f.height = 3;
      // The frames carry wavelengths 500, 550 and 600, which info later lists against parameter 3.
      f.wavelength = 500 + 50 * j;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
          f.buffer.push_back(static_cast<std::uint8_t>((x < 2 ? left[j] : right[j]) * (1 + y + x % 2)));
      // Each 4 x 3 frame holds 12 one-byte pixels.
      f.bufferSize = f.size = 12;
      seq.frames.push_back(f);
    }
    const auto data = CreateSequenceData(seq);
    SaveMultiImg(*data, frames);
    TDataList list;
    list.Add(data);
    // The class Left is gated from event 0 and Right from events 3 and 7; the class file stores
    // both gated subsets under these names.
    auto a = Gated(data, TGate(std::vector<int>{0}, TGateType::gtSubset), list);
    auto b = Gated(data, TGate(std::vector<int>{3, 7}, TGateType::gtSubset), list);
    a->SetShortName("Left");
    b->SetShortName("Right");
    SaveClassSet(classes, {a, b});
  }
};

TEST(CliImages, SequencesOpenAsFoldersAndClassifyByBothMethods) {
  TSequenceFolder s;
  const auto info = RunCli("info --sequence bmp " + s.frames);
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_THAT(info.out, HasSubstr("image sequence, 4 x 3 pixels, 12 events, 3 parameters"));
  EXPECT_THAT(info.out, HasSubstr("3\t600"));
  // --param 600 picks the third frame's channel by its wavelength.
  const auto histogram = RunCli("histogram --sequence bmp " + s.frames + " --param 600 --bins 4");
  EXPECT_EQ(histogram.status, 0) << histogram.out;

  for (const char* method : {"sam", "sd"}) {
    SCOPED_TRACE(method);
    const std::string out = s.dir.File(std::string(method) + ".csv");
    const auto r = RunCli(std::string("classify ") + s.frames + " --sequence bmp --classes " + s.classes +
                          " --method " + method + " -o " + out);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string csv = testing::ReadFile(out);
    // Both methods must put six of the twelve pixels in each class, with Left listed first.
    EXPECT_THAT(csv, ::testing::StartsWith("class,pixels,test_sd\nLeft,6,"));
    EXPECT_THAT(csv, HasSubstr("\nRight,6,"));
  }
  // Exact multiples of the class spectra: angle 0 (up to rounding).
  const auto sam = RunCli("classify --sequence bmp " + s.frames + " --classes " + s.classes + " --sigma 0.5");
  EXPECT_EQ(sam.status, 0) << sam.out;
  EXPECT_THAT(sam.out, HasSubstr("Left,6,"));
}

TEST(CliImages, BadSequencesAndClassFilesAreReported) {
  TSequenceFolder s;
  testing::TempDir empty;
  // A nine-byte class file that cannot be read; the error must name the file.
  testing::WriteBytes(s.dir.File("cut.soc"), {1, 0, 0, 0, 2, 0, 0, 0, 4});
  std::filesystem::create_directory(s.dir.File("two"));
  // A folder of only two frames gives a two-channel image against three-channel classes.
  for (const char* f : {"/500.bmp", "/550.bmp"}) std::filesystem::copy_file(s.frames + f, s.dir.File("two") + f);
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"info --sequence tiff " + s.frames, 1, "--sequence is \"bmp\" or \"kodak\""},
      {"info --sequence bmp " + empty.Path().string(), 2, "holds no events"},
      {"info --sequence kodak " + s.frames, 2, "holds no events"},
      {"classify --sequence bmp " + s.frames + " --classes " + s.dir.File("cut.soc"), 2, "cut.soc"},
      {"classify --sequence bmp " + s.frames + " --classes " + s.classes + " --method sd --sigma 1", 1,
       "--sigma belongs to --method sam"},
      {"classify --sequence bmp " + s.dir.File("two") + " --classes " + s.classes, 2,
       "class \"Left\" has 3 channels, the image 2"},
      {"classify " + s.frames + " --classes " + s.classes, 2,
       "is a folder: give --sequence bmp or --sequence kodak to read its frames"},
      {"info " + s.frames, 2, "is a folder: give --sequence bmp or --sequence kodak"},
  };
  // Each case must end with its status, 1 for usage errors and 2 for unreadable input, and must
  // contain its message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_THAT(r.out, HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace vortalis
