// CRC-32C by slicing eight bytes at a time: a journal of 99,999 files is
// checked in a few milliseconds, with no instruction a host may lack.
#include "platform/posix/crc32c.h"

#include <array>

namespace {

// Computes the checksum from tables built at compile time, eight bytes per step, then byte by byte
// for the tail. The inversion on entry undoes the one on return, so data may be fed in pieces,
// each result passed to the next call.
constexpr std::uint32_t kPolynomial = 0x82F63B78;  // reflected

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1) != 0 ? kPolynomial : 0);
    }
    tables[0][i] = crc;
  }
  for (std::size_t t = 1; t < 8; ++t) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t previous = tables[t - 1][i];
      // Row t advances row t - 1 by one zero byte, so row 7 serves the first of eight bytes and
      // row 0 the last.
      tables[t][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

}  // namespace

std::uint32_t ExtendCrc32c(std::uint32_t crc, const void* bytes,
                           std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  crc = ~crc;
  while (count >= 8) {
    // Shifts make the word independent of host byte order and of p's alignment.
    const std::uint32_t low = crc ^ (static_cast<std::uint32_t>(p[0]) |
                                     static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 |
                                     static_cast<std::uint32_t>(p[3]) << 24);
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^
          kTables[5][(low >> 16) & 0xFF] ^ kTables[4][low >> 24] ^
          kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
          kTables[0][p[7]];
    p += 8;
    count -= 8;
  }
  while (count-- > 0) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
  return ~crc;
}
