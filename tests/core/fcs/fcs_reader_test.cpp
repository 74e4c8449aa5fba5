// The FCS reader over small files the tests write themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/base/binary_stream.h"
#include "core/fcs/fcs_reader.h"
#include "core/shell/syslog.h"
#include "fcs_builder.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::BitPacker;
using testing::FcsBuild;
using testing::PutBE;
using testing::PutF32;
using testing::PutF64;
using testing::PutLE;

// Fixture that gives each test a private user folder for the log and a temporary folder for FCS
// files. It records every log line in fLog and every user-facing message through fMessages, so
// tests can check what the reader logged or told apart from what it returned.
class FcsReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log folder sits under the scoped user folder, so the log lines these reads write never
    // reach a shared location.
    Syslog().SetLogFolder(fUser.Dir().File("log"));
    // Each log line is also copied into fLog, which Logged() searches; the lambda captures this,
    // so it must not outlive the fixture.
    Syslog().OnLog = [this](const std::string& line) { fLog.push_back(line); };
  }
  void TearDown() override {
    // The callback is cleared before the folder is reset, so no log line written during teardown
    // reaches a fixture that is being destroyed.
    Syslog().OnLog = nullptr;
    Syslog().SetLogFolder("");
  }

  // Writing again under the same name overwrites the file, which lets one test reuse names such as
  // "two.fcs" or "h.fcs" for each case.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = fDir.File(name);
    testing::WriteFile(path, bytes);
    return path;
  }
  // Matches a substring of any captured log line, so callers can pass just the distinctive part of
  // a message.
  bool Logged(const std::string& part) const {
    for (const auto& l : fLog)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // Copies column j into a vector so that EXPECT_EQ can compare a whole column against a literal
  // list and print both on failure.
  static std::vector<float> Column(const TDataSet& ds, std::size_t j) {
    const auto c = ds.data.Column(j);
    return {c.begin(), c.end()};
  }
  // Messages meant for the user, kept apart from fLog; several tests expect it to stay empty when
  // the reader only logs or throws.
  const std::vector<std::string>& Messages() const { return fMessages.Messages(); }

  // Scoped user folder; SetUp places the log folder inside it.
  testing::ScopedUserFolder fUser;
  // Temporary folder that holds every FCS and augment file the tests write.
  testing::TempDir fDir;
  testing::MessageCapture fMessages;
  // Every log line since SetUp, in the order it was written.
  std::vector<std::string> fLog;
};

// Writes `values` (event-major, 2 parameters) with the file byte order given.
std::string EncodeInts(const std::vector<std::uint64_t>& values, int bytes, const std::vector<int>& order) {
  // Each value gets `bytes` bytes. When `order` has exactly that many entries, byte i is byte
  // order[i] of the value, counting 1 as least significant. Otherwise only the first two entries
  // pick little- or big-endian, as with a four-entry $BYTEORD and 2- or 3-byte values. Example:
  // 70000 is 0x11170; with 4 bytes and order {3,4,1,2} the bytes written are 0x01, 0x00, 0x70,
  // 0x11.
  std::string s;
  for (std::uint64_t v : values) {
    // An exact permutation is written byte by byte, so mixed orders such as 3,4,1,2 can be tested.
    if (static_cast<int>(order.size()) == bytes) {
      for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * (order[i] - 1))) & 0xFF));
    } else if (order[0] < order[1]) {
      PutLE(s, v, bytes);
    } else {
      PutBE(s, v, bytes);
    }
  }
  return s;
}

// Reads 8-, 16-, 24- and 32-bit integers in several byte orders and expects each value back
// exactly. A range of 16777216 (2^24) keeps every value here, up to 16777215, so no masking
// interferes.
TEST_F(FcsReaderTest, IntegerWidthsAndByteOrders) {
  struct Case {
    int bits;
    std::string byteord;
    std::vector<int> order;
    std::vector<std::uint64_t> values;  // 2 parameters x 3 events
  };
  // The 16-bit case with "4,3,2,1" pairs a four-byte order with 2-byte values; EncodeInts writes
  // it big-endian, and the reader must agree.
  const Case cases[] = {
      {8, "1,2,3,4", {1, 2, 3, 4}, {0, 255, 17, 1, 128, 2}},
      {16, "1,2", {1, 2}, {1, 513, 1023, 65535, 256, 7}},
      {16, "2,1", {2, 1}, {1, 513, 1023, 65535, 256, 7}},
      {16, "4,3,2,1", {4, 3, 2, 1}, {1, 513, 1023, 65535, 256, 7}},
      {32, "1,2,3,4", {1, 2, 3, 4}, {70000, 16777215, 5, 0, 12345678, 3}},
      {32, "4,3,2,1", {4, 3, 2, 1}, {70000, 16777215, 5, 0, 12345678, 3}},
      {32, "3,4,1,2", {3, 4, 1, 2}, {70000, 16777215, 5, 0, 12345678, 3}},
      // 3-byte values are read whole, in the file's byte order.
      {24, "4,3,2,1", {4, 3, 2, 1}, {1, 70000, 1023, 16777215, 65536, 9}},
      {24, "1,2,3,4", {1, 2, 3, 4}, {1, 70000, 1023, 16777215, 65536, 9}},
  };
  for (const auto& c : cases) {
    // The third argument becomes $TOT (3 events); the fifth is the bits per value; the last is the
    // range.
    FcsBuild b = FcsBuild::ListMode("I", c.byteord, 3, {"A", "B"}, c.bits, 16777216);
    b.data = EncodeInts(c.values, c.bits / 8, c.order);
    const TFCStream f(Write("i.fcs", b.Build()));
    ASSERT_EQ(f.Count(), 1);
    const TDataSet& ds = *f.dataset[0];
    ASSERT_EQ(ds.data.SampleCount(), 3u);
    // Values are event-major, so event e, parameter p is values[e * 2 + p].
    for (std::size_t e = 0; e < 3; ++e)
      for (std::size_t p = 0; p < 2; ++p)
        EXPECT_EQ(ds.data.Get(e, p), static_cast<float>(c.values[e * 2 + p])) << c.bits << " bits, " << c.byteord;
  }
}

