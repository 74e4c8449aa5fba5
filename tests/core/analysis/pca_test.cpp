// Principal components: the matrix, both eigen-solvers, the sign rule, the
// object's filter and gates on its components, ".pca" files, the data
// calculator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/data_calculator.h"
#include "core/analysis/pca.h"
#include "core/analysis/pca_filter.h"
#include "core/base/file_input.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/data/data_filter.h"
#include "core/data/data_list.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/plots/plot_gates.h"
#include "core/plots/projection.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using TMatrix = std::vector<std::vector<double>>;

template <class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// A random orthogonal n x n matrix (Gram-Schmidt of random columns).
TMatrix RandomOrthogonal(int n, std::mt19937_64& rng) {
  std::normal_distribution<double> g;
  TMatrix q(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    std::vector<double> v(n);
    for (double& x : v) x = g(rng);
    for (int pass = 0; pass < 2; ++pass)
      for (int k = 0; k < i; ++k) {
        double d = 0;
        for (int j = 0; j < n; ++j) d += v[j] * q[k][j];
        for (int j = 0; j < n; ++j) v[j] -= d * q[k][j];
      }
    double len = 0;
    for (double x : v) len += x * x;
    for (int j = 0; j < n; ++j) q[i][j] = v[j] / std::sqrt(len);
  }
  return q;
}

// Q^T diag(values) Q.
TMatrix WithEigenvalues(const std::vector<double>& values, std::mt19937_64& rng) {
  const int n = static_cast<int>(values.size());
  const TMatrix q = RandomOrthogonal(n, rng);
  TMatrix a(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) a[i][j] += q[k][i] * values[k] * q[k][j];
  return a;
}

double Reconstruction(const TMatrix& a, const TEigenSystem& s) {
  const std::size_t n = a.size();
  double worst = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      double v = 0;
      for (std::size_t k = 0; k < n; ++k) v += s.vectors[k][i] * s.values[k] * s.vectors[k][j];
      worst = std::max(worst, std::fabs(v - a[i][j]));
    }
  return worst;
}

double Orthonormality(const TEigenSystem& s) {
  double worst = 0;
  for (std::size_t i = 0; i < s.vectors.size(); ++i)
    for (std::size_t j = 0; j < s.vectors.size(); ++j) {
      double d = 0;
      for (std::size_t k = 0; k < s.vectors.size(); ++k) d += s.vectors[i][k] * s.vectors[j][k];
      worst = std::max(worst, std::fabs(d - (i == j ? 1.0 : 0.0)));
    }
  return worst;
}

TEST(EigenSolvers, BothReconstructTheMatrixAndAgree) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  struct Case {
    const char* name;
    TMatrix a;
  };
  std::vector<Case> cases;
  for (int n : {1, 2, 3, 7, 16, 33, 64}) {
    TMatrix a(n, std::vector<double>(n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) a[i][j] = a[j][i] = u(rng);
    cases.push_back({"random", a});
  }
  // Repeated eigenvalues, and a matrix that is already diagonal.
  cases.push_back({"repeated 64", WithEigenvalues(
                                      [] {
                                        std::vector<double> v;
                                        for (int i = 0; i < 64; ++i)
                                          v.push_back(i % 4 == 0 ? 3.0 : i % 4 == 1 ? -1.0 : 0.5);
                                        return v;
                                      }(),
                                      rng)});
  cases.push_back({"all equal 10", WithEigenvalues(std::vector<double>(10, 2.0), rng)});
  cases.push_back({"diagonal", TMatrix{{3, 0, 0}, {0, -2, 0}, {0, 0, 3}}});
  cases.push_back({"zero", TMatrix(5, std::vector<double>(5, 0.0))});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.a.size()));
    const TEigenSystem ql = EigenQL(c.a);
    const TEigenSystem jacobi = EigenJacobi(c.a);
    for (const TEigenSystem* s : {&ql, &jacobi}) {
      SCOPED_TRACE(s == &ql ? "QL" : "Jacobi");
      ASSERT_EQ(s->values.size(), c.a.size());
      EXPECT_LE(Reconstruction(c.a, *s), 1e-10);
      EXPECT_LE(Orthonormality(*s), 1e-10);
      EXPECT_TRUE(std::is_sorted(s->values.rbegin(), s->values.rend()));
    }
    for (std::size_t i = 0; i < c.a.size(); ++i) EXPECT_NEAR(ql.values[i], jacobi.values[i], 1e-10) << i;
  }
}

