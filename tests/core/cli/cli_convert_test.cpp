// vortalis-cli convert, export --scale-1023 and demo, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_run.h"
#include "core/data/data.h"
#include "core/fcs/fcs_builder.h"
#include "core/fcs/fcs_reader.h"
#include "core/io/data_import.h"
#include "support/data_tables.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::RunCli;

// A 16-bit file of three events over FSC and SSC (long name "side").
std::string SmallFcs(const testing::TempDir& dir) {
  auto b = testing::FcsBuild::ListMode("I", "1,2", 3, {"FSC", "SSC"}, 16, 1024);
  b.Key("$P2S", "side");
  for (int v : {10, 1, 20, 2, 40, 4}) testing::PutLE(b.data, static_cast<std::uint64_t>(v), 2);
  const std::string path = dir.File("small.fcs");
  testing::WriteFile(path, b.Build());
  return path;
}

TEST(CliConvert, WritesTheDataObjectAsFcsThatReadsBackTheSame) {
  testing::TempDir dir;
  const std::string in = SmallFcs(dir), out = dir.File("out.fcs");
  const auto r = RunCli("convert " + in + " -o " + out);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testing::ReadFile(out).substr(0, 10), "FCS3.2    ");
  const auto a = TryOpen(in, 0), b = TryOpen(out, 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->ParNames(), (std::vector<std::string>{"FSC", "SSC / side"}));
  EXPECT_EQ(testing::RowMajor(*a), testing::RowMajor(*b));

  // A converter text table converts too, with the "File Format" answers.
  testing::WriteFile(dir.File("t.txt"), "iQSP Logfile to Textfile Converter\nx\ty\n1.5\t2\n3\t4\n");
  ASSERT_EQ(RunCli("convert " + dir.File("t.txt") + " --txt-start 2 --txt-names -o " + out).status, 0);
  const auto t = TryOpen(out, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->ParNames(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(t->At(0, 0), 1.5);
}

TEST(CliConvert, AWideTableOfFewEventsConvertsInMemoryOfItsOwnSize) {
  // 50,000 channels, two events: the writer's buffer follows the events it
  // writes (a buffer of 4096 rows would take 800 MB).
  testing::TempDir dir;
  std::string text = "iQSP Logfile to Textfile Converter\n";
  for (int e = 0; e < 2; ++e) {
    for (int c = 0; c < 50000; ++c) text += (c ? "\t" : "") + std::to_string(c % 7 + e);
    text += "\n";
  }
  const std::string in = dir.File("wide.txt"), out = dir.File("wide.fcs");
  testing::WriteFile(in, text);
  testing::ScopedUserFolder user;
  const auto r = testing::RunCliMeasured({"convert", in, "-o", out, "--txt-start", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.peakKb, 100 * 1024);
  const auto back = TryOpen(out, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetCaseSize(), 50000);
  EXPECT_EQ(back->At(1, 49999), 49999 % 7 + 1);
}

TEST(CliConvert, UsageErrorsUnreadableInputAndUnwritableOutput) {
  testing::TempDir dir;
  const std::string in = SmallFcs(dir);
  EXPECT_EQ(RunCli("convert " + in).status, 1);  // no -o
  EXPECT_EQ(RunCli("convert -o " + dir.File("x.fcs")).status, 1);
  EXPECT_EQ(RunCli("convert " + dir.File("missing.fcs") + " -o " + dir.File("x.fcs")).status, 2);
  const auto r = RunCli("convert " + in + " -o " + dir.File("no/such/folder.fcs"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("Cannot create file"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.fcs")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
}

TEST(CliExport, ScaleTo1023OverStoredAndDisplayValues) {
  testing::TempDir dir;
  const std::string in = SmallFcs(dir);
  // Values 1 .. 40: (v - 1) * 1023 / 39.
  const auto stored = RunCli("export --scale-1023 " + in);
  ASSERT_EQ(stored.status, 0) << stored.out;
  EXPECT_EQ(stored.out, "FSC,SSC\n236,0\n498,26\n1023,79\n");
  const auto display = RunCli("export --values display --scale-1023 " + in);
  ASSERT_EQ(display.status, 0) << display.out;
  EXPECT_EQ(display.out, "FSC,SSC / side\n236,0\n498,26\n1023,79\n");
}

TEST(CliDemo, WritesTheCommittedDemoSampleByteForByte) {
  testing::TempDir dir;
  const std::string out = dir.File("demo.fcs");
  const auto r = RunCli("demo -o " + out);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto demo = TryOpen(out, 0);
  ASSERT_TRUE(demo);
  EXPECT_EQ(demo->Getevents(), 50'000);
  EXPECT_EQ(demo->ParNames(), (std::vector<std::string>{"FSC-A", "SSC-A", "FL1-A / CD3", "FL2-A / CD4", "FL3-A / CD8",
                                                        "FL4-A / CD19", "FL5-A / CD45", "Time"}));
  // FL5-A (CD45) is shown on a log scale, the others are linear.
  ASSERT_TRUE(demo->dataset);
  EXPECT_TRUE(demo->dataset->logpar[6]);
  EXPECT_FALSE(demo->dataset->logpar[0]);
  EXPECT_EQ(testing::ReadFile(out), testing::ReadFile(std::string(VORTALIS_SOURCE_DIR) + "/data/demo.fcs"));
}

}  // namespace
}  // namespace vortalis
