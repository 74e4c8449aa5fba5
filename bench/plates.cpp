// "Open Plate" on a folder of 96 files of 50,000 events x 8 channels (files
// read in parallel on the worker pool; target under 3 s on 2 cores), and
// phenotype counting of 8 tubes x 6 dies x 1,000,000 events (target under
// 100 ms).
//
//   bench_plates --benchmark_counters_tabular=true
//
// The folder is written once to the temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/data/data.h"
#include "core/fcs/fcs_writer.h"
#include "core/plates/load_plate.h"
#include "core/plates/phenotyping.h"

namespace {

namespace fs = std::filesystem;
constexpr int kWellEvents = 50'000;
constexpr int kChannels = 8;

fs::path PlateFolder() {
  const fs::path folder = fs::temp_directory_path() / "vortalis_bench_plate";
  if (fs::exists(folder / "BenchH12.fcs")) return folder;
  fs::create_directories(folder);
  std::mt19937 gen(5);
  std::normal_distribution<float> value(500, 120);
  std::vector<float> row(kChannels);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 12; ++c) {
      char name[32];
      std::snprintf(name, sizeof name, "Bench%c%02d.fcs", 'A' + r, c + 1);
      std::vector<float> table(static_cast<std::size_t>(kWellEvents) * kChannels);
      for (float& v : table) v = value(gen);
      vortalis::TFCSWrite w((folder / name).string());
      w.SetValue("$PAR", std::to_string(kChannels));
      for (int p = 0; p < kChannels; ++p) w.SetFloatParameter(p + 1, "FL" + std::to_string(p + 1), "", "1024");
      for (int e = 0; e < kWellEvents; ++e) w.GetRanges(std::span<const float>(&table[e * kChannels], kChannels));
      w.SetRanges();
      w.BeginData();
      for (int e = 0; e < kWellEvents; ++e) w.WriteData(std::span<const float>(&table[e * kChannels], kChannels));
      w.EndData(0);
    }
  return folder;
}

void BM_OpenPlate(benchmark::State& state) {
  const fs::path folder = PlateFolder();
  for (auto _ : state) {
    const auto plate = vortalis::LoadPlate(folder.string());
    if (!plate.data || plate.data->Getevents() != 96 * kWellEvents) {
      state.SkipWithError(("plate incomplete: " + plate.SkippedMessage()).c_str());
      break;
    }
    benchmark::DoNotOptimize(plate.data.get());
  }
  state.counters["events"] = 96.0 * kWellEvents;
}
BENCHMARK(BM_OpenPlate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CountPhenotypes(benchmark::State& state) {
  constexpr int kTubes = 8, kDies = 6, kEvents = 1'000'000;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(0, 1000);
  std::vector<vortalis::TTube> tubes(kTubes, vortalis::TTube(kDies, std::vector<double>(kEvents)));
  for (auto& t : tubes)
    for (auto& die : t)
      for (double& v : die) v = u(gen);
  const std::vector<std::vector<double>> thresholds(kTubes, std::vector<double>(kDies, 500));
  for (auto _ : state) {
    auto gramma = vortalis::CountPhenotypes(tubes, thresholds);
    benchmark::DoNotOptimize(gramma.data());
  }
  state.counters["events"] = double(kTubes) * kEvents;
}
BENCHMARK(BM_CountPhenotypes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Removes the folder after the runs.
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / "vortalis_bench_plate", ec);
  }
} cleanup;

}  // namespace
