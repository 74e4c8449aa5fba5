// Reading FCS files, 1,000,000 events x 16 parameters in three layouts
// (32-bit float big-endian, 16-bit integer little-endian, 10-bit packed
// integers), measured against a floor: a plain read of the DATA segment in
// 1 MiB chunks, byte swap and conversion into a preallocated double table.
//   Floor   the floor itself
//   FloorFresh  the same into a table allocated for each read, as a reader
//           must: the first touch of fresh memory is part of any open
//   Stored  TFCStream: HEADER, TEXT and the stored singles
//   Open    TFCStream plus GetDataMatrixDouble (stored plus display values)
// Counters: x_floor = wall time / floor wall time of the same layout,
// x_floor_cpu = the same with process CPU time (steadier on a busy machine);
// peak_MiB = most heap memory held during one read; peak_x = peak / (stored
// singles, plus display doubles for Open).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/base/large_memory.h"
#include "core/fcs/fcs_reader.h"
#include "core/fcs/fcs_text.h"

// Heap accounting: every allocation carries its size in a 16-byte prefix.
namespace {
std::atomic<std::size_t> gHeldBytes{0}, gPeakBytes{0};

void* TrackedAlloc(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  const std::size_t now = gHeldBytes.fetch_add(n) + n;
  std::size_t peak = gPeakBytes.load();
  while (now > peak && !gPeakBytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + 16;
}

void TrackedFree(void* p) noexcept {
  if (!p) return;
  char* block = static_cast<char*>(p) - 16;
  gHeldBytes.fetch_sub(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}
}  // namespace

void* operator new(std::size_t n) { return TrackedAlloc(n); }
void* operator new[](std::size_t n) { return TrackedAlloc(n); }
void operator delete(void* p) noexcept { TrackedFree(p); }
void operator delete[](void* p) noexcept { TrackedFree(p); }
void operator delete(void* p, std::size_t) noexcept { TrackedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { TrackedFree(p); }

namespace {

using vortalis::TFCStream;
using vortalis::TText;

constexpr std::size_t kEvents = 1'000'000, kPars = 16;
constexpr std::size_t kChunk = std::size_t{1} << 20;

enum Form { kF32BE, kI16LE, kPacked10, kForms };
const char* const kFormNames[kForms] = {"f32_be", "i16_le", "packed10"};

struct TBenchFile {
  std::string path;
  std::int64_t dataStart = 0, dataBytes = 0;
};

// The three files, written once into a temporary folder removed at exit.
class TBenchFiles {
 public:
  TBenchFiles() {
    fDir = std::filesystem::temp_directory_path() / ("vortalis_bench_fcs_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(fDir);
    for (int f = 0; f < kForms; ++f) fFiles[f] = Write(static_cast<Form>(f));
  }
  ~TBenchFiles() {
    std::error_code ec;
    std::filesystem::remove_all(fDir, ec);
  }
  const TBenchFile& operator[](Form f) const { return fFiles[f]; }

 private:
  TBenchFile Write(Form form) {
    const bool isFloat = form == kF32BE;
    const int bits = form == kF32BE ? 32 : form == kI16LE ? 16 : 10;
    const std::int64_t dataBytes = static_cast<std::int64_t>(kEvents * kPars) * bits / 8;

    TText t;
    t.Add("$BEGINDATA", "0000000000");
    t.Add("$ENDDATA", "0000000000");
    t.Add("$DATATYPE", isFloat ? "F" : "I");
    t.Add("$MODE", "L");
    t.Add("$BYTEORD", isFloat ? "4,3,2,1" : "1,2,3,4");
    t.Add("$TOT", std::to_string(kEvents));
    t.Add("$PAR", std::to_string(kPars));
    for (std::size_t p = 1; p <= kPars; ++p) {
      const std::string n = std::to_string(p);
      t.Add("$P" + n + "N", "CH" + n);
      t.Add("$P" + n + "B", std::to_string(bits));
      t.Add("$P" + n + "R", isFloat ? "262144" : "1024");
      t.Add("$P" + n + "E", "0,0");
    }
    const std::int64_t textStop = 58 + t.Size() - 1;
    const std::int64_t dataStart = (textStop / 256 + 1) * 256;
    char number[32];
    std::snprintf(number, sizeof number, "%010lld", static_cast<long long>(dataStart));
    t.SetValue("$BEGINDATA", number);
    std::snprintf(number, sizeof number, "%010lld", static_cast<long long>(dataStart + dataBytes - 1));
    t.SetValue("$ENDDATA", number);

    char header[160];
    std::snprintf(header, sizeof header, "FCS3.1    %8lld%8lld%8lld%8lld%8d%8d", 58LL, static_cast<long long>(textStop),
                  static_cast<long long>(dataStart), static_cast<long long>(dataStart + dataBytes - 1), 0, 0);
    std::string head(header, 58);
    head += t.WriteTo();
    head.resize(static_cast<std::size_t>(dataStart), ' ');

    const std::string path = (fDir / (std::string(kFormNames[form]) + ".fcs")).string();
    std::ofstream out(path, std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> realValue(0.0f, 262143.0f);
    std::uniform_int_distribution<std::uint32_t> intValue(0, 1023);
    std::string chunk;
    std::uint64_t acc = 0;
    int accBits = 0;
    for (std::size_t i = 0; i < kEvents * kPars; ++i) {
      if (form == kF32BE) {
        std::uint32_t u;
        const float v = realValue(rng);
        std::memcpy(&u, &v, 4);
        for (int b = 3; b >= 0; --b) chunk.push_back(static_cast<char>(u >> (8 * b)));
      } else if (form == kI16LE) {
        const std::uint32_t v = intValue(rng);
        chunk.push_back(static_cast<char>(v & 0xFF));
        chunk.push_back(static_cast<char>(v >> 8));
      } else {
        acc = (acc << 10) | intValue(rng);
        accBits += 10;
        while (accBits >= 8) {
          accBits -= 8;
          chunk.push_back(static_cast<char>(acc >> accBits));
        }
      }
      if (chunk.size() >= kChunk) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        chunk.clear();
      }
    }
    if (accBits > 0) chunk.push_back(static_cast<char>(acc << (8 - accBits)));
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return {path, dataStart, dataBytes};
  }

  std::filesystem::path fDir;
  TBenchFile fFiles[kForms];
};

const TBenchFiles& Files() {
  static const TBenchFiles files;
  return files;
}

double gFloorSeconds[kForms] = {}, gFloorCpu[kForms] = {};

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The floor: read DATA in 1 MiB chunks, swap and convert into `table`.
void FloorRead(const TBenchFile& file, Form form, std::vector<double>& table) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.path.c_str(), "rb"), &std::fclose);
  std::fseek(in.get(), static_cast<long>(file.dataStart), SEEK_SET);
  static std::vector<unsigned char> buffer(kChunk);
  double* out = table.data();
  std::int64_t left = file.dataBytes;
  std::uint64_t acc = 0;
  int accBits = 0;
  while (left > 0) {
    const std::size_t n = std::fread(buffer.data(), 1, std::min<std::int64_t>(left, kChunk), in.get());
    if (n == 0) break;
    left -= static_cast<std::int64_t>(n);
    const unsigned char* b = buffer.data();
    if (form == kF32BE) {
      for (std::size_t i = 0; i + 4 <= n; i += 4) {
        const std::uint32_t u =
            (std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) | (std::uint32_t{b[i + 2]} << 8) | b[i + 3];
        float v;
        std::memcpy(&v, &u, 4);
        *out++ = v;
      }
    } else if (form == kI16LE) {
      for (std::size_t i = 0; i + 2 <= n; i += 2) *out++ = static_cast<double>(b[i] | (unsigned{b[i + 1]} << 8));
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        acc = (acc << 8) | b[i];
        accBits += 8;
        if (accBits >= 10) {
          accBits -= 10;
          *out++ = static_cast<double>((acc >> accBits) & 1023);
        }
      }
    }
  }
  benchmark::DoNotOptimize(out);
}

void BM_Floor(benchmark::State& state, Form form) {
  const TBenchFile& file = Files()[form];
  static std::vector<double> table(kEvents * kPars);
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    FloorRead(file, form, table);
    cpu += CpuSeconds() - c0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::ClobberMemory();
  }
  gFloorSeconds[form] = seconds / static_cast<double>(state.iterations());
  gFloorCpu[form] = cpu / static_cast<double>(state.iterations());
}

