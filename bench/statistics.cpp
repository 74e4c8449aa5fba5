// Statistics of every population of a sample: 16 channels of 1,000,000
// events, a three-level tree of 10 populations (root, 3 children, 2 x 3
// grandchildren), every statistic of every channel.
#include <benchmark/benchmark.h>

#include <random>

#include "core/analysis/statistics.h"
#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/data/gating.h"

namespace vortalis {
namespace {

constexpr int kEvents = 1'000'000;
constexpr int kChannels = 16;

struct TSample {
  TDataList list;
  std::shared_ptr<TData> root;
  TSample() {
    root = TData::Create("bench", kEvents, kChannels);
    std::mt19937_64 rng(7);
    std::lognormal_distribution<double> dist(6, 1);
    for (int e = 0; e < kEvents; ++e)
      for (int p = 0; p < kChannels; ++p) root->Set(e, p, dist(rng));
    list.Add(root);
    // Ranges on channel 0 (children) and 1 (grandchildren).
    const double cuts[] = {0, 300, 600, 1e12};
    for (int k = 0; k < 3; ++k) {
      auto kid = Add(root, 0, cuts[k], cuts[k + 1]);
      if (k == 2) continue;
      for (int g = 0; g < 3; ++g) Add(kid, 1, cuts[g], cuts[g + 1]);
    }
  }
  std::shared_ptr<TData> Add(const std::shared_ptr<TData>& parent, int channel, double lo, double hi) {
    std::vector<double> x(kChannels, 0.0);
    x[static_cast<std::size_t>(channel)] = 1;
    TGate g(x, std::vector<double>(kChannels, 0.0), {lo, hi, lo}, {0, 0, 0}, nullptr);
    auto kid = Gated(parent, g, list);
    list.Add(kid);
    return kid;
  }
};

void BM_TreeStatistics(benchmark::State& state) {
  static TSample sample;
  const auto names = sample.root->ParNames();
  for (auto _ : state) benchmark::DoNotOptimize(TreeStatistics(sample.root, names, sample.list, state.range(0) != 0));
  state.counters["populations"] = static_cast<double>(sample.root->GetOffspringCount(sample.list) + 1);
}
BENCHMARK(BM_TreeStatistics)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vortalis
