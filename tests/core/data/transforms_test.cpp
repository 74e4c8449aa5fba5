// Channel transforms and data operations: derived objects, new roots and the
// in-place operations, with the trees and colours they must keep consistent.
#include <gtest/gtest.h>
#include <functional>

#include <cmath>
#include <numbers>
#include <numeric>

#include "core/base/notifier.h"
#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/data/transforms.h"
#include "data_tree_support.h"
#include "support/data_tables.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::MakeChild;
using testing::MakeRoot;
using testing::Rows;

std::vector<std::int32_t> Identity(int n) {
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), 0);
  return v;
}

struct CountingNotifier : TNotifier {
  std::vector<std::shared_ptr<TData>> changed;
  void DataChanged(const std::shared_ptr<TData>& data) override { changed.push_back(data); }
  void EventPointed(const std::shared_ptr<TData>&, int) override {}
};

// A range gate on channel `channel` of an object with `cases` channels.
TGate RangeGate(int cases, int channel, double lo, double hi, const std::string& name) {
  std::vector<double> x(static_cast<std::size_t>(cases), 0.0);
  x[static_cast<std::size_t>(channel)] = 1;
  TGate gate(x, std::vector<double>(static_cast<std::size_t>(cases), 0.0), {lo, hi, lo}, {0, 0, 0}, nullptr);
  gate.name = name;
  return gate;
}

class TransformsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetNotifier(notes); }
  void TearDown() override { SetNotifier(nullptr); }
  std::shared_ptr<CountingNotifier> notes = std::make_shared<CountingNotifier>();
  TDataList list;
};

// --- hyperspherical coordinates ------------------------------------------------------

TEST(Hyperspherical, RowsFollowTheDefinition) {
  const double pi = std::numbers::pi;
  struct Case {
    std::vector<double> in, out;
  } cases[] = {
      {{3, 4}, {5, std::atan2(4.0, 3.0)}},
      {{0, 0}, {0, 0}},        // radius 0: unchanged
      {{7}, {7}},              // fewer than 2 values: unchanged
      {{1, 0, 0}, {1, 0, 0}},  // atan2(0, 0) = 0
      {{0, 0, -2}, {2, pi / 2, -pi / 2}},
      {{1, 2, 2, 4}, {5, std::atan2(std::sqrt(24.0), 1.0), std::atan2(std::sqrt(20.0), 2.0), std::atan2(4.0, 2.0)}},
  };
  for (auto c : cases) {
    HypersphericalRow(c.in.data(), static_cast<int>(c.in.size()));
    ASSERT_EQ(c.in.size(), c.out.size());
    for (std::size_t i = 0; i < c.out.size(); ++i) EXPECT_NEAR(c.in[i], c.out[i], 1e-12) << "value " << i;
  }
}

TEST_F(TransformsTest, SphericalIsAChildWithIdentityLinkAndAngleNames) {
  auto src = MakeRoot("S", {{3, 4}, {0, 0}});
  list.Add(src);
  auto s = Spherical(src, list);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetParent(), src);
  EXPECT_EQ(s->link(), Identity(2));
  EXPECT_EQ(s->GetShortName(), "Spheral_1");
  EXPECT_EQ(s->ParNames(), (std::vector<std::string>{"R", "Phi1"}));
  EXPECT_EQ(Rows(*s), (std::vector<std::vector<double>>{{5, std::atan2(4.0, 3.0)}, {0, 0}}));
  EXPECT_EQ(Rows(*src), (std::vector<std::vector<double>>{{3, 4}, {0, 0}}));  // the source is untouched
  // It shows its source's colours and does not paint over them.
  src->SetColor(1, 0x08000009);
  list.Add(s);
  src->UpdateColors(list);
  EXPECT_EQ(s->GetColor(0), src->GetColor(0));
  EXPECT_TRUE(s->GetColorDisabled());
}

// --- log scale, scaling ---------------------------------------------------------------