// Checks float and double data in both byte orders, conversion of doubles to single precision, and
// fixed-width ASCII parsing. NaN and infinity both read as 0.
TEST_F(FcsReaderTest, FloatDoubleAndTextValues) {
  const std::vector<double> values = {
      1.5, -2.25, 1e30, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.125};
  // Positions 3 and 4 hold NaN and infinity in `values`, and both are expected as 0.
  const std::vector<float> expected = {1.5f, -2.25f, 1e30f, 0, 0, 0.125f};
  for (const char* type : {"F", "D"})
    for (bool little : {true, false}) {
      FcsBuild b =
          FcsBuild::ListMode(type, little ? "1,2,3,4" : "4,3,2,1", 3, {"A", "B"}, type[0] == 'F' ? 32 : 64, 1024);
      for (double v : values)
        type[0] == 'F' ? PutF32(b.data, static_cast<float>(v), little) : PutF64(b.data, v, little);
      const TFCStream f(Write("f.fcs", b.Build()));
      const TDataSet& ds = *f.dataset[0];
      ASSERT_EQ(ds.data.SampleCount(), 3u);
      for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(ds.data.Get(i / 2, i % 2), expected[i]) << type << (little ? " LE" : " BE") << " value " << i;
    }
  // A double that does not fit a single is not finite either.
  FcsBuild d = FcsBuild::ListMode("D", "1,2,3,4,5,6,7,8", 1, {"A"}, 64, 1024);
  PutF64(d.data, 1e300, true);
  // 1e300 is finite as a double but overflows a float, so it must read as 0 rather than as
  // infinity.
  EXPECT_EQ(TFCStream(Write("d.fcs", d.Build())).dataset[0]->data.Get(0, 0), 0.0f);

  // For "A" the width argument 5 is read as 5 characters per value.
  FcsBuild a = FcsBuild::ListMode("A", "1,2,3,4", 2, {"A", "B"}, 5, 1024);
  // The text splits into 5-character fields "   12", "  3.5", " 1000" and "junk!", so event 0 is
  // (12, 3.5) and event 1 is (1000, 0): the field that is not a number reads as 0.
  a.data = "   12  3.5 1000junk!";
  const TFCStream f(Write("a.fcs", a.Build()));
  EXPECT_EQ(Column(*f.dataset[0], 0), (std::vector<float>{12, 1000}));
  EXPECT_EQ(Column(*f.dataset[0], 1), (std::vector<float>{3.5f, 0}));
}

// All four runs must give the same first column, with either byte order and with or without a
// second range.
TEST_F(FcsReaderTest, MasksAreTheSameWhateverTheLayout) {
  // Values above $PnR keep only the bits the range needs, whether or not
  // every parameter shares one layout, in both byte orders.
  const std::vector<std::uint64_t> values = {1500, 1023, 5000, 70, 1024, 2047};
  std::vector<std::vector<float>> results;
  for (const char* byteord : {"1,2", "2,1"})
    for (bool sameRange : {true, false}) {
      FcsBuild b = FcsBuild::ListMode("I", byteord, 3, {"A", "B"}, 16, 1024);
      // $P2R 4096 gives the second parameter a range different from the first, so the parameters
      // no longer share one layout.
      if (!sameRange) b.Key("$P2R", "4096");
      b.data = EncodeInts(values, 2, byteord[0] == '1' ? std::vector<int>{1, 2} : std::vector<int>{2, 1});
      const TFCStream f(Write("m.fcs", b.Build()));
      results.push_back(Column(*f.dataset[0], 0));
    }
  // A range of 1024 keeps 10 bits: 1500 & 1023 = 476, 5000 & 1023 = 904, 1024 & 1023 = 0.
  for (const auto& r : results) EXPECT_EQ(r, (std::vector<float>{1500 & 1023, 5000 & 1023, 1024 & 1023}));
}

// Values whose widths are not whole bytes are read bit-packed; values padded to whole bytes are
// not. Also covers fields wider than 56 bits, a split time word in packed data, and packed data
// that is cut short.
TEST_F(FcsReaderTest, BitPackedValues) {
  // 3 parameters of 10 bits: 30 bits per event, values run across bytes.
  const std::vector<std::uint64_t> values = {1023, 0, 512, 1, 2, 3, 700, 701, 702, 5, 1000, 999, 77, 88, 99};
  BitPacker packer;
  // 15 values of 10 bits make 150 bits, which fill 19 bytes.
  for (auto v : values) packer.Put(v, 10);
  FcsBuild b = FcsBuild::ListMode("I", "1,2,3,4", 5, {"A", "B", "C"}, 10, 1024);
  b.data = packer.Bytes();
  const TFCStream f(Write("p.fcs", b.Build()));
  const TDataSet& ds = *f.dataset[0];
  // The data length fits 10-bit values with no padding, which the reader reports as compressed.
  EXPECT_TRUE(ds.compressed);
  ASSERT_EQ(ds.data.SampleCount(), 5u);
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(ds.data.Get(i / 3, i % 3), static_cast<float>(values[i])) << i;

  // The same widths with room for 2 bytes per value are not packed.
  FcsBuild padded = FcsBuild::ListMode("I", "1,2,3,4", 5, {"A", "B", "C"}, 10, 1024);
  // The same $PnB 10 with 2 bytes per value (30 bytes) is read as plain 16-bit integers.
  padded.data = EncodeInts(values, 2, {1, 2});
  const TFCStream g(Write("q.fcs", padded.Build()));
  EXPECT_FALSE(g.dataset[0]->compressed);
  EXPECT_EQ(g.dataset[0]->data.Get(4, 2), 99.0f);

  // Fields wider than 56 bits span more than one 8-byte window.
  BitPacker wide;
  // Bit 59 is set, so this value needs all 60 bits of its field.
  const std::uint64_t big = (std::uint64_t{1} << 59) + (std::uint64_t{1} << 40) + 12345;
  for (std::uint64_t v : {big, std::uint64_t{4095}, std::uint64_t{7}, std::uint64_t{1}})
    wide.Put(v, v > 4095 || v == 7 ? 60 : 12);
  FcsBuild w = FcsBuild::ListMode("I", "1,2,3,4", 2, {"W", "N"}, 60, std::int64_t{1} << 60);
  // The second parameter is narrowed to 12 bits with range 4096, so 4095 is kept whole.
  w.Key("$P2B", "12").Key("$P2R", "4096");
  w.data = wide.Bytes();
  const TFCStream wf(Write("w.fcs", w.Build()));
  EXPECT_TRUE(wf.dataset[0]->compressed);
  // float(big) is compared as a float, so the rounding of a 60-bit value to single precision is
  // expected.
  EXPECT_EQ(Column(*wf.dataset[0], 0), (std::vector<float>{static_cast<float>(big), 7}));
  EXPECT_EQ(Column(*wf.dataset[0], 1), (std::vector<float>{4095, 1}));

  // A split time in packed words, the high word first.
  FcsBuild t = FcsBuild::ListMode("I", "1,2,3,4", 5, {"FSC", "Time MSW", "Time LSW"}, 10, 1024);
  // The same packed bits with the second and third columns named Time MSW and Time LSW. Those two
  // columns merge into one, so two features remain.
  t.data = packer.Bytes();
  const TFCStream tf(Write("t.fcs", t.Build()));
  ASSERT_EQ(tf.dataset[0]->data.FeatureCount(), 2u);
  for (std::size_t e = 0; e < 5; ++e)
    EXPECT_EQ(tf.dataset[0]->data.Get(e, 1), static_cast<float>((values[e * 3 + 1] << 10) | values[e * 3 + 2])) << e;

  // Too few bytes for the packed events: the whole ones are kept.
  b.data.resize(b.data.size() - 5);
  const TFCStream h(Write("r.fcs", b.Build()));
  EXPECT_EQ(h.dataset[0]->data.SampleCount(), 3u);
  EXPECT_EQ(h.dataset[0]->GetEventCount(), 3);
  EXPECT_EQ(h.dataset[0]->data.Get(2, 2), 702.0f);
  // Only one message: the earlier reads in this test said nothing.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("Bad FCS File: $TOT is 5 but DATA (bytes "), std::string::npos) << Messages()[0];
  EXPECT_NE(Messages()[0].find(") holds 3 events"), std::string::npos) << Messages()[0];
}

