#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/fcs/fcs_builder.h"
#include "gui/app/app_setup.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"
#include "gui/shell/single_instance.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

// Two real processes: the second start hands its file to the first and ends.
TEST(SingleInstance, SecondStartHandsItsFileToTheRunningProgram) {
  testing::TempDir home;
  const QString exe = QString(VORTALIS_BINARY_DIR) + "/src/app/vortalis";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VORTALIS_HOME", QString::fromStdString(home.Path().string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(exe, {});
  ASSERT_TRUE(first.waitForStarted(10000));
  // Wait until the first program listens (its log says it started).
  QElapsedTimer t;
  t.start();
  const QString logDir = QString::fromStdString(home.Path().string()) + "/log";
  while (t.elapsed() < 15000 && !QDir(logDir).exists()) QTest::qWait(50);
  QTest::qWait(300);

  const QString file = QString::fromStdString(home.File("handed.fcs"));
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(exe, {file});
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitCode(), 0);

  // The running program logs what it was handed.
  bool seen = false;
  for (t.restart(); t.elapsed() < 10000 && !seen; QTest::qWait(100)) {
    for (const QString& name : QDir(logDir).entryList({"*.log"})) {
      QFile f(logDir + "/" + name);
      if (f.open(QIODevice::ReadOnly) && f.readAll().contains(("handed over: " + file).toUtf8())) seen = true;
    }
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(first.state(), QProcess::Running);

  // Another user folder is another program: it does not hand over.
  testing::TempDir otherHome;
  QProcessEnvironment otherEnv = env;
  otherEnv.insert("VORTALIS_HOME", QString::fromStdString(otherHome.Path().string()));
  QProcess independent;
  independent.setProcessEnvironment(otherEnv);
  independent.start(exe, {});
  ASSERT_TRUE(independent.waitForStarted(10000));
  EXPECT_FALSE(independent.waitForFinished(1500)) << "it handed over to the other folder's program";
  independent.kill();
  independent.waitForFinished();
  first.kill();
  first.waitForFinished();
}

// The running program is this test's main window, wired as the program wires
// it; the second start is the real program: the file it names must open here.
TEST(SingleInstance, TheHandedOverFileOpensInTheRunningProgram) {
  testing::ScopedUserFolder home;
  testing::MessageCapture messages;
  auto main = CreateMainWindow();
  SingleInstance instance;
  ASSERT_TRUE(instance.Listen());
  AcceptHandOvers(instance, *main);

  auto fcs = testing::FcsBuild::ListMode("I", "1,2", 6, {"FSC", "SSC"}, 16, 1024);
  for (int e = 0; e < 6; ++e) {
    testing::PutLE(fcs.data, static_cast<std::uint64_t>(10 * e), 2);
    testing::PutLE(fcs.data, static_cast<std::uint64_t>(e), 2);
  }
  const std::string file = home.Dir().File("handed.fcs");
  testing::WriteFile(file, fcs.Build());

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // the same user folder
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.start(QString(VORTALIS_BINARY_DIR) + "/src/app/vortalis", {QString::fromStdString(file)});
  ASSERT_TRUE(second.waitForStarted(10000));
  // This event loop must run meanwhile: it answers the second start.
  QElapsedTimer t;
  for (t.start(); t.elapsed() < 15000 && (second.state() != QProcess::NotRunning || DataList().Count() == 0);)
    QTest::qWait(20);
  ASSERT_EQ(second.state(), QProcess::NotRunning) << "the second start did not end";
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_EQ(DataList().Count(), 1);
  const auto opened = DataList().GetData(0);
  EXPECT_EQ(opened->Getevents(), 6);
  EXPECT_EQ(opened->At(5, 0), 50);
  EXPECT_EQ(main->DataWindow()->GetCount(), 1);
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front();
  main.reset();
  DataList().Clear();
}

}  // namespace
}  // namespace vortalis
