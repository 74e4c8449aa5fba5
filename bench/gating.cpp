// Gate evaluation over a large sample: one polygon gate on two channels of a
// 1,000,000 x 16 table, and the re-evaluation of a three-level gate tree
// after the root's values changed.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/data/gating.h"
#include "two_populations.h"

namespace vortalis {
namespace {

constexpr int kEvents = 1'000'000;
constexpr int kChannels = 16;

std::shared_ptr<TData> MakeSample(std::uint64_t seed) { return bench::TwoPopulations(kEvents, kChannels, seed); }

TGate Decagon(int chx, int chy, double cx, double cy, double radius) {
  return bench::Decagon(kChannels, chx, chy, cx, cy, radius);
}

std::vector<double> Unit(int channel) { return bench::Unit(kChannels, channel); }

const std::shared_ptr<TData>& Sample() {
  static const auto sample = MakeSample(1);
  return sample;
}

// Arg 0: a gate around the upper population (about 40 % of the events reach
// the polygon test). Arg 1: a gate enclosing nearly everything (every event
// takes the polygon test).
void BM_CreateLinkPolygon(benchmark::State& state) {
  const auto& data = Sample();
  const TGate gate = state.range(0) == 0 ? Decagon(3, 7, 700, 700, 180) : Decagon(3, 7, 500, 500, 700);
  std::size_t selected = 0;
  for (auto _ : state) {
    const auto link = CreateLink(*data, gate);
    selected = link.size();
    benchmark::DoNotOptimize(link.data());
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_CreateLinkPolygon)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A gated child as the user makes it (gate test, link, the child object),
// to set beside BM_CreateLinkPolygon with the same gates; "bytes_per_event"
// is what the live child holds on the heap per selected event. Arg 2: a
// grandchild under the arg-0 child (its link composed into the root's rows).
void BM_GatedChild(benchmark::State& state) {
  const auto& data = Sample();
  TDataList list;
  std::shared_ptr<TData> parent = data;
  if (state.range(0) == 2) parent = Gated(data, Decagon(3, 7, 500, 500, 700), list);
  const TGate gate = state.range(0) == 1 ? Decagon(3, 7, 500, 500, 700) : Decagon(3, 7, 700, 700, 180);
  double bytesPerEvent = 0;
  int selected = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    auto child = Gated(parent, gate, list);
    state.PauseTiming();
    const std::size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
    selected = child->Getevents();
    bytesPerEvent = static_cast<double>(after - before) / std::max(1, selected);
    child.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["selected"] = selected;
  state.counters["bytes_per_event"] = bytesPerEvent;
}
BENCHMARK(BM_GatedChild)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The memory floor for the two benchmarks above: only reading two columns of
// the same table, as the gate must.
void BM_ReadTwoColumns(benchmark::State& state) {
  const double* x = Sample()->Column(3).Contiguous();
  const double* y = Sample()->Column(7).Contiguous();
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t e = 0; e < kEvents; ++e) sum += x[e] + y[e];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_ReadTwoColumns)->Unit(benchmark::kMillisecond);

// The polygon test alone on 64k points held in cache, all inside the
// polygon's bounding box: the arithmetic cost per event.
void BM_PolygonTestInCache(benchmark::State& state) {
  const TGate gate = Decagon(0, 1, 0, 0, 100);
  TDoublePointVector polygon;
  for (std::size_t i = 0; i + 1 < gate.cx.size(); ++i) polygon.push_back({gate.cx[i], gate.cy[i]});
  const TPolygonTest test(polygon);
  constexpr std::size_t n = 65536;
  std::vector<double> xs(n), ys(n);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (std::size_t k = 0; k < n; ++k) {
    xs[k] = test.xmin() + (u(rng) + 1) / 2 * (test.xmax() - test.xmin());
    ys[k] = test.ymin() + (u(rng) + 1) / 2 * (test.ymax() - test.ymin());
  }
  std::vector<std::uint8_t> inside(n);
  for (auto _ : state) {
    test.Classify(xs.data(), ys.data(), 1, n, inside.data());
    benchmark::DoNotOptimize(inside.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_PolygonTestInCache);

// Root -> G1 (upper population on channels 0/1) -> G2 (channels 2/3) -> G3
// (channels 4/5), all listed. Each iteration changes the root's values and
// re-evaluates G1, which carries the change down the tree.
void BM_ReevaluateTree(benchmark::State& state) {
  TDataList list;
  const auto root = MakeSample(2);
  list.Add(root);
  auto g1 = Gated(root, Decagon(0, 1, 700, 700, 250), list);
  list.Add(g1);
  auto g2 = Gated(g1, Decagon(2, 3, 700, 700, 220), list);
  list.Add(g2);
  auto g3 = Gated(g2, Decagon(4, 5, 700, 700, 200), list);
  list.Add(g3);
  double shift = 1;
  for (auto _ : state) {
    state.PauseTiming();
    for (double& v : root->MutableColumn(0)) v += shift;
    shift = -shift;
    state.ResumeTiming();
    Relink(*g1, CreateLink(*root, *g1->gate), list);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["g1"] = g1->Getevents();
  state.counters["g2"] = g2->Getevents();
  state.counters["g3"] = g3->Getevents();
}
BENCHMARK(BM_ReevaluateTree)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vortalis
