// The reference-spectra database, the unmixing solvers, the decomposition
// result object, classification by references and the spectra library.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "core/analysis/average.h"
#include "core/analysis/reference_spectra.h"
#include "core/analysis/dye_spectra_store.h"
#include "core/analysis/dye_abundances.h"
#include "core/analysis/spectral_unmix.h"
#include "core/base/binary_stream.h"
#include "core/data/data_list.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::MessageCapture;
using testing::TempDir;

// --- the database ---------------------------------------------------------------

std::vector<std::uint8_t> Record(const std::string& name, const std::vector<double>& values) {
  // Builds one database record in the layout the loader reads: the name with its count, then the
  // values with their count. The tests splice these bytes together to make files.
  TBinaryWriter w;
  w.WriteAnsiString(name);
  w.WriteDoubleArray(values);
  return w.Take();
}

TEST(SpectralDatabase, LivesInTheUserFolderAndKeepsSpectraAcrossLoads) {
  testing::ScopedUserFolder home;
  {
    TDBSpec db;
    // The no-argument constructor places the file under the user folder in spdb, and creates that
    // folder.
    EXPECT_EQ(db.FileName(), home.Dir().File("spdb/specs.dat"));
    EXPECT_TRUE(std::filesystem::is_directory(home.Dir().File("spdb")));
    db.Add("FITC", {0.1, 1, 0.25});
    db.Add("PE", {0, 0.3, 1});
    // Add only changes memory. Nothing reaches the disk until the object is destroyed or Save is
    // called.
    EXPECT_FALSE(db.Saved());
  }  // saved when it goes
  // A second object on the same default path reads what the first one wrote when it went out of
  // scope.
  TDBSpec db;
  ASSERT_EQ(db.Count(), 2);
  EXPECT_EQ(db.Name(1), "PE");
  EXPECT_EQ(db.GetItem(0), (std::vector<double>{0.1, 1, 0.25}));
  // A clean load leaves LoadProblem empty. It only holds text when something went wrong.
  EXPECT_TRUE(db.LoadProblem().empty());
  // GetItem checks its index, so one past the last spectrum throws instead of reading past the
  // end.
  EXPECT_THROW(db.GetItem(2), std::out_of_range);
}

TEST(SpectralDatabase, DeletingRewritesTheFileWithoutTheDeletedSpectra) {
  TempDir dir;
  const std::string file = dir.File("specs.dat");
  {
    TDBSpec db(file);
    for (const char* n : {"a", "b", "c", "d"}) db.Add(n, {1, 2});
  }
  {
    TDBSpec db(file);
    db.Delete(3);  // the dialog deletes from the last ticked to the first
    // After Delete(3) has removed d, index 1 is still b. That leaves a and c, in that order.
    db.Delete(1);
    db.Save();
  }
  auto expected = Record("a", {1, 2});
  const auto c = Record("c", {1, 2});
  expected.insert(expected.end(), c.begin(), c.end());
  // The rewritten file is exactly a's record followed by c's, with no header or padding between
  // them.
  EXPECT_EQ(ReadWholeFile(file), expected);
}

TEST(SpectralDatabase, ADamagedFileLoadsWhatItCanAndSaysSo) {
  TempDir dir;
  const auto good = Record("good", {1, 2, 3});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> tail;
    int spectra;                   // loaded
    std::vector<double> lastValues;
  };
  // A name count beyond the end: the name is cut and the values are missing.
  std::vector<std::uint8_t> longName = {200, 0, 0, 0, 'a', 'b'};
  // A value count of 2^31 with one value present: cut, never allocated.
  auto hugeCount = Record("huge", {7});
  // "huge" fills bytes 4..7 after its four-byte count, so bytes 8..11 are the value count.
  // Clearing byte 8, which was the count 1, and setting byte 11 gives 0x80000000.
  hugeCount[8] = 0;
  hugeCount[11] = 0x80;
  // Half a name count.
  std::vector<std::uint8_t> shortCount = {3, 0};
  // The "huge" case expects two spectra, the last holding the one value that is present. The other
  // two tails add nothing to the intact record.
  const Case cases[] = {
      {"truncated name", longName, 1, {1, 2, 3}},
      {"huge count", hugeCount, 2, {7}},
      {"short name count", shortCount, 1, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the intact "good" record and appends its damaged tail.
    auto bytes = good;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    const std::string file = dir.File("specs.dat");
    testing::WriteFile(file, std::string(bytes.begin(), bytes.end()));
    MessageCapture messages;
    TDBSpec db(file);
    ASSERT_EQ(db.Count(), c.spectra);
    EXPECT_EQ(db.GetItem(db.Count() - 1), c.lastValues);
    // Each damaged load gives exactly one message. It names the file and is the same text that
    // LoadProblem keeps.
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_NE(messages.Messages()[0].find("specs.dat"), std::string::npos) << messages.Messages()[0];
    EXPECT_EQ(messages.Messages()[0], db.LoadProblem());
  }
}