void BM_FloorFresh(benchmark::State& state, Form form) {
  const TBenchFile& file = Files()[form];
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    std::vector<double> table;
    vortalis::ResizeLarge(table, kEvents * kPars);
    FloorRead(file, form, table);
    cpu += CpuSeconds() - c0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double runs = static_cast<double>(state.iterations());
  if (gFloorSeconds[form] > 0) state.counters["x_floor"] = seconds / runs / gFloorSeconds[form];
  if (gFloorCpu[form] > 0) state.counters["x_floor_cpu"] = cpu / runs / gFloorCpu[form];
}

void BM_Read(benchmark::State& state, Form form, bool display) {
  const TBenchFile& file = Files()[form];
  double seconds = 0, cpu = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = gHeldBytes.load();
    gPeakBytes.store(before);
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    const TFCStream stream(file.path);  // a file it cannot read throws, which ends the run
    if (stream.dataset[0]->data.SampleCount() != kEvents) {
      state.SkipWithError("the file did not read whole");
      return;
    }
    if (display) {
      std::vector<double> values = stream.dataset[0]->GetDataMatrixDouble();
      benchmark::DoNotOptimize(values.data());
    }
    cpu += CpuSeconds() - c0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    peak = std::max(peak, gPeakBytes.load() - before);
  }
  const double runs = static_cast<double>(state.iterations());
  if (gFloorSeconds[form] > 0) state.counters["x_floor"] = seconds / runs / gFloorSeconds[form];
  if (gFloorCpu[form] > 0) state.counters["x_floor_cpu"] = cpu / runs / gFloorCpu[form];
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  const double singles = 4.0 * kEvents * kPars, doubles = 8.0 * kEvents * kPars;
  state.counters["peak_x"] = static_cast<double>(peak) / (display ? singles + doubles : singles);
}

BENCHMARK_CAPTURE(BM_Floor, f32_be, kF32BE)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Floor, i16_le, kI16LE)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Floor, packed10, kPacked10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_FloorFresh, f32_be, kF32BE)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_FloorFresh, i16_le, kI16LE)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_FloorFresh, packed10, kPacked10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Read, stored_f32_be, kF32BE, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_Read, stored_i16_le, kI16LE, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_Read, stored_packed10, kPacked10, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Read, open_f32_be, kF32BE, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_Read, open_i16_le, kI16LE, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_Read, open_packed10, kPacked10, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
