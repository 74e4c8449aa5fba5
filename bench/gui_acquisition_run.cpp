// A measured run of the MIF acquisition window as a lab uses it: the
// simulated box at a fixed event rate (default 1,000,000 events/s) for a
// fixed time (default 60 s), recording on, offscreen. Reports the events
// the box delivered against those its clock had due (a host that falls
// behind would lose reports on a real box), link errors, the display's
// update rate, the longest stall of the window's event loop, the Stop
// latency, the process's CPU use, and whether the saved FCS file holds
// exactly the events counted.
//
//   bench_gui_acquisition_run [SECONDS [EVENTS_PER_SECOND]]
//
// The raw log (about 106 bytes per event) and the FCS file go to a
// temporary user folder that is removed at the end.
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/acquisition/iqsp_simulator.h"
#include "core/base/messages.h"
#include "core/fcs/fcs_reader.h"
#include "core/shell/settings.h"
#include "gui/acquisition/mif_acquisition_window.h"
#include "gui/base/dialogs.h"

using namespace vortalis;

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  const double rate = argc > 2 ? std::atof(argv[2]) : 1e6;
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "vortalis-acquisition-bench";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  setenv("VORTALIS_HOME", home.c_str(), 1);
  ResetSettingsForTests();
  QApplication app(argc, argv);
  SetMessageHook([](const std::string& text) { std::printf("message: %s\n", text.c_str()); });
  SetQuestionHook([](const std::string& text, bool) {
    std::printf("question: %s\n", text.c_str());
    return TAnswer::No;
  });

  TiQSPSimulator::TOptions o;
  o.realTime = true;
  o.edgeRateHz = rate;
  auto box = std::make_shared<TiQSPSimulator>(o);
  auto* w = new MifAcquisitionWindow(box);
  w->show();
  w->record->setChecked(true);

  // The event loop's responsiveness: how late a 10 ms timer fires.
  QElapsedTimer loopClock;
  qint64 lastTick = 0, worstStall = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = loopClock.elapsed();
    if (lastTick > 0) worstStall = std::max(worstStall, now - lastTick - 10);
    lastTick = now;
  });

  const double cpu0 = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  loopClock.start();
  probe.start(10);
  w->startButton->click();
  const std::int64_t repaints0 = w->Repaints();
  while (wall.elapsed() < seconds * 1000 && w->Running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double runSeconds = wall.elapsed() / 1000.0;
  const double cpu = CpuSeconds() - cpu0;
  const std::int64_t repaints = w->Repaints() - repaints0;
  const std::uint64_t delivered = box->EventsDelivered();
  const bool stillRunning = w->Running();

  QElapsedTimer stopClock;
  stopClock.start();
  w->startButton->click();  // Stop
  const qint64 stopMs = stopClock.elapsed();
  probe.stop();
  const std::int64_t counted = w->EventCount();

  const std::string fcs = (home / "run.FCS").string();
  std::int64_t saved = -1;
  double saveSeconds = 0;
  {
    DialogAnswers answers;
    answers.files.push_back({QString::fromStdString(fcs)});
    QElapsedTimer saveClock;
    saveClock.start();
    w->saveButton->click();
    saveSeconds = saveClock.elapsed() / 1000.0;
    if (std::filesystem::exists(fcs)) saved = TFCStream(fcs).dataset.at(0)->GetEventCount();
  }
  const auto logBytes = std::filesystem::exists(w->Session().LogPath()) ? std::filesystem::file_size(w->Session().LogPath()) : 0;
  const std::string error = w->errorLabel->text().toStdString();
  delete w;
  std::filesystem::remove_all(home);

  const double due = rate * runSeconds;
  std::printf("run: %.1f s at %.0f events/s, recording on%s\n", runSeconds, rate, stillRunning ? "" : " (ENDED EARLY)");
  std::printf("events delivered by the box: %llu of %.0f due (%.2f%%); link status: %s\n",
              static_cast<unsigned long long>(delivered), due, 100.0 * static_cast<double>(delivered) / due,
              error.c_str());
  std::printf("events counted: %lld; raw log %.2f GB\n", static_cast<long long>(counted), logBytes / 1e9);
  std::printf("display updates: %.1f per second (%lld in all)\n", static_cast<double>(repaints) / runSeconds,
              static_cast<long long>(repaints));
  std::printf("longest event-loop stall while running: %lld ms\n", static_cast<long long>(worstStall));
  std::printf("Stop took %lld ms\n", static_cast<long long>(stopMs));
  std::printf("process CPU: %.2f cores on average (simulated box included)\n", cpu / runSeconds);
  std::printf("saved FCS events: %lld (%s the events counted), save took %.1f s\n", static_cast<long long>(saved),
              saved == counted ? "equal to" : "NOT equal to", saveSeconds);
  return saved == counted ? 0 : 1;
}
