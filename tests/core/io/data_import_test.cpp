// Opening files as data objects: iQSP logs of both formats, text tables of
// both kinds, FCS files (built here and from the instrument fixtures), and
// damaged files of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/data/data.h"
#include "core/fcs/fcs_builder.h"
#include "core/fcs/fcs_reader.h"
#include "core/io/data_import.h"
#include "support/data_tables.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::MessageCapture;
using testing::TempDir;
using testing::WriteFile;

// TryOpen throws EReadError naming the file, with `reason` in its text.
void ExpectReadError(const std::string& file, int dataset, const std::string& reason) {
  // Passes only when TryOpen throws EReadError whose text contains both the file name and
  // `reason`, each found as a substring; a normal return, even nullptr, fails the test, and any
  // other exception type escapes to gtest.
  try {
    TryOpen(file, dataset);
    ADD_FAILURE() << file << " opened without complaint";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
  }
}

// Writes the high byte first, so 0xABCD appends the bytes 0xAB then 0xCD.
void PutBE16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v & 0xFF));
}

// --- older iQSP log: counted title, a header block, a counted table, then
// 66-byte events of 32 big-endian 16-bit values ---------------------------------

std::string OldLog(bool crlf, std::uint16_t tableWords, const std::vector<std::vector<std::int16_t>>& events,
                   std::size_t trailingBytes = 0) {
  std::string s;
  // A count byte of 5 followed by the five title characters.
  s.push_back(5);
  s += "Other";
  // Pads the title with spaces to byte 20, where the header block starts.
  s.resize(20, ' ');
  std::string block(18, 'x');
  // With crlf, block bytes 14 and 15 (file bytes 34 and 35) become CR LF; the test below expects
  // that file's table at 62, and at 64 otherwise.
  if (crlf) {
    block[14] = '\r';
    block[15] = '\n';
  }
  s += block;  // bytes 20..37
  const std::size_t tableStart = crlf ? 62 : 64;
  // Fills with '.' from byte 38 up to the table, so the count word lands at 62 or 64.
  s.resize(tableStart, '.');
  // The big-endian word count, then 2 bytes of filler per counted word.
  PutBE16(s, tableWords);
  s.append(2 * tableWords, 't');
  // Each event is the 0xABCD word plus 32 values, zero-filled past ev.size(): 2 + 64 = 66 bytes.
  for (const auto& ev : events) {
    PutBE16(s, 0xABCD);
    for (int p = 0; p < 32; ++p)
      PutBE16(s, static_cast<std::uint16_t>(p < static_cast<int>(ev.size()) ? ev[static_cast<std::size_t>(p)] : 0));
  }
  // Fewer than 66 trailing bytes can't form an event; callers pass 40 or 65.
  s.append(trailingBytes, 'z');
  return s;
}

TEST(ImportLog, OlderFormatBothTableOffsets) {
  TempDir dir;
  for (const bool crlf : {true, false}) {
    SCOPED_TRACE(crlf ? "table at 62" : "table at 64");
    // The second pass names its file with an upper-case extension and still expects it read as a
    // log.
    const std::string file = dir.File(crlf ? "a.log" : "b.LOG");
    WriteFile(file, OldLog(crlf, 3, {{100, -1, 0, 7}, {0, 0, 0, 0, 32767}, {-32768}}, 40));
    MessageCapture messages;
    auto d = TryOpen(file, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(d->Getevents(), 3) << "the 40-byte tail is no event";
    EXPECT_EQ(d->GetCaseSize(), 32);
    EXPECT_EQ(d->Desc(0).GetName(), "Ch1");
    EXPECT_EQ(d->Desc(31).GetName(), "Ch32");
    // Each raw count is scaled by 0.016785, so a count of -1 gives -0.016785 and -32768 gives
    // -32768 * 0.016785.
    EXPECT_DOUBLE_EQ(d->At(0, 0), 100 * 0.016785);
    EXPECT_DOUBLE_EQ(d->At(0, 1), -0.016785);
    EXPECT_DOUBLE_EQ(d->At(0, 3), 7 * 0.016785);
    EXPECT_DOUBLE_EQ(d->At(1, 4), 32767 * 0.016785);
    EXPECT_DOUBLE_EQ(d->At(2, 0), -32768 * 0.016785);
    EXPECT_EQ(d->GetColor(2), DefaultColor());
    // The short name is the file name without its extension.
    EXPECT_EQ(d->GetShortName(), crlf ? "a" : "b");
  }
}

// The older format honours eventLimit: four events are written, and only the first two are kept,
// in file order.
TEST(ImportLog, OlderFormatEventLimit) {
  TempDir dir;
  const std::string file = dir.File("a.log");
  WriteFile(file, OldLog(true, 0, {{1}, {2}, {3}, {4}}));
  TOpenOptions options;
  options.eventLimit = 2;
  auto d = TryOpen(file, 0, options);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Getevents(), 2);
  EXPECT_DOUBLE_EQ(d->At(1, 0), 2 * 0.016785);
}

