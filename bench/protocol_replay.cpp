// Replaying a 20-gate protocol (10 polygons on channel pairs, each with a
// child polygon) on a 1,000,000 x 8 sample, as "Load Protocol" and
// `vortalis-cli gate` do. Arg 0: plain axes; arg 1: every x axis through
// "lin->log".
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/data/gating.h"
#include "core/data/protocol.h"
#include "two_populations.h"

namespace vortalis {
namespace {

constexpr int kEvents = 1'000'000;
constexpr int kChannels = 8;

// Whether gates keep data values (else display coordinates), so that the
// same benchmark times a build from before that change.
template <class G>
constexpr bool kDataValues = requires(G g) { g.displayUnits; };

// A decagon (data values) with, for `logX`, its x axis through "lin->log".
TGate Decagon(int chx, int chy, double cx, double cy, double radius, bool logX) {
  TGate gate = bench::Decagon(kChannels, chx, chy, cx, cy, radius);
  gate.linlogx = logX;
  // Gates that keep display coordinates hold log10 of the value.
  if constexpr (!kDataValues<TGate>)
    if (logX)
      for (double& v : gate.cx) v = std::log10(v);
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
  static const auto sample = bench::TwoPopulations(kEvents, kChannels, 5);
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
