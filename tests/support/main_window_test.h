#pragma once
// Fixture of the window tests: the whole main window in a fresh user folder;
// the data list is emptied after each test.
#include <gtest/gtest.h>

#include <memory>

#include "core/data/data_list.h"
#include "gui/app/app_setup.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"
#include "support/test_support.h"

namespace vortalis::testing {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { main = CreateMainWindow(); }
  void TearDown() override {
    main.reset();
    DataList().Clear();
  }
  DataListWindow& Box() { return *main->DataWindow(); }

  ScopedUserFolder home;
  std::unique_ptr<MainWindow> main;
};

}  // namespace vortalis::testing
