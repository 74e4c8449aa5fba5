// vortalis-cli convert, export --scale-1023 and demo, run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "cli_run.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/data/data.h"
#include "core/data/stored_events.h"
#include "core/fcs/fcs_builder.h"
#include "core/fcs/fcs_reader.h"
#include "core/fcs/mini_json.h"
#include "core/io/data_import.h"
#include "core/shell/syslog.h"
#include "support/data_tables.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::RunCli;

// A 16-bit file of three events over FSC and SSC (long name "side").
std::string SmallFcs(const testing::TempDir& dir) {
  // Builds three 16-bit integer events over FSC and SSC. SSC carries the long name "side", which
  // later shows up in "SSC / side".
  auto b = testing::FcsBuild::ListMode("I", "1,2", 3, {"FSC", "SSC"}, 16, 1024);
  b.Key("$P2S", "side");
  // The values are written two bytes each, little-endian, event by event: (10, 1), (20, 2) and
  // (40, 4).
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
  // The first ten bytes are the FCS version field "FCS3.2" padded with four spaces.
  EXPECT_EQ(testing::ReadFile(out).substr(0, 10), "FCS3.2    ");
  const auto a = TryOpen(in, 0), b = TryOpen(out, 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->ParNames(), (std::vector<std::string>{"FSC", "SSC / side"}));
  // The converted file must hold the same values in the same event and parameter order.
  EXPECT_EQ(testing::RowMajor(*a), testing::RowMajor(*b));

  // A converter text table converts too, with the "File Format" answers.
  testing::WriteFile(dir.File("t.txt"), "iQSP Logfile to Textfile Converter\nx\ty\n1.5\t2\n3\t4\n");
  ASSERT_EQ(RunCli("convert " + dir.File("t.txt") + " --txt-start 2 --txt-names -o " + out).status, 0);
  const auto t = TryOpen(out, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->ParNames(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(t->At(0, 0), 1.5);
}

// The TEXT of a data set as the file holds it (the reader rewrites $PnE).
TText FileText(const std::string& path, const TDataSet& ds) {
  // The TEXT bounds are relative to the data set's Offset, and the stop byte is inclusive. For
  // example, start 58 and stop 1000 take 943 bytes from Offset + 58.
  const std::string bytes = testing::ReadFile(path);
  const auto [start, stop] = ds.Header.bounds[0];
  return TText::Parse(std::string_view(bytes).substr(static_cast<std::size_t>(ds.Offset + start),
                                                     static_cast<std::size_t>(stop - start + 1)));
}

// Each feature column is copied into its own vector, so two data sets can be compared with == on
// exact float values.
std::vector<std::vector<float>> Columns(const TDataSet& ds) {
  std::vector<std::vector<float>> c;
  for (std::size_t j = 0; j < ds.data.FeatureCount(); ++j)
    c.emplace_back(ds.data.Column(j).begin(), ds.data.Column(j).end());
  return c;
}

// The tolerance is relative to the larger magnitude but never below 1e-6. For example, 1000 and
// 1000.0005 pass, since the bound is 0.001.
bool Near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

// Every data set of the real-instrument files converts to a file of 32-bit
// floats holding its stored values under the same $PnN and spillover; where the
// independent reader of expected.json gives values, the converted file holds
// them (channels that were neither $PnE-amplified nor counted in $TIMESTEP).
TEST(CliConvert, EveryFixtureConvertsToItsStoredValuesUnderItsNames) {
  VORTALIS_REQUIRE_FIXTURES(fixtures);
  testing::TempDir dir;
  // Syslog writes into a scratch user folder during the loop; the empty folder set at the end
  // turns that off again.
  testing::ScopedUserFolder user;
  Syslog().SetLogFolder(user.Dir().File("log"));
  testing::MessageCapture messages;  // the damaged fixtures complain
  const auto expected = testing::JsonParser::Parse(testing::ReadFile((fixtures / "expected.json").string()));
  int converted = 0, compared = 0;
  for (const auto& [file, sets] : testing::ReadableFcsFixtures(fixtures)) {
    // The entry is looked up by the path relative to the fixture folder and may be null; the file
    // is converted and checked anyway.
    const auto* entry = expected.Find(std::filesystem::relative(file, fixtures).string());
    for (int k = 0; k < sets; ++k) {
      SCOPED_TRACE(file.string() + " data set " + std::to_string(k));
      const TStoredRead quiet{.tell = false};
      const auto source = ReadDataSet(file.string(), k, quiet);
      // Empty data sets are skipped and are not counted as converted.
      if (source->data.SampleCount() == 0) continue;
      const std::string out = dir.File("converted.fcs");
      const auto run = testing::RunCliMeasured({"convert", file.string(), "--dataset", std::to_string(k), "-o", out});
      ASSERT_EQ(run.status, 0) << run.err;
      const auto back = ReadDataSet(out, 0, quiet);
      // The stored values, spillover and spillover indices must survive conversion exactly.
      EXPECT_TRUE(Columns(*back) == Columns(*source));
      EXPECT_EQ(back->spillover, source->spillover);
      EXPECT_EQ(back->SpillInds, source->SpillInds);
      // The written TEXT is read raw, so the $PnN check sees the keywords as the converted file
      // stores them.
      const TText written = FileText(out, *back);
      const int pars = source->ParCount();
      ASSERT_EQ(back->ParCount(), pars);
      for (int j = 0; j < pars; ++j) {
        const std::string key = "$P" + std::to_string(j + 1) + "N";
        EXPECT_EQ(written.GetValue(key), source->Text.GetValue(key));
      }
      ++converted;
      // Only data sets that expected.json describes are compared value by value; converted already
      // counts every non-empty set.
      if (!entry || !entry->Find("data_sets")) continue;
      const auto& want = (*entry)["data_sets"].items[static_cast<std::size_t>(k)];
      if (want["pnn"].items.size() != static_cast<std::size_t>(pars)) continue;  // a split time merged
      // The source file's own TEXT supplies $PnE as originally written.
      const TText original = FileText(file.string(), *source);
      for (int j = 0; j < pars; ++j) {
        const auto col = static_cast<std::size_t>(j);
        SCOPED_TRACE(source->GetParShortName(j));
        EXPECT_EQ(Trim(written.GetValue("$P" + std::to_string(j + 1) + "N")), Trim(want["pnn"].items[col].text));
        const std::string amplifier = original.GetValue("$P" + std::to_string(j + 1) + "E");
        // Only the first field of $PnE is parsed. "4,1" is skipped, while "0,0", or text that does
        // not parse, counts as 0 and is compared.
        if (ParseDouble(Trim(amplifier.substr(0, amplifier.find(',')))).value_or(0) != 0) continue;  // written linear
        if (source->Text.timestep != 0 && source->Text.TimePar == j + 1) continue;  // written in seconds
        const TPar& p = source->Text.pars[col];
        const bool integer = source->Text.DataType == 'I';
        // Integer data keeps only the bits of the parameter's mask. For example, raw 70000 under a
        // mask of 65535 is stored as 4464; float data is unchanged.
        const auto stored = [&](double raw) {
          return integer ? static_cast<double>(static_cast<std::uint64_t>(raw) & static_cast<std::uint64_t>(p.mask))
                         : raw;
        };
        const auto& rows = want["first_rows"].items;
        for (std::size_t e = 0; e < rows.size(); ++e)
          EXPECT_TRUE(Near(back->data.Get(e, col), stored(rows[e].items[col].number)))
              << e << ": " << back->data.Get(e, col) << " vs " << rows[e].items[col].number;
        // The float column is summed in double and compared with the independent reader's column
        // sum.
        double sum = 0;
        for (const float v : back->data.Column(col)) sum += v;
        EXPECT_TRUE(Near(sum, want["column_sums"].items[col].number)) << sum;
        ++compared;
      }
    }
  }
  Syslog().SetLogFolder("");
  // These lower bounds make the test fail if the fixtures silently produce little or nothing to
  // compare.
  EXPECT_GE(converted, 30);
  EXPECT_GE(compared, 200);
  std::printf("[          ] %d data sets converted, %d channels compared with the independent reader\n", converted,
              compared);
}

TEST(CliConvert, AWideTableOfFewEventsConvertsInMemoryOfItsOwnSize) {
  // 50,000 channels, two events: the writer's buffer follows the events it
  // writes (a buffer of 4096 rows would take 800 MB).
  testing::TempDir dir;
  // Each of the two events gives channel c the value c % 7 + e, separated by tabs.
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
  // The fault took 800 MB; a sanitizer build's own memory brings a sound
  // run near 100 MB, so the bound leaves room for that.
  EXPECT_LT(r.peakKb, 200 * 1024);
  const auto back = TryOpen(out, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetCaseSize(), 50000);
  // Event 1 of channel 49999 holds 49999 % 7 + 1, that is 5 + 1 = 6.
  EXPECT_EQ(back->At(1, 49999), 49999 % 7 + 1);
}

TEST(CliConvert, UsageErrorsUnreadableInputAndUnwritableOutput) {
  testing::TempDir dir;
  const std::string in = SmallFcs(dir);
  // Missing arguments give status 1. An unreadable input or an unwritable output gives status 2.
  EXPECT_EQ(RunCli("convert " + in).status, 1);  // no -o
  EXPECT_EQ(RunCli("convert -o " + dir.File("x.fcs")).status, 1);
  EXPECT_EQ(RunCli("convert " + dir.File("missing.fcs") + " -o " + dir.File("x.fcs")).status, 2);
  const auto r = RunCli("convert " + in + " -o " + dir.File("no/such/folder.fcs"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("Cannot create file"), std::string::npos) << r.out;
  // Failed runs create neither the output file nor the missing folder.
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
  // Display values change only the header here, adding the long name; the scaled numbers are the
  // same.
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
  // Index 6 is FL5-A, the only log-scaled channel checked; index 0 (FSC-A) must be linear.
  EXPECT_TRUE(demo->dataset->logpar[6]);
  EXPECT_FALSE(demo->dataset->logpar[0]);
  // The written bytes must equal the committed data/demo.fcs exactly.
  EXPECT_EQ(testing::ReadFile(out), testing::ReadFile(std::string(VORTALIS_SOURCE_DIR) + "/data/demo.fcs"));
}

}  // namespace
}  // namespace vortalis