// --- newer iQSP log: "Vtech iQSP-480", the 2000-word configuration table
// at 66 stored with swapped bytes, packets from 4066 --------------------------

struct NewLogLayout {
  // Channel counts of the four groups, written to table words 3 to 6.
  std::array<std::uint16_t, 4> nc{};
  // R adds one word after each group's sign word; ts and bw each add a two-word field at the end
  // of a packet.
  bool R = false, ts = false, bw = false;
  // Split into table words 74 (low half) and 75 (high half).
  std::uint32_t ticks = 0;
  std::uint16_t extraWords = 0;  // word 77, used when word 76 is set
};

// One event: unsigned magnitudes with signs, channel order as decoded; plus
// a time-stamp and width count.
struct NewLogEvent {
  std::vector<int> values;
  std::uint32_t stamp = 0, width = 0;
};

std::string NewLog(const NewLogLayout& l, const std::vector<NewLogEvent>& events, std::size_t tail = 0) {
  std::string s;
  // A count byte of 14 followed by the 14 title characters, padded to byte 66 where the table
  // starts.
  s.push_back(14);
  s += "Vtech iQSP-480";
  s.resize(66, ' ');
  // 2000 words of 2 bytes fill bytes 66 to 4065, so packets begin at 4066.
  std::vector<std::uint16_t> table(2000, 0);
  for (int g = 0; g < 4; ++g) table[3 + static_cast<std::size_t>(g)] = l.nc[static_cast<std::size_t>(g)];
  table[82] = l.R ? 1 : 0;
  table[72] = l.ts ? 5 : 0;  // any non-zero word counts as on
  table[91] = l.bw ? 1 : 0;
  table[74] = static_cast<std::uint16_t>(l.ticks & 0xFFFF);
  table[75] = static_cast<std::uint16_t>(l.ticks >> 16);
  table[76] = l.extraWords ? 1 : 0;
  table[77] = l.extraWords;
  for (auto w : table) PutBE16(s, w);
  for (const auto& ev : events) {
    // Every packet begins with the word 0x8000.
    std::vector<std::uint16_t> words{0x8000};
    // Output order of the decoded channels: passes over the groups, 8 at a
    // time. Map each output index to the words.
    std::array<int, 4> left{l.nc[0], l.nc[1], l.nc[2], l.nc[3]};
    std::size_t out = 0;
    // Each pass takes up to 8 channels from each group in turn. With nc = {10, 2, 0, 0}, pass one
    // takes 8 from group 0 and 2 from group 1, and pass two takes the last 2 of group 0; `out`
    // indexes ev.values in that order.
    while (left[0] + left[1] + left[2] + left[3] > 0) {
      for (auto& n : left) {
        const int m = std::min(n, 8);
        if (m == 0) continue;
        n -= m;
        // Bit i of the sign word marks the i-th value of this chunk as negative; the magnitudes
        // come first, then the sign word.
        std::uint16_t signs = 0;
        for (int i = 0; i < m; ++i, ++out) {
          const int v = ev.values[out];
          words.push_back(static_cast<std::uint16_t>(std::abs(v)));
          if (v < 0) signs = static_cast<std::uint16_t>(signs | (1u << i));
        }
        words.push_back(signs);
        // The expected values don't depend on this 0xEEEE word.
        if (l.R) words.push_back(0xEEEE);
      }
    }
    // Low half first, then high half, for both stamp and width.
    if (l.ts) {
      words.push_back(static_cast<std::uint16_t>(ev.stamp & 0xFFFF));
      words.push_back(static_cast<std::uint16_t>(ev.stamp >> 16));
    }
    if (l.bw) {
      words.push_back(static_cast<std::uint16_t>(ev.width & 0xFFFF));
      words.push_back(static_cast<std::uint16_t>(ev.width >> 16));
    }
    // Filler words whose count equals table word 77.
    for (int i = 0; i < l.extraWords; ++i) words.push_back(0x5555);
    for (auto w : words) PutBE16(s, w);
  }
  s.append(tail, 'q');
  return s;
}

