/*
 * Checks the byte-level and text helpers that the file formats rely on. A writer and reader must
 * agree on every primitive in order, and malformed counts must fail with a message giving the byte
 * offset. Numbers are written and parsed with a dot regardless of the locale, and rounding ties go
 * to even with clamping. The text functions convert between encodings and escape control bytes,
 * and an atomic write either replaces the target or leaves the folder as it was.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/base/binary_stream.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"

namespace vortalis {
namespace {

TEST(BinaryStream, RoundTripOfEveryPrimitive) {
  TBinaryWriter w;
  w.WriteInt32(-5);
  w.WriteDouble(1.25);
  w.WriteSingle(2.5f);
  w.WriteBool(true);
  w.WriteAnsiString("CD4 \xc2\xb5m");
  w.WriteWideString("FSC-A / \xe2\x82\xac");
  const std::vector<std::int32_t> ints{1, -2, 3};
  const std::vector<double> doubles{0.5, -1e300};
  w.WriteInt32Array(ints);
  w.WriteDoubleArray(doubles);
  const auto bytes = w.Take();
  // The reader must consume the values in exactly the order they were written.
  TBinaryReader r(bytes);
  EXPECT_EQ(r.ReadInt32(), -5);
  EXPECT_EQ(r.ReadDouble(), 1.25);
  EXPECT_EQ(r.ReadSingle(), 2.5f);
  EXPECT_TRUE(r.ReadBool());
  EXPECT_EQ(r.ReadAnsiString(), "CD4 \xc2\xb5m");
  EXPECT_EQ(r.ReadWideString(), "FSC-A / \xe2\x82\xac");
  EXPECT_EQ(r.ReadInt32Array(), ints);
  EXPECT_EQ(r.ReadDoubleArray(), doubles);
  // AtEnd confirms the arrays used their counts exactly, with no bytes left over.
  EXPECT_TRUE(r.AtEnd());
}

TEST(BinaryStream, ShortReadsAndHostileCountsRaise) {
  const std::vector<std::uint8_t> three{1, 2, 3};
  TBinaryReader r(three);
  try {
    r.ReadInt32();
    FAIL() << "no error";
  } catch (const EStreamReadError& e) {
    // Three bytes cannot hold a four-byte integer. The message names the type and the offset where
    // the read began.
    EXPECT_STREQ(e.what(), "Stream Read Error (integer) at byte 0");
  }
  // A count of two billion doubles backed by four bytes is refused before any allocation.
  TBinaryWriter w;
  w.WriteInt32(2000000000);
  // After the count 2000000000, only these four bytes remain, which is far fewer than 8 bytes per
  // value.
  w.WriteInt32(0);
  auto bytes = w.Take();
  TBinaryReader hostile(bytes);
  try {
    hostile.ReadDoubleArray();
    FAIL() << "no error";
  } catch (const EStreamReadError& e) {
    EXPECT_STREQ(e.what(), "Stream Read Error at byte 0: count 2000000000 is larger than the rest of the record");
  }
  const std::vector<std::uint8_t> minusOne{0xff, 0xff, 0xff, 0xff};
  TBinaryReader negative(minusOne);
  // An all-ones count is negative as a signed 32-bit integer and is refused.
  EXPECT_THROW(negative.ReadAnsiString(), EStreamReadError);
}

TEST(NumberText, DotSeparatorWhateverTheLocale) {
  // A locale with a decimal comma must not change what is read or written.
  const char* old = std::setlocale(LC_ALL, "de_DE.UTF-8");
  EXPECT_EQ(FormatShortest(1.5), "1.5");
  EXPECT_EQ(FormatFixed(12.345, 1), "12.3");
  EXPECT_EQ(ParseDouble(" 2.75 "), 2.75);
  if (old) std::setlocale(LC_ALL, "C");
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"1e3", 1000.0},    {"+4", 4.0},           {"-0.5", -0.5},          {"1,5", std::nullopt},
               {"", std::nullopt}, {"abc", std::nullopt}, {"1e999", std::nullopt}, {"1e-999", 0.0}};
  for (const auto& c : cases) EXPECT_EQ(ParseDouble(c.text), c.value) << c.text;
  // The shortest text of each value, including the subnormal 1e-310, must parse back to the
  // identical double.
  for (double v : {0.1, 1.0 / 3, 1e-310, 123456789.123, -2.5e20}) EXPECT_EQ(ParseDouble(FormatShortest(v)), v) << v;
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  // Values from files can be beyond any integer.
  EXPECT_EQ(RoundHalfEven(1e300), std::numeric_limits<long long>::max());
  EXPECT_EQ(RoundHalfEven(-1e300), std::numeric_limits<long long>::min());
  EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
}

TEST(TextCodec, EightBitBytesAreUtf8WhenValidElseLatin1) {
  EXPECT_EQ(EightBitToUtf8("caf\xc3\xa9"), "caf\xc3\xa9");
  // Invalid UTF-8 is read byte by byte as Latin-1, so a lone high byte becomes its two-byte UTF-8
  // form.
  EXPECT_EQ(EightBitToUtf8("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(EightBitToUtf8("\xc0\xaf"), "\xc3\x80\xc2\xaf");  // overlong form is not UTF-8
  EXPECT_TRUE(SameText("fsc-a", "FSC-A"));
  EXPECT_FALSE(SameText("FSC", "FSC-A"));
  EXPECT_EQ(Trim("  $P1N \r\n"), "$P1N");
  // The round trip includes a four-byte UTF-8 sequence.
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("\xf0\x9f\x94\xac x")), "\xf0\x9f\x94\xac x");
}

// Outside text printed on a terminal: escape sequences and bytes that are
// not UTF-8 cannot act on it; letters of any script stay as they are.
TEST(TextCodec, PrintableEscapesControlsAndStrayBytes) {
  for (const auto& [in, out] : {std::pair<std::string, std::string>{"plain \xc2\xb5m", "plain \xc2\xb5m"},
                                {"\x1b]0;T\x07\x1b[2J", "\\x1B]0;T\\x07\\x1B[2J"},
                                {std::string("a\0b\n\x7f", 5), "a\\x00b\\x0A\\x7F"},
                                {"\xc2\x9b"
                                 "31m",
                                 "\\xC2\\x9B"
                                 "31m"},  // U+009B, a one-byte escape
                                {"\x9b"
                                 "31m \xb5",
                                 "\\x9B"
                                 "31m \\xB5"}}) {
    // Control bytes, DEL and bytes outside valid UTF-8 become \x with two uppercase hex digits.
    // Valid multibyte text passes unchanged.
    EXPECT_EQ(Printable(in), out) << in;
  }
}

TEST(WriteFileAtomically, ReplacesWholeOrLeavesTheOldFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "vortalis_atomic_test";
  // Emptying the folder first lets the final count of entries be exact.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string target = (dir / "out.bin").string();
  const std::vector<std::uint8_t> first{1, 2, 3};
  WriteFileAtomically(target, first);
  EXPECT_EQ(ReadWholeFile(target), first);
  // An unwritable folder: an error, and nothing left behind.
  EXPECT_THROW(WriteFileAtomically((dir / "missing" / "x.bin").string(), first), std::runtime_error);
  // Only out.bin remains, so the failed write left no temporary file in this folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vortalis
