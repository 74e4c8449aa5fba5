#include "core/base/file_input.h"

#include <filesystem>
#include <system_error>

namespace vortalis {

void RequireRegularFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw EReadError(path, "the file does not exist");
  // A folder opens as a stream too, and its "size" can be gigantic.
  if (!std::filesystem::is_regular_file(path, ec)) throw EReadError(path, "not a regular file");
}

TFileIn::TFileIn(const std::string& path) : fPath(path) {
  RequireRegularFile(path);
  fIn.open(path, std::ios::binary);
  if (!fIn) throw EReadError(path, "the file cannot be opened");
  fIn.seekg(0, std::ios::end);
  fSize = static_cast<std::int64_t>(fIn.tellg());
  if (fSize < 0) throw EReadError(path, "the file's size cannot be read");
}

std::size_t TFileIn::ReadAt(std::int64_t pos, void* buffer, std::size_t n) {
  if (pos < 0 || pos >= fSize || n == 0) return 0;
  fIn.clear();
  fIn.seekg(pos);
  fIn.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
  return static_cast<std::size_t>(fIn.gcount());
}

void TFileIn::ReadExact(std::int64_t pos, void* buffer, std::size_t n, std::string_view what) {
  const bool inside = pos >= 0 && pos <= fSize && n <= static_cast<std::uint64_t>(fSize - pos);
  if (inside && ReadAt(pos, buffer, n) == n) return;
  // Unsigned, so that the last byte's number never overflows.
  const std::uint64_t first = pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
  const std::uint64_t last = first + n - (n > 0 ? 1 : 0);
  throw std::runtime_error(std::string(what) + " (bytes " + std::to_string(pos) + "-" + std::to_string(last) +
                           ") ends beyond the file end (" + std::to_string(fSize) + " bytes)");
}

std::string TFileIn::ReadString(std::int64_t pos, std::size_t n, std::string_view what) {
  std::string s(n, '\0');
  ReadExact(pos, s.data(), n, what);
  return s;
}

}  // namespace vortalis