// A magnitude of 16383 thus reads as 16383 * 560 / 16384, about 559.97.
constexpr double kUnit = 560.0 / 16384.0;

TEST(ImportLog, NewerFormatDecodesPacketsThroughTheConfigurationTable) {
  NewLogLayout l;
  l.nc = {10, 2, 0, 0};
  l.R = true;
  l.ts = true;
  l.bw = true;
  // The expected time below is 70000 * 100e-8 = 0.7 for a stamp of 70000.
  l.ticks = 100;  // 1 microsecond per tick
  l.extraWords = 2;
  NewLogEvent a;
  // The values alternate in sign: 0, -10, 20, -30 and so on, so every chunk has some sign bits
  // set.
  for (int i = 0; i < 12; ++i) a.values.push_back(i % 2 ? -(i * 10) : i * 10);
  a.stamp = 70000;
  a.width = 250;
  NewLogEvent b;
  b.values.assign(12, 16383);
  TempDir dir;
  const std::string file = dir.File("new.log");
  // The 7 tail bytes are too few for a third packet.
  WriteFile(file, NewLog(l, {a, b}, 7));
  TOpenOptions limited;
  // The limit of 1 is given, yet both packets are expected.
  limited.eventLimit = 1;  // the newer format takes every packet
  auto d = TryOpen(file, 0, limited);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Getevents(), 2);
  // 12 channels from the groups plus the Time and BW columns.
  ASSERT_EQ(d->GetCaseSize(), 14);
  EXPECT_EQ(d->Desc(0).GetName(), "Ch0");
  EXPECT_EQ(d->Desc(11).GetName(), "Ch11");
  EXPECT_EQ(d->Desc(12).GetName(), "Time");
  EXPECT_EQ(d->Desc(13).GetName(), "BW");
  // Decoded order: group 0's first 8, group 1's 2, group 0's last 2.
  for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(d->At(0, i), a.values[static_cast<std::size_t>(i)] * kUnit) << i;
  EXPECT_DOUBLE_EQ(d->At(0, 12), 70000 * 100e-8);
  // A width count of 250 is expected to read as 2.5.
  EXPECT_DOUBLE_EQ(d->At(0, 13), 2.5);
  EXPECT_DOUBLE_EQ(d->At(1, 5), 16383 * kUnit);
}

TEST(ImportLog, NewerFormatNamesRingChannels) {
  NewLogLayout l;
  // 14 + 8 + 8 + 8 = 38 channels plus Time gives the 39 names checked below.
  l.nc = {14, 8, 8, 8};
  l.ts = true;
  NewLogEvent ev;
  ev.values.assign(38, 1);
  TempDir dir;
  const std::string file = dir.File("ring.log");
  WriteFile(file, NewLog(l, {ev, ev, ev}));
  auto d = TryOpen(file, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Getevents(), 3);
  const auto names = d->ParNames();
  ASSERT_EQ(names.size(), 39u);
  // Channels 32 to 37 get the fixed names listed below instead of Ch32 to Ch37, while Ch31 keeps
  // its plain name.
  EXPECT_EQ(names[31], "Ch31");
  EXPECT_EQ(std::vector<std::string>(names.begin() + 32, names.end()),
            (std::vector<std::string>{"Ring B", "Ring C", "Ring D", "Ring E", "All Blue", "SS", "Time"}));
}

TEST(ImportLog, ShortOrDamagedLogsGiveAMessageAndNothing) {
  TempDir dir;
  // All four group counts are zero.
  NewLogLayout none;  // no channels at all
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"empty", "", "the title (bytes 0-16) ends beyond the file end (0 bytes)"},
      {"shorter than the title", "abc", "the title (bytes 0-16) ends beyond the file end (3 bytes)"},
      {"older, ends inside the header", OldLog(true, 0, {}).substr(0, 30),
       "the header (bytes 20-37) ends beyond the file end (30 bytes)"},
      {"older, table count beyond the file", OldLog(true, 0, {}).substr(0, 63),
       "the table's size (bytes 62-63) ends beyond the file end (63 bytes)"},
      {"newer, ends inside the table", NewLog(NewLogLayout{{1, 0, 0, 0}}, {}).substr(0, 3000),
       "the configuration table (bytes 66-4065) ends beyond the file end (3000 bytes)"},
      {"newer, table without channels", NewLog(none, {}, 500), "the configuration table gives no channels"},
  };
  // Each damage is reported with the byte range that runs past the end and the actual file size;
  // the "newer" cut at 3000 bytes falls inside the table's range of 66 to 4065.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File("bad.log");
    WriteFile(file, c.bytes);
    MessageCapture messages;
    ExpectReadError(file, 0, c.reason);
    // The error is only thrown, never also posted as a message.
    EXPECT_TRUE(messages.Messages().empty()) << "shown once, by whoever catches it";
  }
}

