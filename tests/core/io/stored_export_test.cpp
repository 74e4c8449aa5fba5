// Save As FCS of objects whose values come from an FCS file: the recorded
// values of their events, read again from the file, under the file's
// keywords; the table, with a message, when the file cannot be read again;
// the table, without one, for computed objects.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/base/text_codec.h"
#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/data/stored_events.h"
#include "core/data/transforms.h"
#include "core/fcs/fcs_builder.h"
#include "core/fcs/fcs_reader.h"
#include "core/io/data_import.h"
#include "core/io/exports.h"
#include "core/shell/syslog.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

// Raw 16-bit counts of the source file: FSC (linear, gain 2), FL1 (4 decades
// of a 1024-channel log amplifier), Time (0.01 s counts).
const std::vector<std::vector<int>> kRaw = {{100, 0, 10},   {200, 256, 20},  {300, 512, 35},
                                            {400, 768, 50}, {500, 1000, 70}, {600, 1023, 90}};

// Builds the source FCS file from kRaw as 16-bit list mode, with every value stored little-endian
// in two bytes, event after event. fscOffset is added to the FSC value only, so a nonzero offset
// gives a file with the same size, layout and keywords but different values. That is how the
// "changed" case below makes a source that differs from the one that was opened.
std::string SourceBytes(int fscOffset = 0) {
  auto b =
      testing::FcsBuild::ListMode("I", "1,2", static_cast<long long>(kRaw.size()), {"FSC", "FL1", "Time"}, 16, 1024);
  // These keywords are the ones the written file is checked for later: a gain and a short name
  // kept, a log amplification that becomes "0,0", and a time step that becomes "1".
  b.Key("$P1G", "2").Key("$P2S", "CD3").Key("$P2E", "4,1").Key("$TIMESTEP", "0.01");
  b.Key("$DATE", "03-Feb-2011").Key("$BTIM", "10:11:12").Key("$CYT", "TestCyt");
  // The spillover names FSC and FL1, so it stays only while both channels are written. P2DISPLAY
  // has no "$", so it is a custom keyword that must be carried over and renumbered with its
  // channel.
  b.Key("$SPILLOVER", "2,FSC,FL1,1,0.1,0,1").Key("P2DISPLAY", "LOG");
  for (const auto& row : kRaw)
    for (std::size_t p = 0; p < row.size(); ++p)
      testing::PutLE(b.data, static_cast<std::uint64_t>(row[p] + (p == 0 ? fscOffset : 0)), 2);
  return b.Build();
}

// The TEXT of a written file, taken apart by hand.
TText WrittenText(const std::string& path) {
  const std::string bytes = testing::ReadFile(path);
  // In the FCS header, bytes 10 to 17 and 18 to 25 hold the first and last byte offsets of TEXT as
  // space-padded ASCII. The last offset is inclusive, so the length is stop - start + 1.
  const long long start = std::stoll(Trim(bytes.substr(10, 8))), stop = std::stoll(Trim(bytes.substr(18, 8)));
  return TText::Parse(
      std::string_view(bytes).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(stop - start + 1)));
}

// Copies every feature column of a read data set into plain float vectors, so that two data sets
// can be compared by value with one EXPECT_EQ.
std::vector<std::vector<float>> Columns(const TDataSet& ds) {
  std::vector<std::vector<float>> c;
  for (std::size_t j = 0; j < ds.data.FeatureCount(); ++j) {
    const auto col = ds.data.Column(j);
    c.emplace_back(col.begin(), col.end());
  }
  return c;
}

// The table of an object as singles, column by column.
std::vector<std::vector<float>> TableColumns(const TData& d) {
  // One vector per parameter, holding the events in order and cast to float, so the result matches
  // what Columns gives for a file written from this table.
  std::vector<std::vector<float>> c(static_cast<std::size_t>(d.GetCaseSize()));
  for (int p = 0; p < d.GetCaseSize(); ++p)
    for (int e = 0; e < d.Getevents(); ++e) c[static_cast<std::size_t>(p)].push_back(static_cast<float>(d.At(e, p)));
  return c;
}

// The gate's event numbers count within the parent's events, not the root's. The child is added to
// the list because the later steps in these tests find objects through it, for example when a
// subset is gated again.
std::shared_ptr<TData> Subset(const std::shared_ptr<TData>& parent, std::vector<int> events, TDataList& list) {
  TGate gate(std::move(events), TGateType::gtSubset);
  gate.name = "Subset";
  auto child = Gated(parent, gate, list);
  list.Add(child);
  return child;
}

