// Opening a 1,000,000-event x 16-parameter FCS file into a data object: time,
// and peak memory against the size of the object's double table (the target
// is at most twice that table).
//
//   bench_data_open --benchmark_counters_tabular=true
//
// The file (single-precision list mode, 64 MB) is written once to the
// temporary folder and removed at the end. peak_over_table = (peak RSS - RSS before opening) /
// double-table bytes; the peak is the process's, so the first run (before any
// other allocation grew it) is the telling one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/data/data.h"
#include "core/io/data_import.h"

namespace {

constexpr long long kEvents = 1'000'000;
constexpr int kParams = 16;

// A minimal FCS 3.0 list-mode file with float data.
std::string WriteFcs() {
  const std::string path = (std::filesystem::temp_directory_path() / "vortalis_bench_1M_x16.fcs").string();
  const long long dataBytes = kEvents * kParams * 4;
  auto text = [&](long long dataStart) {
    char buf[32];
    std::string t = "/$BEGINANALYSIS/0/$ENDANALYSIS/0/$BYTEORD/1,2,3,4/$DATATYPE/F/$MODE/L/$NEXTDATA/0/";
    std::snprintf(buf, sizeof buf, "%020lld", dataStart);
    t += std::string("$BEGINDATA/") + buf + "/";
    std::snprintf(buf, sizeof buf, "%020lld", dataStart + dataBytes - 1);
    t += std::string("$ENDDATA/") + buf + "/";
    t += "$PAR/" + std::to_string(kParams) + "/$TOT/" + std::to_string(kEvents) + "/";
    for (int p = 1; p <= kParams; ++p) {
      const std::string n = std::to_string(p);
      t += "$P" + n + "N/FL" + n + "/$P" + n + "B/32/$P" + n + "E/0,0/$P" + n + "R/262144/";
    }
    return t;
  };
  const long long textStart = 58;
  const long long textLen = static_cast<long long>(text(0).size());
  const long long dataStart = textStart + textLen;
  std::string header = "FCS3.0    ";
  char field[16];
  for (long long v : {textStart, textStart + textLen - 1, 0LL, 0LL, 0LL, 0LL}) {
    std::snprintf(field, sizeof field, "%8lld", v);
    header += field;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << header << text(dataStart);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(0.0f, 262144.0f);
  std::vector<float> row(kParams);
  for (long long e = 0; e < kEvents; ++e) {
    for (auto& v : row) v = value(rng);
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 4));
  }
  return path;
}

double CurrentRssBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double PeakRssBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;
}

// The benchmark file, removed when the program ends.
struct TBenchFile {
  std::string path = WriteFcs();
  ~TBenchFile() { std::filesystem::remove(path); }
};

void BM_OpenFcs1Mx16(benchmark::State& state) {
  static const TBenchFile file;
  const std::string& path = file.path;
  const double tableBytes = static_cast<double>(kEvents) * kParams * sizeof(double);
  double worst = 0;
  for (auto _ : state) {
    const double before = CurrentRssBytes();
    auto d = vortalis::TryOpen(path, 0);
    if (!d || d->Getevents() != kEvents || d->GetCaseSize() != kParams) {
      state.SkipWithError("the file did not open with its sizes");
      return;
    }
    benchmark::DoNotOptimize(d->Column(0).Contiguous());
    worst = std::max(worst, (PeakRssBytes() - before) / tableBytes);
  }
  state.counters["table_MB"] = tableBytes / 1e6;
  state.counters["peak_rss_MB"] = PeakRssBytes() / 1e6;
  state.counters["peak_over_table"] = worst;
}
BENCHMARK(BM_OpenFcs1Mx16)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
