#include "core/update/version_compare.h"

#include <algorithm>
#include <vector>

namespace vortalis {

namespace {

std::vector<std::string_view> SplitAtDots(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t b = 0;
  for (;;) {
    const std::size_t e = s.find('.', b);
    pieces.push_back(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
    if (e == std::string_view::npos) return pieces;
    b = e + 1;
  }
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares two digit strings as numbers of any length, so that no piece can
// overflow an integer.
int CompareNumbers(std::string_view a, std::string_view b) {
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
  const int c = a.compare(b);
  return c > 0 ? 1 : c < 0 ? -1 : 0;
}

}  // namespace

int CompareVersions(std::string_view candidate, std::string_view reference) {
  const auto c = SplitAtDots(candidate), r = SplitAtDots(reference);
  const std::size_t n = std::min(c.size(), r.size());
  if (n == 0) return -2;
  for (std::size_t i = 0; i < n; ++i) {
    if (!AllDigits(c[i]) || !AllDigits(r[i])) return -2;
    if (const int d = CompareNumbers(c[i], r[i])) return d;
  }
  return 0;
}

std::string VersionOfTag(std::string_view text) {
  std::string version;
  for (const auto piece : SplitAtDots(text)) {
    if (!AllDigits(piece)) continue;
    if (!version.empty()) version += '.';
    version += piece;
  }
  return version;
}

}  // namespace vortalis
