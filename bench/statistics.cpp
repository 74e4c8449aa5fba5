// Statistics of every population of a sample: every statistic of 16 channels
// of 1,000,000 events in a three-level tree of 10 populations, on the worker
// pool (1) and on one thread (0); and after a child's gate moved, only that
// child and its three children measured again.
#include <benchmark/benchmark.h>

#include "core/analysis/statistics.h"
#include "population_tree.h"

namespace vortalis {
namespace {

void BM_TreeStatistics(benchmark::State& state) {
  static bench::TPopulationTree sample;
  const auto names = sample.root->ParNames();
  for (auto _ : state) benchmark::DoNotOptimize(TreeStatistics(sample.root, names, sample.list, state.range(0) != 0));
  state.counters["populations"] = static_cast<double>(sample.root->GetOffspringCount(sample.list) + 1);
}
BENCHMARK(BM_TreeStatistics)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeStatisticsOfAChangedChild(benchmark::State& state) {
  static bench::TPopulationTree sample;
  const auto names = sample.root->ParNames();
  const auto before = TreeStatistics(sample.root, names, sample.list);
  const TData* changed[] = {sample.children[0].get()};
  for (auto _ : state)
    benchmark::DoNotOptimize(TreeStatistics(sample.root, names, sample.list, state.range(0) != 0, before, changed));
}
BENCHMARK(BM_TreeStatisticsOfAChangedChild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vortalis
