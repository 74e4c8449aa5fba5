#include "core/acquisition/iqsp_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vortalis {
namespace {

constexpr double kUnit = 560.0 / 16384.0;

struct TLayout {
  std::array<std::uint16_t, 4> nc;
  bool R = false, ts = false, bw = false;
  std::uint32_t ticks = 10;

  TiQSPDecoder Decoder(bool flip = false) const {
    return TiQSPDecoder(nc[0], nc[1], nc[2], nc[3], R, ts, bw, ticks, flip);
  }
};

// Signed raw value of channel j of group g.
using TRaw = std::function<int(int g, int j)>;

struct TPacket {
  std::vector<std::uint8_t> bytes;
  std::vector<double> values;  // what decoding without flip gives
};

// Writes a packet the way the box lays it out: blocks of up to 8 values from
// each group in turn, each followed by its sign word and (with R) a trailer.
TPacket MakePacket(const TLayout& l, std::uint16_t header, const TRaw& raw, std::uint32_t stamp = 0,
                   std::uint32_t width = 0) {
  std::vector<std::uint16_t> words{header};
  TPacket p;
  std::array<int, 4> done{};
  for (bool more = true; more;) {
    more = false;
    for (int g = 0; g < 4; ++g) {
      const int m = std::min(8, l.nc[static_cast<std::size_t>(g)] - done[static_cast<std::size_t>(g)]);
      if (m <= 0) continue;
      std::uint16_t signs = 0;
      for (int i = 0; i < m; ++i) {
        const int v = raw(g, done[static_cast<std::size_t>(g)] + i);
        words.push_back(static_cast<std::uint16_t>(std::abs(v)));
        if (v < 0) signs = static_cast<std::uint16_t>(signs | (1u << i));
        p.values.push_back(v * kUnit);
      }
      words.push_back(signs);
      if (l.R) words.push_back(0xFFFF);  // trailer: must be skipped
      done[static_cast<std::size_t>(g)] += m;
      more = true;
    }
  }
  if (l.ts) {
    words.push_back(static_cast<std::uint16_t>(stamp & 0xFFFF));
    words.push_back(static_cast<std::uint16_t>(stamp >> 16));
    p.values.push_back(l.ticks * 1e-8 * stamp);
  }
  if (l.bw) {
    words.push_back(static_cast<std::uint16_t>(width & 0xFFFF));
    words.push_back(static_cast<std::uint16_t>(width >> 16));
    p.values.push_back(width * 0.01);
  }
  for (const std::uint16_t w : words) {
    p.bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    p.bytes.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return p;
}

// Group-and-index tagged values, some negative.
int Tagged(int g, int j) {
  const int v = 1000 * (g + 1) + 7 * j;
  return (g + j) % 3 == 0 ? -v : v;
}

const TLayout kFull{{14, 8, 8, 8}, true, true, true};

TEST(IqspDecoder, Sizes) {
  struct Case {
    TLayout layout;
    int channels, params, packetLength;
  };
  const Case cases[] = {
      {kFull, 38, 40, 106},
      {{{8, 0, 0, 0}}, 8, 8, 20},
      {{{0, 0, 0, 0}, false, true, false}, 0, 1, 6},
      {{{9, 1, 0, 0}, false, false, true}, 10, 11, 32},
      {{{1, 1, 1, 1}, true}, 4, 4, 26},
  };
  for (const Case& c : cases) {
    const TiQSPDecoder d = c.layout.Decoder();
    EXPECT_EQ(d.ChannelCount(), c.channels);
    EXPECT_EQ(d.ParamCount(), c.params);
    EXPECT_EQ(d.PacketLength(), c.packetLength);
    EXPECT_EQ(static_cast<int>(MakePacket(c.layout, 0x8000, Tagged).bytes.size()), c.packetLength);
  }
  // A flag word other than 0 or 1 still means one word, as in the packet.
  const TiQSPDecoder odd(8, 0, 0, 0, 2, 5, 0, 10, false);
  EXPECT_EQ(odd.ParamCount(), 9);
  EXPECT_EQ(odd.PacketLength(), 26);
}

TEST(IqspDecoder, DecodesEveryLayout) {
  const TLayout layouts[] = {
      kFull,
      {{3, 0, 0, 5}},
      {{0, 17, 0, 0}, true, false, true, 3},
      {{8, 8, 8, 8}, false, true, false, 123456},
  };
  for (const TLayout& l : layouts) {
    SCOPED_TRACE(std::to_string(l.nc[0]) + "," + std::to_string(l.nc[1]) + "," + std::to_string(l.nc[2]) + "," +
                 std::to_string(l.nc[3]));
    const TPacket p = MakePacket(l, 0x8abc, Tagged, 0x00012345, 0x0002fffe);
    const TiQSPDecoder d = l.Decoder();
    std::vector<double> out(static_cast<std::size_t>(d.ParamCount()), -1.0);
    std::uint16_t header = 0;
    d.Convert(p.bytes, out, header);
    EXPECT_EQ(header, 0x8abc);
    ASSERT_EQ(out.size(), p.values.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_DOUBLE_EQ(out[i], p.values[i]) << "value " << i;
  }
}

TEST(IqspDecoder, ValueOrderOfTheFullLayout) {
  const TiQSPDecoder d = kFull.Decoder();
  const TPacket p = MakePacket(kFull, 0x8000, Tagged, 250, 1234);
  std::vector<double> out(40);
  std::uint16_t header = 0;
  d.Convert(p.bytes, out, header);
  // First pass: 8 of group 0, then 8 of each other group; second pass: the
  // remaining 6 of group 0; then time stamp and width.
  EXPECT_DOUBLE_EQ(out[0], Tagged(0, 0) * kUnit);
  EXPECT_LT(out[0], 0);
  EXPECT_DOUBLE_EQ(out[7], Tagged(0, 7) * kUnit);
  EXPECT_DOUBLE_EQ(out[8], Tagged(1, 0) * kUnit);
  EXPECT_DOUBLE_EQ(out[31], Tagged(3, 7) * kUnit);
  EXPECT_DOUBLE_EQ(out[32], Tagged(0, 8) * kUnit);
  EXPECT_DOUBLE_EQ(out[37], Tagged(0, 13) * kUnit);
  EXPECT_DOUBLE_EQ(out[38], 250 * 1e-7);
  EXPECT_DOUBLE_EQ(out[39], 12.34);
}

TEST(IqspDecoder, FlipReversesTheFirst32Values) {
  const TPacket p = MakePacket(kFull, 0x8000, Tagged, 250, 1234);
  std::vector<double> plain(40), flipped(40);
  std::uint16_t header = 0;
  kFull.Decoder(false).Convert(p.bytes, plain, header);
  kFull.Decoder(true).Convert(p.bytes, flipped, header);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(flipped[static_cast<std::size_t>(i)], plain[static_cast<std::size_t>(31 - i)]);
  for (int i = 32; i < 40; ++i) EXPECT_EQ(flipped[static_cast<std::size_t>(i)], plain[static_cast<std::size_t>(i)]);

  // Exactly 32 values: all reversed.
  const TLayout exact{{8, 8, 8, 8}};
  const TPacket e = MakePacket(exact, 0x8000, Tagged);
  std::vector<double> reversed(32);
  exact.Decoder(true).Convert(e.bytes, reversed, header);
  EXPECT_EQ(reversed, std::vector<double>(e.values.rbegin(), e.values.rend()));

  // Fewer than 32 values: nothing to flip.
  const TLayout small{{8, 8, 8, 0}};
  const TPacket q = MakePacket(small, 0x8000, Tagged);
  std::vector<double> out(24);
  small.Decoder(true).Convert(q.bytes, out, header);
  EXPECT_EQ(out, q.values);
}

TEST(IqspDecoder, SingleAndMaskedForms) {
  const TPacket p = MakePacket(kFull, 0x9001, Tagged, 77, 88);
  TiQSPDecoder d = kFull.Decoder();
  std::vector<double> doubles(40);
  std::uint16_t header = 0;
  d.Convert(p.bytes, doubles, header);

  std::vector<float> singles(40);
  header = 0;
  d.Convert(p.bytes, singles, header);
  EXPECT_EQ(header, 0x9001);
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(singles[i], static_cast<float>(doubles[i]));

  struct Case {
    std::vector<bool> mask;
    std::vector<std::size_t> params;
  };
  const Case cases[] = {
      {{true, false, true}, {32, 34}},
      {{}, {}},
      {std::vector<bool>(20, true), {32, 33, 34, 35, 36, 37, 38, 39}},
  };
  std::vector<double> selected{999};
  for (const Case& c : cases) {
    std::vector<double> out(40);
    d.Convert(p.bytes, out, header, c.mask, selected);
    EXPECT_EQ(out, doubles);
    std::vector<double> expected;
    for (const std::size_t i : c.params) expected.push_back(doubles[i]);
    EXPECT_EQ(selected, expected);
  }
}

TEST(IqspDecoder, ShortBuffersAreRefused) {
  TiQSPDecoder d = kFull.Decoder();
  const TPacket p = MakePacket(kFull, 0x8000, Tagged);
  std::vector<double> out(40);
  std::uint16_t header = 0;
  const std::span<const std::uint8_t> shortPacket(p.bytes.data(), p.bytes.size() - 1);
  EXPECT_THROW(d.Convert(shortPacket, out, header), std::invalid_argument);
  std::vector<double> shortOut(39);
  EXPECT_THROW(d.Convert(p.bytes, shortOut, header), std::invalid_argument);
  std::vector<float> shortSingles(39);
  EXPECT_THROW(d.Convert(p.bytes, shortSingles, header), std::invalid_argument);
}

TEST(IqspDecoder, FromTheDefaultTable) {
  TiQSPConfigTable t;
  LoadDefaultConfigTable(t, false);
  const TiQSPDecoder d = TiQSPDecoder::FromConfig(t, true);
  EXPECT_EQ(d.Nc(0), 14);
  EXPECT_EQ(d.Nc(3), 8);
  EXPECT_TRUE(d.BlockTrailer());
  EXPECT_FALSE(d.TimeStamp());  // word 72 is 0 in the stored table
  EXPECT_TRUE(d.EventWidth());
  EXPECT_TRUE(d.Flip());
  EXPECT_DOUBLE_EQ(d.SecondsPerTick(), 1e-7);
  EXPECT_EQ(d.ParamCount(), 39);
  EXPECT_EQ(d.PacketLength(), 102);
}

TEST(IqspDecoder, RealEventHeaders) {
  struct Case {
    std::uint16_t header;
    bool real;
  };
  const Case cases[] = {{0x8000, true},  {0x9FFF, true},  {0x8123, true}, {0xA000, false},
                        {0x7FFF, false}, {0xE000, false}, {0x0000, false}};
  for (const Case& c : cases) EXPECT_EQ(TiQSPDecoder::IsRealEvent(c.header), c.real) << std::hex << c.header;
}

// ---------------------------------------------------------------------------
// Packet files

std::string AsText(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

TEST(IqspAsMatrix, KeepsRealEventsAndIgnoresTheTail) {
  const std::uint16_t headers[] = {0x8000, 0x9FFF, 0xA000, 0x7FFF, 0xE000, 0x8123};
  std::string file;
  std::vector<std::vector<double>> realValues;
  for (std::size_t k = 0; k < std::size(headers); ++k) {
    const auto raw = [k](int g, int j) { return static_cast<int>(k) * 100 + g * 10 + j; };
    const TPacket p = MakePacket(kFull, headers[k], raw, static_cast<std::uint32_t>(k), 5);
    file += AsText(p.bytes);
    if (TiQSPDecoder::IsRealEvent(headers[k])) realValues.push_back(p.values);
  }
  file += std::string(105, '\x80');  // a tail one byte short of a packet, with a real header
  testing::TempDir dir;
  const std::string path = dir.File("Buffer.log");
  testing::WriteFile(path, file);

  const TiQSPDecoder d = kFull.Decoder();
  struct Case {
    std::vector<bool> params;
    std::vector<std::size_t> columns;
  };
  std::vector<bool> some(40, false);
  some[0] = some[33] = some[39] = true;
  const Case cases[] = {
      {some, {0, 33, 39}},
      {{false, true}, {1}},  // entries missing at the end count as false
      {std::vector<bool>(40, false), {}},
  };
  for (const Case& c : cases) {
    const TiQSPEventTable m = d.AsMatrix(path, c.params);
    EXPECT_EQ(m.EventNum, 3u);
    ASSERT_EQ(m.cols, c.columns.size());
    ASSERT_EQ(m.values.size(), 3 * c.columns.size());
    for (std::size_t e = 0; e < 3; ++e)
      for (std::size_t col = 0; col < c.columns.size(); ++col)
        EXPECT_EQ(m.At(e, col), static_cast<float>(realValues[e][c.columns[col]]))
            << "event " << e << " column " << col;
  }
}

TEST(IqspAsMatrix, LongFileAcrossReadBlocks) {
  const TLayout l{{2, 0, 0, 0}};  // 8-byte packets, 131072 per read
  const std::uint32_t packets = 250'001;
  std::string file;
  file.reserve(packets * 8 + 7);
  for (std::uint32_t k = 0; k < packets; ++k) {
    const auto raw = [k](int, int j) { return static_cast<int>(j == 0 ? k & 0xFFFF : k >> 16); };
    file += AsText(MakePacket(l, k % 2 == 0 ? 0x8000 : 0x7FFF, raw).bytes);
  }
  file += std::string(7, '\0');
  testing::TempDir dir;
  const std::string path = dir.File("long.log");
  testing::WriteFile(path, file);

  const TiQSPEventTable m = l.Decoder().AsMatrix(path, {true, true});
  ASSERT_EQ(m.EventNum, 125'001u);
  ASSERT_EQ(m.cols, 2u);
  std::size_t wrong = 0;
  for (std::uint32_t e = 0; e < m.EventNum; ++e) {
    const std::uint32_t k = 2 * e;
    wrong += m.At(e, 0) != static_cast<float>((k & 0xFFFF) * kUnit);
    wrong += m.At(e, 1) != static_cast<float>((k >> 16) * kUnit);
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(IqspAsMatrix, EmptyAndMissingFiles) {
  testing::TempDir dir;
  const std::string empty = dir.File("empty.log");
  testing::WriteFile(empty, "");
  const TiQSPEventTable m = kFull.Decoder().AsMatrix(empty, std::vector<bool>(40, true));
  EXPECT_EQ(m.EventNum, 0u);
  EXPECT_TRUE(m.values.empty());
  EXPECT_THROW(kFull.Decoder().AsMatrix(dir.File("none.log"), {true}), std::runtime_error);
}

}  // namespace
}  // namespace vortalis
