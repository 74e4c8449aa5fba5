#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "core/base/messages.h"
#include "gui/base/busy.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

TEST(RunBusy, TheWindowRepaintsButClicksWaitUntilTheWorkIsDone) {
  QPushButton button("Remove");
  button.show();
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  QTimer::singleShot(50, [&] { QTest::mouseClick(&button, Qt::LeftButton); });
  const int result = RunBusy(nullptr, "Working", [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_GT(ticks, 5) << "the event loop did not run during the work";
  EXPECT_EQ(clicks, 0) << "a click reached a command while the work ran";
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

TEST(RunBusy, MessagesFromTheWorkReachTheUser) {
  testing::MessageCapture messages;
  RunBusy(nullptr, "Working", [] {
    ShowMessage("Error reading file x.fcs");
    return 0;
  });
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"Error reading file x.fcs"});
}

}  // namespace
}  // namespace vortalis
