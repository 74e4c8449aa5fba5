// vortalis-cli pca: eigenvalues and loadings, every event's scores, and the
// exit status of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/analysis/analysis_support.h"
#include "core/analysis/pca.h"
#include "core/base/number_text.h"
#include "core/cli/cli_run.h"
#include "core/data/data.h"
#include "core/fcs/fcs_builder.h"
#include "core/io/data_import.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::RunCli;

// 60 events of three 16-bit channels: B follows A, C on its own.
std::string ThreeChannels(const testing::TempDir& dir, int events = 60) {
  auto b = testing::FcsBuild::ListMode("I", "1,2", events, {"A", "B", "C"}, 16, 1024);
  for (int e = 0; e < events; ++e)
    for (int v : {100 + 7 * e % 300, 50 + 7 * e % 300 / 2 + e % 5, 400 + (e * 37) % 91})
      testing::PutLE(b.data, static_cast<std::uint64_t>(v), 2);
  const std::string path = dir.File("three.fcs");
  testing::WriteFile(path, b.Build());
  return path;
}

std::vector<std::vector<std::string>> Lines(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream l(line);
    for (std::string f; std::getline(l, f, ',');) fields.push_back(f);
    out.push_back(fields);
  }
  return out;
}

double Number(const std::string& s) {
  const auto v = ParseDouble(s);
  EXPECT_TRUE(v) << s;
  return v.value_or(NAN);
}

TEST(PcaCli, EigenvaluesLoadingsAndScoresAreTheDecomposition) {
  testing::TempDir dir;
  const std::string file = ThreeChannels(dir);
  const auto data = TryOpen(file, 0, {});
  ASSERT_TRUE(data);
  std::vector<TColumn> columns;
  for (int p = 0; p < 3; ++p) columns.push_back(data->Column(p));

  for (const char* solver : {"ql", "jacobi"}) {
    SCOPED_TRACE(solver);
    const auto r = RunCli("pca " + file + " --matrix covariance --solver " + solver + " --eigen " +
                          dir.File("eigen.csv") + " -o " + dir.File("scores.csv"));
    ASSERT_EQ(r.status, 0) << r.out;
    TPcamy want;
    want.Create(columns, kPcaCovariance, kSolverQL);
    std::vector<double> scores(60 * 3);
    want.Scores(columns, scores);

    const auto eigen = Lines(testing::ReadFile(dir.File("eigen.csv")));
    ASSERT_EQ(eigen.size(), 4u);
    EXPECT_EQ(eigen[0], (std::vector<std::string>{"eigenvalue", "A", "B", "C"}));
    for (int j = 0; j < 3; ++j) {
      ASSERT_EQ(eigen[j + 1].size(), 4u);
      EXPECT_NEAR(Number(eigen[j + 1][0]), want.evals[j], 1e-9 * want.evals[0]);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(Number(eigen[j + 1][i + 1]), want.evects[j][i], 1e-9);
    }
    const auto lines = Lines(testing::ReadFile(dir.File("scores.csv")));
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"PC0", "PC1", "PC2"}));
    for (int e = 0; e < 60; ++e)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(Number(lines[e + 1][j]), scores[e * 3 + j], 1e-8) << e << "," << j;
    // Standard output: each component's share.
    EXPECT_EQ(r.out.rfind("PC0," + FormatShortest(Number(eigen[1][0])) + ",", 0), 0u) << r.out;
  }
}

TEST(PcaCli, CorrelationScalesEveryChannelThatVariesAndNamesTheOnesThatDoNot) {
  // B follows A at r = 0.96 around a mean of 10^6 with a CV of 0.01 %; C is
  // on its own; D never changes. Eigenvalues 1.96, 1 (C), 1 (D), 0.04.
  testing::TempDir dir;
  testing::TestNoise rng(3);
  constexpr int kEvents = 20000;
  auto b = testing::FcsBuild::ListMode("F", "1,2,3,4", kEvents, {"A", "B", "C", "D"}, 32, 1024);
  for (int e = 0; e < kEvents; ++e) {
    const double a = rng.Normal();
    for (double v : {a, 1e6 + 100 * (0.96 * a + 0.28 * rng.Normal()), rng.Normal(), 5.0})
      testing::PutF32(b.data, static_cast<float>(v), true);
  }
  const std::string file = dir.File("wide.fcs");
  testing::WriteFile(file, b.Build());
  const auto r = RunCli("pca " + file);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 5u) << r.out;
  const double want[] = {1.96, 1, 1, 0.04};
  for (int j = 0; j < 4; ++j) {
    ASSERT_GE(lines[j].size(), 2u) << r.out;
    EXPECT_NEAR(Number(lines[j][1]), want[j], 0.02) << r.out;
  }
  EXPECT_NE(r.out.find("Not scaled, since it does not vary: D"), std::string::npos) << r.out;
}

TEST(PcaCli, BadInputSaysWhatIsWrong) {
  testing::TempDir dir;
  const std::string file = ThreeChannels(dir);
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"pca " + file + " --params A,nope", 2, "no parameter \"nope\""},
      {"pca " + file + " --params B", 2, "PCA needs at least two parameters"},
      {"pca " + file + " --matrix spherical", 1, "--matrix is correlation, covariance or moments"},
      {"pca " + file + " --solver svd", 1, "--solver is ql or jacobi"},
      {"pca " + ThreeChannels(dir, 1), 2, "PCA needs at least two events"},
      {"pca " + dir.File("missing.fcs"), 2, "missing.fcs"},
  };
  for (const Case& c : cases) {
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
}

}  // namespace
}  // namespace vortalis
