#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "core/base/messages.h"
#include "gui/base/busy.h"
#include "gui/base/gui_services.h"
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

// A message box raised by the work stays on top and answerable however long
// the user takes; the busy dialog never covers it (real boxes, no capture).
TEST(RunBusy, ABusyDialogNeverCoversAMessageOfTheWork) {
  const TMessageHook oldMessage = SetMessageHook({});
  InstallMessageBoxes();
  QWidget* modalWhenAnswered = nullptr;
  bool answered = false;
  QTimer answer;
  answer.setSingleShot(true);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    modalWhenAnswered = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modalWhenAnswered)) {
      box->button(QMessageBox::Ok)->click();
      answered = true;
    }
  });
  QTimer wait;  // starts the answer clock once the box is up
  QObject::connect(&wait, &QTimer::timeout, [&] {
    if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) && !answer.isActive() && !answered)
      answer.start(900);
  });
  wait.start(20);
  // Should the box be covered, it is closed from underneath after a while so
  // that the test ends (and fails) instead of hanging as the program did.
  QTimer::singleShot(4000, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->button(QMessageBox::Ok)->click();
  });
  const int result = RunBusy(nullptr, "Opening x.fcs", [] {
    ShowMessage("Error reading file x.fcs");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_TRUE(answered) << "the message box was not the active dialog 900 ms after it opened";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a dialog was left open";
  SetMessageHook(oldMessage);
}

}  // namespace
}  // namespace vortalis
