// vortalis-cli fit and kmeans, run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/analysis/analysis_support.h"
#include "core/base/number_text.h"
#include "core/cli/cli_run.h"
#include "core/fcs/fcs_builder.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::RunCli;

// A one-parameter "DNA" file of single-precision values.
std::string DnaFile(const testing::TempDir& dir, const std::vector<float>& values) {
  auto b = testing::FcsBuild::ListMode("F", "1,2,3,4", static_cast<long long>(values.size()), {"DNA"}, 32, 1024);
  for (float v : values) testing::PutF32(b.data, v, true);
  const std::string path = dir.File("dna.fcs");
  testing::WriteFile(path, b.Build());
  return path;
}

// A cell cycle: G1 at 200 (CV 5 %, 60 % of the cells), G2 at 400 (CV 5 %,
// 25 %) and S phase spread evenly between them.
std::vector<float> CellCycle() {
  testing::TestNoise rng(17);
  std::vector<float> v;
  for (int i = 0; i < 20000; ++i) {
    const int kind = i % 20;
    if (kind < 12)
      v.push_back(static_cast<float>(200 + 10 * rng.Normal()));
    else if (kind < 17)
      v.push_back(static_cast<float>(400 + 20 * rng.Normal()));
    else
      v.push_back(static_cast<float>(200 + 200 * (i % 997) / 997.0));
  }
  return v;
}

