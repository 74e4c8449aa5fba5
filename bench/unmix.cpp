// Unmixing 1,000,000 events x 32 channels onto 8 spectra by each method:
// the solver alone over the object's columns, and the whole decomposition
// (result object included). Events mix 2 to 4 dyes with noise, so the
// non-negative methods meet negative least-squares coefficients. CPU is the
// time of all threads together, which a busy machine does not inflate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/analysis/dye_abundances.h"
#include "core/analysis/spectral_unmix.h"
#include "core/data/data.h"
#include "core/data/data_list.h"

namespace vortalis {
namespace {

constexpr int kEvents = 1'000'000;
constexpr int kChannels = 32;
constexpr int kDyes = 8;

struct TSample {
  TDataList list;
  std::shared_ptr<TData> data;
  std::vector<double> S;
  TSample() : S(kDyes * kChannels) {
    // Gaussian emission peaks spread over the detectors, with wide tails.
    for (int i = 0; i < kDyes; ++i)
      for (int j = 0; j < kChannels; ++j) {
        const double d = (j - (2.0 + 4.0 * i)) / 3.0;
        S[static_cast<std::size_t>(i * kChannels + j)] = std::exp(-d * d) + 0.02;
      }
    data = TData::Create("bench", kEvents, kChannels);
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int> dye(0, kDyes - 1), count(2, 4);
    std::lognormal_distribution<double> amount(5, 1);
    std::normal_distribution<double> noise(0, 5);
    std::vector<double> c(kDyes);
    for (int e = 0; e < kEvents; ++e) {
      // Neighbouring events come from one population, as in a sorted file.
      std::fill(c.begin(), c.end(), 0.0);
      std::mt19937_64 population(static_cast<std::uint64_t>(e / 5000));
      const int n = count(population);
      for (int q = 0; q < n; ++q) c[static_cast<std::size_t>(dye(population))] = amount(rng);
      for (int j = 0; j < kChannels; ++j) {
        double y = noise(rng);
        for (int i = 0; i < kDyes; ++i) y += c[static_cast<std::size_t>(i)] * S[static_cast<std::size_t>(i * kChannels + j)];
        data->Set(e, j, y);
      }
    }
    list.Add(data);
  }
};

TSample& Sample() {
  static TSample sample;
  return sample;
}

const TUnmixMethod kMethods[] = {TUnmixMethod::lsq, TUnmixMethod::nonneg, TUnmixMethod::nnls};
const char* const kNames[] = {"lsq", "nonneg", "nnls"};

void BM_UnmixColumns(benchmark::State& state) {
  TSample& s = Sample();
  const auto method = kMethods[state.range(0)];
  const TSpectralSystem system(s.S, kDyes, kChannels);
  std::vector<TColumn> in;
  for (int p = 0; p < kChannels; ++p) in.push_back(s.data->Column(p));
  std::vector<std::vector<double>> out(kDyes, std::vector<double>(kEvents));
  std::vector<double*> outs;
  for (auto& o : out) outs.push_back(o.data());
  for (auto _ : state) benchmark::DoNotOptimize(UnmixColumns(system, method, in, outs, kEvents));
  state.SetLabel(kNames[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_UnmixColumns)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_GaussDecomposition(benchmark::State& state) {
  TSample& s = Sample();
  const std::vector<bool> checked(kChannels, true);
  for (auto _ : state)
    benchmark::DoNotOptimize(GaussDecomposition(s.data, s.S, kDyes, checked, kMethods[state.range(0)], s.list));
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_GaussDecomposition)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace vortalis
