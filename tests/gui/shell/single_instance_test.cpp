#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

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

}  // namespace
}  // namespace vortalis
