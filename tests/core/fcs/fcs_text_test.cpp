// The keyword dictionary, the single-precision matrix and the display scales.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/fcs/fcs_matrix.h"
#include "core/fcs/fcs_scale.h"
#include "core/fcs/fcs_text.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

// A decoded TEXT from "key/value" pairs (delimiter "/").
TText Decoded(const std::vector<std::pair<std::string, std::string>>& pairs, std::int64_t dataLength = 1 << 20) {
  std::string seg = "/";
  for (const auto& [k, v] : pairs) seg += k + "/" + v + "/";
  TText t = TText::Parse(seg);
  t.Decode(dataLength);
  return t;
}

std::vector<std::pair<std::string, std::string>> Basic(int pars, const std::string& type = "I",
                                                       const std::string& byteord = "1,2,3,4") {
  std::vector<std::pair<std::string, std::string>> kv = {
      {"$DATATYPE", type}, {"$MODE", "L"}, {"$BYTEORD", byteord}, {"$TOT", "10"}, {"$PAR", std::to_string(pars)}};
  for (int n = 1; n <= pars; ++n) {
    kv.push_back({"$P" + std::to_string(n) + "N", "FL" + std::to_string(n)});
    kv.push_back({"$P" + std::to_string(n) + "B", "16"});
    kv.push_back({"$P" + std::to_string(n) + "R", "1024"});
  }
  return kv;
}

TEST(FcsText, TokenisingKeepsOrderAndUndoublesDelimiters) {
  // Leading delimiters skipped, doubled delimiter is one character, values
  // trimmed, an empty key skipped, an odd last token ignored.
  const TText t = TText::Parse("//$P1N/FSC//A/ $Z / z /$A/1/ /lost/$B/2/orphan");
  EXPECT_EQ(t.GetValue("$P1N"), "FSC/A");
  EXPECT_EQ(t.GetValue("$Z"), "z");
  ASSERT_EQ(t.count(), 4);
  EXPECT_EQ(t.Pairs()[0].first, "$P1N");
  EXPECT_EQ(t.Pairs()[1].first, "$Z");
  EXPECT_EQ(t.Pairs()[2].first, "$A");
  EXPECT_EQ(t.Pairs()[3].first, "$B");
  EXPECT_FALSE(t.Contains("orphan"));
  EXPECT_EQ(t.Delim, '/');

  // Empty values of older files: a doubled delimiter between two keywords.
  const TText e = TText::Parse("\\$P3S\\\\$P4S\\\\$P6N\\FL1-A\\$FIL\\a\\\\$b\\");
  EXPECT_EQ(e.GetValue("$P3S"), "");
  EXPECT_TRUE(e.Contains("$P4S"));
  EXPECT_EQ(e.GetValue("$P6N"), "FL1-A");
  EXPECT_EQ(e.GetValue("$FIL"), "a\\$b");  // inside a value it stays a delimiter

  // Another delimiter; Latin-1 bytes become UTF-8.
  const TText u =
      TText::Parse(std::string("\x0c"
                               "$CYT\x0c"
                               "Zelle \xB5m\x0c"));
  EXPECT_EQ(u.Delim, '\x0c');
  EXPECT_EQ(u.GetValue("$CYT"), "Zelle \xC2\xB5m");
}

TEST(FcsText, SetValueReplacesInPlaceAndLookupsAreExact) {
  TText t = TText::Parse("/$A/1/$B/2/");
  t.SetValue("$A", "3");
  t.Add("$C", "4");
  ASSERT_EQ(t.count(), 3);
  EXPECT_EQ(t.Pairs()[0], (std::pair<std::string, std::string>{"$A", "3"}));
  EXPECT_EQ(t.Pairs()[2].first, "$C");
  EXPECT_EQ(t.GetValue("$a"), "");  // keys are case-sensitive
  EXPECT_EQ(t.IntValue("$NONE"), 0);
  t.SetValue("$X", "12x");
  EXPECT_THROW(t.IntValue("$X"), std::runtime_error);
}

