// A directory's listing read through a handle of its own.
#ifndef VELMOR_PLATFORM_POSIX_LISTING_H_
#define VELMOR_PLATFORM_POSIX_LISTING_H_

#include <dirent.h>

// A listing of the directory at path below the directory dir (AT_FDCWD for
// the current one; "." for dir itself), on a handle of its own, so that
// reading it leaves dir as it is; closed with closedir. Null, with errno
// set, when it cannot be read.
DIR* OpenListing(int dir, const char* path);

#endif  // VELMOR_PLATFORM_POSIX_LISTING_H_