TEST_F(TransformsTest, LogarithmMapsTheTableRangeOnto0To1024) {
  auto src = MakeRoot("S", {{-1, 0}, {4, 9}});
  list.Add(src);
  auto l = Logarithm(src, list);
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->GetLogScale());
  EXPECT_FALSE(src->GetLogScale());
  EXPECT_EQ(l->GetShortName(), "Log_1");
  EXPECT_EQ(l->link(), Identity(2));
  EXPECT_DOUBLE_EQ(l->At(0, 0), 0.0);
  EXPECT_DOUBLE_EQ(l->At(1, 1), 1024.0);
  EXPECT_DOUBLE_EQ(l->At(1, 0), 256 * std::log10(5.0 * 9999 / 10 + 1));
  list.Add(l);
  EXPECT_EQ(Logarithm(src, list)->GetShortName(), "Log_2");
}

TEST_F(TransformsTest, AConstantOrEmptyTableIsRefusedWithAMessage) {
  auto constant = MakeRoot("C", {{2, 2}, {2, 2}});
  auto empty = TData::Create("E", 0, 3);
  list.Add(constant);
  testing::MessageCapture messages;
  EXPECT_EQ(Logarithm(constant, list), nullptr);
  EXPECT_FALSE(Scale1023(*constant, list));
  EXPECT_FALSE(Scale1023(*empty, list));
  ASSERT_EQ(messages.Messages().size(), 3u);
  EXPECT_NE(messages.Messages()[0].find("\"C\""), std::string::npos);
  EXPECT_EQ(Rows(*constant), (std::vector<std::vector<double>>{{2, 2}, {2, 2}}));
  EXPECT_TRUE(notes->changed.empty());
}

TEST_F(TransformsTest, Scale1023RescalesInPlaceAndTheChildrenKeepTheirEvents) {
  auto src = MakeRoot("S", {{10, 0}, {20, 0}, {30, 0}});
  list.Add(src);
  auto kid = Gated(src, RangeGate(2, 0, 15, 25, "Middle"), list);
  list.Add(kid);
  ASSERT_EQ(kid->link(), (std::vector<std::int32_t>{1}));
  notes->changed.clear();
  ASSERT_TRUE(Scale1023(*src, list));
  EXPECT_EQ(Rows(*src), (std::vector<std::vector<double>>{{10 * 1023.0 / 30, 0}, {20 * 1023.0 / 30, 0}, {1023, 0}}));
  // The gate's range no longer holds the event, but the child keeps it, with its new value.
  EXPECT_EQ(kid->link(), (std::vector<std::int32_t>{1}));
  EXPECT_DOUBLE_EQ(kid->At(0, 0), 20 * 1023.0 / 30);
  ASSERT_FALSE(notes->changed.empty());
  EXPECT_EQ(notes->changed.back(), src);
}

