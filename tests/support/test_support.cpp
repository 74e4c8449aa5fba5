#include "support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/base/text_codec.h"
#include "core/fcs/fcs_reader.h"
#include "core/shell/settings.h"

namespace vortalis::testing {

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto p = base / ("vortalis_test_" + std::to_string(rd()));
    if (std::filesystem::create_directory(p)) {
      fPath = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(fPath, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : fName(name) {
  if (const char* old = std::getenv(name)) fOld = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (fOld)
    setenv(fName.c_str(), fOld->c_str(), 1);
  else
    unsetenv(fName.c_str());
}

ScopedUserFolder::ScopedUserFolder() : fEnv("VORTALIS_HOME", fDir.Path().string()) { ResetSettingsForTests(); }

ScopedUserFolder::~ScopedUserFolder() { ResetSettingsForTests(); }

MessageCapture::MessageCapture(TAnswer answer) {
  fOldMessage = SetMessageHook([this](const std::string& t) { fMessages.push_back(t); });
  fOldQuestion = SetQuestionHook([this, answer](const std::string& t, bool) {
    fQuestions.push_back(t);
    return answer;
  });
}

MessageCapture::~MessageCapture() {
  SetMessageHook(fOldMessage);
  SetQuestionHook(fOldQuestion);
}

namespace {

// $variable, else ../shared/data/<folder> beside the checkout; empty when absent.
std::optional<std::filesystem::path> SharedDataDir(const char* variable, const char* folder) {
  std::filesystem::path dir;
  if (const char* env = std::getenv(variable); env && *env)
    dir = env;
  else
    dir = std::filesystem::path(VORTALIS_SOURCE_DIR) / ".." / "shared" / "data" / folder;
  if (std::filesystem::is_directory(dir)) return std::filesystem::canonical(dir);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> FixturesDir() { return SharedDataDir("VORTALIS_FIXTURES", "fcs"); }

std::optional<std::filesystem::path> FuzzFindingsDir() {
  return SharedDataDir("VORTALIS_FUZZ_FINDINGS", "fuzz-findings");
}

std::optional<std::filesystem::path> HostileInputsDir() {
  return SharedDataDir("VORTALIS_HOSTILE_INPUTS", "hostile-inputs");
}

std::vector<TFcsFixture> ReadableFcsFixtures(const std::filesystem::path& fixtures) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<TFcsFixture> readable;
  for (const auto& file : files) {
    const std::string ext = UpperCase(file.extension().string());
    if (ext == ".JSON" || ext == ".MD" || ext == ".COMPMATRIX" || file.filename() == "LICENSE") continue;
    TFCSReadOptions headerOnly;
    headerOnly.loadData = false;
    try {
      readable.push_back({file, TFCStream(file.string(), headerOnly).Count()});
    } catch (const EFCSBadFile&) {
      // a damaged fixture
    }
  }
  return readable;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vortalis::testing
