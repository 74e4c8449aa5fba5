#pragma once
// Reading a file by position, for the readers of binary formats (FCS data
// sets, iQSP logs): the file's size is known up front, so every count and
// offset a file gives is checked against it before anything is allocated,
// and a read that falls short says which bytes were missing.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vortalis {

// A file that cannot be read as what it claims to be:
// "Error reading file <name>: <what was wrong and where>", or a complete text
// given as is.
class EReadError : public std::runtime_error {
 public:
  EReadError(const std::string& file, const std::string& reason)
      : std::runtime_error("Error reading file " + file + ": " + reason) {}
  explicit EReadError(const std::string& text) : std::runtime_error(text) {}
};

// Throws EReadError unless `path` names an existing regular file.
void RequireRegularFile(const std::string& path);

class TFileIn {
 public:
  // Throws EReadError when the file is missing, is not a regular file or
  // cannot be opened.
  explicit TFileIn(const std::string& path);

  const std::string& Path() const { return fPath; }
  std::int64_t Size() const { return fSize; }

  // Up to n bytes at pos; returns how many it got (0 outside the file).
  std::size_t ReadAt(std::int64_t pos, void* buffer, std::size_t n);
  // Exactly n bytes at pos, else std::runtime_error: "<what> (bytes a-b) ends
  // beyond the file end (<size> bytes)".
  void ReadExact(std::int64_t pos, void* buffer, std::size_t n, std::string_view what);
  std::string ReadString(std::int64_t pos, std::size_t n, std::string_view what);

 private:
  std::string fPath;
  std::ifstream fIn;
  std::int64_t fSize = 0;
};

}  // namespace vortalis