// Files whose headers are whole but which hold no complete event give nullptr with no exception
// and no message.
TEST(ImportLog, LogsWithoutEventsOpenNothingQuietly) {
  TempDir dir;
  const std::string older = dir.File("old.log");
  // 65 trailing bytes are one short of a 66-byte event.
  WriteFile(older, OldLog(false, 2, {}, 65));
  const std::string newer = dir.File("new.log");
  // A packet here is 0x8000, 4 values and a sign word, 12 bytes in all, so 3 tail bytes make no
  // packet.
  WriteFile(newer, NewLog(NewLogLayout{{4, 0, 0, 0}}, {}, 3));
  MessageCapture messages;
  EXPECT_EQ(TryOpen(older, 0), nullptr);
  EXPECT_EQ(TryOpen(newer, 0), nullptr);
  EXPECT_TRUE(messages.Messages().empty());
}

// --- text tables ----------------------------------------------------------------

// Open options whose "File Format" question gives `answer` and records
// which files asked.
struct FormatAnswer {
  explicit FormatAnswer(std::optional<TFileFormat> answer) {
    // The hook captures `this`, so the object must stay where it is built; the copy constructor is
    // deleted, which also removes the implicit move.
    options.askTextFormat = [this, answer](const std::string& name) {
      asked.push_back(name);
      return answer;
    };
  }
  FormatAnswer(const FormatAnswer&) = delete;
  TOpenOptions options;
  std::vector<std::string> asked;
};

TEST(ImportText, ConverterTableKeepsOnlyLinesWithTheChannelCount) {
  TempDir dir;
  const std::string file = dir.File("conv.txt");
  WriteFile(file,
            "iQSP Logfile to Textfile Converter\r\n"
            "skipped line, 1, 2, 3\r\n"
            "Event, FL1, FL2:FL3\r\n"  // names: event-name column + 3 channels
            "e1, 1.5, 2, 3\r\n"
            "e2, 4, 5\r\n"  // too few fields
            "\r\n"
            "e3, 7, 8, 9, 10\r\n"      // too many
            "e4, MAX, 1, 2\r\n"        // marker field
            "e5,,-1e2,  0.25  :x\r\n"  // empty field dropped; "x" reads as 0
            "e6, 1, 1, 1\r\n");
  TFileFormat format;
  format.comma = true;
  format.colon = true;
  format.tab = false;
  format.startLine = 3;
  format.parameterNames = true;
  format.eventNames = true;
  FormatAnswer answer(format);
  // The limit counts kept rows: e1 and e5 fill it, so e6 is not read.
  answer.options.eventLimit = 2;
  auto d = TryOpen(file, 0, answer.options);
  ASSERT_NE(d, nullptr);
  // The hook is asked exactly once, with the full file name.
  EXPECT_EQ(answer.asked, std::vector<std::string>{file});
  EXPECT_EQ(d->ParNames(), (std::vector<std::string>{"FL1", "FL2", "FL3"}));
  EXPECT_EQ(d->Eventnames, (std::vector<std::string>{"e1", "e5"}));
  ASSERT_EQ(d->Getevents(), 2) << "e6 is beyond the event limit";
  EXPECT_EQ(d->At(0, 0), 1.5);
  EXPECT_EQ(d->At(1, 0), -100);
  EXPECT_EQ(d->At(1, 1), 0.25);
  EXPECT_EQ(d->At(1, 2), 0);
}

