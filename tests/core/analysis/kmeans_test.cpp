// Histogram k-means and the bisecting k-means of vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/analysis/analysis_support.h"
#include "core/analysis/kmeans.h"
#include "core/base/histogram.h"
#include "core/data/data.h"
#include "core/fcs/fcs_matrix.h"

namespace vortalis {
namespace {

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "no error";
}

// Counts of Gaussian populations over bins 0 .. n-1.
std::vector<double> Populations(int n, const std::vector<testing::TTestGauss>& peaks) {
  return testing::MakeHistogram(n, peaks).y;
}

TEST(HistogramKMeans, FindsSeparatedPopulations) {
  auto w = Populations(256, {{1000, 40, 5}, {300, 120, 8}, {600, 200, 6}});
  for (auto& v : w) v = std::round(v);
  const auto r = KMeans(w, 3, false);
  ASSERT_EQ(r.size(), 3u);
  const double means[] = {40, 120, 200}, spreads[] = {5 / std::sqrt(2.0), 8 / std::sqrt(2.0), 6 / std::sqrt(2.0)};
  for (int p = 0; p < 3; ++p) {
    EXPECT_NEAR(r[p].Mean, means[p], 0.05) << p;
    EXPECT_NEAR(r[p].Stddev, spreads[p], 0.05) << p;
  }
  EXPECT_EQ(r[0].n1, 1);
  EXPECT_EQ(r[2].n2, 254);
  EXPECT_EQ(r[0].n2, r[1].n1);
  // The boundary in the empty stretch between the first two populations
  // lies on the second one's first occupied bin (300 e^-(20/8)^2 rounds to 1).
  EXPECT_EQ(r[0].n2, 100);
  EXPECT_EQ(w[99], 0);
  EXPECT_GT(w[100], 0);

  // The same through the histogram model.
  std::vector<double> values;
  for (int i = 0; i < 2000; ++i) values.push_back(i < 1000 ? 10 + i % 7 : 50 + i % 5);
  const Histogram h(values, 64);
  const auto hr = KMeans(h, 2, true);
  ASSERT_EQ(hr.size(), 2u);
  EXPECT_LT(hr[0].Mean, 20);
  EXPECT_GT(hr[1].Mean, 40);
}

TEST(HistogramKMeans, FewerPopulationsThanAskedAndMerging) {
  std::vector<double> w(20, 0.0);
  w[5] = 10;
  w[12] = 4;
  const auto r = KMeans(w, 5, false);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Mean, 5);
  EXPECT_EQ(r[1].Mean, 12);

  // Two populations 3 bins apart with spreads 1: 3 < 2 * (1 + 1), merged.
  std::vector<double> m(30, 0.0);
  m[9] = m[11] = 50;   // mean 10, spread 1
  m[12] = m[14] = 50;  // mean 13, spread 1
  const auto apart = KMeans(m, 2, false);
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0].Mean, 10);
  EXPECT_EQ(apart[0].Stddev, 1);
  EXPECT_EQ(apart[1].Mean, 13);
  EXPECT_EQ(apart[1].Stddev, 1);
  EXPECT_EQ(apart[0].n2, 12);  // a cluster's last bin is the next one's first
  EXPECT_EQ(apart[1].n1, 12);
  const auto merged = KMeans(m, 2, true);
  ASSERT_EQ(merged.size(), 1u);
  // Weights over n1 .. n2 of each: 150 (bins 9, 11, 12) and 100 (12, 14).
  const double mean = (150 * 10 + 100 * 13) / 250.0;
  const double sd = std::sqrt((150 * (1 + (10 - mean) * (10 - mean)) + 100 * (1 + (13 - mean) * (13 - mean))) / 250);
  EXPECT_DOUBLE_EQ(merged[0].Mean, mean);
  EXPECT_DOUBLE_EQ(merged[0].Stddev, sd);
  EXPECT_EQ(merged[0].n1, static_cast<int>(std::floor(mean - 3 * sd)));
  EXPECT_EQ(merged[0].n2, static_cast<int>(std::ceil(mean + 3 * sd)));

  // Well apart, two bins each with a gap between: every occupied bin stays
  // with its own population, and with merging the ranges of 3 spreads are
  // separated just below the second range.
  std::vector<double> f(60, 0.0);
  f[9] = f[11] = 50;
  f[39] = f[41] = 50;
  const auto split = KMeans(f, 2, false);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].Mean, 10);
  EXPECT_EQ(split[1].Mean, 40);
  EXPECT_EQ(split[1].n1, 39);
  const auto kept = KMeans(f, 2, true);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].n1, 7);
  EXPECT_EQ(kept[0].n2, 36);
  EXPECT_EQ(kept[1].n1, 37);
  EXPECT_EQ(kept[1].n2, 43);
}

TEST(HistogramKMeans, BadArgumentsAreRefused) {
  EXPECT_EQ(ErrorOf([] { KMeans(std::vector<double>(10, 1.0), 0, false); }), "Invalid k or histogram size.");
  EXPECT_EQ(ErrorOf([] { KMeans(std::vector<double>(6, 1.0), 5, false); }), "Invalid k or histogram size.");
  EXPECT_EQ(ErrorOf([] { KMeans(std::vector<double>{5, 0, 0, 0, 5}, 2, false); }), "Histogram has zero total weight.");
  EXPECT_EQ(ErrorOf([] { KMeans(std::vector<double>{0, 1, -1, 0}, 1, false); }), "Histogram has zero total weight.");
}

