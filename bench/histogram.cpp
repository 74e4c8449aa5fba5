// Binning speed of the histogram model: 10 million doubles into 1024 bins,
// next to a plain summing pass over the same block as the memory-speed
// reference of the machine.
#include "core/base/histogram.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kValues = 10'000'000;
constexpr int kBins = 1024;

// Flow data are peaked: many consecutive values fall in the same few bins.
const std::vector<double>& NormalValues() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(1);
    std::normal_distribution<double> d(500, 60);
    std::vector<double> v(kValues);
    for (double& x : v) x = d(rng);
    return v;
  }();
  return values;
}

const std::vector<double>& UniformValues() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> d(0, 1000);
    std::vector<double> v(kValues);
    for (double& x : v) x = d(rng);
    return v;
  }();
  return values;
}

void Report(benchmark::State& state, std::size_t bytesPerValue) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * bytesPerValue));
}

void BM_HistogramNormal(benchmark::State& state) {
  const auto& values = NormalValues();
  for (auto _ : state) {
    vortalis::Histogram h(values, kBins);
    benchmark::DoNotOptimize(h.MaxY());
  }
  Report(state, sizeof(double));
}
BENCHMARK(BM_HistogramNormal)->Unit(benchmark::kMillisecond);

void BM_HistogramUniform(benchmark::State& state) {
  const auto& values = UniformValues();
  for (auto _ : state) {
    vortalis::Histogram h(values, kBins);
    benchmark::DoNotOptimize(h.MaxY());
  }
  Report(state, sizeof(double));
}
BENCHMARK(BM_HistogramUniform)->Unit(benchmark::kMillisecond);

void BM_HistogramBytes(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(kValues);
  std::mt19937 rng(3);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  for (auto _ : state) {
    vortalis::Histogram h(bytes, 256);
    benchmark::DoNotOptimize(h.MaxY());
  }
  Report(state, 1);
}
BENCHMARK(BM_HistogramBytes)->Unit(benchmark::kMillisecond);

// One read of the same 80 MB: what "memory speed" means on this machine.
void BM_SumReference(benchmark::State& state) {
  const auto& values = NormalValues();
  for (auto _ : state) {
    // Eight partial sums so that the adds keep up with the loads.
    double s[8] = {};
    for (std::size_t i = 0; i + 8 <= values.size(); i += 8)
      for (int k = 0; k < 8; ++k) s[k] += values[i + static_cast<std::size_t>(k)];
    benchmark::DoNotOptimize(s);
  }
  Report(state, sizeof(double));
}
BENCHMARK(BM_SumReference)->Unit(benchmark::kMillisecond);

}  // namespace
