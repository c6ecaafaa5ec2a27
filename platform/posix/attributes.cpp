// The attribute word from what the host says of an entry.
#include "platform/posix/attributes.h"

#include "platform/find.h"

// Combines the mode and the bare name into one word, in which exactly one of directory, archived
// and system is set.
std::uint32_t AttributesOf(std::string_view name, const struct stat& info) {
  std::uint32_t attributes = 0;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_READONLY;
  if (IsHiddenName(name)) attributes |= FILE_HIDDEN;
  if (S_ISDIR(info.st_mode)) {
    attributes |= FILE_DIRECTORY;
  } else if (S_ISREG(info.st_mode)) {
    attributes |= FILE_ARCHIVED;
  } else {
    attributes |= FILE_SYSTEM;
  }
  // A regular file .profile of mode 0444 yields 0x01 | 0x02 | 0x20 = 0x23.
  return attributes;
}

bool IsHiddenName(std::string_view name) {
  return !name.empty() && name.front() == '.' && name != "." && name != "..";
}
