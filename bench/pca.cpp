// Principal components of 1,000,000 events x 20 parameters (the matrix in one
// pass over the columns, the eigen-solve, every event's scores), and the
// eigen-solve alone of a 64 x 64 matrix with each solver.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/analysis/pca.h"
#include "core/analysis/pca_filter.h"
#include "core/data/data_list.h"
#include "core/plots/projection.h"
#include "core/data/data.h"

namespace vortalis {
namespace {

constexpr int kEvents = 1'000'000;
constexpr int kParameters = 20;

// Every parameter mixes one normal draw shared by the whole event, with weight 40 * (p % 5 + 1),
// and its own noise of weight 30. This makes the parameters correlated: for p = 7 the shared
// weight is 40 * 3 = 120, and the weights repeat every 5 parameters.
std::shared_ptr<TData> Sample() {
  auto d = TData::Create("bench", kEvents, kParameters);
  std::mt19937_64 rng(3);
  std::normal_distribution<double> g;
  std::vector<double> row(kParameters);
  for (int e = 0; e < kEvents; ++e) {
    const double common = g(rng);
    for (int p = 0; p < kParameters; ++p) d->Set(e, p, 500 + 40 * (p % 5 + 1) * common + 30 * g(rng));
  }
  return d;
}

void BM_PcaMatrixSolveScores(benchmark::State& state) {
  // The static sample is built once for this function and shared by its correlation and covariance
  // runs.
  static const auto data = Sample();
  std::vector<TColumn> columns;
  for (int p = 0; p < kParameters; ++p) columns.push_back(data->Column(p));
  // The scores buffer of 1,000,000 x 20 = 20,000,000 doubles is allocated once, so its allocation
  // is not timed.
  std::vector<double> scores(static_cast<std::size_t>(kEvents) * kParameters);
  for (auto _ : state) {
    TPcamy pca;
    // state.range(0) is kPcaCorrelation or kPcaCovariance, as registered below, and the solver
    // stays QL in both runs.
    pca.Create(columns, static_cast<int>(state.range(0)), kSolverQL);
    pca.Scores(columns, scores);
    benchmark::DoNotOptimize(scores.data());
  }
  // Items count events, so the rate reads as events per second.
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_PcaMatrixSolveScores)
    ->Arg(kPcaCorrelation)
    ->Arg(kPcaCovariance)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same correlation matrix and QL solve, with no scores, gives the cost of the matrix pass and
// the solve alone.
void BM_PcaMatrixOnly(benchmark::State& state) {
  static const auto data = Sample();
  std::vector<TColumn> columns;
  for (int p = 0; p < kParameters; ++p) columns.push_back(data->Column(p));
  for (auto _ : state) {
    TPcamy pca;
    pca.Create(columns, kPcaCorrelation, kSolverQL);
    benchmark::DoNotOptimize(pca.evals.data());
  }
}
BENCHMARK(BM_PcaMatrixOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plot's PC0 and PC1 coordinates of every event, through the object's
// filter as gates take them.
void BM_PcaPlotAxes(benchmark::State& state) {
  static const auto data = Sample();
  TDataList list;
  std::vector<int> all(kParameters);
  for (int p = 0; p < kParameters; ++p) all[p] = p;
  // The analysis runs once on all 20 parameters, outside the loop, and its results go into the
  // list.
  DoPCA(*data, {all, kPcaCorrelation, kSolverQL}, list);
  // Axis indices 20 and 21 lie just past the 20 measured parameters, and UpdateProjection is given
  // 2 * kParameters = 40.
  const int x[] = {kParameters}, y[] = {kParameters + 1};
  const TProjection projection = UpdateProjection(*data, 2 * kParameters, x, y);
  // The output buffers are allocated once, so each iteration only projects the events.
  std::vector<double> xs(kEvents), ys(kEvents);
  for (auto _ : state) {
    ProjectEvents(*data, projection, {}, {}, xs, ys);
    benchmark::DoNotOptimize(xs.data());
  }
}
BENCHMARK(BM_PcaPlotAxes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EigenSolve64(benchmark::State& state) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<std::vector<double>> a(64, std::vector<double>(64));
  // Only the lower triangle is drawn and each value is mirrored, so the matrix is symmetric with
  // entries in [-1, 1].
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j <= i; ++j) a[i][j] = a[j][i] = u(rng);
  for (auto _ : state) {
    // Any argument other than kSolverQL selects the Jacobi solver.
    const TEigenSystem s = state.range(0) == kSolverQL ? EigenQL(a) : EigenJacobi(a);
    benchmark::DoNotOptimize(s.values.data());
  }
}
// The unit is microseconds because one 64 x 64 solve is far smaller than the event benchmarks.
BENCHMARK(BM_EigenSolve64)->Arg(kSolverQL)->Arg(kSolverJacobi)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vortalis