TEST(ImportText, ConverterDefaultsAndCancel) {
  TempDir dir;
  const std::string file = dir.File("conv.txt");
  std::string text = "iQSP Logfile to Textfile Converter\n";
  for (int line = 2; line < 20; ++line) text += "header " + std::to_string(line) + "\n";
  text += "1\t2\n3\t4\n5\n";
  WriteFile(file, text);
  {
    // No hook: tab-separated from line 20, channels named Ch1, Ch2, ...
    auto d = TryOpen(file, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ParNames(), (std::vector<std::string>{"Ch1", "Ch2"}));
    EXPECT_EQ(d->Getevents(), 2);
    EXPECT_EQ(d->At(1, 1), 4);
    EXPECT_TRUE(d->Eventnames.empty());
  }
  FormatAnswer cancelled(std::nullopt);
  MessageCapture messages;
  // When the hook returns no format, the open gives nullptr without a message.
  EXPECT_EQ(TryOpen(file, 0, cancelled.options), nullptr);
  EXPECT_TRUE(messages.Messages().empty());
}

TEST(ImportText, InstrumentTableTakesNamesFromLineTwenty) {
  TempDir dir;
  const std::string file = dir.File("plain.txt");
  std::string text;
  for (int line = 1; line < 20; ++line) text += "free text " + std::to_string(line) + "\n";
  // Five leading columns before the 38 channel names, so channel values start in the sixth field.
  std::string names = "a\tb\tc\td\te";
  for (int ch = 0; ch < 38; ++ch) names += "\tP" + std::to_string(ch);
  text += names + "\n";
  // Here a short row is kept and padded, unlike in the converter table.
  text += "x\t\t\t\t\t1.5\t2\n";  // short line: the rest reads 0
  text += "\n";
  text += "x\tMIN\t\t\t\t9\n";  // marker: dropped
  text += "y\t\t\t\t\t-3\n";
  WriteFile(file, text);
  auto d = TryOpen(file, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->GetCaseSize(), 38);
  EXPECT_EQ(d->Getevents(), 2);
  EXPECT_EQ(d->Desc(0).GetName(), "P0");
  EXPECT_EQ(d->Desc(32).GetName(), "Ring B");
  EXPECT_EQ(d->Desc(37).GetName(), "SS");
  EXPECT_EQ(d->At(0, 0), 1.5);
  EXPECT_EQ(d->At(0, 1), 2);
  EXPECT_EQ(d->At(0, 2), 0);
  EXPECT_EQ(d->At(1, 0), -3);
}

TEST(ImportText, CellsThatAreNotNumbersReadAsZeroWithOneWarning) {
  TempDir dir;
  const std::string file = dir.File("nan.txt");
  // nan, inf and -inf make three counted values; 3e400 overflows a double and also reads as 0.
  WriteFile(file, "iQSP Logfile to Textfile Converter\nA,B\nnan,1\ninf,-inf\n2,3e400\n4,5\n");
  TFileFormat format;
  format.comma = true;
  format.tab = false;
  format.startLine = 2;
  format.parameterNames = true;
  FormatAnswer answer(format);
  MessageCapture messages;
  auto d = TryOpen(file, 0, answer.options);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Getevents(), 4);
  // Rows in order: [0,1], [0,0], [2,0], [4,5].
  EXPECT_EQ(testing::RowMajor(*d), (std::vector<double>{0, 1, 0, 0, 2, 0, 4, 5}))
      << "3e400 is beyond a double: unreadable, so 0 as well, but not counted";
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{file + ": 3 values are NaN or infinite and read as 0"});
}

TEST(ImportText, ShortLinesArePaddedOnlyAsFarAsTheFileBacksThem) {
  TempDir dir;
  std::string head;
  for (int line = 1; line < 20; ++line) head += "free text\n";
  const auto names = [](int channels) {
    std::string s = "a\tb\tc\td\te";
    for (int ch = 0; ch < channels; ++ch) s += "\tP" + std::to_string(ch);
    return s + "\n";
  };
  // 20,000 channels named, then 10,000 lines of one value each: padding them
  // would take 1.6 GB for a file of about 200 KB.
  std::string hostile = head + names(20000);
  for (int e = 0; e < 10000; ++e) hostile += "x\t\t\t\t\t1\n";
  const std::string file = dir.File("wide.txt");
  WriteFile(file, hostile);
  ExpectReadError(file, 0, "line 20 names 20000 channels, but the lines up to ");

  // Lines that are merely short now and then open, padded with 0.
  std::string fine = head + names(400);
  // Even rows give 40 values and odd rows 400, so row 0 is padded from column 40 on.
  for (int e = 0; e < 3000; ++e) {
    fine += "x\t\t\t\t";
    for (int ch = 0; ch < (e % 2 ? 400 : 40); ++ch) fine += "\t1";
    fine += "\n";
  }
  const std::string ok = dir.File("ragged.txt");
  WriteFile(ok, fine);
  auto d = TryOpen(ok, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Getevents(), 3000);
  EXPECT_EQ(d->At(0, 39), 1);
  EXPECT_EQ(d->At(0, 40), 0);
  EXPECT_EQ(d->At(1, 399), 1);
}

