#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/base/messages.h"

namespace vortalis::fuzz {
namespace {

// The folder, made on first use: messages silenced, the per-user folder (and
// with it the log) moved inside it.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vortalis_fuzz_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    setenv("VORTALIS_HOME", pattern.c_str(), 1);
    SetMessageHook([](const std::string&) {});
    SetQuestionHook([](const std::string&, bool) { return TAnswer::No; });
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace

std::string WriteInput(const std::uint8_t* data, std::size_t size, const std::string& name) {
  // Readers log what they refuse; a long run would fill the log, so it goes
  // now and then.
  static unsigned calls = 0;
  if (++calls % 4096 == 0) {
    std::error_code ec;
    std::filesystem::remove_all(Folder() / "log", ec);
  }
  const std::string path = (Folder() / name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string OutputPath(const std::string& name) { return (Folder() / name).string(); }

}  // namespace vortalis::fuzz
