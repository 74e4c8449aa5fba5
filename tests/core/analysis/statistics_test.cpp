// Population statistics against direct computations (full sorts, plain
// loops), percentages through a gated tree, and the stored values of FCS
// channels shown on a log scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/analysis/statistics.h"
#include "core/data/data.h"
#include "core/data/gating.h"
#include "core/data/stored_events.h"
#include "core/data/protocol_gates.h"
#include "core/data/transforms.h"
#include "core/fcs/fcs_reader.h"
#include "core/fcs/fcs_scale.h"
#include "core/io/data_import.h"
#include "support/data_tables.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

// Type-7 percentile of a fully sorted copy.
double SortedQuantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const auto r = static_cast<std::size_t>(pos);
  const double frac = pos - static_cast<double>(r);
  return r + 1 < v.size() ? v[r] + frac * (v[r + 1] - v[r]) : v[r];
}

void ExpectNear(double expected, double actual, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << " = " << actual;
    return;
  }
  // Relative, so that values far below one are held to as many digits.
  EXPECT_NEAR(expected, actual, 1e-9 * std::fabs(expected)) << what;
}

// Every statistic computed directly, for comparison; values that are not
// numbers are left out of all of them.
TChannelStatistics Direct(std::vector<double> v) {
  const std::size_t all = v.size();
  std::erase_if(v, [](double x) { return std::isnan(x); });
  TChannelStatistics s;
  const double n = static_cast<double>(v.size());
  s.mean = std::accumulate(v.begin(), v.end(), 0.0) / n;
  double ss = 0, logs = 0;
  int positives = 0;
  for (double x : v) {
    ss += (x - s.mean) * (x - s.mean);
    if (x > 0) {
      logs += std::log(x);
      ++positives;
    }
  }
  s.sd = v.size() > 1 ? std::sqrt(ss / (n - 1)) : 0;
  s.cv = s.mean != 0 ? 100 * s.sd / s.mean : kNoValue;
  s.median = SortedQuantile(v, 0.5);
  s.rcv = s.median != 0 ? 100 * (SortedQuantile(v, 0.8413) - SortedQuantile(v, 0.1587)) / 2 / s.median : kNoValue;
  s.gmean = positives ? std::exp(logs / positives) : kNoValue;
  s.gmeanLeftOut = static_cast<int>(all) - positives;
  s.min = *std::min_element(v.begin(), v.end());
  s.max = *std::max_element(v.begin(), v.end());
  return s;
}

void ExpectSame(const TChannelStatistics& expected, const TChannelStatistics& actual, const std::string& what) {
  for (TStatistic s : kAllStatistics)
    ExpectNear(StatisticValue(expected, s), StatisticValue(actual, s), what + " " + std::string(StatisticKey(s)));
  EXPECT_EQ(expected.gmeanLeftOut, actual.gmeanLeftOut) << what;
}

std::vector<double> RandomValues(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::lognormal_distribution<double> dist(5, 1);
  std::vector<double> v(n);
  for (double& x : v) x = dist(rng) - 20;  // a few negatives too
  return v;
}

TEST(Statistics, AgreeWithDirectComputations) {
  struct TCase {
    const char* name;
    std::vector<double> values;
    double median;  // by hand
  };
  const std::vector<TCase> cases{
      {"odd count", {3, 1, 2}, 2},
      {"even count", {4, 1, 3, 2}, 2.5},
      {"all equal", {5, 5, 5, 5, 5}, 5},
      {"single event", {7}, 7},
      {"non-positive values", {-2, 0, 1, 4, 16}, 1},
      {"only non-positive", {-3, 0, -1}, -1},
      {"duplicates around the middle", {1, 2, 2, 2, 9, 9}, 2},
      {"1001 random", RandomValues(1001, 1), SortedQuantile(RandomValues(1001, 1), 0.5)},
      {"1000 random", RandomValues(1000, 2), SortedQuantile(RandomValues(1000, 2), 0.5)},
  };
  for (const auto& c : cases) {
    std::vector<double> work = c.values;
    const TChannelStatistics s = ComputeStatistics(work);
    ExpectSame(Direct(c.values), s, c.name);
    EXPECT_DOUBLE_EQ(c.median, s.median) << c.name;
  }
}

