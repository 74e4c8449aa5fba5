// The FCS 3.2 writer: the byte layout of what it writes, $PnR, the offset
// fix-up (large files, a TEXT that outgrew its room), delimiters inside
// names, files that cannot be written, and read-back through our reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/base/text_codec.h"
#include "core/data/data.h"
#include "core/data/data_tree_support.h"
#include "core/fcs/fcs_reader.h"
#include "core/fcs/fcs_writer.h"
#include "core/io/data_import.h"
#include "core/io/exports.h"
#include "core/shell/syslog.h"
#include "support/data_tables.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

// What a written file holds, taken apart by hand (not by our reader).
struct TWrittenFile {
  std::string bytes;
  long long Field(int k) const { return std::stoll(Trim(bytes.substr(10 + 8 * static_cast<std::size_t>(k), 8))); }
  long long textStart() const { return Field(0); }
  long long textStop() const { return Field(1); }
  TText Text() const {
    return TText::Parse(std::string_view(bytes).substr(static_cast<std::size_t>(textStart()),
                                                       static_cast<std::size_t>(textStop() - textStart() + 1)));
  }
  float Single(long long at) const {
    float v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
};

TWrittenFile Load(const std::string& path) { return {testing::ReadFile(path)}; }

// The table of a data object as singles, as a file of 32-bit floats keeps it.
std::vector<float> Singles(const TData& d) {
  std::vector<float> v;
  for (const double x : testing::RowMajor(d)) v.push_back(static_cast<float>(x));
  return v;
}

std::vector<std::pair<std::string, std::string>> Names(const TData& d) {
  std::vector<std::pair<std::string, std::string>> n;
  for (const auto& desc : d.Descriptors()) n.emplace_back(desc.pname, desc.sname);
  return n;
}

class FcsWriter : public ::testing::Test {
 protected:
  void SetUp() override { Syslog().SetLogFolder(fUser.Dir().File("log")); }
  void TearDown() override { Syslog().SetLogFolder(""); }
  testing::ScopedUserFolder fUser;
  testing::TempDir dir;
};

TEST_F(FcsWriter, ThreeChannelsTenEventsLayoutRangesAndReadBack) {
  // Channel 0 never exceeds 1024; channel 1 peaks at 5000.4; channel 2 at
  // 2000.5, which rounds to the even 2000.
  std::vector<std::vector<double>> rows;
  for (int e = 0; e < 10; ++e) rows.push_back({e * 100.0, e == 7 ? 5000.4 : e * 0.25, e == 3 ? 2000.5 : -e * 1.5});
  auto d = testing::MakeRoot("S", rows);
  d->Desc(0).SetName("FSC");
  d->Desc(1).SetName("FL1/CD3");
  d->Desc(2).SetName("FL2");
  const std::string path = dir.File("small.fcs");
  testing::MessageCapture messages;
  SaveAsFCS(*d, path);
  EXPECT_TRUE(messages.Messages().empty());

  const TWrittenFile f = Load(path);
  EXPECT_EQ(f.bytes.substr(0, 10), "FCS3.2    ");
  EXPECT_EQ(f.textStart(), 256);
  EXPECT_EQ(f.bytes[256], '/');
  const long long dataStart = f.Field(2), dataStop = f.Field(3);
  EXPECT_EQ(dataStart % 256, 0);
  EXPECT_GE(dataStart, 256 + 512);
  EXPECT_GT(dataStart, f.textStop());
  EXPECT_EQ(dataStop - dataStart + 1, 120);
  EXPECT_EQ(static_cast<long long>(f.bytes.size()), dataStop + 1);
  EXPECT_EQ(f.Field(4), 0);
  EXPECT_EQ(f.Field(5), 0);
  EXPECT_EQ(f.bytes.find_first_not_of(' ', 58), 256u);  // blanks up to the TEXT
  EXPECT_EQ(f.bytes.find_first_not_of(' ', static_cast<std::size_t>(f.textStop() + 1)),
            static_cast<std::size_t>(dataStart));

  const TText t = f.Text();
  // The keywords FCS 3.2 requires, and what they must say here.
  for (const char* key : {"$BEGINDATA", "$ENDDATA", "$BYTEORD", "$CYT", "$DATATYPE", "$NEXTDATA", "$PAR", "$TOT"})
    EXPECT_TRUE(t.Contains(key)) << key;
  EXPECT_EQ(t.IntValue("$BEGINDATA"), dataStart);
  EXPECT_EQ(t.IntValue("$ENDDATA"), dataStop);
  EXPECT_EQ(t.GetValue("$TOT"), "10");
  EXPECT_EQ(t.GetValue("$PAR"), "3");
  EXPECT_EQ(t.GetValue("$DATATYPE"), "F");
  EXPECT_EQ(t.GetValue("$BYTEORD"), "1,2,3,4");
  EXPECT_EQ(t.GetValue("$NEXTDATA"), "0");
  EXPECT_EQ(t.GetValue("$FIL"), "small.fcs");
  EXPECT_EQ(t.Pairs().front().first, "$BEGINDATA");
  for (int n = 1; n <= 3; ++n) {
    const std::string p = "$P" + std::to_string(n);
    EXPECT_EQ(t.GetValue(p + "B"), "32");
    EXPECT_EQ(t.GetValue(p + "E"), "0,0");
  }
  EXPECT_EQ(t.GetValue("$P1R"), "1024");
  EXPECT_EQ(t.GetValue("$P2R"), "5000");
  EXPECT_EQ(t.GetValue("$P3R"), "2000");
  EXPECT_EQ(t.GetValue("$P2N"), "FL1");
  EXPECT_EQ(t.GetValue("$P2S"), "CD3");
  // DATA: little-endian singles, event by event.
  EXPECT_EQ(f.Single(dataStart + 4 * (7 * 3 + 1)), 5000.4f);
  EXPECT_EQ(f.Single(dataStop - 3), static_cast<float>(-9 * 1.5));

  const auto back = TryOpen(path, 0);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Getevents(), 10);
  EXPECT_EQ(Names(*back), Names(*d));
  EXPECT_EQ(Singles(*back), Singles(*d));
}

