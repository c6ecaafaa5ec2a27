// A directory's listing on a handle of its own, for every service that
// reads one whole.
#include "platform/posix/listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

DIR* OpenListing(int dir, const char* path) {
  // opendir asks only what it must: fdopendir asks again the kind and the
  // flags of the handle it is given and sets its close-on-exec once more.
  if (dir == AT_FDCWD) return opendir(path);
  const int fd = openat(dir, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* directory = fdopendir(fd);
  if (directory == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return directory;
}