// Points around given centres, every cluster of `per` samples, interleaved.
std::vector<float> Blobs(const std::vector<std::vector<float>>& centres, int per, double spread, std::uint32_t seed) {
  testing::TestNoise rng(seed);
  std::vector<float> rows;
  for (int i = 0; i < per; ++i)
    for (const auto& c : centres)
      for (float v : c) rows.push_back(static_cast<float>(v + spread * rng.Normal()));
  return rows;
}

// Every true cluster maps onto one found cluster and no two onto the same.
void ExpectRecovered(const TKMeansResult& r, std::size_t clusters, std::size_t samples) {
  ASSERT_EQ(r.labels.size(), samples);
  std::map<int, int> foundOf;
  for (std::size_t i = 0; i < samples; ++i) {
    const int truth = static_cast<int>(i % clusters);
    const auto [it, fresh] = foundOf.emplace(truth, r.labels[i]);
    ASSERT_EQ(it->second, r.labels[i]) << "sample " << i << " of cluster " << truth;
  }
  std::vector<int> found;
  for (const auto& [t, f] : foundOf) found.push_back(f);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(std::unique(found.begin(), found.end()), found.end());
  for (std::size_t c = 0; c < r.counts.size(); ++c)
    EXPECT_EQ(r.counts[c], static_cast<std::size_t>(std::count(r.labels.begin(), r.labels.end(), c)));
}

TEST(BisectingKMeans, RecoversSeparatedClusters) {
  const std::vector<std::vector<float>> centres{{0, 0, 0}, {50, 0, 10}, {0, 60, -20}, {40, 40, 40}, {-50, 10, 0}};
  for (int per : {40, 20000}) {  // the larger one is labelled on the worker pool
    const auto rows = Blobs(centres, per, 2.0, 3);
    const TSampleView view{rows.data(), static_cast<std::size_t>(per) * 5, 3};
    const auto r = BTree_K_means(view, 5);
    ASSERT_EQ(r.centres.size(), 5u) << per;
    ExpectRecovered(r, 5, view.samples);
    for (std::size_t c = 0; c < 5; ++c) {
      const auto& got = r.centres[static_cast<std::size_t>(r.labels[c])];
      for (std::size_t f = 0; f < 3; ++f) EXPECT_NEAR(got[f], centres[c][f], per > 100 ? 0.1 : 1.0) << per;
    }
    EXPECT_EQ(BTree_K_means(view, 5).labels, r.labels) << "the same seed gives the same clusters";
  }
}

TEST(BisectingKMeans, DataObjectChannelsAndMatrix) {
  const std::vector<std::vector<float>> centres{{10, 500, 1}, {10, 100, 9}, {10, 300, 5}};
  const auto rows = Blobs(centres, 100, 1.0, 5);
  auto data = TData::Create("blobs", 300, 4);
  TNSingleMatrix matrix;
  matrix.Init(300, 2);
  for (int e = 0; e < 300; ++e) {
    for (int p = 0; p < 3; ++p) data->Set(e, p, rows[static_cast<std::size_t>(e) * 3 + static_cast<std::size_t>(p)]);
    data->Set(e, 3, e);  // a channel left out
    matrix.Set(static_cast<std::size_t>(e), 0, rows[static_cast<std::size_t>(e) * 3 + 1]);
    matrix.Set(static_cast<std::size_t>(e), 1, rows[static_cast<std::size_t>(e) * 3 + 2]);
  }
  const std::vector<int> channels{1, 2};
  const auto r = BTree_K_means(*data, channels, 3);
  ExpectRecovered(r, 3, 300);
  EXPECT_EQ(r.centres[0].size(), 2u);
  EXPECT_EQ(BTree_K_means(matrix, 3).labels, r.labels);
  EXPECT_THROW(BTree_K_means(*data, std::vector<int>{4}, 3), std::out_of_range);
}

TEST(BisectingKMeans, SmallAndDegenerateInputs) {
  // k at least the number of samples: every sample its own cluster.
  const std::vector<float> three{1, 2, 3, 4, 5, 6};
  const TSampleView view{three.data(), 3, 2};
  const auto own = BTree_K_means(view, 3);
  EXPECT_EQ(own.labels, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(own.counts, (std::vector<std::size_t>{1, 1, 1}));
  EXPECT_EQ(own.centres[2], (std::vector<float>{5, 6}));
  EXPECT_EQ(BTree_K_means(view, 10).centres.size(), 3u);
  EXPECT_EQ(ErrorOf([&] { BTree_K_means(view, 1); }), "Number of Clusters Must be more then 1");

  // Identical samples: the first split leaves everything on one side, whose
  // spread is 0, and nothing more is split.
  const std::vector<float> same(40, 2.5f);
  const auto r = BTree_K_means(TSampleView{same.data(), 20, 2}, 6);
  ASSERT_EQ(r.centres.size(), 2u);
  EXPECT_EQ(r.counts, (std::vector<std::size_t>{20, 0}));
  EXPECT_EQ(r.centres[0], (std::vector<float>{2.5f, 2.5f}));

  // Two samples: the second alone forms the second cluster.
  const std::vector<std::uint32_t> members{0, 1};
  const auto two = BipolarKMeans(view, members, 1);
  EXPECT_EQ(two.labels, (std::vector<bool>{false, true}));
  EXPECT_EQ(two.centre2, (std::vector<float>{3, 4}));
  EXPECT_EQ(two.spread1, 0);
  EXPECT_EQ(ErrorOf([&] { BipolarKMeans(view, std::vector<std::uint32_t>{0}, 1); }),
            "Bypolar K_Means Number of Samples is less then 2!");
}

}  // namespace
}  // namespace vortalis
