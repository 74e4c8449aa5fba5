// Spectral image sequences: opening a folder of 32 numbered 8-bit BMP frames
// of 2048 x 2048 pixels (files read, frames, 32-parameter data object, pseudo
// colours), and SAM classification of those 4 million pixels on 8 classes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/data/data_list.h"
#include "core/data/gating.h"
#include "core/images/classification.h"
#include "core/images/image_sequence.h"
#include "synthetic_sequence.h"

namespace vortalis {
namespace {

constexpr int kSide = 2048;
constexpr int kFrames = 32;
constexpr int kClasses = 8;

// Eight vertical stripes, each its own spectrum, brightness varying down
// the rows.
std::uint8_t PixelValue(int x, int y, int j) {
  const int kind = x / (kSide / kClasses);
  const double spectrum = 60 + 50 * std::sin(0.15 * j * (kind + 1) + kind);
  const double brightness = 0.5 + (y % 97) / 97.0 + 0.1 * ((x * 7 + y * 13) % 5);
  return static_cast<std::uint8_t>(std::min(255.0, spectrum * brightness));
}

TSequence Frames() { return SyntheticSequence(kSide, kFrames, PixelValue); }

struct TFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "vortalis_bench_images";
  TFolder() {
    std::filesystem::remove_all(path);
    TSequence seq = Frames();
    SaveMultiImg(*CreateSequenceData(seq), path.string());
  }
  ~TFolder() { std::filesystem::remove_all(path); }
};

void BM_OpenBmpSequence(benchmark::State& state) {
  static TFolder folder;
  for (auto _ : state) {
    auto data = LoadMultiPage(folder.path.string());
    if (!data || data->GetCaseSize() != kFrames) state.SkipWithError("the sequence did not load");
    benchmark::DoNotOptimize(data->ImageColor.data());
    state.PauseTiming();
    data.reset();
    state.ResumeTiming();
  }
}
// Process CPU time counts the worker threads too: on a shared machine it says
// what the work costs when the wall time says how busy the machine was.
BENCHMARK(BM_OpenBmpSequence)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

void BM_SamClassify(benchmark::State& state) {
  TSequence seq = Frames();
  const auto image = CreateSequenceData(seq);
  TDataList list;
  list.Add(image);
  std::vector<std::shared_ptr<TData>> classes;
  for (int k = 0; k < kClasses; ++k) {
    std::vector<int> pixels;
    for (int y = 100; y < 110; ++y)
      for (int x = 0; x < 10; ++x) pixels.push_back(k * (kSide / kClasses) + 50 + x + kSide * y);
    classes.push_back(Gated(image, TGate(pixels, TGateType::gtSubset), list));
  }
  for (auto _ : state) {
    const auto result = SamClassify(*image, classes, state.range(0) ? 3.0 : -1.0);
    benchmark::DoNotOptimize(result.counts.data());
  }
  state.counters["pixels"] = static_cast<double>(image->Getevents());
}
BENCHMARK(BM_SamClassify)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace vortalis