// Above a few thousand values the quantiles are found by counting values
// into buckets of their bits and selecting only inside the buckets that hold
// them: cases where that could go wrong.
TEST(Statistics, ManyValuesAgreeWithDirectComputations) {
  std::mt19937 rng(11);
  const auto make = [&rng](std::size_t n, auto value) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = value(i, rng);
    return v;
  };
  std::normal_distribution<double> normal(0, 1);
  std::uniform_int_distribution<int> pick(0, 2);
  const double subnormal = std::numeric_limits<double>::denorm_min() * 12345;
  struct TCase {
    const char* name;
    std::vector<double> values;
  };
  const std::vector<TCase> cases{
      {"odd count", RandomValues(20001, 4)},
      {"even count", RandomValues(20000, 5)},
      {"one above the plain selection", RandomValues(4097, 6)},
      {"all equal", std::vector<double>(10000, 3.25)},
      {"all zero of both signs", make(10000, [](std::size_t i, auto&) { return i % 2 ? 0.0 : -0.0; })},
      // Every value in one bucket of the first cut: the cut is refined.
      {"narrow range", make(10001, [&](std::size_t, auto& r) { return 1000 + 1e-3 * normal(r); })},
      {"three values, many ties", make(9999, [&](std::size_t, auto& r) { return double(pick(r)) - 1; })},
      {"negative and positive", make(10000, [&](std::size_t, auto& r) { return 1e3 * normal(r); })},
      {"not-a-number among them",
       make(10000, [&](std::size_t i, auto& r) { return i % 7 == 0 ? std::nan("") : 50 + normal(r); })},
      // Products of many mantissas, values far below and above one.
      {"wide range",
       make(10000, [&](std::size_t i, auto& r) { return std::exp(40 * normal(r)) * (i % 3 ? 1 : 1e-10); })},
      {"below the normal range",
       make(6000, [&](std::size_t i, auto& r) { return i % 5 == 0 ? subnormal : std::fabs(normal(r)) * 1e-300; })},
  };
  for (const auto& c : cases) {
    const TChannelStatistics s = ComputeStatistics(c.values);
    ExpectSame(Direct(c.values), s, c.name);
  }
}

TEST(Statistics, EdgeValuesByHand) {
  std::vector<double> equal{5, 5, 5, 5};
  const auto e = ComputeStatistics(equal);
  EXPECT_EQ(0, e.sd);
  EXPECT_EQ(0, e.cv);
  EXPECT_EQ(0, e.rcv);
  EXPECT_DOUBLE_EQ(5, e.gmean);

  std::vector<double> single{7};
  const auto s = ComputeStatistics(single);
  EXPECT_EQ(0, s.sd);
  EXPECT_EQ(7, s.median);
  EXPECT_EQ(7, s.min);
  EXPECT_EQ(7, s.max);

  // Geometric mean of the positive values only: (1 * 4 * 16)^(1/3), two left out.
  std::vector<double> mixed{-2, 0, 1, 4, 16};
  const auto m = ComputeStatistics(mixed);
  EXPECT_NEAR(4.0, m.gmean, 1e-12);
  EXPECT_EQ(2, m.gmeanLeftOut);

  std::vector<double> none;
  const auto n = ComputeStatistics(none);
  EXPECT_TRUE(std::isnan(n.mean) && std::isnan(n.median) && std::isnan(n.sd));

  // A value that is not a number cannot be ordered; it is left out of all.
  std::vector<double> withNan{1, std::nan(""), 3};
  const auto w = ComputeStatistics(withNan);
  EXPECT_EQ(2, w.mean);
  EXPECT_EQ(2, w.median);
  EXPECT_EQ(1, w.gmeanLeftOut);
}

// R (10 events) > A (x in [2.5, 8.5]: 6 events) > A1 (x in [4.5, 6.5]: 2), and
// R > B (x > 8.5: 1 event); y = 10 * x.
struct TTree {
  TDataList list;
  std::shared_ptr<TData> root, a, a1, b;
  TTree() {
    std::vector<std::vector<double>> rows;
    for (int e = 0; e < 10; ++e) rows.push_back({double(e), 10.0 * e});
    root = testing::MakeTable("R", {"X", "Y"}, rows);
    list.Add(root);
    a = Add(root, Range(0, 2.5, 8.5, "A"));
    b = Add(root, Range(0, 8.5, 100, "B"));
    a1 = Add(a, Range(0, 4.5, 6.5, "A1"));
  }
  static TGate Range(int channel, double lo, double hi, const std::string& name) {
    TGate g(testing::Unit(2, channel), {0, 0}, {lo, hi, lo}, {0, 0, 0}, nullptr);
    g.name = name;
    return g;
  }
  std::shared_ptr<TData> Add(const std::shared_ptr<TData>& parent, const TGate& g) {
    auto kid = Gated(parent, g, list);
    list.Add(kid);
    return kid;
  }
};

