// Writing a whole buffer to a descriptor, through short writes and signals.
#ifndef VELMOR_PLATFORM_POSIX_WRITE_ALL_H_
#define VELMOR_PLATFORM_POSIX_WRITE_ALL_H_

#include <cstddef>

#include "platform/errors.h"

// Writes count bytes; a write that takes none counts as a full disk.
[[nodiscard]] APIRET WriteAll(int fd, const char* bytes, std::size_t count);

#endif  // VELMOR_PLATFORM_POSIX_WRITE_ALL_H_