// Time LSW and Time MSW merge into one column named TIME, scaled by $TIMESTEP. Event 0: (2 * 65536
// + 5) * 0.01 = 1310.77. Event 1: (3 * 65536 + 65535) * 0.01 = 2621.43. FSC stays as stored.
TEST_F(FcsReaderTest, SplitTimeBecomesOneScaledColumn) {
  FcsBuild b = FcsBuild::ListMode("I", "1,2,3,4", 2, {"FSC", "Time LSW", "Time MSW"}, 16, 65536);
  b.Key("$TIMESTEP", "0.01");
  // Event-major triples (FSC, LSW, MSW): (100, 5, 2) and (200, 65535, 3).
  b.data = EncodeInts({100, 5, 2, 200, 65535, 3}, 2, {1, 2});
  const TFCStream f(Write("t.fcs", b.Build()));
  const TDataSet& ds = *f.dataset[0];
  ASSERT_EQ(ds.ParCount(), 2);
  ASSERT_EQ(ds.data.FeatureCount(), 2u);
  EXPECT_EQ(ds.GetParShortName(1), "TIME");
  EXPECT_EQ(ds.GetParLongName(1), "TIME");
  EXPECT_EQ(Column(ds, 0), (std::vector<float>{100, 200}));
  EXPECT_EQ(Column(ds, 1), (std::vector<float>{static_cast<float>((2 * 65536 + 5) * 0.01),
                                               static_cast<float>((3 * 65536 + 65535) * 0.01)}));

  // A single integer time parameter is scaled by $TIMESTEP too.
  FcsBuild s = FcsBuild::ListMode("I", "1,2,3,4", 1, {"Time", "FSC"}, 16, 65536);
  s.Key("$TIMESTEP", "0.5");
  s.data = EncodeInts({300, 7}, 2, {1, 2});
  const TFCStream g(Write("u.fcs", s.Build()));
  // 300 * 0.5 = 150; the FSC column that follows is not scaled.
  EXPECT_EQ(g.dataset[0]->data.Get(0, 0), 150.0f);
  EXPECT_EQ(g.dataset[0]->data.Get(0, 1), 7.0f);
}

// Follows $NEXTDATA from one data set to the next. Checks reading only one data set, a link past
// the file end, and a zero link.
TEST_F(FcsReaderTest, NextDataChainsDataSets) {
  FcsBuild first = FcsBuild::ListMode("I", "1,2", 2, {"A"}, 16, 1024);
  first.data = EncodeInts({1, 2}, 2, {1, 2});
  FcsBuild second = FcsBuild::ListMode("F", "4,3,2,1", 1, {"X", "Y"}, 32, 1024);
  PutF32(second.data, 7.5f, false);
  PutF32(second.data, -1, false);
  const std::string secondBytes = second.Build();

  // Ten zeros reserve the width of the real offset, so writing the offset later does not change
  // the size of the first data set.
  first.Key("$NEXTDATA", "0000000000");
  const std::size_t firstSize = first.Build().size();
  first.keys.back().second = std::to_string(firstSize);
  // Left-pads the offset with zeros to 10 digits, keeping the value the same length as the
  // placeholder.
  first.keys.back().second.insert(0, 10 - first.keys.back().second.size(), '0');
  const TFCStream f(Write("two.fcs", first.Build() + secondBytes));
  ASSERT_EQ(f.Count(), 2);
  // The second data set begins right after the first, at firstSize.
  EXPECT_EQ(f.dataset[1]->Offset, static_cast<std::int64_t>(firstSize));
  EXPECT_EQ(Column(*f.dataset[0], 0), (std::vector<float>{1, 2}));
  EXPECT_EQ(f.dataset[1]->data.Get(0, 0), 7.5f);
  EXPECT_EQ(f.dataset[1]->data.Get(0, 1), -1.0f);

  // Only data set 1's values, but both data sets are listed.
  TFCSReadOptions only1;
  only1.dataSet = 1;
  const TFCStream g(Write("two.fcs", first.Build() + secondBytes), only1);
  ASSERT_EQ(g.Count(), 2);
  EXPECT_EQ(g.dataset[0]->data.SampleCount(), 0u);
  EXPECT_EQ(g.dataset[0]->GetEventCount(), 2);
  EXPECT_EQ(g.dataset[1]->data.Get(0, 0), 7.5f);

  // A chain that points past the end keeps what was read.
  const TFCStream h(Write("cut.fcs", first.Build()));
  EXPECT_EQ(h.Count(), 1);
  EXPECT_NE(h.chainError.find("$NEXTDATA " + std::to_string(firstSize) + " of data set 0 points beyond the file end"),
            std::string::npos)
      << h.chainError;
  EXPECT_TRUE(Logged(h.chainError));
  // $NEXTDATA 0 ends the chain quietly.
  first.keys.back().second = "0";
  const TFCStream k(Write("one.fcs", first.Build() + secondBytes));
  EXPECT_EQ(k.Count(), 1);
  EXPECT_TRUE(k.chainError.empty());
}

