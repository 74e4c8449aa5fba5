// Opening a file as a whole program does it, from start to exit: the command
// line's histogram of one parameter against a minimal reader that does the
// least any reader must (HEADER and TEXT, one read of DATA in 1 MiB chunks,
// conversion into a double table with a huge-page hint, binning of the same
// parameter). Both run as child processes, files in the page cache.
//
//   bench_process_open [--benchmark_filter=...]
//
// Files: 1M x 16 single floats, 5M x 8 single floats, 1M x 16 16-bit
// integers, 10M x 16 single floats (for linear growth), written once to the
// temporary folder and removed at the end. Counters: wall time (manual),
// peak_MB (largest resident set of the child), x_minimal = wall time / the
// minimal reader's on the same file, mem_x_minimal the same for peak memory,
// over_table = peak memory / the double table.
//
// cli_gate: `vortalis-cli gate` with a protocol of two nested polygon gates
// over 1 and 8 files of 1M x 16 single floats (the minimal reader's time for
// one file, times 8, is the yardstick of 8: x_minimal_8). cli_stats: `stats`
// with the same protocol and files, on every channel and on two; x_gate and
// mem_x_gate are its time and peak memory over gate's on as many files.
//
// The program is also the minimal reader: bench_process_open --minimal FILE.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/data/data_list.h"
#include "core/data/gating.h"
#include "core/data/protocol.h"

