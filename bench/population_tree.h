#pragma once
// A sample for the statistics benchmarks: 16 channels of 1,000,000
// log-normal events and a three-level tree of 10 populations (root, 3
// children by ranges of channel 0, 2 x 3 grandchildren by ranges of channel 1).
#include <memory>
#include <random>
#include <vector>

#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/data/gating.h"

namespace vortalis::bench {

struct TPopulationTree {
  static constexpr int kEvents = 1'000'000;
  static constexpr int kChannels = 16;
  TDataList list;
  std::shared_ptr<TData> root;
  std::vector<std::shared_ptr<TData>> children;

  TPopulationTree() {
    root = TData::Create("bench", kEvents, kChannels);
    std::mt19937_64 rng(7);
    std::lognormal_distribution<double> dist(6, 1);
    for (int p = 0; p < kChannels; ++p) {
      const auto column = root->MutableColumn(p);
      for (double& v : column) v = dist(rng);
    }
    list.Add(root);
    const double cuts[] = {0, 300, 600, 1e12};
    for (int k = 0; k < 3; ++k) {
      auto kid = Add(root, 0, cuts[k], cuts[k + 1]);
      children.push_back(kid);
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

}  // namespace vortalis::bench