// Shows where the reader finds the DATA segment and how many events it reads: from keywords when
// the HEADER gives zeros or disagrees, from the data length when $TOT is missing, and up to an
// event limit.
TEST_F(FcsReaderTest, DataOffsetsAndEventCount) {
  const std::vector<std::uint64_t> values = {1, 2, 3, 4, 5, 6};
  // HEADER offsets of 0 (large files): taken from $BEGINDATA/$ENDDATA.
  FcsBuild b = FcsBuild::ListMode("I", "1,2", 3, {"A", "B"}, 16, 1024);
  b.data = EncodeInts(values, 2, {1, 2});
  // The HEADER data offsets are written as zero, so only $BEGINDATA and $ENDDATA locate DATA.
  b.dataOffsetsInHeader = false;
  TFCStream f(Write("o.fcs", b.Build()));
  EXPECT_EQ(Column(*f.dataset[0], 1), (std::vector<float>{2, 4, 6}));

  // $TOT missing: data length / event size.
  FcsBuild n = FcsBuild::ListMode("I", "1,2", 3, {"A", "B"}, 16, 1024);
  // Removing keys[3] drops $TOT. 12 data bytes at 4 bytes per event (two 16-bit values) give 3
  // events.
  n.keys.erase(n.keys.begin() + 3);
  n.data = EncodeInts(values, 2, {1, 2});
  f = TFCStream(Write("n.fcs", n.Build()));
  EXPECT_EQ(f.dataset[0]->GetEventCount(), 3);
  EXPECT_EQ(f.dataset[0]->data.SampleCount(), 3u);

  // A HEADER that disagrees with keywords lying inside the file: the
  // keywords give the DATA segment.
  std::string bytes = b.Build();
  b.dataOffsetsInHeader = true;
  bytes = b.Build();
  // HEADER bytes 26-33 hold the DATA start offset as 8 ASCII digits.
  const long long realStart = std::stoll(bytes.substr(26, 8));
  // Moving the HEADER start 10 bytes early must not shift the values, because the keywords decide
  // where DATA begins.
  bytes.replace(26, 8, FcsBuild::Field(realStart - 10));
  f = TFCStream(Write("d.fcs", bytes));
  EXPECT_EQ(f.dataset[0]->DataStart(), realStart);
  EXPECT_EQ(Column(*f.dataset[0], 1), (std::vector<float>{2, 4, 6}));

  // Event limit.
  TFCSReadOptions limit;
  limit.eventLimit = 2;
  // With eventLimit 2, only the first two events are read: column 0 is 1 and 3.
  f = TFCStream(Write("l.fcs", b.Build()), limit);
  EXPECT_EQ(f.dataset[0]->GetEventCount(), 2);
  EXPECT_EQ(Column(*f.dataset[0], 0), (std::vector<float>{1, 3}));
  // None of these layouts, including the missing $TOT, produces a user message.
  EXPECT_TRUE(Messages().empty());
}

// A $TOT far beyond the data is not trusted. The reader keeps the whole events present and tells
// the user once, in a message and in the log.
TEST_F(FcsReaderTest, ShortDataKeepsTheEventsThatAreThere) {
  FcsBuild b = FcsBuild::ListMode("I", "1,2", 1000000000, {"A", "B"}, 16, 1024);
  // 14 bytes at 4 bytes per event make 3 whole events plus half of a fourth, which is dropped.
  b.data = EncodeInts({1, 2, 3, 4, 5, 6, 7}, 2, {1, 2});  // 3.5 events
  const TFCStream f(Write("s.fcs", b.Build()));
  const TDataSet& ds = *f.dataset[0];
  EXPECT_EQ(ds.GetEventCount(), 3);
  EXPECT_EQ(ds.data.SampleCount(), 3u);
  EXPECT_EQ(Column(ds, 1), (std::vector<float>{2, 4, 6}));
  // The message begins with the file path, then the reason.
  const std::string told = fDir.File("s.fcs") + ": Bad FCS File: $TOT is 1000000000 but DATA (bytes ";
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].substr(0, told.size()), told) << Messages()[0];
  EXPECT_TRUE(Logged("Bad FCS File: $TOT is 1000000000")) << "and the log says the same";
}

// Each damaged file must throw EFCSBadFile with the given reason and the file path, and must log
// it with an "ERROR: " prefix. None may reach the user messages.
TEST_F(FcsReaderTest, DamagedFilesFailWithAReason) {
  FcsBuild good = FcsBuild::ListMode("I", "1,2", 2, {"A"}, 16, 1024);
  good.data = EncodeInts({1, 2}, 2, {1, 2});
  const std::string bytes = good.Build();
  struct Case {
    std::string name, bytes, reason;
  };
  std::string badNumber = bytes;
  // HEADER bytes 10-17 hold the TEXT start; a letter among its digits makes it not a number.
  badNumber.replace(10, 8, "   12x45");
  std::string textPastEnd = bytes;
  // HEADER bytes 18-25 hold the TEXT end, here moved far past the file end.
  textPastEnd.replace(18, 8, FcsBuild::Field(99999));
  FcsBuild farData = good;
  // With no DATA offsets in TEXT, the HEADER ones at bytes 26-41 are used, and they are set beyond
  // the file.
  farData.dataOffsetsInText = false;
  std::string dataPastEnd = farData.Build();
  dataPastEnd.replace(26, 16, FcsBuild::Field(5000) + FcsBuild::Field(6000));
  FcsBuild noMode = good;
  // Removing the second keyword pair leaves the reader without a keyword it requires.
  noMode.keys.erase(noMode.keys.begin() + 1);
  const Case cases[] = {
      {"notfcs.fcs", "oi21j08cn\n",
       "does not look like FCS file! The file begins with \"oi2\" (byte 0 on), where an FCS data set begins with "
       "\"FCS\"."},
      {"zip.fcs", std::string("PK\x03\x04", 4), "The file begins with \"PK\\x03\""},
      {"empty.fcs", "", "does not look like FCS file! The file is empty."},
      {"header.fcs", bytes.substr(0, 40), "the HEADER is cut short"},
      {"number.fcs", badNumber, "HEADER TEXT start '12x45' is not a number"},
      {"text.fcs", textPastEnd, "TEXT ends at byte 99999 beyond the file end"},
      {"data.fcs", dataPastEnd, "DATA starts at byte 5000 beyond the file end"},
      {"mode.fcs", noMode.Build(), "FCS Error: Cannot get mandatory pars"},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    try {
      TFCStream f(path);
      ADD_FAILURE() << c.name << " read without complaint";
    } catch (const EFCSBadFile& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << c.name << ": " << e.what();
      EXPECT_TRUE(Logged("ERROR: " + std::string(e.what()))) << c.name;
    }
  }
  EXPECT_TRUE(Logged("ERROR: File " + fDir.File("notfcs.fcs") + " does not look like FCS file!"));
  // A path with no file behind it also throws.
  EXPECT_THROW(TFCStream(fDir.File("absent.fcs")), EFCSBadFile);
  EXPECT_TRUE(Messages().empty());
}

