// Creating a file afresh, never through a name that is already there.
//
// Opening an existing name with O_TRUNC would empty whatever file the name
// leads to, and O_NOFOLLOW does not see a second hard link of a user's file.
// So a file the program writes anew (a work file, a journal) is made as a
// new inode: the old name is removed first, which never harms the file it
// names (a second link keeps it whole), then the file is created with
// O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600.
#ifndef VELMOR_PLATFORM_POSIX_FRESH_FILE_H_
#define VELMOR_PLATFORM_POSIX_FRESH_FILE_H_

#include "platform/errors.h"

// Creates name in the directory dir (a handle, or AT_FDCWD) as a new
// regular file open for writing, fd its descriptor. A regular file under
// the name (a file left by an earlier run, or one link of a user's file) is
// removed first. Anything else under the name stays as it is and the
// creation fails with ERROR_ACCESS_DENIED: a directory, a symbolic link, a
// fifo, a socket or a device is never what the program left there. Fails
// too when another process makes the name in between (ERROR_FILE_EXISTS).
[[nodiscard]] APIRET CreateFreshFile(int dir, const char* name, int& fd);

#endif  // VELMOR_PLATFORM_POSIX_FRESH_FILE_H_