TEST(EigenSolvers, JacobiGivesUpAfterItsIterations) {
  const TMatrix a{{2, 1, 0.5}, {1, 3, 0.25}, {0.5, 0.25, 1}};
  EXPECT_EQ(ErrorOf([&] { EigenJacobi(a, 1); }), "Too many iterations!");
  EXPECT_LE(Reconstruction(a, EigenJacobi(a, 100)), 1e-12);
}

std::vector<std::vector<double>> Rows(int n, int p, std::uint64_t seed, double offset = 0, double spread = 1) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  std::vector<std::vector<double>> rows(n, std::vector<double>(p));
  for (auto& r : rows) {
    const double common = g(rng);
    for (int j = 0; j < p; ++j) r[j] = offset + spread * (j + 1) * (common + 0.5 * g(rng));
  }
  return rows;
}

// The textbook two-pass matrix.
TMatrix NaiveMatrix(const std::vector<std::vector<double>>& rows, int type) {
  const std::size_t n = rows.size(), p = rows[0].size();
  std::vector<double> mean(p, 0.0);
  if (type != kPcaMoments)
    for (const auto& r : rows)
      for (std::size_t j = 0; j < p; ++j) mean[j] += r[j] / n;
  TMatrix m(p, std::vector<double>(p, 0.0));
  for (const auto& r : rows)
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t j = 0; j < p; ++j) m[i][j] += (r[i] - mean[i]) * (r[j] - mean[j]);
  for (auto& row : m)
    for (double& v : row) v /= type == kPcaMoments ? n : n - 1;
  if (type == kPcaCorrelation) {
    TMatrix c = m;
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t j = 0; j < p; ++j) c[i][j] = m[i][j] / std::sqrt(m[i][i] * m[j][j]);
    return c;
  }
  return m;
}

TEST(Pcamy, TheMatrixOfEachTypeFromRowsAndFromColumns) {
  // More events than one work item of the pool takes, and a large offset
  // that a one-pass sum of squares would lose.
  for (double offset : {0.0, 1e7}) {
    const auto rows = Rows(40000, 4, 3, offset, offset == 0 ? 1 : 2e4);
    auto table = TData::Create("t", static_cast<int>(rows.size()), 4);
    for (std::size_t e = 0; e < rows.size(); ++e)
      for (int j = 0; j < 4; ++j) table->Set(static_cast<int>(e), j, rows[e][j]);
    std::vector<TColumn> columns;
    for (int j = 0; j < 4; ++j) columns.push_back(table->Column(j));
    for (int type : {kPcaCorrelation, kPcaCovariance, kPcaMoments}) {
      SCOPED_TRACE("type " + std::to_string(type) + " offset " + std::to_string(offset));
      const TMatrix want = NaiveMatrix(rows, type);
      TPcamy fromRows, fromColumns;
      fromRows.Create(rows, type, kSolverQL);
      fromColumns.Create(columns, type, kSolverJacobi);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          const double tol = 1e-9 * std::max(1.0, std::fabs(want[i][i]));
          EXPECT_NEAR(fromRows.cormat[i][j], want[i][j], tol) << i << "," << j;
          EXPECT_NEAR(fromColumns.cormat[i][j], want[i][j], tol) << i << "," << j;
        }
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(fromRows.evals[k], fromColumns.evals[k], 1e-9 * std::fabs(fromRows.evals[0]));
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(fromRows.evects[k][j], fromColumns.evects[k][j], 1e-7);
      }
      EXPECT_EQ(fromRows.mean.empty(), type == kPcaMoments);
    }
  }
}