TEST_F(FcsWriter, DataBeyondEightDigitOffsetsIsFoundThroughTheKeywords) {
  // 25,000,000 singles: DATA ends past byte 99,999,999.
  const std::string path = dir.File("large.fcs");
  {
    TFCSWrite w(path);
    w.SetValue("$PAR", "1");
    w.SetFloatParameter(1, "X", "", "1024");
    w.BeginData();
    std::vector<float> block(1'000'000);
    for (int b = 0; b < 25; ++b) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(b * 1'000'000 + static_cast<int>(i));
      w.WriteData(block);
    }
    w.EndData(25'000'000);
  }
  const TWrittenFile f = Load(path);
  EXPECT_EQ(f.Field(2), 0);
  EXPECT_EQ(f.Field(3), 0);
  const TText t = f.Text();
  const long long start = t.IntValue("$BEGINDATA"), stop = t.IntValue("$ENDDATA");
  EXPECT_EQ(start % 256, 0);
  EXPECT_EQ(stop - start + 1, 100'000'000);
  EXPECT_EQ(static_cast<long long>(f.bytes.size()), stop + 1);
  EXPECT_EQ(t.GetValue("$TOT"), "25000000");
  EXPECT_EQ(f.Single(stop - 3), 24'999'999.0f);

  TFCSReadOptions options;
  options.eventLimit = 3;
  const TFCStream s(path, options);
  EXPECT_EQ(s.dataset[0]->data.Get(2, 0), 2.0f);
}