// SetUp writes the source, opens it as the root and lists it. Each test therefore starts from an
// object whose values came from a file that can be read again.
class StoredExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sends the log into the scoped user folder. TearDown sets it back to an empty folder so that
    // logging does not keep a path into the removed temporary folder.
    Syslog().SetLogFolder(fUser.Dir().File("log"));
    testing::WriteFile(source, SourceBytes());
    root = TryOpen(source, 0);
    ASSERT_TRUE(root);
    list.Add(root);
  }
  void TearDown() override { Syslog().SetLogFolder(""); }

  testing::ScopedUserFolder fUser;
  testing::TempDir dir;
  // source and out are built from dir, so dir must stay declared before them, because members are
  // initialized in declaration order.
  const std::string source = dir.File("S1.fcs"), out = dir.File("out.fcs");
  TDataList list;
  std::shared_ptr<TData> root;
};

TEST_F(StoredExport, GatedChildrenWriteTheRecordedValuesOfTheirEventsUnderTheSourcesKeywords) {
  const auto child = Subset(root, {1, 2, 4, 5}, list);
  // The child holds root rows 1, 2, 4 and 5. Its events 0, 2 and 3 are root rows 1, 4 and 5, and
  // the grandchild must write the source values of exactly those rows.
  const auto grandchild = Subset(child, {0, 2, 3}, list);  // root rows 1, 4, 5
  ASSERT_TRUE(child && grandchild);
  // The short name changes but the file name stays the same, so the source is still found through
  // the file name.
  root->SetShortName("Renamed");  // the file is still found
  testing::MessageCapture messages;
  for (const auto& d : {root, child, grandchild}) {
    SCOPED_TRACE(d->GetFullName());
    SaveAsFCS(*d, out);
    // Read back as the program reads files, the events are the source's.
    const auto rows = RowsInRoot(*d);
    const auto written = ReadDataSet(out, 0);
    EXPECT_EQ(Columns(*written), Columns(*ReadDataSet(source, 0, {.rows = &rows})));
    const auto back = TryOpen(out, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ParNames(), d->ParNames());
    EXPECT_EQ(TableColumns(*back), TableColumns(*d));  // and so are the display values
    // The time was read in $TIMESTEP units (seconds) and is written so.
    for (std::size_t e = 0; e < rows.size(); ++e)
      EXPECT_FLOAT_EQ(written->data.Get(e, 2), 0.01f * static_cast<float>(kRaw[static_cast<std::size_t>(rows[e])][2]));

    // The written file holds singles ($DATATYPE F) and keeps the source's date, cytometer and
    // spillover. FL1's "4,1" becomes "0,0" because the decoded values are written linear.
    const TText t = WrittenText(out);
    EXPECT_EQ(t.GetValue("$TOT"), std::to_string(d->Getevents()));
    EXPECT_EQ(t.GetValue("$DATATYPE"), "F");
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"$P1N", "FSC"},
             {"$P1G", "2"},
             {"$P1R", "1024"},
             {"$P2N", "FL1"},
             {"$P2S", "CD3"},
             {"$P2E", "0,0"},
             {"P2DISPLAY", "LOG"},
             {"$P3R", "1024"},
             {"$TIMESTEP", "1"},
             {"$DATE", "03-Feb-2011"},
             {"$BTIM", "10:11:12"},
             {"$CYT", "TestCyt"},
             {"$SPILLOVER", "2,FSC,FL1,1,0.1,0,1"},
         })
      EXPECT_EQ(t.GetValue(key), value) << key;
    // FL1 is linear now, up to 10^4: its range follows.
    float top = 0;
    // Four decades above 1 reach up to 10^4, so FL1's largest written value is above 1024. $P2R
    // must be at least that value rather than the source's 1024.
    for (const float v : written->data.Column(1)) top = std::max(top, v);
    EXPECT_GE(std::stod(t.GetValue("$P2R")), top);
    EXPECT_GT(top, 1024);
  }
  // None of root, child or grandchild may produce a message, because their source can be read
  // again unchanged.
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front();
}

