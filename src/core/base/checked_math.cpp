#include "core/base/checked_math.h"

#include <stdexcept>
#include <string>

namespace vortalis {

namespace {

[[noreturn]] void OutOfRange(std::string_view what, std::int64_t a, const char* op, std::int64_t b) {
  throw std::overflow_error(std::string(what) + " is out of range (" + std::to_string(a) + op + std::to_string(b) +
                            ")");
}

// Values beyond the file's own are padding; this many of them are allowed
// whatever the file holds (half a megabyte of doubles), and beyond that
// eight per value the file holds.
constexpr std::uint64_t kFreePadding = std::uint64_t{1} << 16;
constexpr std::uint64_t kPaddingPerValue = 8;

}  // namespace

std::int64_t CheckedAdd(std::int64_t a, std::int64_t b, std::string_view what) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) OutOfRange(what, a, " + ", b);
  return r;
}

std::int64_t CheckedSub(std::int64_t a, std::int64_t b, std::string_view what) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) OutOfRange(what, a, " - ", b);
  return r;
}

std::int64_t CheckedMul(std::int64_t a, std::int64_t b, std::string_view what) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) OutOfRange(what, a, " x ", b);
  return r;
}

void CheckPadding(std::uint64_t cells, std::uint64_t present, std::string_view what) {
  if (cells <= present) return;
  const std::uint64_t padding = cells - present;
  if (padding <= kFreePadding || padding / kPaddingPerValue <= present) return;
  throw std::length_error(std::string(what) + ": " + std::to_string(cells) + " values, of which the file holds only " +
                          std::to_string(present));
}

}  // namespace vortalis
