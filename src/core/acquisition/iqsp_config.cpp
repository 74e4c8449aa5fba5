#include "core/acquisition/iqsp_config.h"

#include <algorithm>
#include <utility>

namespace vortalis {

namespace {

struct TWordRun {
  std::uint16_t first, last, value;
};

// Every non-zero word of the stored default table except 1510 ... 1573.
constexpr TWordRun kDefaultRuns[] = {
    {1, 1, 8000},        {2, 2, 500},         {3, 3, 14},          {4, 6, 8},          {8, 8, 8000},
    {9, 9, 500},         {71, 71, 4},         {74, 74, 10},        {77, 77, 1},        {80, 80, 3},
    {82, 82, 1},         {83, 83, 2},         {84, 84, 1},         {86, 86, 10},       {88, 88, 10},
    {101, 103, 4},       {104, 104, 34464},   {105, 105, 1},       {106, 106, 34464},  {107, 107, 1},
    {108, 108, 34464},   {109, 109, 1},       {110, 110, 34464},   {111, 111, 1},      {112, 112, 1500},
    {114, 114, 20},      {116, 116, 20},      {118, 118, 20},      {122, 122, 1},      {124, 124, 1},
    {126, 126, 1},       {128, 128, 3},       {129, 129, 4},       {150, 213, 32768},  {1243, 1243, 39100},
    {1244, 1244, 10427}, {1245, 1245, 54633}, {1247, 1247, 55111}, {1248, 1248, 2730}, {1249, 1249, 7690},
    {1250, 1250, 5124},  {1251, 1251, 1539},  {1252, 1252, 5124},  {1253, 1253, 1539}, {1769, 1769, 1283},
    {1770, 1770, 1},     {1771, 1771, 4369},  {1774, 1774, 683},   {1777, 1780, 2458}, {1781, 1784, 5734},
    {1785, 1788, 1638},  {1789, 1792, 65534}, {1793, 1794, 683},   {1795, 1798, 255},  {1799, 1802, 16},
    {1804, 1804, 3},     {1805, 1805, 210},   {1806, 1806, 4464},  {1807, 1807, 210},  {1808, 1808, 4177},
};

// Words 1510 ... 1573.
constexpr std::size_t kDefaultBlockStart = 1510;
constexpr std::uint16_t kDefaultBlock[] = {
    166, 168, 176, 171, 168, 167, 171, 165, 165, 168, 162, 159, 163, 166, 176, 170, 167, 157, 167, 158, 168, 166,
    175, 166, 153, 157, 167, 172, 171, 160, 179, 166, 157, 157, 173, 161, 162, 167, 161, 159, 176, 172, 177, 167,
    174, 167, 169, 171, 178, 183, 178, 153, 171, 167, 178, 161, 169, 166, 170, 151, 168, 168, 163, 164,
};
static_assert(std::size(kDefaultBlock) == 64);

constexpr std::size_t kChecksumWord = 1245;

}  // namespace

void LoadDefaultConfigTable(TiQSPConfigTable& table, bool keepAsStored) {
  table.fill(0);
  for (const TWordRun& run : kDefaultRuns)
    std::fill(table.begin() + run.first, table.begin() + run.last + 1, run.value);
  std::copy(std::begin(kDefaultBlock), std::end(kDefaultBlock), table.begin() + kDefaultBlockStart);
  if (keepAsStored) return;
  table[iqsp_word::kWidthCompanion] = 1;
  table[iqsp_word::kEventWidth] = 1;
  table[kChecksumWord] = 54631;  // the stored 54633 less the 2 just added
}

void LoadAcquisitionConfigTable(TiQSPConfigTable& table) {
  LoadDefaultConfigTable(table, false);
  table[iqsp_word::kWriteZero] = 0;
  table[iqsp_word::kTimeStamp] = 1;
  table[iqsp_word::kTriggerMode] = 0;
}

std::uint32_t ConfigDWord(const TiQSPConfigTable& table, std::size_t index) {
  return static_cast<std::uint32_t>(table.at(index)) | (static_cast<std::uint32_t>(table.at(index + 1)) << 16);
}

void SwapByteOrder(std::span<std::uint8_t> buffer) {
  for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) std::swap(buffer[i], buffer[i + 1]);
}

}  // namespace vortalis
