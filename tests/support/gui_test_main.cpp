// Window tests run the real widgets on the offscreen platform.
#include <gtest/gtest.h>
#include <QApplication>
#include <cstdlib>

#include "core/base/messages.h"
#include "gui/base/gui_services.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  vortalis::InstallGuiServices();
  // A modal box would wait forever for a click: a test that expects messages
  // captures them; any other message fails the test.
  vortalis::SetMessageHook([](const std::string& text) { ADD_FAILURE() << "unexpected message: " << text; });
  vortalis::SetQuestionHook([](const std::string& text, bool) {
    ADD_FAILURE() << "unexpected question: " << text;
    return vortalis::TAnswer::Cancel;
  });
  return RUN_ALL_TESTS();
}