TEST(Statistics, PercentagesThroughThreeLevels) {
  TTree t;
  const auto rows = TreeStatistics(t.root, {"Y", "X"}, t.list);
  ASSERT_EQ(4u, rows.size());
  struct TExpect {
    std::shared_ptr<TData> object;
    int depth, events;
    double ofParent, ofTotal, meanX;
  };
  const std::vector<TExpect> expected{{t.root, 0, 10, 100, 100, 4.5},
                                      {t.a, 1, 6, 60, 60, 5.5},
                                      {t.a1, 2, 2, 100.0 * 2 / 6, 20, 5.5},
                                      {t.b, 1, 1, 10, 10, 9}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& x = expected[i];
    EXPECT_EQ(x.object, rows[i].object) << i;
    EXPECT_EQ(x.depth, rows[i].depth) << i;
    EXPECT_EQ(x.events, rows[i].events) << i;
    EXPECT_DOUBLE_EQ(x.ofParent, rows[i].percentOfParent) << i;
    EXPECT_DOUBLE_EQ(x.ofTotal, rows[i].percentOfTotal) << i;
    ASSERT_EQ(2u, rows[i].channels.size());
    EXPECT_DOUBLE_EQ(x.meanX, rows[i].channels[1].mean) << i;  // channels in the order asked
    EXPECT_DOUBLE_EQ(10 * x.meanX, rows[i].channels[0].mean) << i;
  }
  // A channel an object lacks gives no values, not another channel's.
  const auto missing = TreeStatistics(t.a, {"Z"}, t.list);
  ASSERT_EQ(2u, missing.size());
  EXPECT_TRUE(std::isnan(missing[0].channels[0].mean));
}

TEST(Statistics, ParallelAndSerialAgree) {
  std::vector<std::vector<double>> rows;
  const auto v = RandomValues(200000, 3);
  for (std::size_t e = 0; e < v.size(); ++e) rows.push_back({v[e], v[v.size() - 1 - e]});
  TDataList list;
  auto root = testing::MakeTable("R", {"X", "Y"}, rows);
  list.Add(root);
  TGate g = TTree::Range(0, 100, 1e9, "high");
  auto kid = Gated(root, g, list);
  list.Add(kid);
  const auto serial = TreeStatistics(root, {"X", "Y"}, list, false);
  const auto parallel = TreeStatistics(root, {"X", "Y"}, list, true);
  ASSERT_EQ(2u, parallel.size());
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t c = 0; c < 2; ++c)
      ExpectSame(serial[r].channels[c], parallel[r].channels[c], "row " + std::to_string(r));
  ExpectSame(Direct(v), parallel[0].channels[0], "root X");
  // The child's values are read through its link, block by block.
  std::vector<double> kidY;
  for (const auto e : kid->link()) kidY.push_back(v[v.size() - 1 - static_cast<std::size_t>(e)]);
  ASSERT_GT(kidY.size(), 10000u);
  ASSERT_LT(kidY.size(), v.size() * 3 / 4);
  ExpectSame(Direct(kidY), parallel[1].channels[1], "child Y");
}