// Removing FSC makes FL1 the first channel. FL1's short name CD3 then appears under $P1S, FSC's
// gain 2 disappears, and the spillover that names FSC is dropped. Removing Time keeps both
// spillover channels.
TEST_F(StoredExport, AChannelSubsetRenumbersItsKeywordsAndKeepsOnlyASpilloverItHolds) {
  const struct {
    std::vector<int> removed;
    std::vector<std::string> names;
    bool spillover;
  } cases[] = {
      {{0}, {"FL1", "Time"}, false},  // the spillover names FSC
      {{2}, {"FSC", "FL1"}, true},
  };
  for (const auto& c : cases) {
    // Each case starts again from the root, so the second case does not see the first case's
    // removal.
    const auto subset = DeleteChannels(root, c.removed, list);
    ASSERT_TRUE(subset);
    list.Add(subset);
    SaveAsFCS(*subset, out);
    const TText t = WrittenText(out);
    EXPECT_EQ(t.GetValue("$PAR"), "2");
    for (std::size_t n = 0; n < c.names.size(); ++n) EXPECT_EQ(t.ParShortName(static_cast<int>(n)), c.names[n]);
    EXPECT_EQ(t.GetValue("$P1G"), c.removed[0] == 0 ? "" : "2");
    EXPECT_EQ(t.GetValue("$P1S"), c.removed[0] == 0 ? "CD3" : "");
    // With two channels left, no keyword of a third channel may be left over, neither a standard
    // one nor the custom P3DISPLAY.
    EXPECT_EQ(t.Contains("P3DISPLAY") || t.Contains("$P3N"), false);
    EXPECT_EQ(t.Contains("$SPILLOVER"), c.spillover);
    const auto written = ReadDataSet(out, 0);
    const auto all = ReadDataSet(source, 0);
    for (std::size_t n = 0; n < c.names.size(); ++n) {
      // Channels are looked up by name in the source, so a renumbered column is compared with the
      // source column it came from, value for value.
      const int from = all->Text.ParIndByName(c.names[n]);
      const auto a = written->data.Column(n), b = all->data.Column(static_cast<std::size_t>(from));
      EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << c.names[n];
    }
  }
}

TEST_F(StoredExport, ASourceThatCannotBeReadAgainIsSaidAndTheTableIsWritten) {
  const auto child = Subset(root, {0, 3}, list);
  const struct {
    const char* what;
    std::function<void()> damage;
    std::string reason;
  } cases[] = {
      {"changed", [&] { testing::WriteFile(source, SourceBytes(7)); }, "has changed since it was opened"},
      {"missing", [&] { std::filesystem::remove(source); }, "is not there any more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The damage comes after the child was opened, so the export meets a file other than the one
    // its values came from.
    c.damage();
    testing::MessageCapture messages;
    SaveAsFCS(*child, out);
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& m = messages.Messages()[0];
    // One message must name the object (here S1_Subset), the source with its reason, and the
    // output file. The file must then hold the table's values, because the source's values cannot
    // be had.
    EXPECT_NE(m.find("S1_Subset"), std::string::npos) << m;
    EXPECT_NE(m.find(source + " " + c.reason), std::string::npos) << m;
    EXPECT_NE(m.find(out + " holds the values as displayed"), std::string::npos) << m;
    EXPECT_EQ(Columns(*ReadDataSet(out, 0)), TableColumns(*child));
  }
}

// A logarithm and any subset of it are computed values. They are written from the table with no
// message, and the cytometer keyword is "Vortalis" instead of the source's "TestCyt".
TEST_F(StoredExport, ComputedObjectsAreWrittenFromTheirTableWithoutAWord) {
  const auto logged = Logarithm(root, list);
  ASSERT_TRUE(logged);
  list.Add(logged);
  const auto gatedLog = Subset(logged, {1, 2}, list);
  testing::MessageCapture messages;
  for (const auto& d : {logged, gatedLog}) {
    SaveAsFCS(*d, out);
    EXPECT_EQ(Columns(*ReadDataSet(out, 0)), TableColumns(*d));
    EXPECT_EQ(WrittenText(out).GetValue("$CYT"), "Vortalis");
  }
  // Values rewritten in place are no longer the file's either.
  ASSERT_TRUE(Scale1023(*root, list));
  // Scale1023 rewrote the root's values in place, so even the root itself is written from its
  // table now, and still without a message.
  SaveAsFCS(*root, out);
  EXPECT_EQ(Columns(*ReadDataSet(out, 0)), TableColumns(*root));
  EXPECT_TRUE(messages.Messages().empty());
}

// Two other places a spillover can come from: a "SPILL" keyword that names channels by number (1
// and 2 here), and a $SPILLOVER in the analysis segment. Both must come out as one $SPILLOVER that
// names FSC and FL1.
TEST_F(StoredExport, ASpilloverByNumberOrInTheAnalysisSegmentIsWrittenByName) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> keys;
    std::string analysis;
  } cases[] = {
      {"numbered", {{"SPILL", "2,1,2,1,0.1,0,1"}}, ""},
      {"analysis", {{"$CYT", "Partec CyFlow"}}, "/$SPILLOVER/2,FSC,FL1,1,0.1,0,1/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = testing::FcsBuild::ListMode("I", "1,2", 2, {"FSC", "FL1"}, 16, 1024);
    for (const auto& [k, v] : c.keys) b.Key(k, v);
    b.analysis = c.analysis;
    // Two events of two channels make four 16-bit values.
    for (const int v : {1, 2, 3, 4}) testing::PutLE(b.data, static_cast<std::uint64_t>(v), 2);
    testing::WriteFile(source, b.Build());
    const auto d = TryOpen(source, 0);
    ASSERT_TRUE(d);
    SaveAsFCS(*d, out);
    const TText t = WrittenText(out);
    EXPECT_EQ(t.GetValue("$SPILLOVER"), "2,FSC,FL1,1,0.1,0,1");
    EXPECT_FALSE(t.Contains("SPILL"));
  }
}

