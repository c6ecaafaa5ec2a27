// Files and directories on POSIX: the services that change an entry, each
// a translation of its paths and one call, the move's strategy aside
// (posix/move.cpp).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/posix/file_id.h"
#include "platform/posix/held_dirs.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/move.h"
#include "platform/posix/system_calls.h"

namespace {

APIRET SetAttributes(const HostPath& host, std::uint32_t attributes) {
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

}  // namespace

APIRET DosSetPathInfo(const ShortText& path, std::uint32_t attributes) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kChange, host);
      rc != NO_ERROR) {
    return rc;
  }
  return SetAttributes(host, attributes);
}

APIRET DosSetPathInfoAt(Anchor dir, const ShortText& name,
                        std::uint32_t attributes) {
  HostPath host;
  if (const APIRET rc = ToAnchoredPath(dir, name, Intent::kChange, host);
      rc != NO_ERROR) {
    return rc;
  }
  return SetAttributes(host, attributes);
}

APIRET DosMove(const ShortText& from, const ShortText& to) {
  HostPath source, target;
  if (const APIRET rc = ToHostPath(from, Intent::kChange, source);
      rc != NO_ERROR) {
    return rc;
  }
  if (const APIRET rc = ToHostPath(to, Intent::kChange, target);
      rc != NO_ERROR) {
    return rc;
  }
  return MoveNoReplace(source, target);
}

APIRET DosMoveAt(Anchor from, const ShortText& from_name, Anchor to,
                 const ShortText& to_name) {
  HostPath source, target;
  if (const APIRET rc =
          ToAnchoredPath(from, from_name, Intent::kChange, source);
      rc != NO_ERROR) {
    return rc;
  }
  if (const APIRET rc = ToAnchoredPath(to, to_name, Intent::kChange, target);
      rc != NO_ERROR) {
    return rc;
  }
  return MoveNoReplace(source, target);
}

APIRET DosDelete(const ShortText& path) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kChange, host);
      rc != NO_ERROR) {
    return rc;
  }
  return unlinkat(host.Dir, host.Text, 0) == 0 ? NO_ERROR : LastHostError();
}

APIRET DosDeleteAt(Anchor dir, const ShortText& name) {
  HostPath host;
  if (const APIRET rc = ToAnchoredPath(dir, name, Intent::kChange, host);
      rc != NO_ERROR) {
    return rc;
  }
  return unlinkat(host.Dir, host.Text, 0) == 0 ? NO_ERROR : LastHostError();
}

APIRET DosCreateDir(const ShortText& path) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kChange, host);
      rc != NO_ERROR) {
    return rc;
  }
  return mkdirat(host.Dir, host.Text, 0700) == 0 ? NO_ERROR : LastHostError();
}

APIRET DosDeleteDir(const ShortText& path) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kChange, host);
      rc != NO_ERROR) {
    return rc;
  }
  if (NamesHeldStagingDir(host)) {
    const APIRET rc = DeleteHeldStagingDir();
    if (rc != ERROR_DIR_NOT_EMPTY || !RemoveScratchFiles()) return rc;
    return DeleteHeldStagingDir();
  }
  if (unlinkat(host.Dir, host.Text, AT_REMOVEDIR) == 0) return NO_ERROR;
  // POSIX allows either code for a directory that still has entries.
  return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : LastHostError();
}

// Asked once a process. The file to leave out is the one that runs: on
// Linux the kernel's link names it for the whole process, even once it is
// replaced or removed on disk, so every later answer would be the first;
// elsewhere the first answer, the nearest the start, is the likeliest to
// be that file, as a later one could name a new file put under its name.
APIRET DosQueryProgramId(FileId& id) {
  static const std::optional<FileId> program = []() -> std::optional<FileId> {
    struct stat info;
    if (!QueryProgramFile(info)) return std::nullopt;
    return IdOf(info);
  }();
  if (!program) return ERROR_FILE_NOT_FOUND;
  id = *program;
  return NO_ERROR;
}