TEST(ImportText, TablesWithAHeaderLineOfChannelNames) {
  TempDir dir;
  TFileFormat colonFromLine3;
  colonFromLine3.tab = false;
  // The chained assignment sets both colon and delimitersChosen.
  colonFromLine3.colon = colonFromLine3.delimitersChosen = true;
  colonFromLine3.startLine = 3;
  colonFromLine3.startChosen = true;
  const struct {
    const char* name;
    std::string text;
    TFileFormat format;
    std::vector<std::string> channels;
    std::vector<double> values;
  } cases[] = {
      {"tabs.txt", "FSC\tSSC\tFL1\n1\t2\t3\n4\t5\t6\n", {}, {"FSC", "SSC", "FL1"}, {1, 2, 3, 4, 5, 6}},
      {"excel.csv", "\xEF\xBB\xBF\"FSC-A\",SSC-A\r\n1.5,2\r\n\r\n3,4e2\r\n", {}, {"FSC-A", "SSC-A"}, {1.5, 2, 3, 400}},
      {"semicolons.csv", "A;B;C\n1;2;3\n", {}, {"A", "B", "C"}, {1, 2, 3}},
      {"blanks.txt", "A B\n1 2\n3    -4\n", {}, {"A", "B"}, {1, 2, 3, -4}},
      {"one.csv", "DNA\n7\n8\n", {}, {"DNA"}, {7, 8}},
      {"given.txt", "# run 5\n# 2026-12-13\nA:B\n1:2\n", colonFromLine3, {"A", "B"}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(c.name);
    WriteFile(file, c.text);
    TOpenOptions options;
    // Only the "given.txt" case fixes the format; its colon delimiter and start line skip the two
    // '#' lines.
    options.tableFormat = c.format;
    MessageCapture messages;
    const auto d = TryOpen(file, 0, options);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ParNames(), c.channels);
    EXPECT_EQ(testing::RowMajor(*d), c.values);
    EXPECT_TRUE(messages.Messages().empty());
  }

  // A damaged table says where.
  const std::string ragged = dir.File("ragged.csv");
  WriteFile(ragged, "A,B\n1,2\n3\n");
  ExpectReadError(ragged, 0, "line 3 holds 1 fields where the header names 2 channels");
  const std::string word = dir.File("word.csv");
  WriteFile(word, "A,B\n1,2\n3,x\n");
  ExpectReadError(word, 0, "line 3, field 2 (B): \"x\" is not a number");
}

TEST(ImportText, TablesWithoutEventsOpenNothing) {
  TempDir dir;
  const std::string shortFile = dir.File("short.txt");
  // A file of three lines and an empty file both give nullptr quietly, while a missing file and a
  // directory throw.
  WriteFile(shortFile, "only\na few\nlines\n");
  const std::string empty = dir.File("empty.txt");
  WriteFile(empty, "");
  MessageCapture messages;
  EXPECT_EQ(TryOpen(shortFile, 0), nullptr);
  EXPECT_EQ(TryOpen(empty, 0), nullptr);
  EXPECT_TRUE(messages.Messages().empty());
  ExpectReadError(dir.File("missing.txt"), 0,
                  "Error reading file " + dir.File("missing.txt") + ": the file does not exist");
  ExpectReadError(dir.Path().string(), 0, "not a regular file");
}

// --- FCS --------------------------------------------------------------------------