// Keywords set to numbers that overflow the reader's arithmetic, and TEXT
// segments whose pairs went out of step: each gives a message naming what
// was wrong, or reads what is really there; none may reach undefined
// behaviour (the sanitizer build runs this too) or a huge allocation.
TEST_F(FcsReaderTest, HostileNumbersAndShiftedPairsGiveAMessage) {
  // The largest int64 and int32 values, chosen so that adding to them or converting them can
  // overflow.
  const std::string kMax64 = "9223372036854775807", kMax32 = "2147483647";
  const auto base = [] {
    FcsBuild b = FcsBuild::ListMode("I", "1,2", 3, {"A", "B"}, 16, 1024);
    b.data = EncodeInts({1, 2, 3, 4, 5, 6}, 2, {1, 2});
    return b;
  };
  // Replaces the value of an existing key, or appends the key when the base file lacks it.
  const auto with = [&](const std::string& key, const std::string& value) {
    FcsBuild b = base();
    bool found = false;
    for (auto& kv : b.keys)
      if (kv.first == key) kv.second = value, found = true;
    if (!found) b.Key(key, value);
    return b;
  };
  FcsBuild headerZero = base();
  // Neither HEADER nor the builder gives DATA offsets, so only the explicit $BEGINDATA and
  // $ENDDATA below apply.
  headerZero.dataOffsetsInHeader = headerZero.dataOffsetsInText = false;
  // $ENDDATA at int64 max: the end plus one cannot be represented, and the message shows that sum.
  headerZero.Key("$BEGINDATA", "0").Key("$ENDDATA", kMax64);
  FcsBuild partec = with("$CYT", "Partec");
  // With $CYT Partec the ANALYSIS segment is consulted. Its end at int64 max is logged as outside
  // the file, yet the data still reads.
  partec.Key("$BEGINANALYSIS", "1").Key("$ENDANALYSIS", kMax64).Key("$SPILLOVER", "1,A,1");
  std::string shifted = base().Build();
  // The delimiter after $BYTEORD becomes '$', so $BYTEORD's value swallows the next key and every
  // later pair is out of step.
  shifted[shifted.find("$BYTEORD/") + 8] = '$';  // "$BYTEORD$1,2/$TOT/3/": every later pair shifts
  FcsBuild lastKey = base();
  lastKey.keys.erase(lastKey.keys.begin() + 3);  // no $TOT pair ...
  lastKey.Key("$ZZ", "1");
  std::string dangling = lastKey.Build();
  // "/$ZZ/1/" is 7 characters; the replacement leaves $TOT as the last key with nothing after it.
  dangling.replace(dangling.find("/$ZZ/1/"), 7, "/$TOT /");  // ... but a last key $TOT without value

  struct Case {
    const char* what;
    std::string bytes;
    // For failing cases, `events` is never used.
    std::string error;  // empty: reads, with `events` events
    std::int64_t events;
  };
  const Case cases[] = {
      {"$TOT 2^63-1", with("$TOT", kMax64).Build(), "", 3},
      {"$ENDDATA 2^63-1, HEADER 0", headerZero.Build(), "$ENDDATA is out of range (9223372036854775807 + 1)", 0},
      {"$PnR 2^63-1", with("$P1R", kMax64).Build(), "", 3},
      {"$BYTEORD 2^31-1 of 4", with("$BYTEORD", kMax32 + ",1,2,3").Build(),
       "$BYTEORD '2147483647,1,2,3' names byte 2147483647", 0},
      {"$BYTEORD 2^31-1 of 2", with("$BYTEORD", kMax32 + ",1").Build(), "$BYTEORD '2147483647,1' names byte", 0},
      {"$BYTEORD -1", with("$BYTEORD", "-1,2").Build(), "$BYTEORD '-1,2' names byte -1", 0},
      {"Partec ANALYSIS to 2^63-1", partec.Build(), "", 3},
      {"$NEXTDATA 2^63-1", with("$NEXTDATA", kMax64).Build(), "", 3},
      {"$NEXTDATA inside the data set", with("$NEXTDATA", "1").Build(), "", 3},
      {"a damaged delimiter", shifted, "keyword $TOT stands where a value belongs (byte ", 0},
      {"$TOT without a value", dangling, "keyword $TOT at byte ", 0},
  };
  // Each case reuses "h.fcs", and SCOPED_TRACE names the case on failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("h.fcs", c.bytes);
    try {
      const TFCStream f(path);
      // A case that reads must have no expected error, one data set, and the untouched second
      // column 2, 4, 6.
      EXPECT_EQ(c.error, "") << "read without complaint";
      ASSERT_EQ(f.Count(), 1);
      EXPECT_EQ(f.dataset[0]->data.SampleCount(), static_cast<std::size_t>(c.events));
      EXPECT_EQ(Column(*f.dataset[0], 1), (std::vector<float>{2, 4, 6}));
    } catch (const EFCSBadFile& e) {
      EXPECT_NE(c.error, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  // The Partec case logs the ANALYSIS bounds instead of failing.
  EXPECT_TRUE(Logged("ANALYSIS (bytes 1-" + kMax64 + " of the data set) does not lie within the file"));
}

// A $TOT with a control byte or NUL after its digits, or one that DATA's own
// bounds hold more whole events than, is read as it says, with a message; a
// blank around the digits or padding of less than an event says nothing.
TEST_F(FcsReaderTest, TotThatIsDamagedOrShortOfDataIsTold) {
  // Each case builds two 16-bit parameters with `events` events in DATA and `padding` zero bytes
  // after them.
  struct Case {
    std::string tot;
    int events;        // in DATA
    int padding;       // bytes after them
    std::string said;  // empty: no message
  };
  const Case cases[] = {
      {std::string("4\x10"), 4, 0, "$TOT \"4\\x10\" is not a clean number; read as 4"},
      {std::string("3\0", 2), 3, 0, "$TOT \"3\\x00\" is not a clean number; read as 3"},
      {"4", 10, 0, ") holds 10 events; the events after the first 4 are not read"},
      {"1", 2, 3, ") holds 2 events; the events after the first 1 are not read"},
      {"4", 4, 3, ""},
      {" 4 ", 4, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tot);
    // A capture per case, so each case sees only its own messages.
    testing::MessageCapture messages;
    FcsBuild b = FcsBuild::ListMode("I", "1,2", 1, {"A", "B"}, 16, 1024);
    for (auto& [k, v] : b.keys)
      if (k == "$TOT") v = c.tot;
    std::vector<std::uint64_t> values;
    for (int v = 0; v < 2 * c.events; ++v) values.push_back(static_cast<std::uint64_t>(v));
    b.data = EncodeInts(values, 2, {1, 2}) + std::string(static_cast<std::size_t>(c.padding), '\0');
    const TFCStream f(Write("t.fcs", b.Build()));
    // stoi skips leading blanks and stops at the first non-digit, giving the count the reader
    // should use: 4, 3, 4, 1, 4, 4.
    const int tot = std::stoi(c.tot);
    EXPECT_EQ(f.dataset[0]->GetEventCount(), tot);
    // Values run 0, 1, 2, ..., so the last value of column 1 in event tot - 1 is 2 * (tot - 1) +
    // 1.
    EXPECT_EQ(Column(*f.dataset[0], 1).back(), static_cast<float>(2 * tot - 1));
    if (c.said.empty()) {
      EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front();
    } else {
      ASSERT_EQ(messages.Messages().size(), 1u);
      // Cases starting with ')' are "DATA holds more" messages, which begin "Bad FCS File: $TOT is
      // " followed by the $TOT; the others begin with their own text.
      EXPECT_NE(messages.Messages()[0].find("Bad FCS File: " + (c.said[0] == ')' ? "$TOT is " + c.tot : c.said)),
                std::string::npos)
          << messages.Messages()[0];
      EXPECT_NE(messages.Messages()[0].find(c.said), std::string::npos) << messages.Messages()[0];
    }
  }
}

// DATA ends at $ENDDATA even when more bytes follow. A $TOT of 5 with 3 events present reads 3,
// and does not take events from the next data set.
TEST_F(FcsReaderTest, DataEndsWhereEndDataSaysEvenWhenMoreFollows) {
  // $TOT says 5, DATA holds 3, and the next data set follows: its bytes are
  // not events of this one.
  FcsBuild first = FcsBuild::ListMode("I", "1,2", 5, {"A", "B"}, 16, 1024);
  first.data = EncodeInts({1, 2, 3, 4, 5, 6}, 2, {1, 2});
  first.Key("$NEXTDATA", "0000000000");
  const std::string firstSize = std::to_string(first.Build().size());
  // Zero-padded to 10 digits, the same width as the placeholder, so the first data set keeps the
  // size it was measured at.
  first.keys.back().second = std::string(10 - firstSize.size(), '0') + firstSize;
  FcsBuild second = FcsBuild::ListMode("I", "1,2", 2, {"C", "D"}, 16, 1024);
  second.data = EncodeInts({7, 8, 9, 10}, 2, {1, 2});
  const std::string path = Write("two.fcs", first.Build() + second.Build());
  const TFCStream f(path);
  ASSERT_EQ(f.Count(), 2);
  EXPECT_EQ(f.dataset[0]->GetEventCount(), 3);
  EXPECT_EQ(Column(*f.dataset[0], 1), (std::vector<float>{2, 4, 6}));
  // The second data set's first column is 7 and 9, untouched by the first data set's short DATA.
  EXPECT_EQ(Column(*f.dataset[1], 0), (std::vector<float>{7, 9}));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(path + ": Bad FCS File: $TOT is 5 but DATA (bytes "), std::string::npos)
      << Messages()[0];
  EXPECT_NE(Messages()[0].find(") holds 3 events"), std::string::npos) << Messages()[0];

  // A data set that begins inside the one before ends the chain.
  first.keys.back().second = "0000000010";
  const TFCStream g(Write("inside.fcs", first.Build() + second.Build()));
  EXPECT_EQ(g.Count(), 1);
  EXPECT_NE(g.chainError.find("$NEXTDATA 10 of data set 0 points to byte 10, inside the data set"), std::string::npos)
      << g.chainError;
}

// NaN, infinity and -infinity read as 0, and one message gives their count, not one message per
// value.
TEST_F(FcsReaderTest, ValuesThatAreNotNumbersReadAsZeroWithOneWarning) {
  FcsBuild b = FcsBuild::ListMode("F", "1,2,3,4", 3, {"A", "B"}, 32, 1024);
  // Event-major: (1, NaN), (inf, 2), (-inf, 3).
  for (float v : {1.0f, NAN, INFINITY, 2.0f, -INFINITY, 3.0f}) PutF32(b.data, v, true);
  const std::string path = Write("nan.fcs", b.Build());
  const TFCStream f(path);
  EXPECT_EQ(Column(*f.dataset[0], 0), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(Column(*f.dataset[0], 1), (std::vector<float>{0, 2, 3}));
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            path + ": 3 values are NaN, infinite or too large for single precision and read as 0"});
  // Without values (file information) nothing is shown.
  TFCSReadOptions header;
  header.loadData = false;
  // A header-only read converts no values, so no second message is added.
  TFCStream(path, header);
  EXPECT_EQ(Messages().size(), 1u);
}