TEST_F(FcsWriter, ATextThatOutgrewItsRoomMovesTheDataBehindIt) {
  const std::string path = dir.File("grown.fcs");
  constexpr int kEvents = 300'000;  // 2.4 MB: the move takes several chunks
  {
    TFCSWrite w(path);
    w.SetValue("$PAR", "2");
    w.SetFloatParameter(1, "A", "", "1024");
    w.SetFloatParameter(2, "B", "", "1024");
    w.BeginData();
    for (int e = 0; e < kEvents; ++e) {
      const float row[2] = {static_cast<float>(e), static_cast<float>(-e)};
      w.WriteData(row);
    }
    // Keywords added after BeginData: far more than the slack after the TEXT.
    w.SetValue("$COM", std::string(3000, 'x'));
    testing::MessageCapture messages;
    w.EndData();
    // The writer put it right: nothing to alarm the user with.
    EXPECT_TRUE(messages.Messages().empty());
  }
  const TWrittenFile f = Load(path);
  const long long start = f.Field(2), stop = f.Field(3);
  EXPECT_GT(start, f.textStop());
  EXPECT_EQ(start % 256, 0);
  EXPECT_EQ(stop - start + 1, 8LL * kEvents);
  EXPECT_EQ(f.Text().IntValue("$BEGINDATA"), start);
  EXPECT_EQ(f.Text().GetValue("$COM"), std::string(3000, 'x'));

  const TFCStream s(path);
  const TNSingleMatrix& m = s.dataset[0]->data;
  ASSERT_EQ(m.SampleCount(), static_cast<std::size_t>(kEvents));
  for (const int e : {0, 1, 131'071, 131'072, 262'144, kEvents - 1}) {
    EXPECT_EQ(m.Get(static_cast<std::size_t>(e), 0), static_cast<float>(e));
    EXPECT_EQ(m.Get(static_cast<std::size_t>(e), 1), static_cast<float>(-e));
  }
}

TEST_F(FcsWriter, IntegerWordsKeepTheirRangesAndTheGivenEventCount) {
  // How the acquisition windows write: integer words, the count given at
  // the end, $PnR left as set (ranges only apply to float data).
  const std::string path = dir.File("int.fcs");
  {
    TFCSWrite w(path);
    w.SetValue("$DATATYPE", "I");
    w.SetValue("$PAR", "2");
    w.SetValue("$P1B", "16");
    w.SetValue("$P1R", "65536");
    w.SetValue("$P2B", "32");
    w.SetValue("$P2R", "4294967296");
    w.GetRanges(std::vector<float>{70000.0f, 1.0f});
    w.SetRanges();
    w.BeginData();
    for (std::uint32_t e = 0; e < 3; ++e) {
      w.Write16(static_cast<std::uint16_t>(1000 + e));
      w.Write32(100000 + e);
    }
    EXPECT_EQ(w.Count, 0);
    w.EndData(3);
  }
  const TWrittenFile f = Load(path);
  EXPECT_EQ(f.Field(3) - f.Field(2) + 1, 18);
  EXPECT_EQ(f.Text().GetValue("$P1R"), "65536");
  EXPECT_EQ(f.Text().GetValue("$TOT"), "3");
  const TFCStream s(path);
  const TNSingleMatrix& m = s.dataset[0]->data;
  ASSERT_EQ(m.SampleCount(), 3u);
  EXPECT_EQ(m.Get(2, 0), 1002.0f);
  EXPECT_EQ(m.Get(2, 1), 100002.0f);
}

TEST_F(FcsWriter, NamesHoldingTheDelimiterReadBackUnchanged) {
  struct Case {
    std::string pname, sname;
    char delimiter;
  } cases[] = {
      {"FL1", "CD3/CD4", '/'},  // inside: doubled
      {"FL1", "/CD4", '|'},     // at the start: ambiguous with "/", another delimiter
      {"FL1|x", "CD4/", '|'},   // "|" inside is doubled
      {"FL1", "/x|", '\\'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sname);
    auto d = testing::MakeRoot("S", {{1, 2}, {3, 4}});
    d->Desc(1).pname = c.pname;
    d->Desc(1).sname = c.sname;
    const std::string path = dir.File("names.fcs");
    SaveAsFCS(*d, path);
    const TWrittenFile f = Load(path);
    EXPECT_EQ(f.bytes[256], c.delimiter);
    const auto back = TryOpen(path, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(Names(*back), Names(*d));
    EXPECT_EQ(Singles(*back), Singles(*d));
  }
}

TEST_F(FcsWriter, AFileThatCannotBeWrittenLeavesNothingBehind) {
  auto d = testing::MakeRoot("S", {{1, 2}});
  testing::WriteFile(dir.File("plain"), "a file where a folder should be");
  for (const std::string& target : {dir.File("missing/out.fcs"), dir.File("plain/out.fcs")}) {
    SCOPED_TRACE(target);
    try {
      SaveAsFCS(*d, target);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Cannot create file " + target, 0), 0u) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  // A writer given up before EndData: the old file stays, no stray file.
  const std::string old = dir.File("old.fcs");
  testing::WriteFile(old, "old contents");
  {
    TFCSWrite w(old);
    w.SetValue("$PAR", "1");
    w.BeginData();
    w.WriteData(1.0f);
  }
  EXPECT_EQ(testing::ReadFile(old), "old contents");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old.fcs", "plain"}));
}

TEST_F(FcsWriter, EveryLoadableFixtureConvertsAndReadsBackTheSameTable) {
  VORTALIS_REQUIRE_FIXTURES(fixtures);
  testing::MessageCapture messages;  // the damaged fixtures complain
  int converted = 0;
  for (const auto& [file, sets] : testing::ReadableFcsFixtures(fixtures)) {
    for (int k = 0; k < sets; ++k) {
      SCOPED_TRACE(file.string() + " data set " + std::to_string(k));
      const auto d = TryOpen(file.string(), k);
      if (!d) continue;
      const std::string out = dir.File("converted.fcs");
      SaveAsFCS(*d, out);
      const auto back = TryOpen(out, 0);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->Getevents(), d->Getevents());
      EXPECT_EQ(Names(*back), Names(*d));
      EXPECT_TRUE(Singles(*back) == Singles(*d));
      ++converted;
    }
  }
  EXPECT_GE(converted, 30);
  std::printf("[          ] %d data sets converted and read back\n", converted);
}

}  // namespace
}  // namespace vortalis
