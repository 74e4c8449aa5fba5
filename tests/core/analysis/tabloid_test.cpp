// Tabloid thumbnails: the transpose rule, the density colours, the diagonal
// histograms and values that are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/analysis/tabloid.h"
#include "core/data/data.h"
#include "core/plots/density_colors.h"
#include "support/data_tables.h"

namespace vortalis {
namespace {

TColor Pixel(const TThumbnail& t, int x, int y) { return t[static_cast<std::size_t>(y) * kThumbSize + x]; }

std::shared_ptr<TData> RandomSample(int events, int channels) {
  std::mt19937 rng(3);
  std::normal_distribution<double> g(50, 15);
  auto d = TData::Create("R", events, channels);
  for (int e = 0; e < events; ++e)
    for (int p = 0; p < channels; ++p) d->Set(e, p, g(rng) + (p == 2 ? 0.5 * d->At(e, 1) : 0));
  return d;
}

TEST(Tabloid, ACellMadeAfterItsMirrorIsItsTransposeAndEqualsTheCellMadeDirectly) {
  const auto d = RandomSample(3000, 3);
  for (bool dens : {true, false}) {
    SCOPED_TRACE(dens ? "density colours" : "event colours");
    TTabloidModel mirrored(*d, dens), direct(*d, dens);
    const TThumbnail first = mirrored.Cell(1, 2);
    EXPECT_FALSE(mirrored.Created(2, 1));
    const TThumbnail& second = mirrored.Cell(2, 1);
    EXPECT_EQ(second, TransposeThumbnail(first));
    EXPECT_EQ(second, direct.Cell(2, 1));
    // Filling the whole matrix on the pool makes the same cells.
    TTabloidModel all(*d, dens);
    all.MakeAll();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_TRUE(all.Created(i, j));
        EXPECT_EQ(all.Cell(i, j), direct.Cell(i, j)) << i << "," << j;
      }
  }
}

TEST(Tabloid, TransposeMovesPixelXYTo127MinusY127MinusX) {
  TThumbnail t(kThumbSize * kThumbSize, kTabloidEmpty);
  t[5 * kThumbSize + 20] = Rgb(1, 2, 3);  // (x 20, y 5)
  const auto tr = TransposeThumbnail(t);
  EXPECT_EQ(Pixel(tr, 122, 107), Rgb(1, 2, 3));
  EXPECT_EQ(TransposeThumbnail(tr), t);
}

TEST(Tabloid, DensityColoursRunFromBlueForTheSparsestToRedForTheDensest) {
  EXPECT_EQ(TabloidDensityIndex(1, 1, 5), 0);
  EXPECT_EQ(TabloidDensityIndex(5, 1, 5), 8);
  EXPECT_EQ(TabloidDensityIndex(3, 1, 5), 6);  // 8 * (1 - 0.25)
  EXPECT_EQ(TabloidDensityIndex(4, 4, 4), 0);  // all equal: hi := lo + 1
  // x channel 1 across, y channel 0 upward: (0, 0) once and (10, 10) twice,
  // so the lower left pixel is blue, the upper right red, the rest empty.
  const auto d = testing::MakeTable("D", {"A", "B"}, {{0, 0}, {10, 10}, {10, 10}});
  TTabloidModel m(*d);
  const auto& cell = m.Cell(0, 1);
  const auto& colors = DensityColorTable();
  EXPECT_EQ(Pixel(cell, 0, 127), colors[0]);
  EXPECT_EQ(Pixel(cell, 127, 0), colors[8]);
  int empty = 0;
  for (auto c : cell) empty += c == kTabloidEmpty;
  EXPECT_EQ(empty, kThumbSize * kThumbSize - 2);
}

TEST(Tabloid, DiagonalShowsTheHistogramScaledToTheLargestCentreAndCount) {
  // Values 1..4 with 4 the most frequent: the tallest bar is at the right
  // edge and reaches the top row.
  const auto d = testing::MakeTable("D", {"A", "N"}, {{1, -5}, {2, -4}, {3, -3}, {4, -2}, {4, -2}, {4, -1}});
  TTabloidModel m(*d);
  const auto& h = m.Cell(0, 0);
  EXPECT_EQ(Pixel(h, 127, 0), kTabloidHistogramBar);
  EXPECT_EQ(Pixel(h, 127, 127), kTabloidHistogramBar);
  EXPECT_EQ(Pixel(h, 0, 0), kTabloidHistogramBack);
  // Only negative bin centres: nothing but the background.
  for (auto c : m.Cell(1, 1)) ASSERT_EQ(c, kTabloidHistogramBack);
}

TEST(Tabloid, ValuesThatAreNotNumbersAndConstantChannelsStayInsideTheThumbnails) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const auto d = testing::MakeTable("D", {"A", "B", "C"}, {{nan, 1, 7}, {inf, 2, 7}, {3, nan, 7}, {4, 5, 7}});
  TTabloidModel m(*d);
  m.MakeAll();
  EXPECT_EQ(m.dels(2), 1);  // a range of 0 is kept as 1
  EXPECT_EQ(m.mins(0), 3);
  int drawn = 0;
  for (auto c : m.Cell(0, 1)) drawn += c != kTabloidEmpty;
  EXPECT_EQ(drawn, 1);  // only (4, 5) has both values
}

}  // namespace
}  // namespace vortalis
