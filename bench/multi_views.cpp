// The multi-sample views on large samples: every thumbnail of the tabloid of
// a 1,000,000 x 16 sample, the time plot's binning of 10,000,000 events (the
// core part of a redraw), and the combination table of 4 gates over
// 1,000,000 events.
#include <benchmark/benchmark.h>

#include <random>

#include "core/analysis/combination.h"
#include "core/analysis/tabloid.h"
#include "core/analysis/time_series.h"
#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "two_populations.h"

namespace vortalis {
namespace {

std::shared_ptr<TData> MakeSample(int events, int channels, std::uint64_t seed) {
  return bench::TwoPopulations(events, channels, seed);
}

// The 1,000,000 x 16 sample is made once, outside the loop, so only building the model and all its
// thumbnails is timed.
void BM_TabloidAllCells(benchmark::State& state) {
  const auto data = MakeSample(1'000'000, 16, 1);
  for (auto _ : state) {
    // The model is rebuilt each iteration so that MakeAll starts from nothing every time.
    TTabloidModel model(*data);
    model.MakeAll();
    // Reading one cell's data keeps the thumbnail work from being optimized away.
    benchmark::DoNotOptimize(model.Cell(15, 0).data());
  }
}
BENCHMARK(BM_TabloidAllCells)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TimePlotRedraw(benchmark::State& state) {
  constexpr int kEvents = 10'000'000;
  // Two columns: column 0 is time, rising with the event index, and column 1 is normally
  // distributed values around 500.
  auto data = TData::Create("time", kEvents, 2);
  std::mt19937_64 rng(2);
  std::normal_distribution<double> y(500, 100);
  for (int e = 0; e < kEvents; ++e) {
    data->Set(e, 0, e / 10000.0);  // 1001 time steps
    data->Set(e, 1, y(rng));
  }
  for (auto _ : state) {
    // The binning of column 0 and the per-bin means of column 1 are both inside the timed loop.
    const TTimeBinning bins(*data, 0);
    benchmark::DoNotOptimize(bins.Means(*data, 1).data());
  }
}
BENCHMARK(BM_TimePlotRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CombinationFourGates(benchmark::State& state) {
  TDataList list;
  const auto root = MakeSample(1'000'000, 4, 3);
  list.Add(root);
  for (int g = 0; g < 4; ++g) {
    // Each gate's x weights only channel g and its y weights nothing; the polygon spans 0 to 500
    // on x and -1 to 1 on y, its last vertex repeating the first.
    std::vector<double> x(4, 0.0), y(4, 0.0);
    x[static_cast<std::size_t>(g)] = 1;
    TGate gate(x, y, {0, 500, 500, 0, 0}, {-1, -1, 1, 1, -1}, nullptr);
    // These names G0 to G3 are the ones listed in `names` and passed to CombinationOf.
    gate.name = "G" + std::to_string(g);
    list.Add(Gated(root, gate, list));
  }
  const std::vector<std::string> names{"G0", "G1", "G2", "G3"};
  // The gates are built once, so only the combination table is timed.
  for (auto _ : state) benchmark::DoNotOptimize(CombinationOf(*root, list, names).data());
}
BENCHMARK(BM_CombinationFourGates)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vortalis
