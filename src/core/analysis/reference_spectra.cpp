/*
 * Reads the reference-spectra library from plain text files and matches its names against search
 * text. Lines splits a file into lines, ReadSpectraNames pairs those lines into entries, and
 * ReadSpectrumFile parses each data line into points of one or two curves.
 */
#include "core/analysis/reference_spectra.h"

#include <algorithm>
#include <filesystem>

#include "core/base/binary_stream.h"
#include "core/base/number_text.h"

namespace vortalis {
namespace {

// A missing or non-regular path yields no lines. Each line loses one trailing CR, and a newline at
// the very end adds no empty last line.
std::vector<std::string> Lines(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  const auto bytes = ReadWholeFile(path);
  std::vector<std::string> lines;
  std::string line;
  for (const std::uint8_t b : bytes) {
    if (b == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(static_cast<char>(b));
    }
  }
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// Strips every byte up to and including the space from both ends, so tabs and other control bytes
// go too.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::vector<TSpectraEntry> ReadSpectraNames(const std::string& folder) {
  const auto lines = Lines(folder + "/names");
  std::vector<TSpectraEntry> entries;
  // An odd last line with no file line after it is ignored; only the file name is trimmed, not the
  // shown name.
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    std::string file = lines[i + 1];
    // The list was written on Windows.
    std::replace(file.begin(), file.end(), '\\', '/');
    entries.push_back({lines[i], std::string(Trim(file))});
  }
  return entries;
}

TSpectrumCurves ReadSpectrumFile(const std::string& path) {
  TSpectrumCurves curves;
  const auto lines = Lines(path);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string_view> fields;
    std::string_view rest = lines[i];
    for (;;) {
      const auto comma = rest.find(',');
      const auto field = rest.substr(0, comma);
      if (!field.empty()) fields.push_back(field);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    auto point = [&](std::size_t at, std::vector<double>& xs, std::vector<double>& ys) {
      if (fields.size() < at + 2 || Trim(fields[at]).empty()) return true;
      const auto x = ParseDouble(fields[at]), y = ParseDouble(fields[at + 1]);
      if (!x || !y) return false;
      xs.push_back(*x);
      ys.push_back(*y);
      return true;
    };
    if (!point(0, curves.x1, curves.y1) || !point(2, curves.x2, curves.y2)) break;
  }
  return curves;
}

bool SpectrumNameMatches(std::string_view name, std::string_view search) {
  search = Trim(search);
  if (search.empty()) return true;
  if (search.size() > name.size()) return false;
  // Tries every start position: "Alexa 488" searched with " EXA" trims to "EXA" and matches at
  // position 2.
  for (std::size_t at = 0; at + search.size() <= name.size(); ++at) {
    std::size_t i = 0;
    while (i < search.size() && Upper(name[at + i]) == Upper(search[i])) ++i;
    if (i == search.size()) return true;
  }
  return false;
}

}  // namespace vortalis