// Chosen rows read as the whole data set holds them, in every layout the
// reader decodes, in the order asked for.
TEST(ReadDataSet, ChosenRowsAreTheWholeDataSetsRowsInEveryLayout) {
  testing::TempDir dir;
  testing::MessageCapture messages;
  // Five events of channels A and B. All values fit in 10 bits (largest 900 of 1023), so the same
  // rows can be stored in every layout below.
  const std::vector<std::vector<std::uint32_t>> raw = {{1, 900}, {2, 800}, {3, 700}, {4, 600}, {5, 500}};
  const auto listMode = [&](const std::string& type, int bits) {
    return testing::FcsBuild::ListMode(type, "1,2,3,4", static_cast<long long>(raw.size()), {"A", "B"}, bits, 1024);
  };
  std::vector<std::pair<std::string, testing::FcsBuild>> files;
  {
    auto b = listMode("I", 16);
    for (const auto& r : raw)
      for (const auto v : r) testing::PutLE(b.data, v, 2);
    files.emplace_back("16-bit", b);
  }
  {
    auto b = listMode("F", 32);
    // Adding 0.5 makes the float values non-integral, so a decode that rounds or reads them as
    // integers would show up.
    for (const auto& r : raw)
      for (const auto v : r) testing::PutF32(b.data, static_cast<float>(v) + 0.5f, true);
    files.emplace_back("float", b);
  }
  {
    // Ten bits per value: each event takes 20 bits, so events do not start on byte boundaries and
    // chosen rows must be found by bit offset.
    auto b = listMode("I", 10);  // bit-packed
    testing::BitPacker bits;
    for (const auto& r : raw)
      for (const auto v : r) bits.Put(v, 10);
    b.data = bits.Bytes();
    files.emplace_back("10-bit", b);
  }
  {
    auto b = listMode("A", 4);
    // ASCII values fill fixed 4-character fields, padded with spaces on the left: 5 becomes "   5"
    // and 900 becomes " 900".
    for (const auto& r : raw)
      for (const auto v : r) b.data += std::string(4 - std::to_string(v).size(), ' ') + std::to_string(v);
    files.emplace_back("ASCII", b);
  }
  {
    // A log amplifier without $PnR takes its range from the whole column.
    auto b = testing::FcsBuild::ListMode("I", "1,2", static_cast<long long>(raw.size()), {"A", "B"}, 16, 1024);
    // $P2R is removed and a log amplification is added, so the reader takes B's range from the
    // whole column. Reading only some rows must still use the whole column, or the decoded values
    // would differ.
    b.keys.erase(std::remove_if(b.keys.begin(), b.keys.end(), [](const auto& k) { return k.first == "$P2R"; }),
                 b.keys.end());
    b.Key("$P2E", "4,1");
    for (const auto& r : raw)
      for (const auto v : r) testing::PutLE(b.data, v, 2);
    files.emplace_back("log without range", b);
  }
  for (const auto& [name, build] : files) {
    SCOPED_TRACE(name);
    const std::string path = dir.File("f.fcs");
    testing::WriteFile(path, build.Build());
    const auto whole = ReadDataSet(path, 0);
    ASSERT_EQ(whole->data.SampleCount(), raw.size());
    // The row lists cover a subset, a repeated row in another order, no rows at all, and a single
    // row. The results must keep the order asked for, repeats included.
    for (const std::vector<std::int32_t>& rows : {std::vector<std::int32_t>{0, 3, 4}, {4, 1, 4}, {}, {2}}) {
      const auto some = ReadDataSet(path, 0, {.rows = &rows});
      ASSERT_EQ(some->data.SampleCount(), rows.size());
      for (std::size_t k = 0; k < rows.size(); ++k)
        for (std::size_t j = 0; j < 2; ++j)
          EXPECT_EQ(some->data.Get(k, j), whole->data.Get(static_cast<std::size_t>(rows[k]), j)) << k << "," << j;
    }
    // An event beyond the file is an error, not a silent zero.
    const std::vector<std::int32_t> beyond = {1, 5};
    // There are five events, numbered 0 to 4, so row 5 lies past the data and must throw
    // EReadError.
    EXPECT_THROW(ReadDataSet(path, 0, {.rows = &beyond}), EReadError);
  }
}

}  // namespace
}  // namespace vortalis
