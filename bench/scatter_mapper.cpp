// Density scatter redraws at an 800 x 600 plot area: the full redraw of a
// data object (projection of the events onto two channels, counting on the
// worker pool, merge, points, and the image a window paints from them), the
// recount of the same events for the whole range, and a zoom into a quarter
// of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/data/data.h"
#include "core/plots/projection.h"
#include "core/plots/scatter_mapper.h"

namespace vortalis {
namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kParameters = 4;

// Uniform random events over 0..1000 in every channel; one object per size,
// kept for the whole run.
const TData& Events(int events) {
  static std::shared_ptr<TData> cache;
  if (!cache || cache->Getevents() != events) {
    cache = TData::Create("bench", events, kParameters);
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    for (int e = 0; e < events; ++e)
      for (int p = 0; p < kParameters; ++p) cache->Set(e, p, u(gen));
  }
  return *cache;
}

// What a window does with the points: one image pixel per point, rows flipped.
void PaintImage(const TRasterPoints& p, std::vector<std::uint32_t>& image) {
  const int cols = p.W + 1, rows = p.H + 1;
  image.assign(static_cast<std::size_t>(cols) * rows, 0xFFFFFFFFu);
  for (std::size_t i = 0; i < p.Count(); ++i)
    image[static_cast<std::size_t>(rows - 1 - p.rows[i]) * cols + p.cols[i]] = p.colors[i];
}

void BM_FullRedraw(benchmark::State& state) {
  const TData& data = Events(static_cast<int>(state.range(0)));
  const TProjection axes = UpdateProjection(data, kParameters, std::vector{1}, std::vector{2});
  TScatterRaster raster;
  raster.SetPlotSize(kWidth, kHeight);
  std::vector<std::uint32_t> image;
  for (auto _ : state) {
    std::vector<double> xs(static_cast<std::size_t>(data.Getevents())), ys(xs.size());
    ProjectEvents(data, axes, {}, {}, xs, ys);
    raster.NewData(std::move(xs), std::move(ys), {}, true);
    PaintImage(raster.Points(), image);
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["points"] = static_cast<double>(raster.Points().Count());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Recount(benchmark::State& state) {
  const TData& data = Events(static_cast<int>(state.range(0)));
  const TProjection axes = UpdateProjection(data, kParameters, std::vector{1}, std::vector{2});
  std::vector<double> xs(static_cast<std::size_t>(data.Getevents())), ys(xs.size());
  ProjectEvents(data, axes, {}, {}, xs, ys);
  TScatterRaster raster;
  raster.SetPlotSize(kWidth, kHeight);
  const bool colored = state.range(1) != 0;
  std::vector<TColor> colors;
  // Half the events in their own colour, the rest with the palette.
  if (colored)
    for (std::size_t i = 0; i < xs.size(); ++i) colors.push_back(i % 2 ? 0x080000FFu : 0x00FF0000u);
  raster.NewData(std::move(xs), std::move(ys), std::move(colors), true);
  for (auto _ : state) {
    raster.Unzoom();
    benchmark::DoNotOptimize(raster.Points().colors.data());
  }
  state.counters["points"] = static_cast<double>(raster.Points().Count());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ZoomRecount(benchmark::State& state) {
  const TData& data = Events(static_cast<int>(state.range(0)));
  const TProjection axes = UpdateProjection(data, kParameters, std::vector{1}, std::vector{2});
  std::vector<double> xs(static_cast<std::size_t>(data.Getevents())), ys(xs.size());
  ProjectEvents(data, axes, {}, {}, xs, ys);
  TScatterRaster raster;
  raster.SetPlotSize(kWidth, kHeight);
  raster.NewData(std::move(xs), std::move(ys), {}, true);
  std::vector<std::uint32_t> image;
  for (auto _ : state) {
    // A quarter of the range: half of each axis.
    raster.SetView(250, 750, 250, 750);
    raster.Rezoom();
    PaintImage(raster.Points(), image);
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["points"] = static_cast<double>(raster.Points().Count());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_FullRedraw)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Recount)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Args({10'000'000, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ZoomRecount)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace vortalis
