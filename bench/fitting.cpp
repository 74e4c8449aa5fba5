// The numeric engines: a 5-band fit with a baseline on a 1024-bin
// histogram, the bisecting k-means (k = 10) of 1,000,000 events by 8
// channels, and the smoothing spline through 10,000 knots.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/analysis/band_fit.h"
#include "core/analysis/band_list.h"
#include "core/analysis/kmeans.h"
#include "core/analysis/tension_spline.h"

namespace {

using namespace vortalis;

// Five peaks of a DNA-like histogram on a sloping baseline, with noise of
// the size counting gives.
struct THistogramData {
  std::vector<double> x, y;
};

const THistogramData& FiveBands() {
  static const THistogramData h = [] {
    THistogramData d;
    std::mt19937_64 rng(3);
    std::normal_distribution<double> noise(0, 1);
    const double peaks[5][3] = {{900, 150, 14}, {400, 300, 20}, {250, 450, 26}, {120, 600, 30}, {60, 800, 36}};
    for (int i = 0; i < 1024; ++i) {
      double v = 20 + 0.01 * i;
      for (const auto& p : peaks) v += p[0] * std::exp(-std::pow((i - p[1]) / p[2], 2));
      d.x.push_back(i);
      d.y.push_back(std::max(0.0, v + std::sqrt(v) * noise(rng)));
    }
    return d;
  }();
  return h;
}

void BM_FiveBandFitWithBaseline(benchmark::State& state) {
  const auto& h = FiveBands();
  int passes = 0;
  for (auto _ : state) {
    TBandList list;
    for (int i = 0; i < 5; ++i) list.Add(std::make_unique<TGaussBand>());
    list.Base().SetEnabled(true);
    if (!FitWithAutomaticStart(list, h.x, h.y, 1)) {
      state.SkipWithError(list.LastError.c_str());
      return;
    }
    passes = list.LastPasses;
    benchmark::DoNotOptimize(list.Area());
  }
  state.counters["passes"] = passes;
}
BENCHMARK(BM_FiveBandFitWithBaseline)->Unit(benchmark::kMillisecond);

// Ten blobs in 8 channels, a million events.
const std::vector<float>& Events() {
  static const std::vector<float> rows = [] {
    constexpr std::size_t kEvents = 1'000'000, kChannels = 8;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<float> centre(0, 1000);
    std::normal_distribution<float> spread(0, 25);
    float centres[10][kChannels];
    for (auto& c : centres)
      for (float& v : c) v = centre(rng);
    std::vector<float> r(kEvents * kChannels);
    for (std::size_t e = 0; e < kEvents; ++e)
      for (std::size_t f = 0; f < kChannels; ++f) r[e * kChannels + f] = centres[e % 10][f] + spread(rng);
    return r;
  }();
  return rows;
}

void BM_BisectingKMeans(benchmark::State& state) {
  const auto& rows = Events();
  const TSampleView view{rows.data(), rows.size() / 8, 8};
  for (auto _ : state) {
    const auto r = BTree_K_means(view, 10);
    benchmark::DoNotOptimize(r.labels.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * view.samples));
}
BENCHMARK(BM_BisectingKMeans)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplineThroughKnots(benchmark::State& state) {
  std::vector<double> x(10'000), y(10'000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<double>(i) + 0.3 * std::sin(static_cast<double>(i));
    y[i] = std::sin(0.01 * static_cast<double>(i)) * 1000;
  }
  for (auto _ : state) {
    const auto s = BuildSmoothingSpline(x, y, 100);
    benchmark::DoNotOptimize(s.Z.data());
  }
}
BENCHMARK(BM_SplineThroughKnots)->Unit(benchmark::kMillisecond);

void BM_SplineEvaluation(benchmark::State& state) {
  std::vector<double> x(10'000), y(10'000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<double>(i);
    y[i] = std::sin(0.01 * static_cast<double>(i)) * 1000;
  }
  const auto s = BuildSmoothingSpline(x, y, 100);
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < 10'000; ++i) sum += EvalSmoothingSpline(s, i + 0.5);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_SplineEvaluation)->Unit(benchmark::kMillisecond);

}  // namespace
