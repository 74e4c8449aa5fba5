// The combination table: codes, the cursor walk over the gates' event lists,
// the checks on the gates of each added object and the data set made from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/analysis/combination.h"
#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "support/data_tables.h"

namespace vortalis {
namespace {

// A range gate on one channel of a two-channel object.
TGate Range(int channel, double lo, double hi, const std::string& name) {
  // With every y weight zero, each event's second coordinate is 0, which lies inside the
  // rectangle's -1..1 band. Only the chosen channel then decides membership.
  std::vector<double> x(2, 0.0), y(2, 0.0);
  x[static_cast<std::size_t>(channel)] = 1;
  // Five corners close the rectangle by repeating the first one: lo..hi along x and -1..1 along y.
  TGate g(x, y, {lo, hi, hi, lo, lo}, {-1, -1, 1, 1, -1}, nullptr);
  g.name = name;
  return g;
}

// The gate children are kept in the order they were passed, which is the order the tests use to
// build each event's membership code.
struct TSample {
  std::shared_ptr<TData> root;
  std::vector<std::shared_ptr<TData>> gates;
};

// The fixed seed makes the data repeatable. Each event gets a uniform 0..100 value in FL1 and 0 in
// "Zero". The root goes into the list before its gated children are made and added.
TSample Sample(TDataList& list, const std::string& name, int events, unsigned seed,
               const std::vector<std::pair<std::string, std::pair<double, double>>>& gates, int channel = 0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 100);
  std::vector<std::vector<double>> rows;
  for (int e = 0; e < events; ++e) rows.push_back({u(rng), 0.0});
  TSample s{testing::MakeTable(name, {"FL1", "Zero"}, rows), {}};
  list.Add(s.root);
  for (const auto& [gateName, range] : gates) {
    auto kid = Gated(s.root, Range(channel, range.first, range.second, gateName), list);
    list.Add(kid);
    s.gates.push_back(kid);
  }
  return s;
}

TEST(Combination, CodesPutTheFirstGateFirst) {
  std::vector<std::string> two;
  // The first gate is the most significant bit: r = 2 is binary 10, which gives "+-".
  for (std::size_t r = 0; r < 4; ++r) two.push_back(CombinationCode(r, 2));
  EXPECT_EQ(two, (std::vector<std::string>{"--", "-+", "+-", "++"}));
  // 4 is binary 100 over three gates. A width of zero gives the empty code.
  EXPECT_EQ(CombinationCode(4, 3), "+--");
  EXPECT_EQ(CombinationCode(0, 0), "");
}

TEST(Combination, PercentagesAgreeWithADirectCountOverEventMembership) {
  TDataList list;
  // Overlapping ranges so that every combination of three gates occurs.
  const auto s = Sample(list, "S", 5000, 7, {{"A", {0, 60}}, {"B", {40, 90}}, {"C", {20, 30}}});
  TCombinationTable table;
  table.Add(*s.root, list);
  ASSERT_EQ(table.gates(), (std::vector<std::string>{"A", "B", "C"}));
  ASSERT_EQ(table.Rows(), 8u);
  std::vector<double> direct(8, 0.0);
  for (int e = 0; e < s.root->Getevents(); ++e) {
    std::size_t m = 0;
    for (const auto& g : s.gates) {
      const auto& l = g->link();
      // The code is built most significant bit first in gate order. An event in A and C but not in
      // B gives ((0*2+1)*2+0)*2+1 = 5, which is "+-+". Membership is a linear search of the gate's
      // event list.
      m = m * 2 + (std::find(l.begin(), l.end(), e) != l.end() ? 1 : 0);
    }
    // Each event adds 100/N, so each entry ends as a percentage of the parent's events.
    direct[m] += 100.0 / s.root->Getevents();
  }
  ASSERT_EQ(table.pm().size(), 1u);
  EXPECT_EQ(table.pm()[0].header, "S");
  int nonEmpty = 0;
  for (std::size_t r = 0; r < 8; ++r) {
    EXPECT_NEAR(table.pm()[0].percents[r], direct[r], 1e-9) << CombinationCode(r, 3);
    nonEmpty += direct[r] > 0;
  }
  // "---" above 90, "-+-" 60..90, "+--" below 40 outside C, "+-+" C, "++-" 40..60.
  EXPECT_EQ(nonEmpty, 5);
}

TEST(Combination, CountsTakeUnsortedAndRepeatedListsAsSetsAndEmptyParentsAsZero) {
  // List a is unsorted and repeats event 2, so a set reading gives {0, 2, 4}.
  const std::vector<std::int32_t> a{4, 0, 2, 2}, b{1, 2};
  const std::vector<std::span<const std::int32_t>> lists{a, b};
  // Events 0..4: 0 "+-", 1 "-+", 2 "++", 3 "--", 4 "+-".
  EXPECT_EQ(CombinationCounts(5, lists), (std::vector<std::int64_t>{1, 1, 2, 1}));
  // All-zero counts give zero percents rather than a division by zero.
  EXPECT_EQ(CombinationPercents(std::vector<std::int64_t>{0, 0}), (std::vector<double>{0, 0}));
  // Cells are rounded to three decimals and trailing zeros are dropped, so 50 prints as "50".
  EXPECT_EQ(TCombinationTable::CellText(100.0 / 3), "33.333");
  EXPECT_EQ(TCombinationTable::CellText(200.0 / 3), "66.667");
  EXPECT_EQ(TCombinationTable::CellText(50), "50");
  EXPECT_EQ(TCombinationTable::CellText(0), "0");
}

TEST(Combination, ObjectsWhoseGatesDoNotMatchAreRefusedAndNothingIsAdded) {
  TDataList list;
  const auto first = Sample(list, "One", 300, 1, {{"A", {0, 50}}, {"B", {25, 75}}});
  // Same names in the other list order: matched by name.
  const auto swapped = Sample(list, "Two", 300, 2, {{"B", {25, 75}}, {"A", {0, 50}}});
  const auto three = Sample(list, "Three", 300, 3, {{"A", {0, 50}}, {"B", {25, 75}}, {"C", {0, 10}}});
  const auto renamed = Sample(list, "Four", 300, 4, {{"A", {0, 50}}, {"X", {25, 75}}});
  TCombinationTable table;
  table.Add(*first.root, list);
  table.Add(*swapped.root, list);
  // EXPECT_STREQ needs what() to equal each message exactly.
  const struct {
    const TSample* sample;
    const char* message;
  } refused[] = {{&three, "Number of gates differs"}, {&renamed, "Names of the gates must be the same"}};
  for (const auto& r : refused) {
    try {
      table.Add(*r.sample->root, list);
      // Reaching this line means Add did not throw.
      ADD_FAILURE() << r.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
  // Neither refused object left a row.
  ASSERT_EQ(table.pm().size(), 2u);
  // Two's "+-" (in A, not in B) is its events below 25.
  int below25 = 0;
  for (int e = 0; e < swapped.root->Getevents(); ++e) below25 += swapped.root->At(e, 0) < 25;
  // Percents follow the table's gate order A, B even though Two's gates were made B, A. Index 2,
  // "+-", is inside A (0..50) and outside B (25..75), which means below 25.
  EXPECT_NEAR(table.pm()[1].percents[2], 100.0 * below25 / 300, 1e-9);

  // Each added object becomes one event and each code one parameter. Event names are the row
  // headers.
  const auto made = table.ToData("noname");
  ASSERT_EQ(made->Getevents(), 2);
  ASSERT_EQ(made->GetCaseSize(), 4);
  EXPECT_EQ(made->ParNames(), (std::vector<std::string>{"--", "-+", "+-", "++"}));
  EXPECT_EQ(made->Eventnames, (std::vector<std::string>{"One", "Two"}));
  for (int e = 0; e < 2; ++e)
    for (int p = 0; p < 4; ++p) EXPECT_EQ(made->At(e, p), table.pm()[e].percents[p]);
}

TEST(Combination, GatesOfGatesAndMoreThanSixteenGatesAreNotTaken) {
  TDataList list;
  const auto s = Sample(list, "S", 50, 5, {{"A", {0, 50}}});
  // A1 is gated from A's object, not from S, so only direct gates of S are counted.
  list.Add(Gated(s.gates[0], Range(0, 0, 10, "A1"), list));  // a grandchild, not a gate of S
  TCombinationTable table;
  table.Add(*s.root, list);
  EXPECT_EQ(table.gates(), std::vector<std::string>{"A"});
  std::vector<std::pair<std::string, std::pair<double, double>>> many;
  // Seventeen gates is one more than the sixteen the table accepts.
  for (int g = 0; g < 17; ++g) many.push_back({"G" + std::to_string(g), {0, 50}});
  const auto big = Sample(list, "Big", 20, 6, many);
  TCombinationTable other;
  EXPECT_THROW(other.Add(*big.root, list), std::runtime_error);
  // A refused Add leaves no row behind.
  EXPECT_TRUE(other.pm().empty());
}

}  // namespace
}  // namespace vortalis
