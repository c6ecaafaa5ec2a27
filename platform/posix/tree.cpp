// The walk through a tree: a stack of handles, one for each directory
// entered, the top one the process's current directory.
#include "platform/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/attributes.h"
#include "platform/posix/file_id.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/listing.h"

namespace {

// Shared by all the walk's functions. Each handle below the top belongs to the directory from
// which the next one was entered; a handle is closed when its directory is left or a new walk
// starts.
std::vector<int> entered;  // the start first

int OpenForWalk(int dir, const char* name) {
  return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the listing's entry could be a directory; only those are asked
// of the host.
bool MayBeDir(const dirent& entry) {
  // Some file systems do not tell the type in the listing; DosListSubDirs settles those entries
  // with fstatat.
  return entry.d_type == DT_DIR || entry.d_type == DT_UNKNOWN;
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' &&
         (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

// Drops what an earlier walk left open. If the start cannot be opened the stack stays empty, and
// the other calls of the walk fail.
APIRET DosStartWalk(FileId& start) {
  for (const int fd : entered) close(fd);
  entered.clear();
  const int fd = OpenForWalk(AT_FDCWD, ".");
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    // The error is read before close, which could change errno.
    const APIRET rc = LastHostError();
    if (fd >= 0) close(fd);
    return rc;
  }
  entered.push_back(fd);
  start = IdOf(info);
  return NO_ERROR;
}

APIRET DosListSubDirs(std::vector<SubDir>& dirs) {
  dirs.clear();
  if (entered.empty()) return ERROR_PATH_NOT_FOUND;
  const int here = entered.back();
  DIR* listing = OpenListing(here, ".");
  if (listing == nullptr) return LastHostError();
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared again after each entry because a failed fstatat would leave its code there.
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    struct stat info;
    // An entry that vanished since it was listed fails fstatat and is merely left out.
    if (!IsDotOrDotDot(entry->d_name) && MayBeDir(*entry) &&
        fstatat(here, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode)) {
      dirs.push_back({entry->d_name, IdOf(info), IsHiddenName(entry->d_name)});
    }
    errno = 0;
  }
  const APIRET rc = errno == 0 ? NO_ERROR : LastHostError();
  closedir(listing);
  std::sort(dirs.begin(), dirs.end(), [](const SubDir& a, const SubDir& b) {
    return ListedBefore(a.Name, b.Name);
  });
  return rc;
}

APIRET DosEnterDir(const SubDir& dir) {
  if (entered.empty() || !IsBareName(dir.Name)) return ERROR_INVALID_NAME;
  const int fd = OpenForWalk(entered.back(), dir.Name.c_str());
  if (fd < 0) {
    return errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED
                                              : LastHostError();
  }
  struct stat info;
  // The directory opened must be the one that was listed: another put under the same name
  // meanwhile has a different identity and is refused.
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || IdOf(info) != dir.Id) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  // The handle is pushed only after this succeeds, so the top of the stack and the current
  // directory stay in step.
  if (fchdir(fd) != 0) {
    const APIRET rc = LastHostError();
    close(fd);
    return rc;
  }
  entered.push_back(fd);
  return NO_ERROR;
}

// Goes back through the parent's handle, not through "..", so a directory moved meanwhile still
// leads back to where it was entered. The start itself cannot be left.
APIRET DosLeaveDir() {
  if (entered.size() < 2) return ERROR_PATH_NOT_FOUND;
  if (fchdir(entered[entered.size() - 2]) != 0) return LastHostError();
  close(entered.back());
  entered.pop_back();
  return NO_ERROR;
}

APIRET DosReturnToWalk() {
  if (entered.empty()) return ERROR_PATH_NOT_FOUND;
  return fchdir(entered.back()) == 0 ? NO_ERROR : LastHostError();
}

bool DosQueryDriveCId(FileId& id) {
  const std::string c_host = DriveCHostDir(CreateDefault::kNo);
  struct stat info;
  // Unlike the walk, stat follows a link here, so the identity is that of the directory finally
  // reached.
  if (c_host.empty() || stat(c_host.c_str(), &info) != 0) return false;
  id = IdOf(info);
  return true;
}
