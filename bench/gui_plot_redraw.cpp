// The 2-D plot window's redraws as a user sees them, on the offscreen
// platform: a full redraw (projection, counting, image, chart), a zoom
// recount, and a histogram redraw.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <cstdlib>
#include <random>

#include "core/data/data.h"
#include "gui/plots/plot_control_panel.h"
#include "gui/plots/plot_window.h"

namespace vortalis {
namespace {

std::shared_ptr<TData> Sample(int events) {
  auto d = TData::Create("bench", events, 16);
  std::mt19937 random(7);
  std::normal_distribution<double> a(500, 120), b(300, 80);
  for (int e = 0; e < events; ++e)
    for (int p = 0; p < 16; ++p) d->Set(e, p, (p % 2 ? a : b)(random));
  return d;
}

struct TWindow {
  explicit TWindow(int events) : data(Sample(events)), window(data) {
    window.resize(1100, 750);
    window.show();
    QCoreApplication::processEvents();
  }
  std::shared_ptr<TData> data;
  PlotWindow window;
};

void BM_ScatterRedraw(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.window.SetXY(0, 1);
  for (auto _ : state) {
    w.window.DrawData();
    w.window.Chart->replot();
  }
  state.counters["pixels"] = static_cast<double>(w.window.Raster().Points().Count());
}

void BM_ZoomRecount(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.window.SetXY(0, 1);
  w.window.DrawData();
  const QCPRange x = w.window.Chart->xAxis->range(), y = w.window.Chart->yAxis->range();
  bool half = true;
  for (auto _ : state) {
    const double f = half ? 0.5 : 0.6;
    half = !half;
    w.window.Chart->xAxis->setRange(x.lower, x.lower + x.size() * f);
    w.window.Chart->yAxis->setRange(y.lower, y.lower + y.size() * f);
    QCoreApplication::processEvents();  // the queued recount and the chart's replot
    w.window.Chart->replot();
  }
}

void BM_HistogramRedraw(benchmark::State& state) {
  TWindow w(static_cast<int>(state.range(0)));
  w.window.SetXY(0, 0);
  for (auto _ : state) {
    w.window.DrawData();
    w.window.Chart->replot();
  }
}

BENCHMARK(BM_ScatterRedraw)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZoomRecount)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistogramRedraw)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vortalis

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