TEST(ImportFcs, BuiltFileGivesDescriptorsValuesAndPrism) {
  // Two events of three channels; the six floats below are written event after event.
  auto b = testing::FcsBuild::ListMode("F", "1,2,3,4", 2, {"FSC", "PRISM", "FL1"}, 32, 1024);
  b.Key("$P1S", "Forward").Key("$P3S", "FL1");
  for (float v : {1.5f, 70.4f, 3.0f, 2.5f, 5.0f, 6.0f}) testing::PutF32(b.data, v, true);
  TempDir dir;
  const std::string file = dir.File("built.fcs");
  WriteFile(file, b.Build());
  auto d = TryOpen(file, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Getevents(), 2);
  ASSERT_EQ(d->GetCaseSize(), 3);
  EXPECT_EQ(d->Desc(0).pname, "FSC");
  EXPECT_EQ(d->Desc(0).sname, "Forward");
  EXPECT_EQ(d->Desc(2).GetName(), "FL1") << "equal short and long names give one name";
  EXPECT_EQ(d->Desc(0).resolution, 1024);
  EXPECT_EQ(d->PrizmIndex, 1);
  EXPECT_EQ(d->At(0, 0), 1.5);
  // The PRISM value 70.4 is expected as its integer part masked to the low six bits: 70 & 0x3F =
  // 6.
  EXPECT_EQ(d->At(0, 1), 70 & 0x3F);
  EXPECT_EQ(d->At(1, 2), 6);
  // The data set stays attached, so its keywords can still be read.
  ASSERT_NE(d->dataset, nullptr) << "the data set stays for its keywords";
  EXPECT_EQ(d->dataset->Text.GetValue("$P1S"), "Forward");
}

// Instruments put "/" inside channel names; each name stays whole, so no two
// channels share a name, and an event limit does not cut an FCS file.
TEST(ImportFcs, NamesWithSlashesStayWholeAndTheEventLimitLeavesFcsAlone) {
  auto b = testing::FcsBuild::ListMode("F", "1,2,3,4", 3, {"488/552nm PE (710/40) LogH", "488/552nm PE (610/20) LogH"},
                                       32, 1024);
  b.Key("$P1S", "CD3/CD8");
  for (float v : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f}) testing::PutF32(b.data, v, true);
  TempDir dir;
  const std::string file = dir.File("slashes.fcs");
  WriteFile(file, b.Build());
  TOpenOptions limited;
  limited.eventLimit = 2;
  // The limit of 2 is ignored for FCS; all 3 events are read.
  auto d = TryOpen(file, 0, limited);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Getevents(), 3);
  EXPECT_EQ(d->Desc(0).pname, "488/552nm PE (710/40) LogH");
  EXPECT_EQ(d->Desc(0).sname, "CD3/CD8");
  EXPECT_EQ(d->Desc(1).pname, "488/552nm PE (610/20) LogH");
  // Looking up channel 1 by its name returns 1, so the two long names didn't collapse into one
  // shared name.
  EXPECT_EQ(d->ParIndexByName(d->Desc(1).GetName()), 1);
}