TEST(SpectralDatabase, AFailedWriteIsReportedOnce) {
  TempDir dir;
  // A regular file takes the folder's name, so creating blocked/ and writing specs.dat inside it
  // cannot succeed.
  testing::WriteFile(dir.File("blocked"), "a file where the folder should be");
  MessageCapture messages;
  {
    TDBSpec db(dir.File("blocked/specs.dat"));
    db.Add("a", {1});
    // An explicit Save reports its failure by throwing std::runtime_error.
    EXPECT_THROW(db.Save(), std::runtime_error);
  }
  // A Save that has already thrown adds no message when the object is destroyed afterwards.
  EXPECT_TRUE(messages.Messages().empty());
  {
    TDBSpec db(dir.File("blocked/specs.dat"));
    db.Add("a", {1});
  }  // unsaved changes: the object says why they were not written
  EXPECT_EQ(messages.Messages().size(), 1u);
}

// --- choosing spectra in the dialog -------------------------------------------------

TEST(ChooseSpectra, TheDialogsThreeMessages) {
  TempDir dir;
  TDBSpec db(dir.File("specs.dat"));
  db.Add("five", {1, 2, 3, 4, 5});
  db.Add("six", {1, 2, 3, 4, 5, 6});
  // Selects parameters 0, 2 and 5, so each chosen spectrum must be longer than 5 values.
  const std::vector<bool> pars025 = {true, false, true, false, false, true};
  struct Case {
    std::vector<bool> spectra, pars;
    const char* message;
  };
  const Case cases[] = {
      {{true, true}, {false, false, false}, "Select 2 or more parameters, pls"},
      {{false, false}, pars025, "Select 2 or more spectrums, pls"},
      // Index 5 is not below the length 5.
      {{true, true}, pars025, "Data length and spectrum length do not match. You lost. Try again"},
  };
  for (const auto& c : cases) {
    // Each case must throw. ADD_FAILURE marks a case that returned instead.
    try {
      ChooseSpectra(db, c.spectra, c.pars);
      ADD_FAILURE() << "no message for " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // One of each is enough.
  const auto one = ChooseSpectra(db, {false, true}, pars025);
  // With only "six" chosen, k is 1 and m is the 3 ticked parameters. S takes values 0, 2 and 5 of
  // "six": 1, 3 and 6.
  EXPECT_EQ(one.k, 1);
  EXPECT_EQ(one.m, 3);
  EXPECT_EQ(one.S, (std::vector<double>{1, 3, 6}));
  EXPECT_EQ(one.names, (std::vector<std::string>{"six"}));
}

// --- the solvers ------------------------------------------------------------------------

// Three overlapping dyes over eight channels.
const std::vector<double> kSpectra = {
    1.0, 0.8, 0.4, 0.1, 0.0, 0.0, 0.0, 0.0,  //
    0.1, 0.3, 0.9, 1.0, 0.5, 0.2, 0.0, 0.0,  //
    0.0, 0.0, 0.1, 0.3, 0.6, 1.0, 0.7, 0.3,  //
};
// S is stored row by row: spectrum i occupies S[i*m .. i*m+m-1].
constexpr int kK = 3, kM = 8;

std::vector<double> Mix(const std::vector<double>& S, int k, int m, const std::vector<double>& c) {
  // y[j] sums c[i]*S[i*m+j] over the spectra. For example, c = {1,0,0} gives y equal to the first
  // row of kSpectra.
  std::vector<double> y(static_cast<std::size_t>(m), 0);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j) y[j] += c[i] * S[static_cast<std::size_t>(i * m + j)];
  return y;
}

TEST(Unmixing, NonNegativeFormKeepsAMultipleOfOneComponentAndZerosTheRest) {
  const TSpectralSystem system(kSpectra, kK, kM);
  // One work object, sized to k, is reused across every solve in the loop.
  TUnmixWork w(kK);
  std::vector<double> c(kK);
  for (int i = 0; i < kK; ++i) {
    std::vector<double> pure(kK, 0);
    pure[i] = 3.5;
    for (const auto method : {TUnmixMethod::nonneg, TUnmixMethod::nnls}) {
      // Only component i is 3.5 and the rest are 0. Both constrained forms must return that vector
      // to within 1e-12.
      system.Solve(method, Mix(kSpectra, kK, kM, pure).data(), c.data(), w);
      for (int j = 0; j < kK; ++j) EXPECT_NEAR(c[j], pure[j], 1e-12) << "component " << i;
    }
  }
  // Coefficients that are all <= 0 by least squares give zeros.
  const auto negative = Mix(kSpectra, kK, kM, {-1, -0.5, -2});
  system.SolveLsq(negative.data(), c.data());
  // The unconstrained fit really does give all-negative coefficients, so the zeros below come from
  // the non-negativity constraint and not from the data.
  for (double v : c) ASSERT_LT(v, 0);
  for (const auto method : {TUnmixMethod::nonneg, TUnmixMethod::nnls}) {
    system.Solve(method, negative.data(), c.data(), w);
    EXPECT_EQ(c, (std::vector<double>{0, 0, 0}));
  }
}

TEST(Unmixing, BadSystemsAreRefusedWithAClearMessage) {
  struct Case {
    std::vector<double> S;
    int k, m;
    const char* says;
  };
  const Case cases[] = {
      {{1, 2, 2, 4}, 2, 2, "singular"},
      {{1, 2, 3, 4, 5, 6}, 3, 2, "Fewer channels (2) than spectra (3)"},
      {{}, 0, 4, "No spectra"},
  };
  for (const auto& c : cases) {
    try {
      // The constructor itself validates the system. Reaching ADD_FAILURE means it accepted a bad
      // one.
      TSpectralSystem(c.S, c.k, c.m);
      ADD_FAILURE() << c.says;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Sum of squares of y - S^T c.
double Residual(const std::vector<double>& S, int k, int m, const double* y, const double* c) {
  double r = 0;
  for (int j = 0; j < m; ++j) {
    double f = y[j];
    // f ends as channel j of y minus the model S^T c at that channel.
    for (int i = 0; i < k; ++i) f -= c[i] * S[static_cast<std::size_t>(i * m + j)];
    r += f * f;
  }
  return r;
}

// The best non-negative fit by trying every set of free components: least
// squares on the set, kept when all its coefficients are positive.
double BruteForceNnls(const std::vector<double>& S, int k, int m, const double* y) {
  // The all-zero vector, which is the empty set, is the starting best, so data that no positive
  // fit improves on yields that residual.
  double best = Residual(S, k, m, y, std::vector<double>(k, 0).data());
  // Each mask from 1 to 2^k-1 selects a nonempty set of rows. For k = 3 that is 7 sets.
  for (unsigned mask = 1; mask < (1u << k); ++mask) {
    std::vector<double> sub;
    std::vector<int> idx;
    for (int i = 0; i < k; ++i)
      if (mask & (1u << i)) {
        idx.push_back(i);
        sub.insert(sub.end(), S.begin() + i * m, S.begin() + (i + 1) * m);
      }
    // The sub-system holds only the selected rows, in index order, with the same m channels.
    const TSpectralSystem part(sub, static_cast<int>(idx.size()), m);
    std::vector<double> cs(idx.size()), c(k, 0);
    part.SolveLsq(y, cs.data());
    // A set with any coefficient <= 0 is skipped. A fit that needs that component at zero is
    // covered by the smaller set without it.
    if (std::any_of(cs.begin(), cs.end(), [](double v) { return v <= 0; })) continue;
    for (std::size_t i = 0; i < idx.size(); ++i) c[idx[i]] = cs[i];
    best = std::min(best, Residual(S, k, m, y, c.data()));
  }
  return best;
}

TEST(Unmixing, NnlsMatchesTheBestActiveSetAndMeetsTheOptimalityConditions) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1), signedU(-1, 1);
  int beatsProjection = 0;
  // Up to 10 spectra the solver looks subsystems up in a table; beyond, it
  // factorises them per event: the last trials take that road.
  for (int trial = 0; trial < 42; ++trial) {
    // Trials 0..39 cycle k through 2..5 with m from k+1 to k+3. Trials 40 and 41 give k = 11 with
    // m = 13 and m = 14.
    const int k = trial < 40 ? 2 + trial % 4 : 11, m = k + 1 + trial % 3;
    std::vector<double> S(static_cast<std::size_t>(k * m));
    for (double& v : S) v = u(rng);
    const TSpectralSystem system(S, k, m);
    TUnmixWork w(k);  // one work for every event: the warm start is exercised
    std::vector<double> c(k), p(k);
    // k = 11 gets only 6 events because each brute-force check solves 2^11-1 = 2047 sub-systems.
    for (int event = 0; event < (k > 10 ? 6 : 25); ++event) {
      std::vector<double> y(m);
      // Channels fall in [-0.7, 1.3], so some targets are negative and the constraints become
      // active.
      for (double& v : y) v = signedU(rng) + 0.3;
      system.Solve(TUnmixMethod::nnls, y.data(), c.data(), w);
      const double best = BruteForceNnls(S, k, m, y.data());
      const double got = Residual(S, k, m, y.data(), c.data());
      // The tolerance is relative for large residuals and absolute, 1e-10, near zero.
      ASSERT_NEAR(got, best, 1e-10 * (1 + best)) << "trial " << trial << " event " << event;
      // c >= 0; the gradient S(y - S^T c) is 0 where c > 0 and <= 0 where c = 0.
      for (int i = 0; i < k; ++i) {
        ASSERT_GE(c[i], 0);
        double g = 0;
        for (int j = 0; j < m; ++j) {
          double f = y[j];
          for (int q = 0; q < k; ++q) f -= c[q] * S[static_cast<std::size_t>(q * m + j)];
          g += S[static_cast<std::size_t>(i * m + j)] * f;
        }
        // Zero components may only have a gradient pointing below zero. A positive g would mean
        // raising that component lowers the residual.
        if (c[i] > 0) EXPECT_NEAR(g, 0, 1e-9);
        else EXPECT_LE(g, 1e-9);
      }
      // The projection form runs on the same work object, between nnls solves, so the warm start
      // also carries across methods.
      system.Solve(TUnmixMethod::nonneg, y.data(), p.data(), w);
      if (Residual(S, k, m, y.data(), p.data()) > got + 1e-9) ++beatsProjection;
    }
  }
  // The projection form is only an approximation: the cases exist.
  EXPECT_GT(beatsProjection, 0);
}

// --- the result object --------------------------------------------------------------

// Events over 10 channels: channels 1..8 hold the mixture of kSpectra with
// the abundances (e+1, 2e, 10 - e) (plus noise), channels 0 and 9 hold junk.
std::shared_ptr<TData> Mixtures(int events, double noise) {
  // Each event has kM + 2 = 10 channels: the 8 mixed channels and two outer channels that the
  // flags exclude.
  auto d = TData::Create("mix", events, kM + 2);
  std::mt19937 rng(3);
  // std::normal_distribution needs a positive deviation. With no noise, 1 is used but never drawn.
  std::normal_distribution<double> n(0, noise > 0 ? noise : 1);
  for (int e = 0; e < events; ++e) {
    const auto y = Mix(kSpectra, kK, kM, {e + 1.0, 2.0 * e, 10.0 - e});
    // Channel 0 gets 1000 + e and channel 9 gets -5. Neither fits the spectra, so any leak of them
    // into the fit shows in the abundances.
    d->Set(e, 0, 1000 + e);
    for (int j = 0; j < kM; ++j) d->Set(e, j + 1, y[j] + (noise > 0 ? n(rng) : 0));
    d->Set(e, kM + 1, -5);
  }
  return d;
}

TEST(GaussDecomposition, LeastSquaresRecoversKnownAbundancesExactlyAndWithinTheNoise) {
  TDataList list;
  std::vector<bool> checked(kM + 2, true);
  // Ticks channels 1..8 only, matching the 8 rows of each spectrum.
  checked.front() = checked.back() = false;
  for (const double noise : {0.0, 0.01}) {
    SCOPED_TRACE(noise);
    // More events than one chunk, so the pool splits the work.
    const int events = 5000;
    const auto source = Mixtures(events, noise);
    list.Add(source);
    const auto r = GaussDecomposition(source, kSpectra, kK, checked, TUnmixMethod::lsq, list);
    ASSERT_TRUE(r);
    // Both passes expect the name SD_1. The list is cleared after each pass.
    EXPECT_EQ(r->GetShortName(), "SD_1");
    EXPECT_EQ(r->GetParent(), source);
    EXPECT_EQ(r->ParNames(), (std::vector<std::string>{"Par 1", "Par 2", "Par 3"}));
    ASSERT_EQ(r->Getevents(), events);
    // link maps each result event to its source event. Every event is kept, so the map is the
    // identity.
    EXPECT_EQ(r->link()[4321], 4321);
    // The noise on 8 channels moves an abundance by a few times its deviation.
    const double tol = noise > 0 ? 10 * noise : 1e-9;
    for (int e = 0; e < events; e += 7) {
      // Without noise the tolerance scales with e+1, which is about 5e-6 at e = 4998. With noise
      // it is a fixed 0.1.
      EXPECT_NEAR(r->At(e, 0), e + 1.0, tol * (noise > 0 ? 1 : e + 1));
      EXPECT_NEAR(r->At(e, 1), 2.0 * e, tol * (noise > 0 ? 1 : e + 1));
      EXPECT_NEAR(r->At(e, 2), 10.0 - e, tol * (noise > 0 ? 1 : e + 1));
    }
    list.Clear();
  }
}

TEST(GaussDecomposition, WrongFlagsLeaveZerosABadSystemMakesNothingCancelStops) {
  TDataList list;
  const auto source = Mixtures(10, 0);
  list.Add(source);
  // Three flags for a 10-channel object select no usable channels. The result still exists and
  // every abundance is 0.
  const auto zeros = GaussDecomposition(source, kSpectra, kK, std::vector<bool>(3, true), TUnmixMethod::lsq, list);
  ASSERT_TRUE(zeros);
  for (int e = 0; e < 10; ++e)
    for (int p = 0; p < kK; ++p) EXPECT_EQ(zeros->At(e, p), 0);
  // Two ticked channels against three spectra fail the system check, so the call throws.
  std::vector<bool> two(kM + 2, false);
  two[1] = two[2] = true;
  EXPECT_THROW(GaussDecomposition(source, kSpectra, kK, two, TUnmixMethod::lsq, list), std::invalid_argument);
  std::vector<bool> checked(kM + 2, true);
  checked.front() = checked.back() = false;
  // A progress callback that returns false cancels the run, and the result is null.
  EXPECT_FALSE(GaussDecomposition(source, kSpectra, kK, checked, TUnmixMethod::nnls, list,
                                  [](int) { return false; }));
}

TEST(SpectraOnChannels, MatchesChannelsByNameInAnyOrder) {
  auto d = TData::Create("d", 1, 3);
  d->Desc(0).pname = "FL1";
  d->Desc(1).pname = "FL2";
  d->Desc(2).pname = "FL3";
  // The table lists FL3 before FL1 and has no FL2 column.
  const auto table = ParseSpectraCsv("name,FL3,FL1\nA,3,1\nB,30,10\n", "s.csv");
  std::vector<bool> checked;
  const auto choice = SpectraOnChannels(*d, table, {}, checked);
  // Only FL1 and FL3 appear in both the object and the table, so FL2 is left unticked.
  EXPECT_EQ(checked, (std::vector<bool>{true, false, true}));
  // Rows in the object's channel order: FL1, FL3.
  EXPECT_EQ(choice.S, (std::vector<double>{1, 3, 10, 30}));
  // Naming FL2 (absent from the table), FL9 (absent everywhere), or FL1 twice under different case
  // all throw.
  EXPECT_THROW(SpectraOnChannels(*d, table, {"FL2"}, checked), std::runtime_error);
  EXPECT_THROW(SpectraOnChannels(*d, table, {"FL9"}, checked), std::runtime_error);
  EXPECT_THROW(SpectraOnChannels(*d, table, {"FL1", "fl1"}, checked), std::runtime_error);
  // A row shorter than the header and a field that is not a number both make the parse fail.
  EXPECT_THROW(ParseSpectraCsv("name,FL3,FL1\nA,3\n", "s.csv"), std::runtime_error);
  EXPECT_THROW(ParseSpectraCsv("name,FL3\nA,x\n", "s.csv"), std::runtime_error);
  TSpectraTable uneven;
  uneven.names = {"a", "b"};
  uneven.values = {{1, 2, 3}, {1, 2}};
  // Spectra of different lengths cannot form one system.
  EXPECT_THROW(SpectraOnChannels(*d, uneven, {}, checked), std::runtime_error);
}

// --- classification by references --------------------------------------------------------

TEST(ClassifyByReferences, EachEventGoesToTheReferenceThatExplainsMostOfIt) {
  TDataList list;
  auto a = TData::Create("red", 2, 3), b = TData::Create("blue", 2, 3), t = TData::Create("t", 4, 3);
  a->SetNativeColor(0x0000FF);
  const double ra[2][3] = {{4, 1, 0}, {4, 1, 0}}, rb[2][3] = {{0, 1, 4}, {0, 1, 4}};
  // Event 0 is twice the red reference and event 1 is twice the blue one. Event 3 leans to channel
  // 2, like blue.
  const double events[4][3] = {{8, 2, 0}, {0, 2, 8}, {0, 0, 0}, {1, 0, 5}};
  for (int e = 0; e < 2; ++e)
    for (int p = 0; p < 3; ++p) {
      a->Set(e, p, ra[e][p]);
      b->Set(e, p, rb[e][p]);
    }
  for (int e = 0; e < 4; ++e)
    for (int p = 0; p < 3; ++p) t->Set(e, p, events[e][p]);
  for (const auto& d : {a, b, t}) list.Add(d);
  // out starts with a stale entry. The call replaces the contents with one output per reference.
  std::vector<std::shared_ptr<TData>> out = {a};
  ClassifyByReferences({a, b}, t, out, list);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]->GetShortName(), "red");
  // Each output takes its reference's name and colour and has the classified object as its parent.
  EXPECT_EQ(out[0]->GetNativeColor(), 0x0000FFu);
  EXPECT_EQ(out[0]->GetParent(), t);
  // Event 2 (all coefficients 0) goes to the first reference.
  EXPECT_EQ(out[0]->link(), (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(out[1]->link(), (std::vector<std::int32_t>{1, 3}));
  // Blue's first event is source event 1, whose channel 2 holds 8.
  EXPECT_EQ(out[1]->At(0, 2), 8);
}

// --- the spectra library -----------------------------------------------------------------

TEST(SpectraLibrary, ReadsNamesAndCurvesAndStopsQuietlyAtABadNumber) {
  TempDir dir;
  // Lines pair a name with its file. CRLF endings are trimmed, backslashes become slashes, and the
  // unpaired last line is dropped.
  testing::WriteFile(dir.File("names"), "Alexa 488\r\nsub\\a488.csv\r\nPE\r\npe.csv\r\nodd\r\n");
  const auto entries = ReadSpectraNames(dir.Path().string());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Alexa 488");
  EXPECT_EQ(entries[0].file, "sub/a488.csv");
  // A folder without a names file gives an empty list rather than an error.
  EXPECT_TRUE(ReadSpectraNames(dir.File("none")).empty());

  // Reading stops at "oops" on the 420 row, so neither that row nor the 430 row appears in either
  // curve.
  testing::WriteFile(dir.File("pe.csv"), "wl,ex,wl,em\n400,0.1,500,0.2\n410,0.3\n,,520,0.9\n420,oops,530,1\n430,1\n");
  const auto c = ReadSpectrumFile(dir.File("pe.csv"));
  // Empty fields are skipped, so ",,520,0.9" is a point of the first curve.
  EXPECT_EQ(c.x1, (std::vector<double>{400, 410, 520}));
  EXPECT_EQ(c.y1, (std::vector<double>{0.1, 0.3, 0.9}));
  // Only the first row reaches columns three and four. The 520 pair went to the first curve.
  EXPECT_EQ(c.x2, (std::vector<double>{500}));
  EXPECT_EQ(c.y2, (std::vector<double>{0.2}));
}

TEST(SpectraLibrary, SearchIgnoresTheCaseOfLettersOnly) {
  struct Case {
    const char* name;
    const char* search;
    bool match;
  };
  // Blanks around the search are dropped: "  " matches every name, and " 48 " matches within
  // "488". Only ASCII letters fold case, so the last pair differs.
  const Case cases[] = {{"Alexa Fluor 488", "fluor", true}, {"Alexa Fluor 488", "  ", true},
                        {"Alexa Fluor 488", " 48 ", true},  {"PE-Cy7", "pe-cy7", true},
                        {"PE-Cy7", "cy5", false},           {"Äpfel", "äPFEL", false}};
  for (const auto& c : cases) EXPECT_EQ(SpectrumNameMatches(c.name, c.search), c.match) << c.name << "/" << c.search;
}

}  // namespace
}  // namespace vortalis

