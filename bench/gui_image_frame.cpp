// The image window on a 2048 x 2048 sequence of 32 frames, on the offscreen
// platform: moving the frame slider in "Multi" mode (frame label, image info,
// histogram page, picture) until the picture is painted, the first visit of
// each frame and a later one; and a gamma change, which redraws the same
// frame.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QSlider>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/data/data.h"
#include "core/images/image_sequence.h"
#include "gui/images/image_window.h"
#include "synthetic_sequence.h"

namespace vortalis {
namespace {

constexpr int kSide = 2048;
constexpr int kFrames = 32;

std::shared_ptr<TData> Sequence() {
  TSequence seq = SyntheticSequence(kSide, kFrames, [](int x, int y, int j) {
    return static_cast<std::uint8_t>(127 + 120 * std::sin(0.01 * x + 0.013 * y + 0.2 * j));
  });
  return CreateSequenceData(seq);
}

struct TWindow {
  TWindow() : window(Sequence()) {
    window.resize(1300, 950);
    window.show();
    QCoreApplication::processEvents();
  }
  // The slider moved to `frame` and the picture painted.
  void Show(int frame) {
    window.Frame->setValue(frame);
    window.View->repaint();
  }
  ImageWindow window;
};

// One window for the benchmarks that revisit frames; closed in main, before
// the application it belongs to.
std::unique_ptr<TWindow> gShared;
TWindow& Shared() {
  if (!gShared) gShared = std::make_unique<TWindow>();
  return *gShared;
}
void CloseShared() { gShared.reset(); }

// Every frame once, in a fresh window: what a user pays when first stepping
// through a sequence.
void BM_FrameChangeFirstVisit(benchmark::State& state) {
  TWindow w;
  int frame = 0;
  for (auto _ : state) w.Show(++frame);
}
BENCHMARK(BM_FrameChangeFirstVisit)->Iterations(kFrames - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameChange(benchmark::State& state) {
  TWindow& w = Shared();
  for (int f = 0; f < kFrames; ++f) w.Show(f);
  int frame = 0;
  for (auto _ : state) w.Show(frame = (frame + 1) % kFrames);
  state.counters["pixels"] = static_cast<double>(w.window.Data()->Getevents());
}
BENCHMARK(BM_FrameChange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GammaChange(benchmark::State& state) {
  TWindow& w = Shared();
  bool up = true;
  for (auto _ : state) {
    w.window.Gamma->setValue(up ? 1.5 : 0.8);
    w.window.View->repaint();
    up = !up;
  }
}
BENCHMARK(BM_GammaChange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vortalis

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  vortalis::CloseShared();
  benchmark::Shutdown();
  return 0;
}
