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
#include <iterator>
#include <string>

#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/system_calls.h"

namespace {

// The forms of a move that never replaces, in the order they are tried.
enum class MoveForm { kNoReplaceRename, kLinkAndUnlink, kCheckAndRename };

// File systems (by st_dev) that refused a form in this run, with the first
// form still worth trying there: a refused form is refused again (FAT
// through FUSE refuses both the flag and links), and on FAT the refused
// rename alone costs more than the move.
struct Refused {
  dev_t Device;
  MoveForm First;
};
Refused refused[8];
int refused_count = 0;

bool StatOf(const HostPath& path, struct stat& info) {
  return fstatat(path.Dir, path.Text, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The file system a move acts on: that of the directories holding its two
// names, one file system for any move that can succeed (across file systems
// every form fails alike, with EXDEV). Every move of a run has a name
// directly in the anchored directory, whose file system is known without a
// call; any other move asks for its source's.
bool MoveDevice(const HostPath& from, const HostPath& to, dev_t& device) {
  if (AnchoredDevice(from, device) || AnchoredDevice(to, device)) return true;
  struct stat info;
  if (!StatOf(from, info)) return false;
  device = info.st_dev;
  return true;
}

MoveForm FirstFormFor(const HostPath& from, const HostPath& to) {
  const MoveForm first = HasRenameNoReplace() ? MoveForm::kNoReplaceRename
                                              : MoveForm::kLinkAndUnlink;
  dev_t device;
  // Nothing refused yet: nothing spent on finding the file system.
  if (refused_count == 0 || !MoveDevice(from, to, device)) return first;
  for (int i = 0; i < refused_count; ++i) {
    if (refused[i].Device == device) return refused[i].First;
  }
  return first;
}

// From now on moves on the file system of this move start at form.
void Remember(const HostPath& from, const HostPath& to, MoveForm form) {
  dev_t device;
  if (!MoveDevice(from, to, device)) return;
  for (int i = 0; i < refused_count; ++i) {
    if (refused[i].Device == device) {
      refused[i].First = form;
      return;
    }
  }
  if (refused_count < static_cast<int>(std::size(refused))) {
    refused[refused_count++] = {device, form};
  }
}

// ENOTSUP and EOPNOTSUPP are one number on Linux, two on some other hosts.
bool IsNotSupported(int error_number) {
  return error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

bool RefusesFlag(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS ||
         IsNotSupported(error_number);
}

bool RefusesLink(int error_number) {
  return error_number == EPERM || IsNotSupported(error_number);
}

// EPERM from link can be the file's, not the file system's: the kernel's
// protected hard links refuse a file of another owner that the caller may
// not write, wherever it lies. Only a refusal the owner (or root) met
// speaks for the file system.
bool RefusalSpeaksForFileSystem(const struct stat& source) {
  const uid_t user = geteuid();
  return user == 0 || user == source.st_uid;
}

// What a check that finds the target taken concludes.
enum class Taken { kFinal, kAskAgain };

APIRET MoveByLink(const HostPath& from, const HostPath& to);

// Where links are refused too: the best such file systems allow, a check
// that the target is absent right before the rename. The check answers from
// the kernel's cache of names, which on a FUSE file system that folds case
// can still hold, for a second, the case variant of a name that a move has
// just taken away. Right after a refused link the cache is fresh (the link
// looked the target up afresh); where the link was skipped, a taken answer
// is asked again through the link, which fails on a taken name before the
// file system refuses it.
APIRET MoveAfterCheck(const HostPath& from, const HostPath& to, Taken taken) {
  struct stat info;
  if (fstatat(to.Dir, to.Text, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return taken == Taken::kAskAgain ? MoveByLink(from, to) : ERROR_FILE_EXISTS;
  }
  if (errno != ENOENT) return LastHostError();
  return renameat(from.Dir, from.Text, to.Dir, to.Text) == 0 ? NO_ERROR
                                                             : LastHostError();
}

// Where the no-replace rename is refused: link fails on an existing target,
// so nothing is replaced; a source that cannot be unlinked keeps its one
// name.
APIRET MoveByLink(const HostPath& from, const HostPath& to) {
  if (linkat(from.Dir, from.Text, to.Dir, to.Text, 0) != 0) {
    if (!RefusesLink(errno)) return LastHostError();
    struct stat source;
    if (StatOf(from, source) && RefusalSpeaksForFileSystem(source)) {
      Remember(from, to, MoveForm::kCheckAndRename);
    }
    return MoveAfterCheck(from, to, Taken::kFinal);
  }
  if (unlinkat(from.Dir, from.Text, 0) == 0) return NO_ERROR;
  const APIRET rc = LastHostError();
  unlinkat(to.Dir, to.Text, 0);
  return rc;
}

// Each form falls back to the next only where the file system refuses it;
// any other error fails the move.
APIRET MoveFrom(MoveForm form, const HostPath& from, const HostPath& to) {
  switch (form) {
    case MoveForm::kNoReplaceRename:
      if (RenameNoReplace(from.Dir, from.Text, to.Dir, to.Text) == 0) {
        return NO_ERROR;
      }
      if (!RefusesFlag(errno)) return LastHostError();
      Remember(from, to, MoveForm::kLinkAndUnlink);
      return MoveByLink(from, to);
    case MoveForm::kLinkAndUnlink:
      return MoveByLink(from, to);
    case MoveForm::kCheckAndRename:
      return MoveAfterCheck(from, to, Taken::kAskAgain);
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace

APIRET DosSetPathInfo(const ShortText& path, std::uint32_t attributes) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kChange, host);
      rc != NO_ERROR) {
    return rc;
  }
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
      rc != NO_ERROR) {
    return rc;
  }
  if (const APIRET rc = ToHostPath(to, Intent::kChange, target);
      rc != NO_ERROR) {
    return rc;
  }
  return MoveFrom(FirstFormFor(source, target), source, target);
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
  return MoveFrom(FirstFormFor(source, target), source, target);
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
  if (NamesHeldStagingDir(host)) return DeleteHeldStagingDir();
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
