// The band-list record: round trips of every band class, the older Gaussian
// list, and damaged records that must end in "Stream Read Error" with the
// list as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/analysis/analysis_support.h"
#include "core/analysis/band_list.h"
#include "core/base/binary_stream.h"

namespace vortalis {
namespace {

void Decorate(TBandPars& b, int seed) {
  for (int k = 0; k < b.ParCount(); ++k) {
    b.SetPar(k, seed + 0.25 * k);
    b.SetAmin(k, -seed - k);
    b.SetAmax(k, seed * 10.0 + k);
    b.SetPargroup(k, k % 2 ? seed : 0);
    b.SetParFix(k, k == 1);
  }
  b.XValues = {1.5, 2.5, seed * 1.0};
  b.B0 = seed / 3.0;
  b.Band = {static_cast<float>(seed), static_cast<float>(seed + 7.5)};
  b.Count = 100 + seed;
  b.Average = 50.5;
  b.Variance = 4.25;
  b.PValue = 0.125;
  b.Name = "G" + std::to_string(seed) + " µ";
  b.Ban = seed % 2;
  b.Allow = seed % 3 == 0;
  b.Below = true;
}

// One band of every class, the mixture holding two Gaussians; a baseline of
// order 2.
void Fill(TBandList& list) {
  auto plain = std::make_unique<TBandPars>();
  plain->SetParCount(2);
  list.Add(std::move(plain));
  list.Add(std::make_unique<TGaussBand>());
  list.Add(std::make_unique<TLogGaussBand>());
  list.Add(std::make_unique<TFlatTopBand>());
  auto comb = std::make_unique<TMultiGBand>();
  comb->SetGCount(3);
  list.Add(std::move(comb));
  auto mixture = std::make_unique<TGaussMixture>();
  mixture->SetMaxGaussNumber(12);
  mixture->List().Add(7, 8, 9);
  mixture->List().Add(10, 11, 12);
  mixture->SetParCount(6);
  list.Add(std::move(mixture));
  for (int i = 0; i < list.Count(); ++i) Decorate(list[i], i + 1);
  list.Base().SetOrder(2);
  for (int k = 0; k < 3; ++k) list.Base().SetPar(k, k - 0.5);
}

std::vector<std::uint8_t> Save(const TBandList& list) {
  TBinaryWriter w;
  list.SaveToStream(w);
  return w.Take();
}

void Load(TBandList& list, const std::vector<std::uint8_t>& bytes) {
  TBinaryReader r(bytes);
  list.LoadFromStream(r);
}

TEST(BandStream, EveryClassRoundTrips) {
  TBandList list;
  Fill(list);
  const auto bytes = Save(list);
  TBandList back;
  back.Base().SetEnabled(true);
  Load(back, bytes);
  EXPECT_EQ(Save(back), bytes);
  ASSERT_EQ(back.Count(), 6);
  const char* classes[] = {"TBandPars", "TGaussBand", "TLogGaussBand", "TFlatTopBand", "TMultiGBand", "TGaussMixture"};
  for (int i = 0; i < 6; ++i) {
    const TBandPars& b = back[i];
    EXPECT_STREQ(b.ClassName(), classes[i]);
    EXPECT_EQ(b.Name, "G" + std::to_string(i + 1) + " µ");
    EXPECT_EQ(b.Band.Y, i + 1 + 7.5f);
    EXPECT_EQ(b.Ban, (i + 1) % 2 == 1);
    EXPECT_EQ(b.Allow, (i + 1) % 3 == 0);
    EXPECT_TRUE(b.Below);
    EXPECT_EQ(b.PValue, 0.125);
    EXPECT_EQ(b.XValues, (std::vector<double>{1.5, 2.5, i + 1.0}));
    EXPECT_TRUE(b.GetParFix(1));
    EXPECT_EQ(b.GetPargroup(1), i + 1);
    for (int k = 0; k < b.ParCount(); ++k) EXPECT_EQ(b.GetPar(k), list[i].GetPar(k)) << classes[i] << k;
  }
  const auto& mixture = static_cast<const TGaussMixture&>(back[5]);
  EXPECT_EQ(mixture.MaxGaussNumber(), 12);
  ASSERT_EQ(mixture.List().Count(), 2);
  EXPECT_EQ(mixture.GetPar(4), 6 + 0.25 * 4);  // band 1, parameter 1
  EXPECT_EQ(static_cast<const TGaussBand&>(mixture.List()[1]).B(), 6 + 0.25 * 4);
  EXPECT_EQ(back.Base().Order(), 2);
  EXPECT_EQ(back.Base().GetPar(2), 1.5);
  EXPECT_TRUE(back.Base().GetEnabled());  // not part of the record

  TBandList copy;
  EXPECT_EQ(copy.Add(list), 6);
  EXPECT_EQ(Save(copy), bytes);
}

TEST(BandStream, CopyToGoesOnlyToTheSameClass) {
  TGaussBand a, b;
  TLogGaussBand c;
  Decorate(a, 4);
  a.CopyTo(b);
  EXPECT_EQ(b.Name, a.Name);
  EXPECT_EQ(b.C(), a.C());
  EXPECT_EQ(b.XValues, a.XValues);
  a.CopyTo(c);
  EXPECT_EQ(c.Name, "");
  EXPECT_EQ(c.C(), 0);
}

TEST(BandStream, VersionOneListBecomesGaussians) {
  TBinaryWriter w;
  w.WriteInt32(1);
  w.WriteInt32(2);
  for (int rv : {1, 2}) {
    w.WriteInt32(rv);
    for (double v : {0.5 * rv, 10.0 * rv, 20.0 * rv, 3.0 * rv}) w.WriteDouble(v);  // B0, A, B, C
    w.WriteSingle(1.0f * rv);
    w.WriteSingle(9.0f * rv);
    for (double v : {1.0, 2.0, 3.0, 0.5}) w.WriteDouble(v);
    w.WriteWideString(rv == 1 ? "G1" : "G2/M");
    w.WriteBool(true);
    if (rv > 1) {
      w.WriteBool(true);
      w.WriteBool(true);
    }
  }
  TBandList list;
  list.Base().SetOrder(2);
  list.Base().SetPar(0, 42);
  list.Add(1, 2, 3);
  Load(list, w.Bytes());
  ASSERT_EQ(list.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const auto& g = dynamic_cast<const TGaussBand&>(list[i]);
    const int rv = i + 1;
    EXPECT_STREQ(g.ClassName(), "TGaussBand");
    EXPECT_EQ(g.A(), 10.0 * rv);
    EXPECT_EQ(g.B(), 20.0 * rv);
    EXPECT_EQ(g.C(), 3.0 * rv);
    EXPECT_EQ(g.B0, 0.5 * rv);
    EXPECT_EQ(g.Band.X, 1.0f * rv);
    EXPECT_EQ(g.Band.Y, 9.0f * rv);
    EXPECT_EQ(g.Variance, 3.0);
    EXPECT_TRUE(g.Ban);
    EXPECT_EQ(g.Allow, rv > 1);
    EXPECT_EQ(g.Below, rv > 1);
  }
  EXPECT_EQ(list[1].Name, "G2/M");
  EXPECT_EQ(list.Base().GetPar(0), 42);  // the baseline is left as it was
}

// Expects the record to end with "Stream Read Error" and the list to keep
// its one band.
void ExpectRefused(const std::vector<std::uint8_t>& bytes, const std::string& what) {
  TBandList list;
  list.Add(1, 2, 3);
  list.Base().SetPar(1, 7);
  try {
    Load(list, bytes);
    ADD_FAILURE() << what << ": read without error";
  } catch (const EStreamReadError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Stream Read Error", 0), 0u) << what << ": " << e.what();
  }
  ASSERT_EQ(list.Count(), 1) << what;
  EXPECT_EQ(static_cast<const TGaussBand&>(list[0]).C(), 3) << what;
  EXPECT_EQ(list.Base().GetPar(1), 7) << what;
}

TEST(BandStream, DamagedRecordsAreRefused) {
  TBandList full;
  Fill(full);
  const auto bytes = Save(full);
  for (std::size_t n = 0; n < bytes.size(); ++n)
    ExpectRefused(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)),
                  "cut at " + std::to_string(n));

