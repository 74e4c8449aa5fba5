#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "core/base/main_thread.h"
#include "core/shell/syslog.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

std::chrono::system_clock::time_point Day(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// A log folder that cannot be made (a file stands where it should be) is
// said once, from the main thread, and logging goes on without a file.
TEST(Syslog, AnUnwritableLogFolderIsSaidOnceAndNothingThrows) {
  testing::TempDir dir;
  const std::string blocked = dir.File("log");
  testing::WriteFile(blocked, "not a folder");
  TSyslog log;
  log.SetLogFolder(blocked);
  testing::MessageCapture messages;
  EXPECT_NO_THROW(log.Log("first"));
  EXPECT_NO_THROW(log.Log("second"));
  std::thread worker([&] { EXPECT_NO_THROW(log.Log("from a worker")); });
  worker.join();
  EXPECT_NO_THROW(log.Pump());
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_NE(messages.Messages()[0].find("log"), std::string::npos);
}

TEST(Syslog, WorkerLinesWaitForTheMainThreadAndKeepTheirOrder) {
  testing::TempDir dir;
  TSyslog log;
  log.SetLogFolder(dir.Path().string());
  log.SetClock([] { return Day(2026, 3, 4); });
  int wakes = 0;
  log.SetWakeMain([&] { ++wakes; });
  log.Log("first on main");
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) log.Log("worker " + std::to_string(i), true);
  });
  worker.join();
  const std::string file = dir.File("20260304.log");
  std::string before = testing::ReadFile(file);
  EXPECT_EQ(before.find("worker"), std::string::npos) << "written before the main thread pumped";
  EXPECT_EQ(wakes, 50);
  log.Pump();
  const std::string text = testing::ReadFile(file);
  std::string expected = "2026-03-04 12:00:00 first on main\n";
  for (int i = 0; i < 50; ++i) expected += "worker " + std::to_string(i) + "\n";
  EXPECT_EQ(text, expected);
}

TEST(Syslog, EachDayHasItsOwnFileAndOnLogSeesEveryLine) {
  testing::TempDir dir;
  TSyslog log;
  log.SetLogFolder((dir.Path() / "log").string());
  std::vector<std::string> seen;
  log.OnLog = [&](const std::string& l) { seen.push_back(l); };
  auto day = Day(2026, 12, 31);
  log.SetClock([&] { return day; });
  log.Log("old year");
  day = Day(2027, 1, 1);
  log.Log("new year");
  EXPECT_NE(testing::ReadFile(dir.File("log/20261231.log")).find("old year"), std::string::npos);
  EXPECT_NE(testing::ReadFile(dir.File("log/20270101.log")).find("new year"), std::string::npos);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "2027-01-01 12:00:00 new year");
}

TEST(Syslog, ErrorsAndStopWatchSteps) {
  testing::TempDir dir;
  TSyslog& log = Syslog();
  log.SetLogFolder(dir.Path().string());
  std::vector<std::string> seen;
  log.OnLog = [&](const std::string& l) { seen.push_back(l); };
  ShowError("disk on fire");
  TStopWatch watch;
  watch.Stop();  // no step open: nothing
  watch.Start("outer");
  watch.Start("inner");
  watch.Stop();
  watch.Stop();
  log.OnLog = nullptr;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0].find(" ERROR: disk on fire"), std::string::npos);
  EXPECT_NE(seen[1].find(" inner = 0.0"), std::string::npos) << seen[1];
  EXPECT_NE(seen[2].find(" outer = "), std::string::npos);
}

}  // namespace
}  // namespace vortalis
