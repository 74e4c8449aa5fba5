// Channel transforms and data operations on a 1,000,000 x 16 table: the
// objects they build and the in-place operations (each in-place run starts
// from a fresh copy, made outside the timing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/data/transforms.h"
#include "core/shell/settings.h"

namespace vortalis {
namespace {

constexpr int kEvents = 1'000'000;
constexpr int kChannels = 16;

// Positive values around two populations, with a few events below 100 so that
// levels and thresholds have something to cut.
std::shared_ptr<TData> MakeSample(std::uint64_t seed) {
  auto data = TData::Create("bench", kEvents, kChannels);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> a(300, 80), b(700, 60);
  std::uniform_real_distribution<double> pick(0, 1);
  for (int e = 0; e < kEvents; ++e) {
    const double kind = pick(rng);
    for (int p = 0; p < kChannels; ++p)
      data->Set(e, p, kind < 0.1 ? pick(rng) * 90 : std::max(1.0, kind < 0.6 ? a(rng) : b(rng)));
  }
  data->Desc(kChannels - 1).SetName("BW");
  return data;
}

const std::shared_ptr<TData>& Sample() {
  static const auto sample = [] {
    // "Find Signal" writes its trace into the per-user folder: not the real one.
    const auto home = std::filesystem::temp_directory_path() / "vortalis-bench-transforms";
    std::filesystem::create_directories(home);
    setenv("VORTALIS_HOME", home.c_str(), 1);
    auto s = MakeSample(1);
    DataList().Add(s);
    return s;
  }();
  return sample;
}

std::shared_ptr<TData> FreshCopy() {
  auto copy = TData::Create("copy", kEvents, kChannels);
  for (int p = 0; p < kChannels; ++p) Sample()->Column(p).CopyTo(copy->MutableColumn(p));
  for (int p = 0; p < kChannels; ++p) copy->Desc(p) = Sample()->Desc(p);
  return copy;
}

template <class Build>
void NewObject(benchmark::State& state, Build build) {
  Sample();
  for (auto _ : state) {
    auto result = build();
    benchmark::DoNotOptimize(result.get());
    state.PauseTiming();
    result.reset();  // freeing the result is not the operation's time
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

template <class Change>
void InPlace(benchmark::State& state, Change change) {
  Sample();
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = FreshCopy();
    state.ResumeTiming();
    benchmark::DoNotOptimize(change(*copy));
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_Logarithm(benchmark::State& s) {
  NewObject(s, [] { return Logarithm(Sample(), DataList()); });
}
void BM_Logratio16(benchmark::State& s) {
  std::vector<int> all(kChannels);
  for (int p = 0; p < kChannels; ++p) all[static_cast<std::size_t>(p)] = p;
  NewObject(s, [&] { return Logratio(Sample(), all, DataList()); });
}
void BM_Spherical(benchmark::State& s) {
  NewObject(s, [] { return Spherical(Sample(), DataList()); });
}
void BM_Transpose(benchmark::State& s) {
  NewObject(s, [] { return Transpose(Sample(), DataList()); });
}
// Threshold 850: about 4 % of the events take part in a signal, as with
// short pulses over noise. Threshold 100: about 90 % do, and the trace holds
// nearly the whole table as text.
void BM_FindsignalSparse(benchmark::State& s) {
  NewObject(s, [] { return Findsignal(Sample(), 850, DataList()); });
}
void BM_FindsignalDense(benchmark::State& s) {
  NewObject(s, [] { return Findsignal(Sample(), 100, DataList()); });
}
void BM_Join2x(benchmark::State& s) {
  static const auto other = MakeSample(2);
  NewObject(s, [] { return Join({Sample(), other}, false); });
}
void BM_DeleteChannels(benchmark::State& s) {
  NewObject(s, [] { return DeleteChannels(Sample(), {1, 5, 9}, DataList()); });
}
void BM_CutPart(benchmark::State& s) {
  NewObject(s, [] { return CutPart(Sample(), 0, kEvents - 1, DataList()); });
}

void BM_Scale1023(benchmark::State& s) {
  InPlace(s, [](TData& d) { return Scale1023(d, DataList()); });
}
void BM_Discriminate(benchmark::State& s) {
  InPlace(s, [](TData& d) { return Discriminate(d, 100, DataList()); });
}
void BM_CutNoise(benchmark::State& s) {
  InPlace(s, [](TData& d) { return CutNoise(d, 100, DataList()); });
}
void BM_AddNoise(benchmark::State& s) {
  InPlace(s, [](TData& d) { return AddNoise(d, 7, DataList()); });
}
void BM_SwapChannels(benchmark::State& s) {
  InPlace(s, [](TData& d) { return SwapChannels(d, DataList()); });
}
void BM_BoxCarDiv(benchmark::State& s) {
  InPlace(s, [](TData& d) { return BoxCarDiv(d, DataList()); });
}
void BM_RearrangePar(benchmark::State& s) {
  InPlace(s, [](TData& d) {
    auto names = d.ParNames();
    std::reverse(names.begin(), names.end());
    return RearrangePar(d, names);
  });
}

#define TRANSFORM_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(5)
TRANSFORM_BENCH(BM_Logarithm);
TRANSFORM_BENCH(BM_Logratio16);
TRANSFORM_BENCH(BM_Spherical);
TRANSFORM_BENCH(BM_Transpose);
TRANSFORM_BENCH(BM_FindsignalSparse);
TRANSFORM_BENCH(BM_FindsignalDense);
TRANSFORM_BENCH(BM_Join2x);
TRANSFORM_BENCH(BM_DeleteChannels);
TRANSFORM_BENCH(BM_CutPart);
TRANSFORM_BENCH(BM_Scale1023);
TRANSFORM_BENCH(BM_Discriminate);
TRANSFORM_BENCH(BM_CutNoise);
TRANSFORM_BENCH(BM_AddNoise);
TRANSFORM_BENCH(BM_SwapChannels);
TRANSFORM_BENCH(BM_BoxCarDiv);
TRANSFORM_BENCH(BM_RearrangePar);

}  // namespace
}  // namespace vortalis
