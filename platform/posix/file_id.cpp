// FileId from struct stat.
#include "platform/posix/file_id.h"

#include <cstdint>

FileId IdOf(const struct stat& info) {
  // Hosts differ in these two types, so both are widened alike.
  return FileId{static_cast<std::uint64_t>(info.st_dev),
                static_cast<std::uint64_t>(info.st_ino)};
}