// Every population reading one column is measured in one sweep over it:
// siblings that overlap, a grandchild, populations of one event and of none,
// values that are not numbers, and a view that reads some events twice, each
// against its own values measured directly, serially and on the pool.
TEST(Statistics, PopulationsSharingAColumnAgreeWithDirectComputations) {
  std::mt19937 rng(21);
  std::lognormal_distribution<double> dist(6, 1);
  std::vector<std::vector<double>> rows;
  for (int e = 0; e < 30000; ++e) rows.push_back({e % 997 == 0 ? std::nan("") : dist(rng), dist(rng)});
  TDataList list;
  auto root = testing::MakeTable("R", {"X", "Y"}, rows);
  list.Add(root);
  const auto add = [&list](const std::shared_ptr<TData>& parent, int channel, double lo, double hi) {
    TGate g = TTree::Range(channel, lo, hi, "");
    auto kid = Gated(parent, g, list);
    list.Add(kid);
    return kid;
  };
  const auto low = add(root, 0, 0, 400);
  const auto mid = add(root, 0, 200, 1000);  // overlaps low
  add(root, 0, 1000, 1e12);
  const auto lowY = add(low, 1, 100, 200);
  add(mid, 1, 1e6, 1e7);  // above every Y: no event
  const double x5 = rows[5][0];
  const auto one = add(mid, 0, x5 * (1 - 1e-12), x5 * (1 + 1e-12));
  auto twice = TData::Create("Twice", root);
  twice->ViewParent({3, 3, 3, 7, 997, 7, 12000, 3});
  list.Add(twice);
  ASSERT_GT(low->Getevents(), 5000);
  ASSERT_GT(mid->Getevents(), 5000);
  ASSERT_GT(low->Getevents() + mid->Getevents(), root->Getevents()) << "the siblings should overlap";
  ASSERT_LT(lowY->Getevents(), 4000);
  ASSERT_EQ(1, one->Getevents());

  for (const bool parallel : {false, true}) {
    const auto table = TreeStatistics(root, {"X", "Y"}, list, parallel);
    ASSERT_EQ(root->GetOffspringCount(list) + 1, static_cast<int>(table.size()));
    for (const auto& r : table) {
      for (int p = 0; p < 2; ++p) {
        const std::string what =
            r.object->GetShortName() + " channel " + std::to_string(p) + (parallel ? " on the pool" : " serially");
        const TChannelStatistics& got = r.channels[static_cast<std::size_t>(p)];
        if (r.events == 0) {
          EXPECT_TRUE(std::isnan(got.mean) && std::isnan(got.median)) << what;
          continue;
        }
        std::vector<double> own(static_cast<std::size_t>(r.events));
        r.object->Column(p).CopyTo(own);
        ExpectSame(Direct(own), got, what);
      }
    }
  }
}

// Rows of objects that did not change are taken from an earlier table; a
// changed object and everything below it are measured again, and so is an
// object whose event count moved.
TEST(Statistics, KeepsRowsOfUnchangedPopulations) {
  TTree t;
  auto before = TreeStatistics(t.root, {"X"}, t.list);
  for (auto& r : before) r.channels[0].max = -1;  // marks rows taken over
  const TData* changed[] = {t.a.get()};
  const auto after = TreeStatistics(t.root, {"X"}, t.list, true, before, changed);
  ASSERT_EQ(4u, after.size());
  const std::vector<std::pair<std::shared_ptr<TData>, bool>> kept{
      {t.root, true}, {t.a, false}, {t.a1, false}, {t.b, true}};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i].first, after[i].object) << i;
    EXPECT_EQ(kept[i].second, after[i].channels[0].max == -1) << "row " << i;
  }
  EXPECT_EQ(8, after[1].channels[0].max);

  Relink(*t.b, {8, 9}, t.list);
  const auto regated = TreeStatistics(t.root, {"X"}, t.list, false, before, {});
  EXPECT_EQ(2, regated[3].events);
  EXPECT_EQ(9, regated[3].channels[0].max);
  EXPECT_EQ(-1, regated[0].channels[0].max);
}

TEST(Statistics, ComputedChildUsesItsOwnValues) {
  TTree t;
  const auto log = Logarithm(t.root, t.list);
  ASSERT_TRUE(log);
  t.list.Add(log);
  std::vector<double> own;
  for (int e = 0; e < log->Getevents(); ++e) own.push_back(log->At(e, 0));
  const auto rows = TreeStatistics(log, {"X"}, t.list);
  ExpectSame(Direct(own), rows[0].channels[0], "log child");
  EXPECT_NE(t.root->ParAverage(0), rows[0].channels[0].mean);
}

TEST(Statistics, HyperlogInverseGivesTheValueBack) {
  for (const float w : {0.0f, 50.0f}) {
    TScale s;
    TMinMax m;
    m.NP = w > 0 ? -w : 0;
    m.Maximum = 262144;
    s.Prepare(m, TScaleType::stHyperlog);
    for (const double x : {-1000.0, -3.0, 0.0, 0.5, 10.0, 262144.0}) {
      const double back = s.Inverse(s.Transform(static_cast<float>(x)));
      EXPECT_NEAR(x, back, 1e-6 * std::max(1.0, std::fabs(x))) << "w " << w << " x " << x;
    }
  }
}

