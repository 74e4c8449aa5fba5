#include "core/base/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/base/text_codec.h"

namespace vortalis {

std::string FormatShortest(double v) {
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), res.ptr);
}

std::string FormatShortest(float v) {
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), res.ptr);
}

std::string FormatFixed(double v, int decimals) {
  std::array<char, 512> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return FormatShortest(v);
  return std::string(buf.data(), res.ptr);
}

std::string FormatGeneral(double v, int digits) {
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, digits);
  if (res.ec != std::errc()) return FormatShortest(v);
  return std::string(buf.data(), res.ptr);
}

std::optional<double> ParseDouble(std::string_view text) {
  const std::string t = Trim(text);
  std::string_view s = t;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Denormal underflow reads as the nearest value; overflow is no number.
    const bool negative = s.front() == '-';
    const auto ePos = s.find_first_of("eE");
    if (ePos != std::string_view::npos && ePos + 1 < s.size() && s[ePos + 1] == '-') return negative ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<long long> ParseInteger(std::string_view text) {
  const std::string t = Trim(text);
  std::string_view s = t;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  long long v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

long long RoundHalfEven(double v) {
  // Converting a value beyond the range (or NaN) would be undefined; values
  // from files can be anything.
  constexpr double kLimit = 9.2233720368547748e18;  // 2^63, the first double beyond the range
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return std::numeric_limits<long long>::max();
  if (v < -kLimit) return std::numeric_limits<long long>::min();
  return static_cast<long long>(std::nearbyint(v));
}

}  // namespace vortalis
