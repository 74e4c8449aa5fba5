#pragma once
// Helpers shared by the tests: temporary folders, fixture files, captured
// messages.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/messages.h"

namespace vortalis::testing {

// A fresh folder removed (with its contents) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return fPath; }
  std::string File(const std::string& name) const { return (fPath / name).string(); }

 private:
  std::filesystem::path fPath;
};

// Sets an environment variable for the object's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string fName;
  std::optional<std::string> fOld;
};

// Points the per-user folder at a temporary folder for the object's lifetime.
class ScopedUserFolder {
 public:
  ScopedUserFolder();
  ~ScopedUserFolder();
  const TempDir& Dir() const { return fDir; }

 private:
  TempDir fDir;
  ScopedEnv fEnv;
};

// Collects every modal message shown while it lives; answers questions with
// `answer`.
class MessageCapture {
 public:
  explicit MessageCapture(TAnswer answer = TAnswer::Yes);
  ~MessageCapture();
  const std::vector<std::string>& Messages() const { return fMessages; }
  const std::vector<std::string>& Questions() const { return fQuestions; }

 private:
  std::vector<std::string> fMessages;
  std::vector<std::string> fQuestions;
  TMessageHook fOldMessage;
  TQuestionHook fOldQuestion;
};

// The real-instrument FCS files: $VORTALIS_FIXTURES, else ../shared/data/fcs
// beside the checkout. Empty when absent (tests then GTEST_SKIP with a message).
std::optional<std::filesystem::path> FixturesDir();
// Inputs that once broke the readers: $VORTALIS_FUZZ_FINDINGS, else
// ../shared/data/fuzz-findings beside the checkout; empty when absent.
std::optional<std::filesystem::path> FuzzFindingsDir();
// Hand-made hostile inputs: $VORTALIS_HOSTILE_INPUTS, else
// ../shared/data/hostile-inputs beside the checkout; empty when absent.
std::optional<std::filesystem::path> HostileInputsDir();

// The FCS files below `fixtures` whose header and TEXT read, in path order,
// with how many data sets each holds (damaged fixtures and other files left out).
struct TFcsFixture {
  std::filesystem::path path;
  int dataSets = 0;
};
std::vector<TFcsFixture> ReadableFcsFixtures(const std::filesystem::path& fixtures);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace vortalis::testing

// Skips the current test visibly when the fixture folder is absent.
#define VORTALIS_REQUIRE_FIXTURES(dirVar)                                             \
  auto dirVar##Opt = ::vortalis::testing::FixturesDir();                              \
  if (!dirVar##Opt) GTEST_SKIP() << "FCS fixtures not found (set VORTALIS_FIXTURES)"; \
  const std::filesystem::path dirVar = *dirVar##Opt
