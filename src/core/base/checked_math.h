#pragma once
// Arithmetic on numbers a file gives (offsets, lengths, counts). A hostile
// file sets a keyword to 2^63-1 and hopes for an overflow; here the result is
// exact or the operation throws std::overflow_error naming what was being
// computed, so the reader reports a damaged file instead.
#include <cstdint>
#include <string_view>

namespace vortalis {

// a + b, a - b and a * b, or std::overflow_error: "<what> is out of range
// (a + b)" and so on.
std::int64_t CheckedAdd(std::int64_t a, std::int64_t b, std::string_view what);
std::int64_t CheckedSub(std::int64_t a, std::int64_t b, std::string_view what);
std::int64_t CheckedMul(std::int64_t a, std::int64_t b, std::string_view what);

// A table a reader fills is `cells` values of which the file holds `present`
// (the rest are padding, read as 0). Padding that outgrows what the file holds
// many times over means the file's counts are wrong, and honouring them would
// turn a small file into gigabytes: std::length_error naming `what`.
void CheckPadding(std::uint64_t cells, std::uint64_t present, std::string_view what);

}  // namespace vortalis