  // The list header: version 2, an empty baseline record, then a count.
  const auto header = [](std::int32_t count) {
    TBinaryWriter w;
    w.WriteInt32(2);
    TBaseLine().TEvalFunction::SaveToStream(w);
    w.WriteInt32(count);
    return w;
  };
  ExpectRefused(header(0x7fffffff).Take(), "a band count far beyond the record");
  ExpectRefused(header(-1).Take(), "a negative band count");
  {
    auto w = header(1);
    w.WriteInt32(1'000'000);  // class name length
    w.WriteBytes("T\0G\0", 4);
    ExpectRefused(w.Take(), "a class name longer than the record");
  }
  {
    // A Gaussian record claiming two parameters (arrays of two: consistent,
    // but not a Gaussian).
    auto w = header(1);
    w.WriteWideString("TGaussBand");
    w.WriteInt32(2);
    w.WriteInt32(2);
    for (int a = 0; a < 3; ++a) w.WriteDoubleArray(std::vector<double>{1, 2});
    for (int a = 0; a < 2; ++a) w.WriteInt32Array(std::vector<std::int32_t>{0, 0});
    w.WriteInt32(2);
    w.WriteBool(false);
    w.WriteBool(false);
    w.WriteDoubleArray({});
    w.WriteInt32(1);                               // the band form
    for (int d = 0; d < 6; ++d) w.WriteDouble(0);  // B0, Band (as two singles), statistics
    w.WriteWideString("G1");
    for (int f = 0; f < 3; ++f) w.WriteBool(false);
    w.WriteInt32(3);
    ExpectRefused(w.Take(), "a Gaussian with two parameters");
  }
  {
    // Arrays of another length than ParCount.
    auto w = header(1);
    w.WriteWideString("TBandPars");
    w.WriteInt32(2);
    w.WriteInt32(3);
    w.WriteDoubleArray(std::vector<double>{1, 2, 3});
    w.WriteDoubleArray(std::vector<double>{1, 2});
    ExpectRefused(w.Take(), "arrays shorter than ParCount");
  }
}

