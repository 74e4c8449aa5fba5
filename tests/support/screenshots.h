#pragma once
// With $VORTALIS_SCREENSHOTS naming a folder, window tests save pictures of
// what they show there (docs/screenshots holds the ones the README uses).
#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <cstdlib>

namespace vortalis::testing {

inline void Snapshot(QWidget* w, const char* name) {
  const char* dir = std::getenv("VORTALIS_SCREENSHOTS");
  if (!dir || !*dir) return;
  QDir().mkpath(dir);
  QCoreApplication::processEvents();
  w->grab().save(QString("%1/%2.png").arg(dir, name));
}

}  // namespace vortalis::testing
