// Replaying a 20-gate protocol (10 polygons on channel pairs, each with a
// child polygon) on a 1,000,000 x 8 sample, as "Load Protocol" and
// `vortalis-cli gate` do. Arg 0: plain axes; arg 1: every x axis through
// "lin->log".
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/data/gating.h"
#include "core/data/protocol.h"

namespace vortalis {
namespace {

constexpr int kEvents = 1'000'000;
constexpr int kChannels = 8;

std::shared_ptr<TData> MakeSample() {
  auto data = TData::Create("bench", kEvents, kChannels);
  std::mt19937_64 rng(5);
  std::normal_distribution<double> a(300, 80), b(700, 60);
  std::uniform_real_distribution<double> pick(0, 1);
  for (int e = 0; e < kEvents; ++e) {
    const bool second = pick(rng) < 0.4;
    for (int p = 0; p < kChannels; ++p) data->Set(e, p, second ? b(rng) : a(rng));
  }
  return data;
}

std::vector<double> Unit(int channel) {
  std::vector<double> v(kChannels, 0.0);
  v[static_cast<std::size_t>(channel)] = 1;
  return v;
}

// Whether gates keep data values (else display coordinates), so that the
// same benchmark times a build from before that change.
template <class G>
constexpr bool kDataValues = requires(G g) { g.displayUnits; };

// A 10-vertex polygon around (cx, cy) in data values; with `logX` drawn on a
// "lin->log" x axis.
TGate Decagon(int chx, int chy, double cx, double cy, double radius, bool logX) {
  std::vector<double> x, y;
  for (int i = 0; i <= 10; ++i) {
    const double angle = 2 * std::numbers::pi * (i % 10) / 10;
    const double r = radius * (i % 2 ? 0.8 : 1.0);
    x.push_back(cx + r * std::cos(angle));
    y.push_back(cy + r * std::sin(angle));
  }
  TGate gate(Unit(chx), Unit(chy), x, y, nullptr);
  gate.linlogx = logX;
  if (logX) {
    // Gates that keep display coordinates hold log10 of the value.
    if constexpr (!kDataValues<TGate>)
      for (double& v : gate.cx) v = std::log10(v);
  }
  return gate;
}

TProtocol MakeProtocol(bool logX) {
  TProtocol protocol;
  for (int k = 0; k < 10; ++k) {
    const int chx = k % kChannels, chy = (k + 3) % kChannels;
    protocol.nodes.push_back({0, Decagon(chx, chy, k % 2 ? 700 : 300, 500, 350, logX)});
    protocol.nodes.push_back({1, Decagon(chy, chx, 700, 700, 120, logX)});
  }
  return protocol;
}

void BM_ReplayProtocol(benchmark::State& state) {
  static const auto sample = MakeSample();
  const TProtocol protocol = MakeProtocol(state.range(0) != 0);
  std::size_t selected = 0;
  for (auto _ : state) {
    TDataList list;
    list.Add(sample);
    const auto made = ApplyProtocol(protocol, sample, list);
    selected = 0;
    for (const auto& m : made) selected += static_cast<std::size_t>(m->Getevents());
    benchmark::DoNotOptimize(selected);
  }
  state.counters["events_selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_ReplayProtocol)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vortalis
