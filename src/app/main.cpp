// vortalis: the desktop program.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "core/base/version.h"
#include "core/shell/settings.h"
#include "core/shell/syslog.h"
#include "gui/app/app_setup.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", vortalis::kVersionLine);
      return 0;
    }
  vortalis::Syslog();  // lines from other threads are written by this one
  QApplication app(argc, argv);
  return vortalis::RunDesktopProgram(app);
}
