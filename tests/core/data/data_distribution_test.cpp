// The data object's distribution: a histogram of every value of its table.
// (Kept apart from the tree tests: this file needs the histogram header.)
#include <gtest/gtest.h>

#include "core/base/histogram.h"
#include "core/data/data.h"
#include "support/data_tables.h"

namespace vortalis {
namespace {

TEST(DataObject, DistributionBinsEveryValueOfTheTable) {
  auto d = TData::Create("A", 3, 2);
  const double values[] = {0, 1, 2, 3, 4, 1023};
  testing::FillRowMajor(*d, std::vector<double>(std::begin(values), std::end(values)));
  const auto h = d->Distribution();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Count(), 1024);
  EXPECT_EQ(h->Total(), 6);
  EXPECT_EQ(h->MinXValue(), 0);
  EXPECT_EQ(h->MaxXValue(), 1023);
}

}  // namespace
}  // namespace vortalis
