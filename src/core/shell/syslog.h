#pragma once
// The daily log: one text file per day in <user folder>/log/yyyymmdd.log.
// Lines may come from any thread; the main thread writes them, in the order
// they were logged.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vortalis {

class TSyslog {
 public:
  using TOnLog = std::function<void(const std::string& line)>;
  using TClock = std::function<std::chrono::system_clock::time_point()>;
  // Asks the main thread to call Pump() soon (the GUI posts an event).
  using TWakeMain = std::function<void()>;

  TSyslog();

  // Unless `raw`, the line is "yyyy-mm-dd hh:mm:ss" + " " + message.
  void Log(const std::string& message, bool raw = false);
  // Writes every waiting line, in order. Called on the main thread.
  void Pump();

  void SetLogFolder(std::string folder);
  const std::string& LogFolder() const { return fFolder; }
  // The thread whose lines are written at once (the creating thread by default).
  void SetMainThread(std::thread::id id) { fMainThread = id; }
  void SetWakeMain(TWakeMain wake);
  void SetClock(TClock clock);  // tests fix the date

  TOnLog OnLog;

 private:
  void WriteLine(const std::string& line);
  // Tells the user once that the log cannot be written (called without the lock).
  void TellFailure();

  std::thread::id fMainThread;
  std::mutex LockLog;
  std::vector<std::string> LogList;
  std::string fFolder;
  // Set when the log could not be written; lines are then dropped.
  std::string fFailure;
  bool fFailureTold = false;
  TWakeMain fWake;
  TClock fClock;
};

TSyslog& Syslog();

// "ERROR: " + text into the log.
void ShowError(const std::string& text);
void ShowErr(const std::string& text);

class TStopWatch {
 public:
  void Start(const std::string& what);
  // Logs name + " = " + elapsed seconds ("%f"); nothing when no step is open.
  void Stop();

 private:
  struct Step {
    std::string name;
    std::chrono::steady_clock::time_point start;
  };
  std::vector<Step> fWhat;
};

}  // namespace vortalis
