#include "core/shell/syslog.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/base/main_thread.h"
#include "core/base/messages.h"
#include "core/shell/settings.h"

namespace vortalis {

namespace {

std::tm LocalTime(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

}  // namespace

TSyslog::TSyslog() : fMainThread(std::this_thread::get_id()) {}

void TSyslog::SetLogFolder(std::string folder) {
  std::lock_guard lock(LockLog);
  fFolder = std::move(folder);
}

void TSyslog::SetWakeMain(TWakeMain wake) {
  std::lock_guard lock(LockLog);
  fWake = std::move(wake);
}

void TSyslog::SetClock(TClock clock) {
  std::lock_guard lock(LockLog);
  fClock = std::move(clock);
}

void TSyslog::Log(const std::string& message, bool raw) {
  std::string line = message;
  if (!raw) {
    const auto now = fClock ? fClock() : std::chrono::system_clock::now();
    const std::tm tm = LocalTime(now);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    line = std::string(stamp) + " " + message;
  }
  if (std::this_thread::get_id() == fMainThread) {
    {
      std::lock_guard lock(LockLog);
      WriteLine(line);
    }
    TellFailure();
    return;
  }
  TWakeMain wake;
  {
    std::lock_guard lock(LockLog);
    LogList.push_back(std::move(line));
    wake = fWake;
  }
  if (wake)
    wake();
  else
    PostToMainThread([this] { Pump(); });
}

void TSyslog::Pump() {
  {
    std::lock_guard lock(LockLog);
    for (const auto& line : LogList) WriteLine(line);
    LogList.clear();
  }
  TellFailure();
}

void TSyslog::TellFailure() {
  std::string failure;
  {
    std::lock_guard lock(LockLog);
    if (fFailure.empty() || fFailureTold) return;
    fFailureTold = true;
    failure = fFailure;
  }
  ShowMessage("The log cannot be written (" + failure + "). The program goes on without it.");
}

void TSyslog::WriteLine(const std::string& line) {
  // Called with LockLog held.
  if (OnLog) OnLog(line);
  if (!fFailure.empty()) return;
  if (fFolder.empty()) fFolder = ProgramPaths().logFolder;
  std::error_code error;
  std::filesystem::create_directories(fFolder, error);
  const auto now = fClock ? fClock() : std::chrono::system_clock::now();
  const std::tm tm = LocalTime(now);
  char name[16];
  std::strftime(name, sizeof name, "%Y%m%d", &tm);
  const auto path = std::filesystem::path(fFolder) / (std::string(name) + ".log");
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << line << '\n';
  out.flush();
  if (!out) fFailure = "cannot write " + path.string();
}

TSyslog& Syslog() {
  static TSyslog log;
  return log;
}

void ShowErr(const std::string& text) { Syslog().Log(text); }

void ShowError(const std::string& text) { ShowErr("ERROR: " + text); }

void TStopWatch::Start(const std::string& what) { fWhat.push_back({what, std::chrono::steady_clock::now()}); }

void TStopWatch::Stop() {
  if (fWhat.empty()) return;
  const Step step = fWhat.back();
  fWhat.pop_back();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - step.start).count();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", seconds);
  Syslog().Log(step.name + " = " + buf);
}

}  // namespace vortalis
