// CRC-32C (Castagnoli), the checksum of the journal's records: it sees a
// record torn by a crash or changed since.
#ifndef VELMOR_PLATFORM_POSIX_CRC32C_H_
#define VELMOR_PLATFORM_POSIX_CRC32C_H_

#include <cstddef>
#include <cstdint>

// The CRC of the bytes that follow those whose CRC is crc (0 to start).
std::uint32_t ExtendCrc32c(std::uint32_t crc, const void* bytes,
                           std::size_t count);

#endif  // VELMOR_PLATFORM_POSIX_CRC32C_H_
