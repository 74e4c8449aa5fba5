#pragma once
// SHA-256 (FIPS 180-4), fed piece by piece, for checking downloads against
// the digest the update server publishes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vortalis {

class TSha256 {
 public:
  TSha256();
  void Update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; ends the hashing.
  std::string HexDigest();

 private:
  void Block(const unsigned char* p);

  std::array<std::uint32_t, 8> fState;
  std::array<unsigned char, 64> fBuffer{};
  std::size_t fBuffered = 0;
  std::uint64_t fLength = 0;  // bytes so far
};

}  // namespace vortalis
