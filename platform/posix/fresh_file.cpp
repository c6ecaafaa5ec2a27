// Fresh files on POSIX: lstat, unlink of a regular file, then an exclusive
// create.
#include "platform/posix/fresh_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/host_error.h"

APIRET CreateFreshFile(int dir, const char* name, int& fd) {
  struct stat info;
  if (fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
    // Should the entry change kind in between, unlinking it still harms
    // nothing it names, and a directory cannot be unlinked.
    if (unlinkat(dir, name, 0) != 0 && errno != ENOENT) return LastHostError();
  } else if (errno != ENOENT) {
    return LastHostError();
  }
  const int created = openat(
      dir, name,
      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (created < 0) return LastHostError();
  fd = created;
  return NO_ERROR;
}
