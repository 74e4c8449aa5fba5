// Writing FCS 3.2 files, 1,000,000 events x 16 parameters, against reading
// the same file back:
//   ReadStored TFCStream reading the file SaveAsFCS wrote (HEADER, TEXT and
//              the stored singles); runs first
//   SaveAsFCS/new_file  the data object's table written as 32-bit floats to a new
//              file (through a temporary file renamed into place)
//   SaveAsFCS/replace  the same over an existing file of the same size: the
//              rename then also frees the old file's blocks, which on ext4
//              (mounted with "discard", or with its rename-over heuristics)
//              costs a good share of the time
//   Writer     TFCSWrite alone, fed single-precision rows, to a new file
//   SaveGatedChild/from_file  a gated child of 2/3 of the events of the file
//              above, opened as a data object: its recorded values read again
//              from the file (its rows only) and written under the file's
//              keywords
//   SaveGatedChild/from_table the same child of the table made in memory,
//              whose values are written as they are
// Counters: x_read = write time / ReadStored time (at most 2: writing goes at
// least at half the speed of reading); x_read_cpu the same with CPU time
// (steadier on a busy machine); MB_per_s of event data.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/fcs/fcs_reader.h"
#include "core/fcs/fcs_writer.h"
#include "core/io/data_import.h"
#include "core/io/exports.h"

namespace {

using namespace vortalis;

constexpr int kEvents = 1'000'000, kPars = 16;

class TBenchFolder {
 public:
  TBenchFolder()
      : fDir(std::filesystem::temp_directory_path() /
             ("vortalis_bench_write_" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(fDir);
  }
  ~TBenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(fDir, ec);
  }
  std::string File(const char* name) const { return (fDir / name).string(); }

 private:
  std::filesystem::path fDir;
};

const TBenchFolder& Folder() {
  static const TBenchFolder folder;
  return folder;
}

const TData& Table() {
  static const std::shared_ptr<TData> data = [] {
    auto d = TData::Create("bench", kEvents, kPars);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(0.0, 262143.0);
    for (int e = 0; e < kEvents; ++e)
      for (int p = 0; p < kPars; ++p) d->Set(e, p, value(rng));
    return d;
  }();
  return *data;
}

double gReadSeconds = 0;

double gReadCpu = 0;

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Times `write` only; `replace` keeps the file of the previous run in place,
// otherwise it is removed (untimed) so that each run writes a new file.
template <class Write>
void Timed(benchmark::State& state, const std::string& path, bool replace, Write&& write, double events = kEvents) {
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    if (!replace) {
      state.PauseTiming();
      std::filesystem::remove(path);
      state.ResumeTiming();
    }
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    write();
    cpu += CpuSeconds() - c0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double runs = static_cast<double>(state.iterations());
  if (gReadSeconds > 0) state.counters["x_read"] = seconds / runs / gReadSeconds;
  if (gReadCpu > 0) state.counters["x_read_cpu"] = cpu / runs / gReadCpu;
  state.counters["MB_per_s"] = 4.0 * events * kPars / 1e6 / (seconds / runs);
}

void BM_SaveAsFCS(benchmark::State& state, bool replace) {
  const TData& table = Table();
  const std::string path = Folder().File("save.fcs");
  SaveAsFCS(table, path);
  Timed(state, path, replace, [&] { SaveAsFCS(table, path); });
}

void BM_Writer(benchmark::State& state) {
  std::vector<float> rows(static_cast<std::size_t>(kEvents) * kPars);
  for (int e = 0; e < kEvents; ++e)
    for (int p = 0; p < kPars; ++p)
      rows[static_cast<std::size_t>(e) * kPars + static_cast<std::size_t>(p)] = static_cast<float>(Table().At(e, p));
  const std::string path = Folder().File("writer.fcs");
  Timed(state, path, false, [&] {
    TFCSWrite w(path);
    w.SetValue("$PAR", std::to_string(kPars));
    for (int p = 1; p <= kPars; ++p) w.SetFloatParameter(p, "CH" + std::to_string(p), "", "262144");
    w.BeginData();
    for (int e = 0; e < kEvents; ++e)
      w.WriteData(std::span<const float>(&rows[static_cast<std::size_t>(e) * kPars], kPars));
    w.EndData();
  });
}

void BM_ReadStored(benchmark::State& state) {
  const std::string path = Folder().File("save.fcs");
  SaveAsFCS(Table(), path);
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    const TFCStream stream(path);  // a file it cannot read throws, which ends the run
    if (stream.dataset[0]->data.SampleCount() != kEvents) {
      state.SkipWithError("the written file did not read back");
      return;
    }
    cpu += CpuSeconds() - c0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  gReadSeconds = seconds / static_cast<double>(state.iterations());
  gReadCpu = cpu / static_cast<double>(state.iterations());
  state.counters["MB_per_s"] = 4.0 * kEvents * kPars / 1e6 / gReadSeconds;
}

// Two events of every three.
std::shared_ptr<TData> GatedChild(const std::shared_ptr<TData>& parent, TDataList& list) {
  std::vector<int> events;
  for (int e = 0; e < parent->Getevents(); ++e)
    if (e % 3 != 0) events.push_back(e);
  TGate gate(std::move(events), TGateType::gtSubset);
  auto child = Gated(parent, gate, list);
  list.Add(child);
  return child;
}

void BM_SaveGatedChild(benchmark::State& state, bool fromFile) {
  const std::string source = Folder().File("source.fcs");
  SaveAsFCS(Table(), source);
  TDataList list;
  std::shared_ptr<TData> root;
  if (fromFile) {
    root = TryOpen(source, 0);
  } else {
    root = TData::Create("bench", kEvents, kPars);
    for (int p = 0; p < kPars; ++p) Table().Column(p).CopyTo(root->MutableColumn(p));
  }
  list.Add(root);
  const auto child = GatedChild(root, list);
  const std::string path = Folder().File("child.fcs");
  Timed(
      state, path, false, [&] { SaveAsFCS(*child, path); }, child->Getevents());
  state.counters["events"] = child->Getevents();
}

BENCHMARK(BM_ReadStored)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_SaveAsFCS, new_file, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_SaveAsFCS, replace, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_Writer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_SaveGatedChild, from_file, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_SaveGatedChild, from_table, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