namespace {

struct TFileSpec {
  const char* name;
  long long events;
  int params;
  bool integers;  // 16-bit unsigned integers, else 32-bit floats
};

const TFileSpec kFiles[] = {
    {"f32_1Mx16", 1'000'000, 16, false},
    {"f32_5Mx8", 5'000'000, 8, false},
    {"i16_1Mx16", 1'000'000, 16, true},
    {"f32_10Mx16", 10'000'000, 16, false},
};

std::string WriteFcs(const TFileSpec& f) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vortalis_process_" + std::string(f.name) + ".fcs")).string();
  const int bytes = f.integers ? 2 : 4;
  const long long dataBytes = f.events * f.params * bytes;
  auto text = [&](long long dataStart) {
    char buf[32];
    std::string t = std::string("/$BEGINANALYSIS/0/$ENDANALYSIS/0/$BYTEORD/1,2") + (f.integers ? "" : ",3,4") +
                    "/$DATATYPE/" + (f.integers ? "I" : "F") + "/$MODE/L/$NEXTDATA/0/";
    std::snprintf(buf, sizeof buf, "%020lld", dataStart);
    t += std::string("$BEGINDATA/") + buf + "/";
    std::snprintf(buf, sizeof buf, "%020lld", dataStart + dataBytes - 1);
    t += std::string("$ENDDATA/") + buf + "/";
    t += "$PAR/" + std::to_string(f.params) + "/$TOT/" + std::to_string(f.events) + "/";
    for (int p = 1; p <= f.params; ++p) {
      const std::string n = std::to_string(p);
      t += "$P" + n + "N/FL" + n + "/$P" + n + "B/" + std::to_string(bytes * 8) + "/$P" + n + "E/0,0/$P" + n + "R/" +
           (f.integers ? "65536" : "262144") + "/";
    }
    return t;
  };
  const long long textStart = 58;
  const long long textLen = static_cast<long long>(text(0).size());
  std::string header = "FCS3.0    ";
  char field[16];
  for (long long v : {textStart, textStart + textLen - 1, 0LL, 0LL, 0LL, 0LL}) {
    std::snprintf(field, sizeof field, "%8lld", v);
    header += field;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << header << text(textStart + textLen);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(0.0f, f.integers ? 65535.0f : 262144.0f);
  std::vector<char> chunk;
  const long long perChunk = 65536;
  for (long long e0 = 0; e0 < f.events; e0 += perChunk) {
    const long long n = std::min(perChunk, f.events - e0);
    chunk.resize(static_cast<std::size_t>(n * f.params * bytes));
    char* p = chunk.data();
    for (long long i = 0; i < n * f.params; ++i, p += bytes) {
      const float v = value(rng);
      if (f.integers) {
        const auto u = static_cast<std::uint16_t>(v);
        std::memcpy(p, &u, 2);
      } else {
        std::memcpy(p, &v, 4);
      }
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  return path;
}

// --- the minimal reader -------------------------------------------------------------

std::string Keyword(const std::string& text, const std::string& key) {
  const std::string wanted = "/" + key + "/";
  const auto at = text.find(wanted);
  if (at == std::string::npos) return {};
  const auto start = at + wanted.size();
  return text.substr(start, text.find('/', start) - start);
}

int MinimalRead(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 2;
  char header[58];
  if (std::fread(header, 1, 58, f) != 58) return 2;
  const long textStart = std::strtol(std::string(header + 10, 8).c_str(), nullptr, 10);
  const long textEnd = std::strtol(std::string(header + 18, 8).c_str(), nullptr, 10);
  std::string text(static_cast<std::size_t>(textEnd - textStart + 1), '\0');
  std::fseek(f, textStart, SEEK_SET);
  if (std::fread(text.data(), 1, text.size(), f) != text.size()) return 2;
  const long long begin = std::atoll(Keyword(text, "$BEGINDATA").c_str());
  const long long events = std::atoll(Keyword(text, "$TOT").c_str());
  const int params = std::atoi(Keyword(text, "$PAR").c_str());
  const bool integers = Keyword(text, "$DATATYPE") == "I";
  const int bytes = integers ? 2 : 4;
  const std::size_t values = static_cast<std::size_t>(events) * static_cast<std::size_t>(params);
  double* table =
      static_cast<double*>(std::aligned_alloc(2 << 20, (values * 8 + (2 << 20) - 1) / (2 << 20) * (2 << 20)));
  madvise(table, values * 8, MADV_HUGEPAGE);
  std::fseek(f, static_cast<long>(begin), SEEK_SET);
  std::vector<char> chunk(1 << 20);
  std::size_t done = 0;
  while (done < values) {
    const std::size_t n = std::min(chunk.size() / static_cast<std::size_t>(bytes), values - done);
    if (std::fread(chunk.data(), static_cast<std::size_t>(bytes), n, f) != n) return 2;
    if (integers) {
      for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t u;
        std::memcpy(&u, chunk.data() + 2 * i, 2);
        table[done + i] = u;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        float v;
        std::memcpy(&v, chunk.data() + 4 * i, 4);
        table[done + i] = v;
      }
    }
    done += n;
  }
  std::fclose(f);
  // The histogram of parameter 1 (the second), 1024 bins between its extremes.
  double lo = table[1], hi = table[1];
  for (long long e = 0; e < events; ++e) {
    const double v = table[static_cast<std::size_t>(e) * params + 1];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  std::vector<long long> bins(1024, 0);
  const double k = hi > lo ? 1023.0 / (hi - lo) : 0;
  for (long long e = 0; e < events; ++e)
    ++bins[static_cast<std::size_t>((table[static_cast<std::size_t>(e) * params + 1] - lo) * k)];
  for (std::size_t b = 0; b < bins.size(); ++b) std::printf("%zu,%lld\n", b, bins[b]);
  std::free(table);
  return 0;
}

// --- whole-process runs ---------------------------------------------------------------

struct TRun {
  double seconds = 0;
  double peakBytes = 0;
};

TRun RunProcess(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  TRun r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.seconds = -1;
  return r;
}

std::string gSelf, gCli;
std::map<std::string, TRun> gMinimal;

const std::string& FileFor(const TFileSpec& f) {
  static std::map<std::string, std::string> written;
  auto& path = written[f.name];
  if (path.empty()) path = WriteFcs(f);
  return path;
}

void Measure(benchmark::State& state, const TFileSpec& f, bool minimal) {
  const std::string& path = FileFor(f);
  const std::vector<std::string> argv = minimal ? std::vector<std::string>{gSelf, "--minimal", path}
                                                : std::vector<std::string>{gCli, "histogram", path, "--param", "2"};
  RunProcess(argv);  // the file into the page cache, the program's pages too
  std::vector<TRun> runs;
  for (auto _ : state) {
    const TRun r = RunProcess(argv);
    if (r.seconds < 0) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(r.seconds);
    runs.push_back(r);
  }
  std::sort(runs.begin(), runs.end(), [](const TRun& a, const TRun& b) { return a.seconds < b.seconds; });
  TRun median = runs[runs.size() / 2];
  for (const auto& r : runs) median.peakBytes = std::max(median.peakBytes, r.peakBytes);
  const double table = static_cast<double>(f.events) * f.params * 8;
  state.counters["median_ms"] = median.seconds * 1e3;
  state.counters["peak_MB"] = median.peakBytes / 1e6;
  state.counters["over_table"] = median.peakBytes / table;
  if (minimal) {
    gMinimal[f.name] = median;
  } else if (const auto m = gMinimal.find(f.name); m != gMinimal.end()) {
    state.counters["x_minimal"] = median.seconds / m->second.seconds;
    state.counters["mem_x_minimal"] = median.peakBytes / m->second.peakBytes;
  }
}

// A protocol of two nested gates on FL1 x FL2 (the middle of the range, then
// the middle of that), saved from a small object with the files' channels.
std::string WriteProtocol(int params) {
  using namespace vortalis;
  const std::string path = (std::filesystem::temp_directory_path() / "vortalis_process_gate.vtp").string();
  TDataList list;
  auto root = TData::Create("source", 4, params);
  for (int p = 0; p < params; ++p) root->Desc(p).SetName("FL" + std::to_string(p + 1));
  list.Add(root);
  const auto square = [&](double lo, double hi, const std::string& name) {
    std::vector<double> x(static_cast<std::size_t>(params), 0.0), y(x);
    x[0] = 1;
    y[1] = 1;
    TGate g(x, y, {lo, hi, hi, lo, lo}, {lo, lo, hi, hi, lo}, nullptr);
    g.name = name;
    return g;
  };
  auto a = Gated(root, square(40000, 220000, "A"), list);
  list.Add(a);
  auto b = Gated(a, square(80000, 180000, "B"), list);
  list.Add(b);
  if (!SaveProtocolFile(*root, path, list)) std::abort();
  return path;
}

// `vortalis-cli <command> PROTOCOL` over `files` names of the 1M x 16 file,
// each opened and gated on its own; `extra` follows the files.
std::vector<std::string> ProtocolArgs(const char* command, int files, const std::vector<std::string>& extra) {
  const TFileSpec& f = kFiles[0];
  const std::string& path = FileFor(f);
  static const std::string protocol = WriteProtocol(f.params);
  std::vector<std::string> argv{gCli, command, protocol};
  for (int i = 0; i < files; ++i) {
    const auto link = std::filesystem::temp_directory_path() / ("vortalis_process_gate_" + std::to_string(i) + ".fcs");
    std::error_code ec;
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(path, link);
    argv.push_back(link.string());
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// `gate`'s runs by file count, the yardstick of `stats`.
std::map<int, TRun> gGate;

// gate: x_minimal_8 compares 8 files with 8 times the minimal reader's one.
// stats: x_gate and mem_x_gate compare its median time and peak memory with
// `gate`'s on the same files (run gate first: the filter keeps the order).
void MeasureProtocolRun(benchmark::State& state, const char* command, int files,
                        const std::vector<std::string>& extra) {
  const auto argv = ProtocolArgs(command, files, extra);
  RunProcess(argv);
  std::vector<TRun> runs;
  for (auto _ : state) {
    const TRun r = RunProcess(argv);
    if (r.seconds < 0) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(r.seconds);
    runs.push_back(r);
  }
  std::sort(runs.begin(), runs.end(), [](const TRun& a, const TRun& b) { return a.seconds < b.seconds; });
  TRun median = runs[runs.size() / 2];
  for (const auto& r : runs) median.peakBytes = std::max(median.peakBytes, r.peakBytes);
  state.counters["median_ms"] = median.seconds * 1e3;
  state.counters["peak_MB"] = median.peakBytes / 1e6;
  if (std::string(command) == "gate") {
    gGate[files] = median;
    if (const auto m = gMinimal.find(kFiles[0].name); m != gMinimal.end() && files == 8)
      state.counters["x_minimal_8"] = median.seconds / (8 * m->second.seconds);
  } else if (const auto g = gGate.find(files); g != gGate.end()) {
    state.counters["x_gate"] = median.seconds / g->second.seconds;
    state.counters["mem_x_gate"] = median.peakBytes / g->second.peakBytes;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--minimal") == 0) return MinimalRead(argv[2]);
  gSelf = std::filesystem::canonical("/proc/self/exe").string();
  gCli = (std::filesystem::path(gSelf).parent_path().parent_path() / "src" / "cli" / "vortalis-cli").string();
  for (const auto& f : kFiles) {
    benchmark::RegisterBenchmark((std::string("minimal/") + f.name).c_str(),
                                 [&f](benchmark::State& s) { Measure(s, f, true); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(7);
    benchmark::RegisterBenchmark((std::string("cli_histogram/") + f.name).c_str(),
                                 [&f](benchmark::State& s) { Measure(s, f, false); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(7);
  }
  struct TProtocolRun {
    const char* name;
    const char* command;
    int files;
    std::vector<std::string> extra;
  };
  static const TProtocolRun kProtocolRuns[] = {
      {"cli_gate/1_file_f32_1Mx16", "gate", 1, {}},
      {"cli_stats/1_file_f32_1Mx16", "stats", 1, {}},
      {"cli_stats/1_file_f32_1Mx16_2_channels", "stats", 1, {"--channels", "FL1,FL2"}},
      {"cli_gate/8_files_f32_1Mx16", "gate", 8, {}},
      {"cli_stats/8_files_f32_1Mx16", "stats", 8, {}},
      {"cli_stats/8_files_f32_1Mx16_2_channels", "stats", 8, {"--channels", "FL1,FL2"}},
  };
  for (const auto& run : kProtocolRuns)
    benchmark::RegisterBenchmark(run.name,
                                 [&run](benchmark::State& s) { MeasureProtocolRun(s, run.command, run.files, run.extra); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  for (int i = 0; i < 8; ++i)
    std::filesystem::remove(
        std::filesystem::temp_directory_path() / ("vortalis_process_gate_" + std::to_string(i) + ".fcs"), ec);
  std::filesystem::remove(std::filesystem::temp_directory_path() / "vortalis_process_gate.vtp", ec);
  for (const auto& f : kFiles) {
    std::filesystem::remove(
        std::filesystem::temp_directory_path() / ("vortalis_process_" + std::string(f.name) + ".fcs"), ec);
  }
  return 0;
}
