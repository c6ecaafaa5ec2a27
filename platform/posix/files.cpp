// Files and directories on POSIX. Moves never replace: an atomic
// no-replace rename where the host has one, with the fallbacks file systems
// without it allow.
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/system_calls.h"

namespace {

// ENOTSUP and EOPNOTSUPP are one number on Linux, two on some other hosts.
bool IsNotSupported(int error_number) {
  return error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

// Where links are refused too: the best such file systems allow, a check
// that the target is absent right before the rename.
APIRET MoveAfterCheck(const HostPath& from, const HostPath& to) {
  struct stat info;
  if (fstatat(to.Dir, to.Text, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return ERROR_FILE_EXISTS;
  }
  if (errno != ENOENT) return LastHostError();
  return renameat(from.Dir, from.Text, to.Dir, to.Text) == 0 ? NO_ERROR
                                                             : LastHostError();
}

// Where RENAME_NOREPLACE is refused: link fails on an existing target, so
// nothing is replaced; a source that cannot be unlinked keeps its one name.
APIRET MoveByLink(const HostPath& from, const HostPath& to) {
  if (linkat(from.Dir, from.Text, to.Dir, to.Text, 0) != 0) {
    if (errno == EPERM || IsNotSupported(errno)) {
      return MoveAfterCheck(from, to);
    }
    return LastHostError();
  }
  if (unlinkat(from.Dir, from.Text, 0) == 0) return NO_ERROR;
  const APIRET rc = LastHostError();
  unlinkat(to.Dir, to.Text, 0);
  return rc;
}

}  // namespace

APIRET DosSetPathInfo(const ShortText& path, std::uint32_t attributes) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kChange, host); rc != NO_ERROR)
    return rc;
  struct stat info;
  if (fstatat(host.Dir, host.Text, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastHostError();
  }
  if (S_ISLNK(info.st_mode)) return ERROR_ACCESS_DENIED;
  mode_t mode = info.st_mode & 07777;
  if ((attributes & FILE_READONLY) != 0) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  if (mode == (info.st_mode & 07777)) return NO_ERROR;
  return fchmodat(host.Dir, host.Text, mode, AT_SYMLINK_NOFOLLOW) == 0
             ? NO_ERROR
             : LastHostError();
}

APIRET DosMove(const ShortText& from, const ShortText& to) {
  HostPath source, target;
  if (const APIRET rc = ToHostPath(from, Intent::kChange, source);
      rc != NO_ERROR)
    return rc;
  if (const APIRET rc = ToHostPath(to, Intent::kChange, target); rc != NO_ERROR)
    return rc;
  if (!HasRenameNoReplace()) return MoveByLink(source, target);
  if (RenameNoReplace(source.Dir, source.Text, target.Dir, target.Text) == 0) {
    return NO_ERROR;
  }
  if (errno == EINVAL || errno == ENOSYS || IsNotSupported(errno)) {
    return MoveByLink(source, target);
  }
  return LastHostError();
}

APIRET DosDelete(const ShortText& path) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kChange, host); rc != NO_ERROR)
    return rc;
  return unlinkat(host.Dir, host.Text, 0) == 0 ? NO_ERROR : LastHostError();
}

APIRET DosCreateDir(const ShortText& path) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kChange, host); rc != NO_ERROR)
    return rc;
  return mkdirat(host.Dir, host.Text, 0700) == 0 ? NO_ERROR : LastHostError();
}

APIRET DosDeleteDir(const ShortText& path) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kChange, host); rc != NO_ERROR)
    return rc;
  if (unlinkat(host.Dir, host.Text, AT_REMOVEDIR) == 0) return NO_ERROR;
  // POSIX allows either code for a directory that still has entries.
  return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : LastHostError();
}

APIRET DosQueryProgramId(FileId& id) {
  struct stat info;
  if (!QueryProgramFile(info)) return ERROR_FILE_NOT_FOUND;
  id = FileId{static_cast<std::uint64_t>(info.st_dev),
              static_cast<std::uint64_t>(info.st_ino)};
  return NO_ERROR;
}

bool HostPathNamesEntry(std::string_view host_path) {
  const std::string path(host_path);
  struct stat info;
  return !path.empty() && lstat(path.c_str(), &info) == 0;
}
