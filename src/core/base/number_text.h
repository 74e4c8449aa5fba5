#pragma once
// Numbers as text, always with "." as decimal separator whatever the locale.
#include <optional>
#include <string>
#include <string_view>

namespace vortalis {

// Shortest text that reads back to the same double ("1.5", "1e+20", "nan").
std::string FormatShortest(double v);
std::string FormatShortest(float v);
// Fixed number of decimals ("%.*f"), e.g. FormatFixed(12.345, 1) == "12.3".
std::string FormatFixed(double v, int decimals);
// General format with `digits` significant digits ("%.*g"), e.g.
// FormatGeneral(100.0 / 3, 5) == "33.333", FormatGeneral(50, 5) == "50".
std::string FormatGeneral(double v, int digits);
// Whole string (surrounding blanks allowed) as a number, or nothing.
std::optional<double> ParseDouble(std::string_view text);
std::optional<long long> ParseInteger(std::string_view text);
// Rounding to the nearest integer with halves to even; beyond the range of
// long long the nearest end, NaN gives 0.
long long RoundHalfEven(double v);

}  // namespace vortalis
