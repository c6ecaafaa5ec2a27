// Numbers kept in as few bytes as they need, for stores that hold a few
// numbers for each of many files: seven bits a byte, the high bit set on
// every byte but the last (at most ten bytes for 64 bits). Signed numbers
// near 0 either side are kept small with their sign in the lowest bit.
#ifndef VELMOR_PLATFORM_PACKED_NUMBER_H_
#define VELMOR_PLATFORM_PACKED_NUMBER_H_

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kMostPackedBytes = 10;

// Writes number at to and returns the byte after it.
inline char* PutPacked(char* to, std::uint64_t number) {
  while (number >= 0x80) {
    *to++ = static_cast<char>((number & 0x7f) | 0x80);
    number >>= 7;
  }
  *to++ = static_cast<char>(number);
  return to;
}

// Reads the number PutPacked wrote at from and returns the byte after it.
inline const char* TakePacked(const char* from, std::uint64_t& number) {
  number = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*from++);
    number |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return from;
  }
}

// The signed number as PutPacked keeps it small, and back.
inline std::uint64_t SignFolded(std::int64_t number) {
  const auto bits = static_cast<std::uint64_t>(number);
  return (bits << 1) ^ (0 - (bits >> 63));
}
inline std::int64_t SignUnfolded(std::uint64_t folded) {
  return static_cast<std::int64_t>((folded >> 1) ^ (0 - (folded & 1)));
}

#endif  // VELMOR_PLATFORM_PACKED_NUMBER_H_