// The reader's values of one fixture (before any display scale), read again
// on their own, against the statistics of the opened object and of a gated
// child of it.
TEST(Statistics, LogChannelsOfAnFcsFileUseStoredValues) {
  VORTALIS_REQUIRE_FIXTURES(dir);
  const auto file = dir / "fcsparser/FACSCaliburHTS_Sample_Well_A02.fcs";
  TFCStream stream(file.string());
  const TNSingleMatrix& stored = stream.dataset[0]->data;
  std::vector<std::vector<double>> columns;
  for (std::size_t p = 0; p < stored.FeatureCount(); ++p) {
    const auto col = stored.Column(p);
    columns.emplace_back(col.begin(), col.end());
  }
  TDataList list;
  const auto root = TryOpen(file.string(), 0);
  ASSERT_TRUE(root);
  list.Add(root);
  int logChannels = 0;
  for (const TScale* s : StoredValueScales(*root)) logChannels += s ? 1 : 0;
  ASSERT_EQ(5, logChannels) << "the fixture shows five channels on a log scale";

  // A gated child (the upper part of channel 1) and a grandchild (the lower
  // half of channel 0 among those) read the stored values of their events.
  const auto cut = [&](int p, double fraction) {
    std::vector<double> shown(static_cast<std::size_t>(root->Getevents()));
    root->Column(p).CopyTo(shown);
    const auto at = shown.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(shown.size()));
    std::nth_element(shown.begin(), at, shown.end());
    // Gates hold data values: the shown value taken back through its scale.
    return ChannelDisplayScale(*root, p).Inverse(*at);
  };
  TGate upper = TTree::Range(0, -1e9, 1e9, "Upper");
  upper.x = testing::Unit(root->GetCaseSize(), 1);
  upper.y.assign(static_cast<std::size_t>(root->GetCaseSize()), 0.0);
  upper.cx = {cut(1, 0.3), 1e9, cut(1, 0.3)};
  auto kid = Gated(root, upper, list);
  ASSERT_TRUE(kid);
  list.Add(kid);
  TGate half = upper;
  half.x = testing::Unit(root->GetCaseSize(), 0);
  half.cx = {-1e9, cut(0, 0.5), -1e9};
  auto grandkid = Gated(kid, half, list);
  ASSERT_TRUE(grandkid);
  list.Add(grandkid);
  ASSERT_LT(kid->Getevents(), root->Getevents() * 9 / 10);
  ASSERT_GT(grandkid->Getevents(), 1000);
  ASSERT_LT(grandkid->Getevents(), kid->Getevents() * 3 / 4);

  const auto rows = TreeStatistics(root, root->ParNames(), list);
  ASSERT_EQ(3u, rows.size());
  ASSERT_EQ(grandkid, rows[2].object);
  for (const auto& r : rows) {
    ASSERT_EQ(columns.size(), r.channels.size());
    // The file's event of each of the object's events.
    std::vector<std::size_t> fileRows(static_cast<std::size_t>(r.object->Getevents()));
    for (std::size_t e = 0; e < fileRows.size(); ++e) {
      std::size_t at = e;
      for (const TData* o = r.object.get(); o != root.get(); o = o->GetParent().get())
        at = static_cast<std::size_t>(o->link()[at]);
      fileRows[e] = at;
    }
    for (std::size_t p = 0; p < columns.size(); ++p) {
      std::vector<double> values;
      for (const std::size_t e : fileRows) values.push_back(columns[p][e]);
      const TChannelStatistics expected = Direct(values);
      const TChannelStatistics& got = r.channels[p];
      const std::string name = r.object->GetShortName() + " " + root->ParNames()[p];
      // The display coordinate is a single: the way back is good to a few
      // of its steps.
      for (TStatistic s : {TStatistic::Mean, TStatistic::Median, TStatistic::SD, TStatistic::GeoMean, TStatistic::Min,
                           TStatistic::Max})
        EXPECT_NEAR(StatisticValue(expected, s), StatisticValue(got, s),
                    1e-5 * std::max(1.0, std::fabs(StatisticValue(expected, s))))
            << name << " " << StatisticKey(s);
    }
  }

  // Values rewritten in place are no longer the file's: taken as they stand.
  ASSERT_TRUE(Scale1023(*root, list));
  for (const TScale* s : StoredValueScales(*root)) EXPECT_EQ(nullptr, s);
  for (const TScale* s : StoredValueScales(*kid)) EXPECT_EQ(nullptr, s);
}

}  // namespace
}  // namespace vortalis
