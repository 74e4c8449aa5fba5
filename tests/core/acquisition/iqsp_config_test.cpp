#include "core/acquisition/iqsp_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/acquisition/iqsp_decoder.h"

namespace vortalis {
namespace {

std::uint32_t SumOfWrittenWords(const TiQSPConfigTable& t) {
  return std::accumulate(t.begin(), t.begin() + iqsp_word::kWrittenWords, std::uint32_t{0}) % 65536;
}

TEST(IqspDefaultTable, StoredWords) {
  TiQSPConfigTable t;
  t.fill(0xBEEF);  // every word is overwritten
  LoadDefaultConfigTable(t, true);
  struct Word {
    std::size_t index;
    std::uint16_t value;
  };
  const Word words[] = {
      {0, 0},        {1, 8000},   {3, 14},      {4, 8},       {6, 8},      {7, 0},        {71, 4},      {72, 0},
      {74, 10},      {82, 1},     {90, 0},      {91, 0},      {101, 4},    {103, 4},      {104, 34464}, {105, 1},
      {112, 1500},   {149, 0},    {150, 32768}, {213, 32768}, {214, 0},    {1245, 54633}, {1246, 0},    {1253, 1539},
      {1509, 0},     {1510, 166}, {1517, 165},  {1518, 165},  {1559, 183}, {1573, 164},   {1574, 0},    {1789, 65534},
      {1792, 65534}, {1803, 0},   {1808, 4177}, {1809, 0},    {1999, 0},
  };
  for (const Word& w : words) EXPECT_EQ(t[w.index], w.value) << "word " << w.index;
  // Totals of the whole listed table: 210 non-zero words summing to 2766685.
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](std::uint16_t v) { return v != 0; }), 210);
  EXPECT_EQ(std::accumulate(t.begin(), t.end(), std::uint64_t{0}), 2766685u);
}

TEST(IqspDefaultTable, EventWidthOnKeepsTheChecksum) {
  TiQSPConfigTable stored, loaded;
  LoadDefaultConfigTable(stored, true);
  LoadDefaultConfigTable(loaded, false);
  EXPECT_EQ(loaded[90], 1);
  EXPECT_EQ(loaded[91], 1);
  EXPECT_EQ(loaded[1245], 54631);
  EXPECT_EQ(SumOfWrittenWords(loaded), SumOfWrittenWords(stored));
  for (std::size_t i = 0; i < kiQSPConfigWords; ++i) {
    if (i == 90 || i == 91 || i == 1245) continue;
    EXPECT_EQ(loaded[i], stored[i]) << "word " << i;
  }
}

TEST(IqspDefaultTable, AsTheAcquisitionWindowsWriteIt) {
  TiQSPConfigTable table;
  table.fill(9);
  LoadAcquisitionConfigTable(table);
  EXPECT_EQ(table[7], 0);
  EXPECT_EQ(table[72], 1);   // time stamps on
  EXPECT_EQ(table[100], 0);  // edge trigger
  EXPECT_EQ(table[91], 1);   // event widths on
  EXPECT_EQ(table[1999], 0);
  const TiQSPDecoder layout = TiQSPDecoder::FromConfig(table, true);
  EXPECT_EQ(layout.ChannelCount(), 38);
  EXPECT_EQ(layout.ParamCount(), 40);
  EXPECT_EQ(layout.PacketLength(), 106);
}

TEST(IqspDefaultTable, DoubleWordsAreLowWordFirst) {
  TiQSPConfigTable t;
  LoadDefaultConfigTable(t, true);
  EXPECT_EQ(ConfigDWord(t, iqsp_word::kTickCount), 10u);
  EXPECT_EQ(ConfigDWord(t, iqsp_word::kTriggerPeriods), 100000u);  // 1 ms in 10 ns ticks
  EXPECT_EQ(ConfigDWord(t, iqsp_word::kIntegrationTime), 1500u);
  t[20] = 0x5678;
  t[21] = 0x1234;
  EXPECT_EQ(ConfigDWord(t, 20), 0x12345678u);
}

TEST(IqspByteOrder, SwapsEachWord) {
  struct Case {
    std::vector<std::uint8_t> in, out;
  };
  const Case cases[] = {
      {{}, {}},
      {{1}, {1}},
      {{1, 2}, {2, 1}},
      {{1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> b = c.in;
    SwapByteOrder(b);
    EXPECT_EQ(b, c.out);
    SwapByteOrder(b);
    EXPECT_EQ(b, c.in);
  }
}

}  // namespace
}  // namespace vortalis