namespace vortalis {
namespace {

TEST(AverageHelpers, AxisNamesAndNormalising) {
  // Below 32 channels the axis is the channel index even when wavelengths are asked for.
  EXPECT_EQ(AverageAxis(3, true), (std::vector<double>{0, 1, 2}));  // fewer than 32: always the index
  const auto wl = AverageAxis(40, true);
  ASSERT_EQ(wl.size(), 32u);
  // With 40 channels and wavelengths requested, the axis is cut to 32 points running from 408 to
  // 830.
  EXPECT_EQ(wl.front(), 408);
  EXPECT_EQ(wl.back(), 830);
  EXPECT_EQ(AverageAxis(40, false).size(), 40u);

  EXPECT_EQ(SpectrumName("  \t"), "Default");
  EXPECT_EQ(SpectrumName(" FITC "), "FITC");
  // Normalising divides by the largest value, here 4, giving 0.25, 1 and 0.5.
  EXPECT_EQ(SpectrumValues({1, 4, 2}, true), (std::vector<double>{0.25, 1, 0.5}));
  EXPECT_EQ(SpectrumValues({0, 0, -1}, true), (std::vector<double>{0, 0, -1}));  // largest 0: unchanged
  EXPECT_EQ(SpectrumValues({1, 4, 2}, false), (std::vector<double>{1, 4, 2}));

  const std::string text = AverageFileText({{"s", {408, 422}, {0.1, 1e-20}}, {"", {408}, {0.1}}});
  // Each spectrum is its name line followed by " x y" lines, with an empty line between spectra.
  // An empty name gives an empty first line.
  EXPECT_EQ(text, "s\n 408 0.1\n 422 1e-20\n\n 408 0.1\n");
}

}  // namespace
}  // namespace vortalis
