// A file's identity as a stat call tells it, read in one place.
#ifndef VELMOR_PLATFORM_POSIX_FILE_ID_H_
#define VELMOR_PLATFORM_POSIX_FILE_ID_H_

#include <sys/stat.h>

#include "platform/find.h"

// The device and inode of info: equal for two names of one file.
FileId IdOf(const struct stat& info);

#endif  // VELMOR_PLATFORM_POSIX_FILE_ID_H_