TEST(Pcamy, EdgeCasesOfTheCorrelationMatrix) {
  // A constant parameter keeps scale 1 and stands alone.
  std::vector<std::vector<double>> rows;
  for (int e = 0; e < 50; ++e) rows.push_back({std::sin(e * 1.0), 7.0, std::cos(e * 0.7)});
  TPcamy pca;
  pca.Create(rows, kPcaCorrelation, kSolverQL);
  EXPECT_EQ(pca.StdDev[1], 1.0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(pca.cormat[1][j], j == 1 ? 1.0 : 0.0);
    EXPECT_EQ(pca.cormat[j][1], j == 1 ? 1.0 : 0.0);
  }
  // The caller learns which one and why.
  EXPECT_EQ(pca.Unscaled, std::vector<int>{1});
  pca.Parnames = {"A", "Const", "C"};
  EXPECT_EQ(UnscaledNote(pca),
            "Not scaled, since it does not vary: Const (it stands alone as a component of eigenvalue 1)");

  // Two perfectly correlated parameters: eigenvalues 2 and 0, with either solver.
  rows.clear();
  for (int e = 0; e < 20; ++e) rows.push_back({e * 1.0, 3.0 * e + 5});
  for (int solver : {kSolverQL, kSolverJacobi}) {
    pca.Create(rows, kPcaCorrelation, solver);
    ASSERT_EQ(pca.GetCount(), 2);
    EXPECT_NEAR(pca.evals[0], 2, 1e-12);
    EXPECT_NEAR(pca.evals[1], 0, 1e-12);
    EXPECT_NEAR(pca.evects[0][0], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(pca.evects[0][1], std::sqrt(0.5), 1e-12);
  }

  // A parameter that varies very little against a large mean (CV 0.01 %)
  // is scaled all the same: B follows A at r = 0.96 beside an independent C,
  // so the eigenvalues are 1 + 0.96, 1 and 1 - 0.96.
  rows.clear();
  std::mt19937_64 rng(5);
  std::normal_distribution<double> g;
  for (int e = 0; e < 20000; ++e) {
    const double a = g(rng);
    rows.push_back({a, 1e6 + 100 * (0.96 * a + 0.28 * g(rng)), g(rng)});
  }
  for (int solver : {kSolverQL, kSolverJacobi}) {
    pca.Create(rows, kPcaCorrelation, solver);
    ASSERT_EQ(pca.GetCount(), 3);
    EXPECT_NEAR(pca.StdDev[1], 100, 2);
    EXPECT_TRUE(pca.Unscaled.empty());
    EXPECT_NEAR(pca.evals[0], 1.96, 0.01);
    EXPECT_NEAR(pca.evals[1], 1.0, 0.02);
    EXPECT_NEAR(pca.evals[2], 0.04, 0.01);
    EXPECT_EQ(UnscaledNote(pca), "");
  }
}

TEST(Pcamy, SignRuleInverseAndProjection) {
  const auto rows = Rows(300, 5, 9);
  for (int solver : {kSolverQL, kSolverJacobi}) {
    TPcamy pca;
    pca.Create(rows, kPcaCovariance, solver);
    ASSERT_EQ(pca.GetCount(), 5);
    for (const auto& v : pca.evects) {
      double sum = 0;
      for (double x : v) sum += x;
      EXPECT_GE(sum, 0);
    }
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) {
        double d = 0;
        for (int k = 0; k < 5; ++k) d += pca.inv[i][k] * pca.evects[k][j];
        EXPECT_NEAR(d, i == j ? 1 : 0, 1e-12);
      }
    // Projection over the common length, and of whole rows in place.
    EXPECT_DOUBLE_EQ(pca.Projection(1, std::vector<double>{2, 0}), 2 * pca.evects[1][0]);
    std::vector<std::vector<double>> projected = {rows[0]};
    pca.Projection(projected);
    for (int j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(projected[0][j], pca.Projection(j, rows[0]));
  }
}

TEST(Pcamy, BadInput) {
  TPcamy pca;
  pca.Create(std::vector<std::vector<double>>{{1, 2}}, kPcaCorrelation, kSolverQL);
  EXPECT_EQ(pca.GetCount(), 0);
  EXPECT_TRUE(pca.cormat.empty() && pca.evals.empty() && pca.mean.empty());
  auto rows = Rows(30, 3, 1);
  rows[17][2] = std::nan("");
  EXPECT_EQ(ErrorOf([&] { pca.Create(rows, kPcaCovariance, kSolverQL); }),
            "PCA: event 17, parameter 2 is not a finite number");
  rows[17].pop_back();
  EXPECT_NE(ErrorOf([&] { pca.Create(rows, kPcaCovariance, kSolverQL); }).find("not all of one length"),
            std::string::npos);
}

// Three channels: A and B correlated, C independent.
std::shared_ptr<TData> Sample(TDataList& list, int events = 2000) {
  auto d = TData::Create("sample", events, 3);
  std::mt19937_64 rng(21);
  std::normal_distribution<double> g;
  for (int e = 0; e < events; ++e) {
    const double a = g(rng);
    d->Set(e, 0, 100 + 10 * a);
    d->Set(e, 1, 50 + 5 * a + g(rng));
    d->Set(e, 2, 20 + 3 * g(rng));
  }
  list.Add(d);
  return d;
}

std::vector<double> ScoresOf(const TData& d, const TPcamy& pca, const std::vector<int>& channels) {
  std::vector<TColumn> columns;
  for (int c : channels) columns.push_back(d.Column(c));
  std::vector<double> out(static_cast<std::size_t>(d.Getevents()) * pca.GetCount());
  pca.Scores(columns, out);
  return out;
}

TEST(PcaFilter, AGateOnTwoComponentsSelectsWhatTheProjectionSays) {
  TDataList list;
  auto d = Sample(list);
  const auto pca = DoPCA(*d, {{0, 1, 2}, kPcaCorrelation, kSolverQL}, list);
  ASSERT_TRUE(d->filter);
  EXPECT_EQ(d->filter->GetCount(), 3);
  EXPECT_EQ(d->filter->PCAType, kPcaCorrelation);
  const auto scores = ScoresOf(*d, *pca, {0, 1, 2});

  // The plot's PC0 and PC1 axes are the direct projection.
  const int items = 3 + 3, x[] = {3}, y[] = {4};
  const TProjection projection = UpdateProjection(*d, items, x, y);
  ASSERT_TRUE(projection.PCAModeX && projection.PCAModeY);
  std::vector<double> xs(d->Getevents()), ys(d->Getevents());
  ProjectEvents(*d, projection, {}, {}, xs, ys);
  for (int e = 0; e < d->Getevents(); ++e) {
    ASSERT_NEAR(xs[e], scores[e * 3], 1e-9);
    ASSERT_NEAR(ys[e], scores[e * 3 + 1], 1e-9);
  }

  // A rectangle there selects exactly the events whose scores lie inside.
  const TDoublePoint box[] = {{-0.5, -1}, {1.5, -1}, {1.5, 0.8}, {-0.5, 0.8}, {-0.5, -1}};
  const TGate gate = MakePolygonGate(box, projection, {}, {}, d->filter.get(), 0xFF, false);
  const auto child = Gated(d, gate, list);
  ASSERT_TRUE(child);
  std::vector<std::int32_t> want;
  for (int e = 0; e < d->Getevents(); ++e)
    if (scores[e * 3] > -0.5 && scores[e * 3] < 1.5 && scores[e * 3 + 1] > -1 && scores[e * 3 + 1] < 0.8)
      want.push_back(e);
  EXPECT_GT(want.size(), 100u);
  EXPECT_EQ(child->link(), want);
}

TEST(PcaFilter, AChannelOnOneAxisAndAComponentOnTheOther) {
  TDataList list;
  auto d = Sample(list, 300);
  const auto pca = DoPCA(*d, {{0, 1}, kPcaCovariance, kSolverQL}, list);
  const auto scores = ScoresOf(*d, *pca, {0, 1});
  const int x[] = {2}, y[] = {3 + 1};
  const TProjection projection = UpdateProjection(*d, 3 + 2, x, y);
  EXPECT_FALSE(projection.PCAModeX);
  EXPECT_TRUE(projection.PCAModeY);
  std::vector<double> xs(d->Getevents()), ys(d->Getevents());
  ProjectEvents(*d, projection, {}, {}, xs, ys);
  for (int e = 0; e < d->Getevents(); ++e) {
    ASSERT_DOUBLE_EQ(xs[e], std::as_const(*d).At(e, 2));
    ASSERT_NEAR(ys[e], scores[e * 2 + 1], 1e-9);
  }
}

TEST(PcaFilter, TheResultTables) {
  TPcamy pca;
  pca.Create(std::vector<std::vector<double>>{{3, 1}, {1, 3}, {2, 2}}, kPcaCovariance, kSolverQL);
  pca.Parnames = {"A", "B"};
  const TPcaTables t = PcaTables(pca);
  // Covariance [[1, -1], [-1, 1]]: eigenvalues 2 and 0.
  EXPECT_EQ(t.evals, (std::vector<std::vector<std::string>>{{"Eigenvalues", "2.0000", "0.0000"},
                                                            {"Percent", "100.0000", "0.0000"},
                                                            {"Cum Percent", "100.0000", "100.0000"}}));
  // Eigenvector i in column i + 1, its element r in row r + 1.
  const auto v = [&](int i, int r) { return FormatFixed(pca.evects[i][r], 4); };
  EXPECT_EQ(t.evecs, (std::vector<std::vector<std::string>>{
                         {"", "PC0", "PC1"}, {"A", v(0, 0), v(1, 0)}, {"B", v(0, 1), v(1, 1)}}));
  EXPECT_EQ(v(1, 0), "0.7071");  // (1, 1) / sqrt 2 belongs to eigenvalue 0
  EXPECT_NE(v(0, 0), v(0, 1));
  EXPECT_EQ(t.matrix, (std::vector<std::vector<std::string>>{
                          {"", "A", "B"}, {"A", "1.0000", "-1.0000"}, {"B", "-1.0000", "1.0000"}}));

  // Eigenvalues summing to 0 leave the percentages empty.
  pca.Create(std::vector<std::vector<double>>{{0, 0}, {0, 0}}, kPcaMoments, kSolverJacobi);
  const TPcaTables zero = PcaTables(pca);
  EXPECT_EQ(zero.evals[0], (std::vector<std::string>{"Eigenvalues", "0.0000", "0.0000"}));
  EXPECT_EQ(zero.evals[1], (std::vector<std::string>{"Percent", "", ""}));
  EXPECT_EQ(zero.evals[2], (std::vector<std::string>{"Cum Percent", "", ""}));
}

TEST(PcaFilter, GatesOnComponentsFollowANewFilter) {
  TDataList list;
  auto d = Sample(list);
  DoPCA(*d, {{0, 1}, kPcaCovariance, kSolverQL}, list);
  const int items = 3 + 2, x[] = {3};
  const TGate gate = MakeIntervalGate(-5, 5, UpdateProjection(*d, items, x, {}), {}, d->filter.get(), 0xFF, false);
  const auto child = Gated(d, gate, list);
  ASSERT_TRUE(child);
  list.Add(child);
  // A gate on a channel stays as it is.
  const int channelX[] = {2};
  const auto plain =
      Gated(d, MakeIntervalGate(15, 25, UpdateProjection(*d, items, channelX, {}), {}, d->filter.get(), 0xFF, false), list);
  list.Add(plain);
  const auto plainLink = plain->link();

  const auto pca = DoPCA(*d, {{0, 2}, kPcaCovariance, kSolverJacobi}, list);
  const auto scores = ScoresOf(*d, *pca, {0, 2});
  std::vector<std::int32_t> want;
  for (int e = 0; e < d->Getevents(); ++e)
    if (scores[e * 2] >= -5 && scores[e * 2] <= 5) want.push_back(e);
  EXPECT_EQ(child->link(), want);
  EXPECT_EQ(child->gate->filter->Indices(), (std::vector<int>{0, 2}));
  EXPECT_EQ(plain->link(), plainLink);
}

TEST(PcaFilter, RefusesTooFewParametersAndAnEmptyObject) {
  TDataList list;
  auto d = Sample(list, 10);
  DoPCA(*d, {{0, 1}}, list);
  const TDataFilter* before = d->filter.get();
  EXPECT_EQ(ErrorOf([&] { DoPCA(*d, {{2}}, list); }), "PCA needs at least two parameters");
  EXPECT_EQ(ErrorOf([&] { DoPCA(*d, {{0, 7}}, list); }), "PCA: sample has no channel 7");
  auto empty = TData::Create("empty", 0, 3);
  EXPECT_EQ(ErrorOf([&] { DoPCA(*empty, {{0, 1}}, list); }), "Void data file");
  EXPECT_EQ(d->filter.get(), before);
  EXPECT_FALSE(empty->filter);
}

TEST(PcaFilter, HypersphericalAndNormalisedRowsWithTwoParameters) {
  TDataList list;
  auto d = Sample(list, 200);
  const auto pca = DoPCA(*d, {{0, 1}, kPcaCorrelation, kSolverQL, true, true}, list);
  EXPECT_EQ(pca->GetCount(), 2);
  EXPECT_EQ(pca->Parnames, (std::vector<std::string>{"R", "PHI0"}));
  EXPECT_TRUE(d->filter->Hyper);
  // Normalised rows have radius 1: the first variable does not vary.
  EXPECT_EQ(pca->cormat[0][1], 0.0);
}

TEST(PcaFiles, RoundTripAndDamagedFiles) {
  TDataList list;
  auto d = Sample(list, 100);
  DoPCA(*d, {{2, 0, 1}, kPcaCorrelation, kSolverQL, true, false}, list);
  testing::TempDir dir;
  const std::string file = dir.File("noname.pca");
  SavePcaFile(*d->filter, file);
  const auto back = LoadPcaFile(file);
  EXPECT_EQ(back->Indices(), d->filter->Indices());
  EXPECT_EQ(back->Mean(), d->filter->Mean());
  EXPECT_EQ(back->Deviation(), d->filter->Deviation());
  EXPECT_EQ(back->Evects(), d->filter->Evects());
  EXPECT_EQ(back->PCAType, d->filter->PCAType);
  EXPECT_TRUE(back->Hyper && back->Includer);
  CheckFilterFits(*back, *d);
  EXPECT_NE(ErrorOf([&] { CheckFilterFits(*back, *TData::Create("two", 1, 2)); }).find("channel 3"), std::string::npos);

  // Every cut gives an error naming the file, never a filter or a crash.
  const std::string whole = testing::ReadFile(file);
  for (std::size_t n = 0; n < whole.size(); ++n) {
    testing::WriteFile(dir.File("cut.pca"), whole.substr(0, n));
    const std::string error = ErrorOf([&] { LoadPcaFile(dir.File("cut.pca")); });
    ASSERT_EQ(error.rfind("Error reading file " + dir.File("cut.pca"), 0), 0u) << n << ": " << error;
  }
  testing::WriteFile(dir.File("long.pca"), whole + "x");
  EXPECT_NE(ErrorOf([&] { LoadPcaFile(dir.File("long.pca")); }).find("1 bytes after the filter record"),
            std::string::npos);
  // A count of eigenvector rows far beyond the file is refused before anything is allocated.
  std::string huge = whole;
  const std::size_t evectCount = whole.size() - (3 * (4 + 3 * 8));  // the row count precedes three rows of 3
  huge[evectCount - 4] = '\xff';
  huge[evectCount - 3] = '\xff';
  huge[evectCount - 2] = '\xff';
  huge[evectCount - 1] = '\x7f';
  testing::WriteFile(dir.File("huge.pca"), huge);
  EXPECT_EQ(ErrorOf([&] { LoadPcaFile(dir.File("huge.pca")); }).rfind("Error reading file", 0), 0u);
  EXPECT_NE(ErrorOf([&] { LoadPcaFile(dir.File("missing.pca")); }), "no error");
  // Records that read but do not make a filter.
  const auto save = [&](TDataFilter f) {
    SavePcaFile(f, dir.File("odd.pca"));
    return ErrorOf([&] { LoadPcaFile(dir.File("odd.pca")); });
  };
  TDataFilter odd = *d->filter;
  odd.SetEvects({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});
  EXPECT_NE(save(odd).find("4 eigenvectors for 3 channels"), std::string::npos);
  odd.SetEvects({{1, 0}});
  EXPECT_NE(save(odd).find("eigenvector 0 has 2 entries for 3 channels"), std::string::npos);
  odd = *d->filter;
  odd.SetMean({0, std::nan(""), 0});
  EXPECT_NE(save(odd).find("not a finite number"), std::string::npos);
  odd = *d->filter;
  odd.SetIndices({0, -1, 2});
  EXPECT_NE(save(odd).find("channel index -1"), std::string::npos);
}

TEST(DataCalculator, MinusItselfCentresEveryParameter) {
  TDataList list;
  auto d = Sample(list, 500);
  const auto r = CalculateData(*d, *d, '-', "sample-sample");
  EXPECT_EQ(r->GetShortName(), "sample-sample");
  ASSERT_EQ(r->Getevents(), 500);
  for (int p = 0; p < 3; ++p) EXPECT_NEAR(r->ParAverage(p), 0, 1e-10) << p;
  EXPECT_DOUBLE_EQ(std::as_const(*r).At(7, 0) - std::as_const(*d).At(7, 0),
                   std::as_const(*r).At(9, 0) - std::as_const(*d).At(9, 0));

  // "+" with an object of fewer parameters changes only those.
  auto small = TData::Create("small", 2, 1);
  small->Set(0, 0, 1);
  small->Set(1, 0, 3);
  const auto plus = CalculateData(*d, *small, '+', "p");
  for (int e : {0, 499}) {
    EXPECT_DOUBLE_EQ(std::as_const(*plus).At(e, 0), std::as_const(*d).At(e, 0) + 2);
    EXPECT_DOUBLE_EQ(std::as_const(*plus).At(e, 1), std::as_const(*d).At(e, 1));
  }
  EXPECT_EQ(d->GetShortName(), "sample");
}

}  // namespace
}  // namespace vortalis
