// WriteAll and the write buffer on POSIX.
#include "platform/posix/write_all.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/host_error.h"

void IgnoreFileSizeSignal() {
  // The static's initializer runs once, so later calls change nothing.
  static const bool ignored = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  (void)ignored;
}

APIRET WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return LastHostError();
    if (written == 0) return ERROR_DISK_FULL;
    // After a short write the loop goes on with the rest: if 60 of 100 bytes were taken, 40
    // remain.
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return NO_ERROR;
}

void FlushBuffered(int fd, std::span<const char> buffer, int& filled,
                   APIRET& error) {
  if (filled > 0 && error == NO_ERROR) {
    error = WriteAll(fd, buffer.data(), static_cast<std::size_t>(filled));
  }
  // Emptied even after an error, so PutBuffered finds room again and its loop ends.
  filled = 0;
}

// The buffer must not be of size zero, or the loop would never advance. With 8 bytes of room in
// all and 6 filled, adding 5 copies 2, writes out 8 and keeps 3.
void PutBuffered(int fd, std::span<char> buffer, int& filled, APIRET& error,
                 const char* bytes, std::size_t count) {
  while (count > 0) {
    if (static_cast<std::size_t>(filled) == buffer.size()) {
      FlushBuffered(fd, buffer, filled, error);
    }
    const std::size_t taken =
        std::min(count, buffer.size() - static_cast<std::size_t>(filled));
    std::memcpy(buffer.data() + filled, bytes, taken);
    filled += static_cast<int>(taken);
    bytes += taken;
    count -= taken;
  }
}
