// Host error numbers mapped to the codes OS/2 gives for the same cause.
#include "platform/posix/host_error.h"

#include <cerrno>

// Turns errno values into OS/2-style codes through one switch, where several causes may share a
// code and a number not listed becomes ERROR_GEN_FAILURE; LastHostError feeds it the current
// errno.
APIRET ErrorFromErrno(int error_number) {
  switch (error_number) {
    case 0:
      return NO_ERROR;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EWOULDBLOCK:
      return ERROR_LOCK_VIOLATION;
    case ENOSYS:
    // A switch may not hold one value twice, so ENOTSUP gets a label just where its number
    // differs.
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:  // one number on Linux, two on some other hosts
#endif
      return ERROR_NOT_SUPPORTED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Call this right after the failure: another host call in between, such as a close while cleaning
// up, may overwrite errno.
APIRET LastHostError() { return ErrorFromErrno(errno); }