// The object's table is filled where it lies (each column's singles read into
// it, then widened in place); it must hold exactly what the data set's own
// display values are, for linear and logarithmic columns, for whole files and
// for files whose DATA stops short of $TOT.
TEST(ImportFcs, TableEqualsTheDataSetsDisplayValuesWholeOrShort) {
  struct Case {
    const char* what;
    const char* datatype;
    int bits;
    int read;  // events the file holds of the 600 its DATA offsets promise
  } cases[] = {
      {"floats", "F", 32, 600},
      {"16-bit integers with log channels", "I", 16, 600},
      {"floats, file cut short", "F", 32, 437},
      {"integers, file cut short", "I", 16, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = testing::FcsBuild::ListMode(c.datatype, "1,2,3,4", 600, {"A", "B", "C"}, c.bits, 1024);
    if (c.bits == 16) {
      b.keys[2].second = "1,2";
      // In the FCS standard, $PnE marks channels 2 and 3 as logarithmic, so the comparison covers
      // log-scaled columns too.
      b.Key("$P2E", "4,1").Key("$P3E", "2,0.5");
    }
    for (int e = 0; e < 600; ++e)
      for (int p = 0; p < 3; ++p) {
        // Values stay in 0..1023; 16-bit integers are written low byte first.
        const int v = (e * 37 + p * 101) % 1024;
        if (c.bits == 32) {
          testing::PutF32(b.data, static_cast<float>(v) + 0.25f, true);
        } else {
          b.data.push_back(static_cast<char>(v & 0xFF));
          b.data.push_back(static_cast<char>(v >> 8));
        }
      }
    TempDir dir;
    const std::string file = dir.File("t.fcs");
    const std::string whole = b.Build();
    // One byte of the next event stays: a partial event is not read.
    const std::size_t cut = static_cast<std::size_t>(600 - c.read) * 3 * static_cast<std::size_t>(c.bits / 8) - 1;
    WriteFile(file, whole.substr(0, whole.size() - (c.read < 600 ? cut : 0)));
    MessageCapture messages;
    const auto d = TryOpen(file, 0);
    ASSERT_NE(d, nullptr);
    TFCSReadOptions options;
    options.dataSet = 0;
    // The reference values come from reading data set 0 directly with the FCS reader.
    TFCStream stream(file, options);
    const std::vector<double> want = stream.dataset[0]->GetDataMatrixDouble();
    EXPECT_EQ(d->Getevents(), c.read);
    EXPECT_EQ(testing::RowMajor(*d), want);
    // A message is expected only when the file stops short.
    EXPECT_EQ(messages.Messages().empty(), c.read == 600);
  }
}

TEST(ImportFcs, NoEventsOpensNothingAndBadFilesGiveTheMessage) {
  TempDir dir;
  const std::string empty = dir.File("empty.fcs");
  // A well-formed file with zero events opens as nullptr, not as an error.
  WriteFile(empty, testing::FcsBuild::ListMode("F", "1,2,3,4", 0, {"A", "B"}, 32, 1024).Build());
  const std::string notFcs = dir.File("text.fcs");
  WriteFile(notFcs, "this is no FCS file at all, but long enough to have a header.....");
  MessageCapture messages;
  EXPECT_EQ(TryOpen(empty, 0), nullptr);
  ExpectReadError(notFcs, 0, "File " + notFcs + " does not look like FCS file!");
  ExpectReadError(dir.File("missing.fcs"), 0,
                  "Error reading file " + dir.File("missing.fcs") + ": the file does not exist");
  // Data set numbers start at 0, so asking for 1 in a one-set file throws.
  ExpectReadError(empty, 1, "Error reading file " + empty + ": there is no data set 1 (the file holds 1)");
  EXPECT_TRUE(messages.Messages().empty()) << "the caller shows the error, once";
}

TEST(ImportFcs, InstrumentFixturesOpenWithTheirSizes) {
  VORTALIS_REQUIRE_FIXTURES(dir);
  struct Case {
    const char* file;
    int dataset, events, params;
    const char* firstName;
  } cases[] = {
      {"fcsparser/FACSCaliburHTS_Sample_Well_A02.fcs", 0, 37395, 8, "FSC-H"},
      {"fcsparser/FACS_Diva_facs_diva_test.fcs", 0, 83411, 12, "Time"},
      {"fcsparser/fake_bitmask_error_fcs1_cleaned.lmd", 0, 50000, 7, nullptr},
      {"flowio/coulter.lmd", 1, 18110, 8, nullptr},
      {"flowcore/060909.001", 0, 10000, 7, nullptr},
      {"flowio/100715.fcs", 0, 65016, 16, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    MessageCapture messages;
    auto d = TryOpen((dir / c.file).string(), c.dataset);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Getevents(), c.events);
    EXPECT_EQ(d->GetCaseSize(), c.params);
    EXPECT_EQ(d->datasetnum, c.dataset);
    // The last column holds one value per event.
    EXPECT_EQ(d->Column(c.params - 1).size(), static_cast<std::size_t>(c.events));
    if (c.firstName) {
      EXPECT_EQ(d->Desc(0).pname, c.firstName);
    }
    EXPECT_TRUE(messages.Messages().empty());
    ASSERT_NE(d->dataset, nullptr);
    // The per-column singles are released after the table is built.
    EXPECT_EQ(d->dataset->data.SampleCount(), 0u) << "the singles are released once the table is built";
  }
}

TEST(ImportFcs, DamagedFixturesNeverCrash) {
  VORTALIS_REQUIRE_FIXTURES(dir);
  for (const char* file :
       {"fcsparser/corrupted_corrupted.fcs", "fcsparser/fake_large_fcs_fake_large_fcs.fcs",
        "fcsparser/cytek-nl-2000_sample_header.fcs", "flowio/data_start_offset_discrepancy_example.fcs"}) {
    SCOPED_TRACE(file);
    MessageCapture messages;
    std::shared_ptr<TData> d;
    // Each file must either throw EReadError naming it, or open with at least one event and a last
    // column as long as the event count; nullptr without an exception also passes, and any other
    // exception fails.
    try {
      d = TryOpen((dir / file).string(), 0);
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    if (d) {
      EXPECT_GT(d->Getevents(), 0);
      EXPECT_EQ(d->Column(d->GetCaseSize() - 1).size(), static_cast<std::size_t>(d->Getevents()));
    }
  }
}

}  // namespace
}  // namespace vortalis