TEST(FcsText, ByteOrderIsCompletedToEightEntries) {
  struct Case {
    std::string byteord, type;
    std::array<std::int32_t, 8> expected;
    bool little;
  };
  const Case cases[] = {
      {"4,3,2,1", "I", {4, 3, 2, 1, 8, 7, 6, 5}, false},
      {"1,2,3,4", "I", {1, 2, 3, 4, 5, 6, 7, 8}, true},
      {"1,2", "I", {1, 2, 3, 4, 5, 6, 7, 8}, true},
      {"2,1", "I", {2, 1, 4, 3, 6, 5, 8, 7}, false},
      {"1234", "I", {1, 2, 3, 4, 5, 6, 7, 8}, true},
      {"4,3,2,1", "D", {8, 7, 6, 5, 4, 3, 2, 1}, false},
      {"1,2,3,4,5,6,7,8", "D", {1, 2, 3, 4, 5, 6, 7, 8}, true},
      {"3,2,1", "I", {3, 2, 1, 0, 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    const TText t = Decoded(Basic(1, c.type, c.byteord));
    EXPECT_EQ(t.ByteOrd, c.expected) << c.byteord << " " << c.type;
    EXPECT_EQ(t.LittleEndian, c.little) << c.byteord;
    EXPECT_EQ(t.ByteCount, 8);
  }
}

TEST(FcsText, ParameterTableMasksWidthsAndNames) {
  auto kv = Basic(4);
  kv.push_back({"$P2R", "1000"});  // replaces 1024
  kv.push_back({"$P4N", " "});
  for (auto& [k, v] : kv) {
    if (k == "$P3R") k = "$P3X";  // parameter 3 without $PnR
    if (k == "$P4B") v = "0";     // width 0 takes the widest
  }
  kv.push_back({"$P1B", "24"});
  kv.push_back({"$P1G", "2.5"});
  kv.push_back({"$P2E", "4,1"});
  kv.push_back({"$P3E", "3"});
  kv.push_back({"P2DISPLAY", "log"});
  kv.push_back({"#P1Label", "CD4"});
  const TText t = Decoded(kv);
  ASSERT_EQ(t.par_Count, 4);
  EXPECT_EQ(t.pars[0].mask, 1023);
  EXPECT_EQ(t.pars[1].mask, 1023);
  EXPECT_EQ(t.pars[2].mask, 16777215);
  EXPECT_EQ(t.pars[3].bits, 24);
  EXPECT_EQ(t.pars[3].bytes, 3);
  EXPECT_EQ(t.pars[3].name, "nn3");
  EXPECT_DOUBLE_EQ(t.pars[0].gain, 2.5);
  EXPECT_DOUBLE_EQ(t.pars[1].gain, 1.0);
  EXPECT_DOUBLE_EQ(t.pars[1].decade, 4);
  EXPECT_DOUBLE_EQ(t.pars[1].intersect, 1);
  EXPECT_DOUBLE_EQ(t.pars[2].decade, 3);
  EXPECT_DOUBLE_EQ(t.pars[2].intersect, 1.0);  // one field only
  EXPECT_TRUE(t.pars[1].displayLog);
  EXPECT_FALSE(t.pars[0].displayLog);
  // A label fills a missing long name.
  EXPECT_EQ(t.ParLongName(0), "CD4");
  EXPECT_EQ(t.ParSomeName(0), "FL1 / CD4");
}

TEST(FcsText, BitPackedMarkDependsOnTheDataLength) {
  auto kv = Basic(2);
  for (auto& [k, v] : kv)
    if (k == "$P1B" || k == "$P2B") v = "10";
  // 10 events of 2 x 10 bits: 25 bytes packed, 40 bytes as 2-byte values.
  const TText packed = Decoded(kv, 25);
  EXPECT_EQ(packed.pars[0].bytes, 2);
  EXPECT_TRUE(packed.BitPacked);
  const TText padded = Decoded(kv, 40);
  EXPECT_FALSE(padded.BitPacked);
}

TEST(FcsText, DecodingErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> kv;
    std::string message;
  };
  const Case cases[] = {
      {{{"$DATATYPE", "I"}, {"$PAR", "1"}}, "FCS Error: Cannot get mandatory pars"},
      {{{"$DATATYPE", "I"}, {"$MODE", "L"}, {"$PAR", "0"}}, "Error reading a dataset: $PAR is 0"},
      {{{"$DATATYPE", "I"}, {"$MODE", "L"}, {"$PAR", "5000000"}, {"$P1B", "8"}},
       "Error reading a dataset: $PAR is 5000000 but the TEXT holds only 4 keywords"},
      {{{"$DATATYPE", "I"}, {"$MODE", "L"}, {"$PAR", "1"}, {"$P1B", "8"}, {"$TOT", "many"}},
       "'many' is not a valid integer value ($TOT)"},
      {{{"$DATATYPE", "Q"}, {"$MODE", "L"}, {"$PAR", "1"}}, "Error reading a dataset: $DATATYPE Q is not supported"},
  };
  for (const auto& c : cases) {
    try {
      Decoded(c.kv);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Without $DATATYPE nothing is decoded, and that is not an error here.
  const TText none = Decoded({{"$PAR", "2"}});
  EXPECT_EQ(none.par_Count, 0);
}

TEST(FcsText, EventCountAndOptionalNumbers) {
  auto kv = Basic(2);
  kv.erase(kv.begin() + 3);  // no $TOT
  kv.push_back({"$TIMESTEP", "x0.1"});
  const TText t = Decoded(kv, 4 * 7 + 3);  // 7 whole events of 4 bytes
  EXPECT_EQ(t.tot, 7);
  EXPECT_EQ(t.timestep, 0.0);
  // $PAR missing: the largest parameter number.
  const TText u = Decoded({{"$DATATYPE", "F"}, {"$MODE", "L"}, {"$P3B", "32"}, {"$P1B", "32"}, {"$TOT", "1"}});
  EXPECT_EQ(u.par_Count, 3);
}

TEST(FcsText, TimeParameters) {
  auto split = Basic(3);
  split.push_back({"$P2N", "TIME LSW"});
  split.push_back({"$P3N", "TIME MSW"});
  TText t = Decoded(split);
  EXPECT_EQ(t.TimeLSW, 2);
  EXPECT_EQ(t.TimeMSW, 3);
  EXPECT_EQ(t.TimeBitSize, 16);
  EXPECT_EQ(t.TimePar, 0);
  EXPECT_EQ(t.FixedParCount, 2);
  t.DeleteUselessParams();
  EXPECT_EQ(t.par_Count, 2);
  EXPECT_EQ(t.GetValue("$PAR"), "2");
  EXPECT_EQ(t.ParShortName(1), "TIME");
  EXPECT_EQ(t.ParLongName(1), "TIME");
  EXPECT_EQ(t.GetValue("$P3N"), "");

  auto single = Basic(3);
  single.push_back({"$P3N", "Time"});
  const TText s = Decoded(single);
  EXPECT_EQ(s.TimePar, 3);
  EXPECT_EQ(s.TimeLSW, 0);
  EXPECT_EQ(s.FixedParCount, 3);

  // Only integer data look for time words.
  auto floats = Basic(3, "F");
  floats.push_back({"$P3N", "Time"});
  EXPECT_EQ(Decoded(floats).TimePar, 0);
}

TEST(FcsText, DeleteParamRenumbersLaterParametersInPlace) {
  TText t = Decoded({{"$DATATYPE", "F"},
                     {"$MODE", "L"},
                     {"$PAR", "3"},
                     {"$P1N", "A"},
                     {"$P2N", "B"},
                     {"P2DISPLAY", "LOG"},
                     {"$P3N", "C"},
                     {"P3DISPLAY", "LIN"},
                     {"$P1B", "32"},
                     {"$P2B", "32"},
                     {"$P3B", "32"},
                     {"$TOT", "1"},
                     {"$PLATE", "x"}});
  t.DeleteParam(2);
  std::vector<std::string> keys;
  for (const auto& kv : t.Pairs()) keys.push_back(kv.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"$DATATYPE", "$MODE", "$PAR", "$P1N", "$P2N", "P2DISPLAY", "$P1B", "$P2B",
                                            "$TOT", "$PLATE"}));
  EXPECT_EQ(t.GetValue("$P2N"), "C");
  EXPECT_EQ(t.GetValue("P2DISPLAY"), "LIN");
  EXPECT_EQ(t.GetValue("$PAR"), "2");
  ASSERT_EQ(t.pars.size(), 2u);
  EXPECT_EQ(t.pars[1].name, "C");

  t.AddPar("Aug", true);
  EXPECT_EQ(t.par_Count, 3);
  EXPECT_EQ(t.GetValue("$PAR"), "3");
  EXPECT_EQ(t.GetValue("$P3N"), "Aug");
  EXPECT_EQ(t.GetValue("$P3B"), "32");
  EXPECT_EQ(t.GetValue("$P3R"), "0");
  EXPECT_EQ(t.GetValue("$P3D"), "Logarithmic,7,1.0");
  t.AddPar("Lin", false);
  EXPECT_EQ(t.GetValue("$P4D"), "Linear, 0,0");
  EXPECT_EQ(t.ParOfParNames(), (std::vector<std::string>{"N", "DISPLAY", "B", "R", "D"}));
}

TEST(FcsText, ParIndByNameOrder) {
  TText t = Decoded({{"$DATATYPE", "F"},
                     {"$MODE", "L"},
                     {"$PAR", "3"},
                     {"$P1N", "FL1-A"},
                     {"$P1S", "CD3"},
                     {"$P2N", "CD3"},
                     {"$P3N", "FSC"},
                     {"$P1B", "32"},
                     {"$P2B", "32"},
                     {"$P3B", "32"},
                     {"$TOT", "1"}});
  EXPECT_EQ(t.ParIndByName("cd3"), 1);  // short name before long name
  EXPECT_EQ(t.ParIndByName("fl1-a"), 0);
  EXPECT_EQ(t.ParIndByName("FSC-H"), 2);  // a short name that begins the name
  EXPECT_EQ(t.ParIndByName("SSC"), -1);
  EXPECT_EQ(t.ParIndByName("  "), -1);
}

TEST(FcsText, Spillover) {
  TText t = Decoded(Basic(3));  // names FL1, FL2, FL3
  t.SetValue("$SPILLOVER", "2,FL1,FL2,1,0.1,0.2,1");
  TSpillover s = t.ParseSpillover();
  EXPECT_EQ(s.indices, (std::vector<int>{0, 1}));
  EXPECT_EQ(s.matrix, (std::vector<std::vector<double>>{{1, 0.1}, {0.2, 1}}));

  // Numbers, the diagonal forced to 1, "SPILL" when $SPILLOVER is blank.
  t.SetValue("$SPILLOVER", " ");
  t.SetValue("SPILL", "2,3,1,0.5,0.1,0.2,0.7");
  s = t.ParseSpillover();
  EXPECT_EQ(s.indices, (std::vector<int>{2, 0}));
  EXPECT_EQ(s.matrix, (std::vector<std::vector<double>>{{1, 0.1}, {0.2, 1}}));

  for (const char* bad : {"2,FL1,XX,1,0,0,1", "2,FL1,FL2,1,0,zero,1", "2,FL1,FL2,1,0,0", "x", "2,1,7,1,0,0,1"}) {
    t.SetValue("SPILL", bad);
    EXPECT_TRUE(t.ParseSpillover().Empty()) << bad;
  }

  // Numbers count parameters as in the file: after the time word at number 2
  // was merged away, number 3 is index 1. Names are already current.
  auto timed = Basic(3);
  timed.push_back({"$P1N", "TIME LSW"});
  timed.push_back({"$P2N", "TIME MSW"});
  TText m = Decoded(timed);
  m.DeleteUselessParams();
  m.SetValue("$SPILLOVER", "1,3,1");
  EXPECT_EQ(m.ParseSpillover().indices, (std::vector<int>{1}));
  m.SetValue("$SPILLOVER", "1,FL3,1");
  EXPECT_EQ(m.ParseSpillover().indices, (std::vector<int>{1}));
}

TEST(FcsText, WriteToDoublesDelimitersAndReadsBack) {
  TText t;
  t.Add("$FIL", "a/b");
  t.Add("$EMPTY", "");
  t.Add("$X", "1");
  const std::string out = t.WriteTo();
  EXPECT_EQ(out, "/$FIL/a//b/$EMPTY/ /$X/1/");
  EXPECT_EQ(t.Size(), static_cast<std::int64_t>(out.size()));
  const TText back = TText::Parse(out);
  EXPECT_EQ(back.GetValue("$FIL"), "a/b");
  EXPECT_EQ(back.GetValue("$EMPTY"), "");
  EXPECT_EQ(back.GetValue("$X"), "1");
}

TEST(FcsText, DataDoNotNeedConversion) {
  TText same = Decoded(Basic(3, "I", "1,2,3,4"));
  EXPECT_TRUE(same.DataDoNotNeedConversion());
  EXPECT_EQ(same.Mask, 1023);
  EXPECT_EQ(same.BytesNumber, 2);
  EXPECT_FALSE(Decoded(Basic(3, "I", "4,3,2,1")).DataDoNotNeedConversion());
  EXPECT_FALSE(Decoded(Basic(3, "F", "1,2,3,4")).DataDoNotNeedConversion());
  auto mixed = Basic(3);
  mixed.push_back({"$P2R", "4096"});
  EXPECT_FALSE(Decoded(mixed).DataDoNotNeedConversion());
}

TEST(FcsMatrix, ColumnsCopyTruncateAndRelease) {
  TNSingleMatrix m;
  m.Init(4, 3);
  EXPECT_EQ(m.SampleCount(), 4u);
  EXPECT_EQ(m.FeatureCount(), 3u);
  for (std::size_t s = 0; s < 4; ++s)
    for (std::size_t f = 0; f < 3; ++f) m.Set(s, f, static_cast<float>(10 * s + f));
  EXPECT_EQ(m.Get(2, 1), 21.0f);
  EXPECT_EQ(m.Column(1)[2], 21.0f);
  const TNSingleMatrix copy = m;  // deep copy
  m.Set(2, 1, -1);
  EXPECT_EQ(copy.Get(2, 1), 21.0f);
  m.TruncateSamples(3);
  EXPECT_EQ(m.SampleCount(), 3u);
  EXPECT_EQ(m.Get(1, 2), 12.0f);
  EXPECT_EQ(m.Get(2, 0), 20.0f);
  m.ReleaseColumn(0);
  EXPECT_TRUE(m.Column(0).empty());
  EXPECT_EQ(m.FeatureCount(), 3u);
  EXPECT_EQ(m.Get(2, 2), 22.0f);
}

TEST(FcsScale, HyperlogWidthAndTransform) {
  // No negative values: w = 0, the base-10 area hyperbolic sine.
  TScale s;
  s.Prepare(TMinMax{0, 1000, 0}, TScaleType::stHyperlog);
  EXPECT_EQ(s.Width, 0.0f);
  EXPECT_EQ(s.Transform(0), 0.0f);
  EXPECT_FLOAT_EQ(s.Transform(10), static_cast<float>(std::log10(10 + std::sqrt(101.0))));
  EXPECT_FLOAT_EQ(s.Transform(-10), -s.Transform(10));

  // w = min(-NP, 0.001 * max).
  TScale h;
  h.Prepare(TMinMax{-80, 262144, -50}, TScaleType::stHyperlog);
  EXPECT_EQ(h.Width, 50.0f);
  for (float x : {1.0f, 37.0f, 5000.0f}) EXPECT_FLOAT_EQ(h.Transform(-x), -h.Transform(x));
  EXPECT_NEAR(h.Transform(1e6f), std::log10(1e6 / 50), 1e-4);
  h.Prepare(TMinMax{-80, 10000, -50}, TScaleType::stHyperlog);
  EXPECT_EQ(h.Width, 10.0f);

  TScale lin;
  lin.Prepare(TMinMax{-80, 262144, -50}, TScaleType::stLin);
  EXPECT_EQ(lin.Transform(-12.5f), -12.5f);
}

TEST(FcsScale, NegativePercentile) {
  EXPECT_EQ(NegativePercentile5(std::vector<float>{1, 2, 3}), 0.0f);
  std::vector<float> v;
  for (int i = 1; i <= 41; ++i) v.push_back(static_cast<float>(-i));  // k = 41: position round(2.0) = 2
  v.push_back(5);
  EXPECT_EQ(NegativePercentile5(v), -39.0f);
  EXPECT_EQ(NegativePercentile5(std::vector<float>{-3}), -3.0f);
}

}  // namespace
}  // namespace vortalis