// Every prefix of a valid file, plus 300 copies with three bytes replaced, must either throw
// EFCSBadFile or give data sets whose counts agree with each other. The file includes log
// amplification, spillover and a split time so those paths are exercised as well.
TEST_F(FcsReaderTest, CutOrCorruptedFilesNeverCrash) {
  FcsBuild b = FcsBuild::ListMode("I", "4,3,2,1", 4, {"FSC", "Time LSW", "Time MSW"}, 16, 1024);
  // $NEXTDATA 0 keeps the file a single data set before any damage.
  b.Key("$NEXTDATA", "0").Key("$P1E", "4,1").Key("$SPILLOVER", "1,FSC,1");
  b.data = EncodeInts({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2, {2, 1});
  const std::string bytes = b.Build();
  const std::string path = fDir.File("x.fcs");
  const auto check = [&](const std::string& content) {
    testing::WriteFile(path, content);
    std::unique_ptr<TFCStream> read;
    try {
      read = std::make_unique<TFCStream>(path);
    } catch (const EFCSBadFile&) {
      return;
    }
    const TFCStream& f = *read;
    EXPECT_GE(f.Count(), 1);
    for (const auto& ds : f.dataset) {
      // Stored samples, features and the display matrix must all agree with the event and
      // parameter counts the data set reports.
      EXPECT_EQ(ds->data.SampleCount(), static_cast<std::size_t>(ds->GetEventCount()));
      EXPECT_EQ(ds->data.FeatureCount(), static_cast<std::size_t>(ds->ParCount()));
      const auto display = ds->GetDataMatrixDouble();
      EXPECT_EQ(display.size(), ds->data.SampleCount() * ds->data.FeatureCount());
    }
  };
  // Every length from 0 to the whole file, so each field is cut at every byte.
  for (std::size_t len = 0; len <= bytes.size(); ++len) check(bytes.substr(0, len));
  // A fixed seed makes the damaged files the same on every run.
  std::mt19937 rng(42);
  for (int i = 0; i < 300; ++i) {
    std::string damaged = bytes;
    for (int k = 0; k < 3; ++k)
      damaged[rng() % damaged.size()] = static_cast<char>(std::string_view("0123456789 /,-$")[rng() % 15]);
    check(damaged);
  }
}

// Log-amplified values are turned into linear values. For floats this is 10^v; for integers it is
// f * 10^(e * v / r). The keywords are rewritten to say the values are now linear and shown
// logarithmically.
TEST_F(FcsReaderTest, LogAmplifiedParametersAreLinearised) {
  // Floats: 10^v, and the keywords say what was done.
  FcsBuild f = FcsBuild::ListMode("F", "1,2,3,4", 2, {"A", "B", "C"}, 32, 1024);
  f.Key("$P3E", "4,0");
  // Event-major over three columns: event 0 is (1, 2, 0.5), event 1 is (3, 4, -1), so column C
  // holds 10^0.5 and 10^-1 = 0.1.
  for (float v : {1.0f, 2.0f, 0.5f, 3.0f, 4.0f, -1.0f}) PutF32(f.data, v, true);
  TFCStream s(Write("lf.fcs", f.Build()));
  TDataSet& ds = *s.dataset[0];
  EXPECT_EQ(Column(ds, 2), (std::vector<float>{static_cast<float>(std::pow(10.0, 0.5)), 0.1f}));
  EXPECT_EQ(Column(ds, 0), (std::vector<float>{1, 3}));
  // After linearising, $P3E reads 0 decades and $P3D records the logarithmic display.
  EXPECT_EQ(ds.Text.GetValue("$P3E"), "0.0,0.0");
  EXPECT_EQ(ds.Text.GetValue("$P3D"), "Logarithmic,4,0.1");
  EXPECT_EQ(ds.Text.pars[2].decade, 0.0);
  EXPECT_EQ(ds.logpar, (std::vector<bool>{false, false, true}));
  // The display values of that column are the hyperlog of 10^v.
  const auto display = ds.GetDataMatrixDouble();
  ASSERT_EQ(display.size(), 6u);
  // The display matrix is event-major with three columns: index 2 is event 0's C and index 5 is
  // event 1's C.
  EXPECT_EQ(display[2], ds.Scales[2].Transform(static_cast<float>(std::pow(10.0, 0.5))));
  EXPECT_EQ(display[5], ds.Scales[2].Transform(0.1f));
  EXPECT_EQ(display[3], 3.0);  // linear parameters as stored

  // Integers: f * 10^(e * v / r), r from $PnR or, without one, the smallest
  // power of two not below the column's largest value.
  FcsBuild i = FcsBuild::ListMode("I", "1,2", 2, {"A", "B"}, 16, 1024);
  // $P2E has f 0, and the expected values below carry no factor for it. $P2R 0 means no usable
  // range.
  i.Key("$P1E", "4,1").Key("$P2E", "2,0").Key("$P2R", "0");
  i.data = EncodeInts({256, 100, 1023, 300}, 2, {1, 2});
  s = TFCStream(Write("li.fcs", i.Build()));
  EXPECT_EQ(Column(*s.dataset[0], 0),
            (std::vector<float>{10.0f, static_cast<float>(std::pow(10.0, 4.0 * 1023 / 1024))}));
  // The largest value in column B is 300, so r is 512, the smallest power of two not below 300.
  EXPECT_EQ(Column(*s.dataset[0], 1), (std::vector<float>{static_cast<float>(std::pow(10.0, 2.0 * 100 / 512)),
                                                          static_cast<float>(std::pow(10.0, 2.0 * 300 / 512))}));
  EXPECT_EQ(s.dataset[0]->Text.GetValue("$P2D"), "Logarithmic,2,0.1");
}

// P2DISPLAY LOG and a Logarithmic $PnD mark parameters as log, while Linear does not. Checks the
// scale fitted to the log column with negative values, and shows that transforms change only the
// display matrices, not the stored data.
TEST_F(FcsReaderTest, LogParametersAndDisplayValues) {
  FcsBuild b = FcsBuild::ListMode("F", "1,2,3,4", 40, {"A", "B", "C", "D"}, 32, 1024);
  b.Key("P2DISPLAY", "LOG").Key("$P3D", "Logarithmic,4,0.1").Key("$P4D", "Linear,0,1000");
  for (int e = 0; e < 40; ++e)
    for (int p = 0; p < 4; ++p) PutF32(b.data, static_cast<float>(p == 1 ? e * 100 - 1000 : e + p), true);
  TFCStream f(Write("lg.fcs", b.Build()));
  TDataSet& ds = *f.dataset[0];
  EXPECT_EQ(ds.logpar, (std::vector<bool>{false, true, true, false}));
  const auto display = ds.GetDataMatrixDouble();
  // Column B: 10 negative values -1000..-100; 5th percentile at position
  // round(9 * 0.05) = 0, so NP = -1000 and w = min(1000, 0.001 * 2900).
  EXPECT_EQ(ds.ParData[1].NP, -1000.0f);
  EXPECT_FLOAT_EQ(ds.Scales[1].Width, 2.9f);
  EXPECT_EQ(ds.mins[1], -1000.0f);
  // The largest value of B is 39 * 100 - 1000 = 2900.
  EXPECT_EQ(ds.maxs[1], 2900.0f);
  for (int e = 0; e < 40; ++e) {
    // Linear columns appear unchanged in the display matrix.
    EXPECT_EQ(display[static_cast<std::size_t>(e) * 4 + 0], e);
    EXPECT_EQ(display[static_cast<std::size_t>(e) * 4 + 1], ds.Scales[1].Transform(static_cast<float>(e * 100 - 1000)));
    EXPECT_EQ(display[static_cast<std::size_t>(e) * 4 + 3], e + 3);
  }
  const TNSingleMatrix singles = ds.GetDataMatrix();
  // Event 7 of column C is 7 + 2 = 9, shown through that column's scale.
  EXPECT_EQ(singles.Get(7, 2), ds.Scales[2].Transform(9.0f));
  EXPECT_EQ(ds.data.Get(7, 2), 9.0f);  // the stored values stay
}

// An augment file in the sibling INFO folder adds parameters to the data set. Its values fill the
// events it covers and leave later events at 0; it is skipped for header-only reads; a truncated
// one makes the read fail.
TEST_F(FcsReaderTest, AugmentFileAddsParameters) {
  FcsBuild b = FcsBuild::ListMode("I", "1,2", 150, {"A"}, 16, 1024);
  for (int e = 0; e < 150; ++e) PutLE(b.data, static_cast<std::uint64_t>(e), 2);
  const std::string path = Write("sample.fcs", b.Build());
  std::filesystem::create_directory(fDir.Path() / "INFO");
  TBinaryWriter w;
  // Two int32 values come first, ahead of the per-parameter records.
  w.WriteInt32(1);
  w.WriteInt32(2);
  for (int p = 0; p < 2; ++p) {
    w.WriteWideString(p == 0 ? "Cluster" : "Score");
    w.WriteWideString("desc");
    std::vector<float> values(100);
    // Parameter p holds e * (p + 2): Cluster is 2e and Score is 3e, 100 values each.
    for (int e = 0; e < 100; ++e) values[static_cast<std::size_t>(e)] = static_cast<float>(e * (p + 2));
    w.WriteSingleArray(values);
  }
  const std::string aug = TDataSet::AugmentFileName(path);
  // The name is the data file's stem with .aug, in INFO next to the data file.
  EXPECT_EQ(aug, (fDir.Path() / "INFO" / "sample.aug").string());
  WriteFileAtomically(aug, w.Bytes());

  TFCStream f(path);
  const TDataSet& ds = *f.dataset[0];
  ASSERT_EQ(ds.ParCount(), 3);
  ASSERT_EQ(ds.data.FeatureCount(), 3u);
  EXPECT_EQ(ds.GetParShortName(1), "Cluster");
  EXPECT_EQ(ds.GetParShortName(2), "Score");
  EXPECT_EQ(ds.Text.GetValue("$PAR"), "3");
  // The added parameters are marked as log, the original one is not.
  EXPECT_EQ(ds.logpar, (std::vector<bool>{false, true, true}));
  // Event 99: Cluster 99 * 2 = 198 and Score 99 * 3 = 297.
  EXPECT_EQ(ds.data.Get(99, 1), 198.0f);
  EXPECT_EQ(ds.data.Get(99, 2), 297.0f);
  EXPECT_EQ(ds.data.Get(100, 1), 0.0f);  // beyond the augment file's events
  EXPECT_EQ(ds.data.Get(149, 0), 149.0f);

  // Without values the augment file is not read.
  TFCSReadOptions header;
  header.loadData = false;
  EXPECT_EQ(TFCStream(path, header).dataset[0]->ParCount(), 1);

  // A truncated augment file makes the data set unreadable, with a reason.
  auto bytes = w.Bytes();
  // Removing 10 bytes cuts the last array short.
  bytes.resize(bytes.size() - 10);
  WriteFileAtomically(aug, bytes);
  try {
    TFCStream cut(path);
    ADD_FAILURE() << "a truncated augment file went unnoticed";
  } catch (const EFCSBadFile& e) {
    EXPECT_NE(std::string(e.what()).find("augment file " + aug + ": Stream Read Error at byte"), std::string::npos)
        << e.what();
  }
}

TEST_F(FcsReaderTest, VariableLengthAsciiIsNotImplemented) {
  FcsBuild b = FcsBuild::ListMode("A", "1,2,3,4", 2, {"A", "B"}, 8, 1024);
  // A '*' width marks variable-length ASCII, which is flagged and told rather than parsed.
  b.keys[6].second = "*";  // $P1B
  b.keys[9].second = "*";
  b.data = "12,5,6,7,";
  const TFCStream f(Write("v.fcs", b.Build()));
  EXPECT_TRUE(f.dataset[0]->notimplemented);
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Variable length ASCII data are not implemented yet. And I am not going to do that."});
  // The values are left at zero.
  EXPECT_EQ(Column(*f.dataset[0], 0), (std::vector<float>{0, 0}));
}

TEST_F(FcsReaderTest, SpilloverFromTextOrAnalysisSegment) {
  FcsBuild b = FcsBuild::ListMode("F", "1,2,3,4", 1, {"FL1", "FL2", "FL3"}, 32, 1024);
  // Count 2, the names FL2 and FL3 (indices 1 and 2), then the 2x2 matrix row by row.
  b.Key("$SPILLOVER", "2,FL2,FL3,1,0.1,0.2,1");
  for (int p = 0; p < 3; ++p) PutF32(b.data, 1, true);
  TFCStream f(Write("s.fcs", b.Build()));
  EXPECT_EQ(f.dataset[0]->SpillInds, (std::vector<int>{1, 2}));
  EXPECT_EQ(f.dataset[0]->spillover, (std::vector<std::vector<double>>{{1, 0.1}, {0.2, 1}}));

  // Partec instruments keep it in the ANALYSIS segment.
  b.Key("$CYT", "PARTEC CyFlow");
  // For Partec the ANALYSIS spillover, with '|' as delimiter, is the one used; it names parameters
  // by 1-based number, so 1 and 3 become indices 0 and 2.
  b.analysis = "|$SPILLOVER|2,1,3,1,0.3,0.4,1|";
  f = TFCStream(Write("p.fcs", b.Build()));
  EXPECT_EQ(f.dataset[0]->SpillInds, (std::vector<int>{0, 2}));
  EXPECT_EQ(f.dataset[0]->spillover, (std::vector<std::vector<double>>{{1, 0.3}, {0.4, 1}}));
  // The stored value of FL3 stays 1.
  EXPECT_EQ(f.dataset[0]->data.Get(0, 2), 1.0f);
}

}  // namespace
}  // namespace vortalis
