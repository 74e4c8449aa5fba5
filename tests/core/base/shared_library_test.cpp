#include "core/base/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace vortalis {
namespace {

TEST(SharedLibrary, OpensByNameAndGivesTypedFunctions) {
  const TSharedLibrary libc("libc.so.6");
  const auto length = libc.Function<decltype(std::strlen)>("strlen");
  EXPECT_EQ(length("seven c"), 7u);
}

TEST(SharedLibrary, AMissingLibraryOrFunctionIsAnErrorThatNamesIt) {
  try {
    TSharedLibrary missing("libvortalis-none.so.9");
    FAIL() << "a missing library opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("libvortalis-none.so.9 cannot be loaded"), std::string::npos) << e.what();
  }
  const TSharedLibrary libc("libc.so.6");
  try {
    libc.Function<void()>("vortalis_no_such_function");
    FAIL() << "a missing function was found";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("libc.so.6 has no function vortalis_no_such_function"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace vortalis