// Every tool that changes a sample in place leaves its gated children (and
// theirs) with the same events, now showing the changed values.
TEST_F(TransformsTest, InPlaceToolsKeepEveryGatedDescendantsEvents) {
  struct Case {
    const char* what;
    std::function<bool(TData&)> tool;
  };
  const Case cases[] = {
      {"Scale 0..1023", [&](TData& d) { return Scale1023(d, list); }},
      {"Swap Channels order", [&](TData& d) { return SwapChannels(d, list); }},
      {"Add noise", [&](TData& d) { return AddNoise(d, 7, list); }},
      {"Cut Noise", [&](TData& d) { return CutNoise(d, 15, list); }},
      {"/BoxcarWidth", [&](TData& d) { return BoxCarDiv(d, list); }},
      {"*BoxcarWidth", [&](TData& d) { return BoxCarMul(d, list); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list.Clear();
    auto src = MakeRoot("S", {{10, 1, 2}, {20, 2, 4}, {30, 3, 1}, {40, 4, 2}});
    src->Desc(2).SetName("BW");
    list.Add(src);
    auto kid = Gated(src, RangeGate(3, 0, 15, 35, "K"), list);
    list.Add(kid);
    auto grandkid = Gated(kid, RangeGate(3, 0, 25, 35, "G"), list);
    list.Add(grandkid);
    ASSERT_EQ(kid->link(), (std::vector<std::int32_t>{1, 2}));
    ASSERT_EQ(grandkid->link(), (std::vector<std::int32_t>{1}));
    ASSERT_TRUE(c.tool(*src));
    EXPECT_EQ(kid->link(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(grandkid->link(), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(Rows(*kid), (std::vector<std::vector<double>>{Rows(*src)[1], Rows(*src)[2]}));
    EXPECT_EQ(Rows(*grandkid), (std::vector<std::vector<double>>{Rows(*src)[2]}));
  }
}

// --- centred log-ratio ------------------------------------------------------------------

TEST_F(TransformsTest, LogratioClosesTheChosenChannelsWithNegativesAndZeros) {
  auto src = MakeRoot("S", {{1, 2, 3, 4}, {-1, 5, 3, 0}, {0, 0, 9, 9}, {-2, -2, 1, 1}});
  list.Add(src);
  EXPECT_EQ(Logratio(src, {}, list), nullptr);

  auto lr = Logratio(src, {0, 2}, list);
  ASSERT_TRUE(lr);
  EXPECT_EQ(lr->GetShortName(), "Logratio_1");
  const double P = 4;  // the object's channel count, not the chosen count
  {                    // all positive: plain closure
    const double g = (std::log(0.25) + std::log(0.75)) / P;
    EXPECT_NEAR(lr->At(0, 0), std::log(0.25) - g, 1e-12);
    EXPECT_NEAR(lr->At(0, 2), std::log(0.75) - g, 1e-12);
    EXPECT_EQ(lr->At(0, 1), 2);  // not chosen: kept
    EXPECT_EQ(lr->At(0, 3), 4);
  }
  {  // a negative entry: (w - m) / (s - n m) = (0, 4) / 4; the zero stays 0
    const double g = std::log(1.0) / P;
    EXPECT_EQ(lr->At(1, 0), 0);
    EXPECT_NEAR(lr->At(1, 2), std::log(1.0) - g, 1e-12);
  }
  // Zeros only: the divisor is 0, nothing changes, zeros stay 0.
  EXPECT_EQ(lr->At(2, 0), 0);
  EXPECT_NEAR(lr->At(2, 2), 0, 1e-12);  // (0, 9) closes to (0, 1): ln 1 - 0

  auto three = Logratio(src, {0, 1, 3}, list);
  {  // (-1, 5, 0): m = -1, divisor = 4 + 3 = 7 -> (0, 6/7, 1/7)
    const double g = (std::log(6.0 / 7) + std::log(1.0 / 7)) / P;
    EXPECT_EQ(three->At(1, 0), 0);
    EXPECT_NEAR(three->At(1, 1), std::log(6.0 / 7) - g, 1e-12);
    EXPECT_NEAR(three->At(1, 3), std::log(1.0 / 7) - g, 1e-12);
  }
  // Equal negative values cannot be closed; they give zeros, never NaN.
  auto negatives = Logratio(src, {0, 1}, list);
  EXPECT_EQ(negatives->At(3, 0), 0);
  EXPECT_EQ(negatives->At(3, 1), 0);
  for (const double v : testing::RowMajor(*negatives)) EXPECT_FALSE(std::isnan(v));
  EXPECT_THROW(Logratio(src, {4}, list), std::out_of_range);
}

// --- transpose, find signal ------------------------------------------------------------------

TEST_F(TransformsTest, TransposeSwapsEventsAndChannelsWithTheirNames) {
  auto src = MakeRoot("S", {{1, 2, 3}, {4, 5, 6}});
  src->SetFileName("/data/S.fcs");
  list.Add(src);
  auto t = Transpose(src, list);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->IsRoot());
  EXPECT_EQ(t->GetShortName(), "Trp_1");
  EXPECT_EQ(t->GetFileName(), "/data/Trp_1.fcs");
  EXPECT_EQ(Rows(*t), (std::vector<std::vector<double>>{{1, 4}, {2, 5}, {3, 6}}));
  EXPECT_EQ(t->ParNames(), (std::vector<std::string>{"Ch1", "Ch2"}));
  EXPECT_TRUE(t->Eventnames.empty());

  src->Eventnames = {"first", "second"};
  src->Desc(1).SetName("FSC/Forward");
  auto named = Transpose(src, list);
  EXPECT_EQ(named->ParNames(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(named->Eventnames, (std::vector<std::string>{"Ch1", "FSC / Forward", "Ch3"}));

  // A large table goes through the tiles intact.
  auto big = TData::Create("B", 300, 70);
  for (int e = 0; e < 300; ++e)
    for (int p = 0; p < 70; ++p) big->Set(e, p, e * 70 + p);
  auto bt = Transpose(big, list);
  for (int e : {0, 63, 64, 299})
    for (int p : {0, 63, 64, 69}) EXPECT_EQ(bt->At(p, e), big->At(e, p));
}

TEST_F(TransformsTest, FindSignalSumsRunsAboveTheThresholdAndWritesItsTrace) {
  testing::ScopedUserFolder home;
  // Triggers 0, 5, 6, 0, 7.
  auto src = MakeRoot("S", {{0, 0}, {5, 1}, {2, 6}, {0, -1}, {7, 3}});
  list.Add(src);
  EXPECT_EQ(Triggers(*src), (std::vector<double>{0, 5, 6, 0, 7}));
  auto sig = Findsignal(src, 5, list);
  ASSERT_TRUE(sig);
  EXPECT_TRUE(sig->IsRoot());
  EXPECT_EQ(Rows(*sig), (std::vector<std::vector<double>>{{7, 7}, {7, 3}}));
  EXPECT_EQ(sig->ParNames(), (std::vector<std::string>{"Ch1", "Ch2"}));
  EXPECT_EQ(sig->Eventnames, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(testing::ReadFile(SignalTraceFile()),
            "Raw events = 5\nEvents = 2\nThreshold = 5\n"
            "(1)5,1\n +2,6 = 7,7\n"
            "(4)7,3 = 7,3\n");

  // Event 0 never starts a signal; a run at the start needs a predecessor below.
  auto early = MakeRoot("E", {{9}, {9}, {1}, {8}, {8}});
  auto e = Findsignal(early, 4.5, list);
  EXPECT_EQ(Rows(*e), (std::vector<std::vector<double>>{{16}}));
  EXPECT_NE(testing::ReadFile(SignalTraceFile()).find("Threshold = 4\n"), std::string::npos);  // halves to even

  testing::MessageCapture messages;
  EXPECT_EQ(Findsignal(src, 100, list), nullptr);
  EXPECT_EQ(messages.Messages().size(), 1u);
}

// --- join ---------------------------------------------------------------------------------------

TEST_F(TransformsTest, JoinWithLinkingMakesTheSourcesChildrenOfTheJoinedObject) {
  auto a = MakeRoot("A", {{1, 2}, {3, 4}});
  auto b = MakeRoot("B", {{5, 6}, {7, 8}, {9, 10}});
  a->SetFileName("/d/A.fcs");
  a->SetColor(1, 0x08000011);
  b->SetColor(0, 0x08000022);
  b->Eventnames = {"x", "y", "z"};
  list.Add(a);
  list.Add(b);
  auto kid = MakeChild(list, b, "G", {2});  // b's own gate child stays under b

  auto j = Join({a, b}, true);
  ASSERT_TRUE(j);
  EXPECT_TRUE(j->IsRoot());
  EXPECT_EQ(j->GetShortName(), "A+B");
  EXPECT_EQ(j->GetFileName(), "/d/A+B.fcs");
  EXPECT_EQ(Rows(*j), (std::vector<std::vector<double>>{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}));
  EXPECT_EQ(j->Eventnames, (std::vector<std::string>{"", "", "x", "y", "z"}));
  EXPECT_EQ(j->TubeSize, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(a->GetParent(), j);
  EXPECT_EQ(b->GetParent(), j);
  EXPECT_EQ(a->link(), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(b->link(), (std::vector<std::int32_t>{2, 3, 4}));
  // The colours moved up into the joined object and still show on the sources.
  EXPECT_EQ(a->GetColor(1), 0x08000011u);
  EXPECT_EQ(b->GetColor(0), 0x08000022u);
  EXPECT_EQ(j->GetColor(2), 0x08000022u);
  EXPECT_EQ(kid->GetParent(), b);
  EXPECT_EQ(kid->GetColor(0), j->GetColor(4));
  EXPECT_EQ(a->GetFullName(), "A+B_A");
}

TEST_F(TransformsTest, JoinCopiesByNameAndPadsShorterRows) {
  auto a = MakeRoot("A", {{1, 2}});
  auto b = MakeRoot("B", {{5, 6}});
  auto c = MakeRoot("C", {{7, 8, 9}});
  a->Desc(0).SetName("FS");
  a->Desc(1).SetName("SS");
  b->Desc(0).SetName("ss");
  b->Desc(1).SetName("FS");
  auto j = Join({a, b, c}, false);
  EXPECT_EQ(j->GetShortName(), "NewName");
  EXPECT_EQ(j->GetCaseSize(), 3);
  EXPECT_EQ(j->ParNames(), (std::vector<std::string>{"FS", "SS", "Ch3"}));
  // b's FS (6) lands under FS; c's longer row keeps its length.
  EXPECT_EQ(Rows(*j), (std::vector<std::vector<double>>{{1, 2, 0}, {6, 5, 0}, {7, 8, 9}}));
  EXPECT_TRUE(a->IsRoot());
  EXPECT_TRUE(b->IsRoot());
  EXPECT_EQ(Join({a}, true), nullptr);
}

// --- delete channels, cut part --------------------------------------------------------------------

TEST_F(TransformsTest, DeleteChannelsMakesAChannelSubsetChildUnlessAllOrNoneAreTicked) {
  auto src = MakeRoot("S", {{1, 2, 3}, {4, 5, 6}});
  src->Desc(2).SetName("SSC");
  list.Add(src);
  auto gate = MakeChild(list, src, "G", {1});
  gate->SetNativeColor(0x08000033);
  src->UpdateColors(list);

  EXPECT_EQ(DeleteChannels(src, {0, 1, 2}, list), nullptr);
  EXPECT_EQ(DeleteChannels(src, {}, list), nullptr);
  auto sub = DeleteChannels(src, {1}, list);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->GetParent(), src);
  ASSERT_TRUE(sub->gate);
  EXPECT_EQ(sub->gate->kind, TGateType::gtSubChannel);
  EXPECT_EQ(sub->gate->ChannelList, (std::vector<int>{0, 2}));
  EXPECT_EQ(sub->ParNames(), (std::vector<std::string>{"Ch1", "SSC"}));
  EXPECT_EQ(Rows(*sub), (std::vector<std::vector<double>>{{1, 3}, {4, 6}}));
  EXPECT_EQ(sub->link(), Identity(2));
  // The sibling gate keeps its colour, also after a later repaint.
  list.Add(sub);
  src->UpdateColors(list);
  EXPECT_EQ(src->GetColor(1), 0x08000033u);
}

TEST_F(TransformsTest, CutPartLinksTheEventRange) {
  auto src = MakeRoot("S", {{0}, {1}, {2}, {3}});
  list.Add(src);
  auto part = CutPart(src, 1, 2, list);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->GetShortName(), "bit_1");
  EXPECT_EQ(part->link(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(Rows(*part), (std::vector<std::vector<double>>{{1}, {2}}));
  EXPECT_EQ(CutPart(src, 2, 9, list)->link(), (std::vector<std::int32_t>{2, 3}));  // clamped
  EXPECT_EQ(CutPart(src, 3, 1, list), nullptr);
}

// --- discriminate, noise ----------------------------------------------------------------------------

TEST_F(TransformsTest, DiscriminateKeepsEventsAtOrAboveTheLevelWithTheirColoursAndNames) {
  auto d = MakeRoot("D", {{1, 9}, {2, 2}, {8, 0}, {3, 4}, {5, 5}});
  d->Eventnames = {"a", "b", "c", "d", "e"};
  d->TubeSize = {2, 3};
  for (int e = 0; e < 5; ++e) d->SetColor(e, 0x08000000u + static_cast<TColor>(e));
  list.Add(d);

  {
    testing::MessageCapture messages;
    EXPECT_FALSE(Discriminate(*d, 10, list));  // above every value: unchanged
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{"There is no cases above this level. Try to get level down."}));
    EXPECT_EQ(d->Getevents(), 5);
  }
  EXPECT_FALSE(Discriminate(*d, 0, list));  // keeps everything: nothing to do
  EXPECT_TRUE(notes->changed.empty());

  ASSERT_TRUE(Discriminate(*d, 5, list));
  EXPECT_EQ(Rows(*d), (std::vector<std::vector<double>>{{1, 9}, {8, 0}, {5, 5}}));
  EXPECT_EQ(d->GetColors(), (std::vector<TColor>{0x08000000, 0x08000002, 0x08000004}));
  EXPECT_EQ(d->Eventnames, (std::vector<std::string>{"a", "c", "e"}));
  EXPECT_EQ(d->TubeSize, (std::vector<std::int32_t>{1, 2}));
  ASSERT_EQ(notes->changed.size(), 1u);
}

TEST_F(TransformsTest, DiscriminateRefusesObjectsInATree) {
  auto root = MakeRoot("R", {{1}, {5}});
  list.Add(root);
  auto kid = MakeChild(list, root, "K", {0, 1});
  testing::MessageCapture messages;
  EXPECT_FALSE(Discriminate(*root, 3, list));
  EXPECT_FALSE(Discriminate(*kid, 3, list));
  EXPECT_EQ(messages.Messages().size(), 2u);
  EXPECT_EQ(root->Getevents(), 2);
  EXPECT_EQ(kid->Getevents(), 2);
}

TEST_F(TransformsTest, CutNoiseLowersOnlyEventsReachingTheLevel) {
  auto d = MakeRoot("D", {{1, 6}, {2, 3}, {10, 4}});
  list.Add(d);
  ASSERT_TRUE(CutNoise(*d, 5, list));
  EXPECT_EQ(Rows(*d), (std::vector<std::vector<double>>{{0, 1}, {2, 3}, {5, 0}}));
  EXPECT_FALSE(CutNoise(*d, 50, list));
}

TEST_F(TransformsTest, AddNoiseIsNormalWithTheTableMaximumOver50AndFollowsTheSeed) {
  constexpr int kEvents = 20000;
  auto make = [] {
    auto d = TData::Create("N", kEvents, 3);
    for (int p = 0; p < 3; ++p) std::ranges::fill(d->MutableColumn(p), 100.0);
    d->Set(0, 0, 500);  // s = 10
    return d;
  };
  auto a = make(), b = make(), c = make();
  list.Add(a);
  ASSERT_TRUE(AddNoise(*a, 42, list));
  AddNoise(*b, 42, list);
  AddNoise(*c, 43, list);
  EXPECT_EQ(Rows(*a), Rows(*b));
  EXPECT_NE(Rows(*a), Rows(*c));
  double sum = 0, sq = 0;
  int n = 0;
  const std::vector<double> values = testing::RowMajor(*a);
  for (std::size_t i = 1; i < values.size(); ++i) {
    const double x = values[i] - 100;
    sum += x;
    sq += x * x;
    ++n;
  }
  const double mean = sum / n, sd = std::sqrt(sq / n - mean * mean);
  EXPECT_NEAR(mean, 0, 0.3);
  EXPECT_NEAR(sd, 10, 0.3);
  auto zero = TData::Create("Z", 3, 2);
  EXPECT_FALSE(AddNoise(*zero, 1, list));
}

// --- channel order, boxcar, rearrange -------------------------------------------------------------

TEST_F(TransformsTest, SwapChannelsReversesEveryRowAndKeepsTheNames) {
  auto d = MakeRoot("D", {{1, 2, 3}, {4, 5, 6}});
  d->Desc(0).SetName("FS");
  list.Add(d);
  ASSERT_TRUE(SwapChannels(*d, list));
  EXPECT_EQ(Rows(*d), (std::vector<std::vector<double>>{{3, 2, 1}, {6, 5, 4}}));
  EXPECT_EQ(d->Desc(0).GetName(), "FS");
}

TEST_F(TransformsTest, BoxCarScalesByTheBoxcarWidthRelativeToItsMean) {
  // BW mean a = 2.
  auto d = MakeRoot("D", {{10, 1}, {10, 3}, {10, 0}, {10, 4}});
  d->Desc(1).SetName(" bw ");
  list.Add(d);
  ASSERT_TRUE(BoxCarDiv(*d, list));
  EXPECT_EQ(Rows(*d), (std::vector<std::vector<double>>{{20, 1}, {10 * 2.0 / 3, 3}, {10, 0}, {5, 4}}));
  ASSERT_TRUE(BoxCarMul(*d, list));
  EXPECT_DOUBLE_EQ(d->At(0, 0), 10);
  EXPECT_DOUBLE_EQ(d->At(1, 0), 10);
  EXPECT_DOUBLE_EQ(d->At(3, 0), 10);

  auto none = MakeRoot("N", {{1, 2}});
  EXPECT_FALSE(BoxCarDiv(*none, list));
  auto zeroMean = MakeRoot("Z", {{1, -1}, {1, 1}});
  zeroMean->Desc(1).SetName("BW");
  EXPECT_FALSE(BoxCarMul(*zeroMean, list));
  EXPECT_EQ(Rows(*zeroMean), (std::vector<std::vector<double>>{{1, -1}, {1, 1}}));
}

TEST_F(TransformsTest, RearrangeParRebuildsRowsFromNamedChannels) {
  auto d = MakeRoot("D", {{1, 2, 3}, {4, 5, 6}});
  d->Desc(0).SetName("FS");
  d->Desc(1).SetName("SS");
  d->Desc(2).SetName("FL1");
  d->Desc(2).log = true;
  list.Add(d);
  EXPECT_FALSE(RearrangePar(*d, {"fs", "SS", "FL1"}));  // already in order
  ASSERT_TRUE(RearrangePar(*d, {"FL1", "FS", "NEW", "SS"}));
  EXPECT_EQ(d->GetCaseSize(), 4);
  EXPECT_EQ(d->ParNames(), (std::vector<std::string>{"FL1", "FS", "NEW", "SS"}));
  EXPECT_TRUE(d->Desc(0).log);
  EXPECT_EQ(Rows(*d), (std::vector<std::vector<double>>{{3, 1, 0, 2}, {6, 4, 0, 5}}));
  ASSERT_TRUE(RearrangePar(*d, {"SS"}));
  EXPECT_EQ(Rows(*d), (std::vector<std::vector<double>>{{2}, {5}}));
  EXPECT_FALSE(RearrangePar(*d, {}));
}

}  // namespace
}  // namespace vortalis
