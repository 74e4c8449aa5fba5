// The statistics window following a gate edit, as a user sees it on the
// offscreen platform: a child gate of the 10-population tree of 1,000,000 x
// 16 events moves (its subtree is gated again) and the table is made anew
// with the window's default choice (every channel; mean, median, robust CV).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>
#include <cstdlib>

#include "core/data/gating.h"
#include "gui/analysis/statistics_window.h"
#include "gui/base/gui_services.h"
#include "population_tree.h"

namespace vortalis {
namespace {

// From the gate edit to the new table: the child and its subtree gated
// again, then the window's queued refresh.
void BM_StatisticsWindowAfterGateEdit(benchmark::State& state) {
  bench::TPopulationTree sample;
  StatisticsWindow window({sample.root}, sample.list);
  window.resize(1100, 500);
  window.show();
  QCoreApplication::processEvents();
  TData& kid = *sample.children[0];
  bool wide = false;
  for (auto _ : state) {
    wide = !wide;
    kid.gate->cx = {0, wide ? 350.0 : 300.0, 0};
    Relink(kid, CreateLink(*sample.root, *kid.gate), sample.list);
    kid.Announce();
    const QString events = QString::number(kid.Getevents());
    while (!window.Table->item(1, 1) || window.Table->item(1, 1)->text() != events)
      QCoreApplication::processEvents();
  }
}

// The table made anew without a gate edit (the window's own part).
void BM_StatisticsWindowRefresh(benchmark::State& state) {
  bench::TPopulationTree sample;
  StatisticsWindow window({sample.root}, sample.list);
  window.resize(1100, 500);
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) window.Refresh();
}

BENCHMARK(BM_StatisticsWindowAfterGateEdit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StatisticsWindowRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vortalis

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A fresh user folder: the window's channel and statistic choice is the
  // default one, not what someone ticked last.
  char home[] = "/tmp/vortalis_bench_XXXXXX";
  if (mkdtemp(home)) setenv("VORTALIS_HOME", home, 1);
  QApplication app(argc, argv);
  vortalis::InstallGuiServices();  // changes of data reach the window
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