TEST(BandStream, UnknownClassIsLoggedAndRefused) {
  testing::LogCapture log;
  TBandList list;
  list.Add(std::make_unique<TGaussBand>());
  auto bytes = Save(list);
  // Rename the band's class in place: "TGaussBand" becomes "TFoussBand".
  const std::u16string from = u"TGauss", to = u"TFouss";
  for (std::size_t i = 0; i + from.size() * 2 <= bytes.size(); ++i)
    if (std::equal(from.begin(), from.end(), reinterpret_cast<const char16_t*>(bytes.data() + i))) {
      std::copy(to.begin(), to.end(), reinterpret_cast<char16_t*>(bytes.data() + i));
      break;
    }
  ExpectRefused(bytes, "an unknown class");
  EXPECT_TRUE(log.Has("ERROR: Unknown Class: TFoussBand"));
}

TEST(BandStream, NestingOfMixturesIsBounded) {
  // Mixture records nested a hundred thousand deep, written flat: each
  // level is a list header with one band and a mixture's band form up to
  // its own list; an empty list closes the innermost one.
  const auto emptyList = Save(TBandList());
  TBinaryWriter mixture;
  TGaussMixture().SaveToStream(mixture);
  const auto& m = mixture.Bytes();
  const std::vector<std::uint8_t> prefix(m.begin(), m.end() - static_cast<long>(emptyList.size()));
  TBinaryWriter level;
  level.WriteInt32(2);
  TBaseLine().TEvalFunction::SaveToStream(level);
  level.WriteInt32(1);
  level.WriteBytes(prefix.data(), prefix.size());
  TBinaryWriter w;
  for (int d = 0; d < 100'000; ++d) w.WriteBytes(level.Bytes().data(), level.Bytes().size());
  w.WriteBytes(emptyList.data(), emptyList.size());
  ExpectRefused(w.Take(), "mixtures nested 100000 deep");
}

}  // namespace
}  // namespace vortalis
