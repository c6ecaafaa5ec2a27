// WriteAll on POSIX.
#include "platform/posix/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/host_error.h"

// Repeats write, moving past the bytes taken: if 3 of 10 go out, the next round offers 7. An
// interrupted call is repeated unchanged.
APIRET WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return LastHostError();
    if (written == 0) return ERROR_DISK_FULL;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return NO_ERROR;
}