std::vector<std::vector<std::string>> Lines(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    std::string field;
    while (std::getline(f, field, ',')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

double Num(const std::string& s) { return ParseDouble(s).value_or(NAN); }

TEST(CliFit, RecoversTheTwoPopulationsOfACellCycle) {
  testing::TempDir dir;
  const std::string file = DnaFile(dir, CellCycle());
  for (const char* spec : {"gauss,gauss", "gauss,gauss,baseline:1"}) {
    const auto r = RunCli("fit " + file + " --param DNA --bands " + spec);
    ASSERT_EQ(r.status, 0) << spec << "\n" << r.out;
    const auto rows = Lines(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    ASSERT_EQ(rows[0].size(), 6u) << r.out;
    EXPECT_EQ(rows[0][0], "gauss1");
    EXPECT_EQ(rows[1][0], "gauss2");
    EXPECT_NEAR(Num(rows[0][1]), 200, 2) << spec;
    EXPECT_NEAR(Num(rows[1][1]), 400, 6) << spec;
    EXPECT_NEAR(Num(rows[0][2]), 10, 1) << spec;  // the standard deviation
    EXPECT_NEAR(Num(rows[0][3]), 5, 0.5) << spec;
    EXPECT_NEAR(Num(rows[1][3]), 5, 1) << spec;
    // G1 : G2 is 12 : 5 of the cells, 70.6 % : 29.4 %.
    EXPECT_NEAR(Num(rows[0][5]), 70.6, 3) << spec;
    EXPECT_DOUBLE_EQ(Num(rows[0][5]) + Num(rows[1][5]), 100);
    EXPECT_TRUE(rows[2][0].starts_with("chi2=")) << r.out;
    EXPECT_TRUE(rows[2][1].starts_with("iterations=")) << r.out;
  }
  // A range and a bin count narrow the histogram: G1 alone.
  const auto g1 = RunCli("fit " + file + " --param 0 --bands gauss --range 150 250 --bins 200");
  ASSERT_EQ(g1.status, 0) << g1.out;
  EXPECT_NEAR(Num(Lines(g1.out)[0][1]), 200, 1);
  EXPECT_EQ(Lines(g1.out)[0][5], "100.0");
}

// 6,000 events around 200 (SD 15) and 3,000 around 400 (SD 25).
std::vector<float> TwoPeaks() {
  testing::TestNoise rng(19);  // a sample on which the comb below stalls far from the data
  std::vector<float> v;
  for (int i = 0; i < 6000; ++i) v.push_back(static_cast<float>(200 + 15 * rng.Normal()));
  for (int i = 0; i < 3000; ++i) v.push_back(static_cast<float>(400 + 25 * rng.Normal()));
  return v;
}

// The value of "key=" on the summary line.
double Summary(const std::string& out, const std::string& key) {
  const auto at = out.find(key + "=");
  return at == std::string::npos ? NAN : std::atof(out.c_str() + at + key.size() + 1);
}

TEST(CliFit, APoorFitIsSaidWithItsNumbersAndItsOwnStatus) {
  testing::TempDir dir;
  const std::string file = DnaFile(dir, TwoPeaks());
  // Two Gaussians describe the histogram: about 1 per degree of freedom.
  const auto good = RunCli("fit " + file + " --param DNA --bands gauss,gauss");
  ASSERT_EQ(good.status, 0) << good.out;
  EXPECT_LT(Summary(good.out, "reduced_chi2"), 2) << good.out;
  EXPECT_EQ(good.out.find("poor fit"), std::string::npos) << good.out;

  // A comb of two Gaussians of one width that the minimizer leaves far from
  // the data: its lines are printed, then the warning, and status 3.
  const auto comb = RunCli("fit " + file + " --param DNA --bands comb:2");
  EXPECT_EQ(comb.status, 3) << comb.out;
  EXPECT_NE(comb.out.find("comb1,"), std::string::npos) << comb.out;
  const auto warning = comb.out.find("poor fit: ");
  ASSERT_NE(warning, std::string::npos) << comb.out;
  EXPECT_GT(warning, comb.out.find("reduced_chi2=")) << "the warning comes after the table";
}

TEST(CliFit, AMixtureFitsAtAnyBinCount) {
  testing::TempDir dir;
  const std::string file = DnaFile(dir, TwoPeaks());
  for (const char* bins : {"128", "256", "1024", "4096"}) {
    SCOPED_TRACE(bins);
    const auto r = RunCli("fit " + file + " --param DNA --bands mixture --bins " + bins);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto rows = Lines(r.out);
    ASSERT_GE(rows.size(), 2u);
    // Its position is the area-weighted mean of its Gaussians: the mean of
    // all events, (6000 * 200 + 3000 * 400) / 9000.
    EXPECT_NEAR(Num(rows[0][1]), 266.7, 3) << r.out;
    EXPECT_EQ(rows[0][5], "100.0");
    EXPECT_LT(Summary(r.out, "reduced_chi2"), 2) << r.out;
  }
}

TEST(CliFit, ErrorsAndUsage) {
  testing::TempDir dir;
  const std::string file = DnaFile(dir, std::vector<float>(100, 5.0f));
  const auto same = RunCli("fit " + file + " --param DNA --bands gauss");
  EXPECT_EQ(same.status, 2) << same.out;
  EXPECT_NE(same.out.find("bands on a histogram of 1 bins"), std::string::npos) << same.out;
  for (const char* args : {"--param DNA", "--bands gauss", "--param DNA --bands wave", "--param DNA --bands comb:1",
                           "--param DNA --bands baseline:1", "--param DNA --bands gauss --range 5 1",
                           "--param DNA --bands gauss,baseline:1,baseline:2", "--param nosuch --bands gauss"}) {
    const auto r = RunCli("fit " + file + " " + args);
    EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << args;
  }
  EXPECT_EQ(RunCli("fit " + file + " --param DNA --bands gauss --range 50 60").status, 2);
}

TEST(CliKMeans, RecoversThePopulationsOfTheDemoSample) {
  // The made-up blood sample: six populations with these shares and mean
  // FSC, SSC, CD3, CD4, CD8, CD19.
  struct Population {
    double share;
    std::vector<double> mean;
  };
  const std::vector<Population> want{
      {0.33, {300, 110, 620, 560, 40, 30}}, {0.17, {290, 105, 600, 45, 540, 30}}, {0.08, {310, 115, 40, 40, 35, 580}},
      {0.12, {470, 290, 45, 210, 40, 35}},  {0.24, {560, 640, 35, 40, 30, 30}},   {0.06, {70, 45, 30, 30, 30, 30}},
  };
  testing::TempDir dir;
  const std::string demo = std::string(VORTALIS_SOURCE_DIR) + "/data/demo.fcs";
  const std::string labels = dir.File("labels.csv");
  const auto r = RunCli("kmeans " + demo + " --k 6 --params FSC-A,SSC-A,FL1-A,FL2-A,FL3-A,FL4-A -o " + labels);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = Lines(r.out);
  ASSERT_EQ(rows.size(), 7u) << r.out;
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"cluster", "events", "FSC-A", "SSC-A", "FL1-A", "FL2-A", "FL3-A", "FL4-A"}));
  std::vector<bool> matched(want.size(), false);
  for (std::size_t c = 1; c < rows.size(); ++c) {
    ASSERT_EQ(rows[c].size(), 8u);
    EXPECT_EQ(rows[c][0], std::to_string(c - 1));
    for (std::size_t p = 0; p < want.size(); ++p) {
      bool close = true;
      for (std::size_t f = 0; f < 6; ++f) close = close && std::fabs(Num(rows[c][2 + f]) - want[p].mean[f]) < 15;
      if (!close) continue;
      EXPECT_FALSE(matched[p]) << "two clusters on population " << p;
      matched[p] = true;
      EXPECT_NEAR(Num(rows[c][1]), want[p].share * 50000, 0.02 * 50000) << "population " << p;
    }
  }
  for (std::size_t p = 0; p < want.size(); ++p) EXPECT_TRUE(matched[p]) << "population " << p << "\n" << r.out;

  // One label per event, agreeing with the counts.
  const auto labelRows = Lines(testing::ReadFile(labels));
  ASSERT_EQ(labelRows.size(), 50000u);
  std::map<std::string, int> counts;
  for (const auto& l : labelRows) ++counts[l.at(0)];
  for (std::size_t c = 1; c < rows.size(); ++c) EXPECT_EQ(std::to_string(counts[rows[c][0]]), rows[c][1]);

  for (const char* args : {"", "--k 1", "--k x", "--k 3 --params nosuch"}) {
    const auto bad = RunCli("kmeans " + demo + " " + args);
    EXPECT_EQ(bad.status, 1) << args << "\n" << bad.out;
  }
}

}  // namespace
}  // namespace vortalis
