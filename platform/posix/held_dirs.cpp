// The directories a run holds by handles, checked once and never looked up
// by their paths again: the current directory, the staging directory in it
// and drive C:'s directory. Path translation (posix/host_path.cpp) gives
// every path below one of them relative to its handle.
#include "platform/posix/held_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/posix/effective_uid.h"
#include "platform/posix/file_id.h"
#include "platform/posix/host_error.h"
#include "platform/posix/system_calls.h"

namespace {

// A directory held by a handle, with its file system and identity (a
// handle's never change). The current directory's OS/2 path, as the engine
// builds its paths, tells a path below it by one comparison.
struct Anchored {
  int Fd = -1;
  ShortText Dir;
  dev_t Device = 0;
  bool DeviceKnown = false;
  FileId Id;
};

Anchored current_dir;
std::string current_dir_path;  // real host path
Anchored staging_dir;
FileId staging_id;
char staging_name[kShortTextMax + 1];  // bare name in the current directory
std::size_t staging_length = 0;

// Drive C:'s directory, held by a handle once checked, and Host, the host
// path it was opened by (the drive table may name another one later). Its
// paths are given relative to the handle: whatever the path names later,
// the run stays in the directory it checked. Up: the identities of the
// directory and of every one above it, as the check's walk up found them,
// against which each current directory anchored since is judged.
struct HeldDrive {
  int Fd = -1;
  std::string Host;
  std::vector<FileId> Up;  // drive C: itself first, the root last
  bool Judged = false;     // against the current directory anchored now
};
HeldDrive drive_c;

// The anchors of a directory whose run waits (DosSetAnchorsAside).
struct Anchors {
  Anchored Current;
  std::string CurrentPath;
  Anchored Staging;
  FileId StagingId;
  std::string StagingName;
};
std::unordered_map<int, Anchors> anchors_aside;
int next_aside = 0;

void LetGoDriveC() {
  if (drive_c.Fd >= 0) close(drive_c.Fd);
  drive_c = HeldDrive();
}

void LetGo(Anchored& anchor) {
  if (anchor.Fd >= 0) close(anchor.Fd);
  anchor = Anchored();
}

void Learn(Anchored& anchor, const struct stat& info) {
  anchor.DeviceKnown = true;
  anchor.Device = info.st_dev;
  anchor.Id = IdOf(info);
}

// Whether the staging directory gives nobody a power over the files staged
// in it that the current directory does not give already: it is the user's
// or the current directory's owner's (who may remove any entry there
// anyway), and a class of users (its group, others) may write in it only
// where that class may write in the current directory too, which is not
// sticky. So another user's directory in a sticky /tmp, or a group's in a
// private one, is refused, and a file system that shows every entry as
// 0777 of one owner (exFAT, NTFS through FUSE) keeps its staging directory.
bool AddsNoAccess(const struct stat& staging) {
  struct stat current;
  if (fstatat(CurrentDirFd(), ".", &current, 0) != 0) return false;
  if (staging.st_uid != EffectiveUid() && staging.st_uid != current.st_uid) {
    return false;
  }
  const bool open = (current.st_mode & S_ISVTX) == 0;
  const bool others_ok = (staging.st_mode & S_IWOTH) == 0 ||
                         (open && (current.st_mode & S_IWOTH) != 0);
  const bool group_ok = (staging.st_mode & S_IWGRP) == 0 ||
                        (open && (current.st_mode & S_IWGRP) != 0 &&
                         staging.st_gid == current.st_gid);
  return others_ok && group_ok;
}

// The identities of the directory fd, whose own is id, and of every
// directory above it, walked up by the ".." entries to the root (whose
// ".." is itself); as far as a level can be opened.
std::vector<FileId> IdsUpFrom(int fd, const FileId& id) {
  std::vector<FileId> ids = {id};
  int level = -1;
  for (;;) {
    const int parent = OpenDirHandle(level < 0 ? fd : level, "..");
    if (level >= 0) close(level);
    level = parent;
    struct stat up;
    if (level < 0 || fstat(level, &up) != 0 || IdOf(up) == ids.back()) break;
    ids.push_back(IdOf(up));
  }
  if (level >= 0) close(level);
  return ids;
}

// Whether drive C:, whose directory and those above it are up, is the
// current directory or lies below it. The anchored current directory's
// identity is known; otherwise it is asked.
bool WithinCurrentDir(const std::vector<FileId>& up) {
  FileId current = current_dir.Id;
  if (!current_dir.DeviceKnown) {
    struct stat info;
    if (fstatat(CurrentDirFd(), ".", &info, 0) != 0) return false;
    current = IdOf(info);
  }
  return std::find(up.begin(), up.end(), current) != up.end();
}

// Drive C: is trusted as the journal is: the user's own (or root's, who
// may do anything anyway), and not writable by group or others, unless it
// is sticky, as a shared /tmp is (no one else can then take the user's
// entries away, and a work file read back is checked as the user's own).
bool TrustedDriveC(const struct stat& info) {
  return (info.st_uid == EffectiveUid() || info.st_uid == 0) &&
         ((info.st_mode & 022) == 0 || (info.st_mode & S_ISVTX) != 0);
}

// Whether the anchored current directory is the process's current
// directory, whose real path is real: named alike, and one by identity.
bool AnchoredAgain(const char* real, const ShortText& dir) {
  struct stat info;
  return current_dir.Fd >= 0 && current_dir.DeviceKnown &&
         current_dir_path == real && current_dir.Dir == dir &&
         fstatat(AT_FDCWD, ".", &info, 0) == 0 && IdOf(info) == current_dir.Id;
}

}  // namespace

int CurrentDirFd() { return current_dir.Fd >= 0 ? current_dir.Fd : AT_FDCWD; }

int AnchoredCurrentDirFd() { return current_dir.Fd; }

bool AnchoredCurrentDirId(FileId& id) {
  if (current_dir.Fd < 0 || !current_dir.DeviceKnown) return false;
  id = current_dir.Id;
  return true;
}

const ShortText& AnchoredCurrentDirPath() { return current_dir.Dir; }

const std::string& AnchoredCurrentDirRealPath() { return current_dir_path; }

std::string_view HeldStagingDirName() {
  return std::string_view(staging_name, staging_length);
}

int HeldDriveCFd() { return drive_c.Judged ? drive_c.Fd : -1; }

namespace {

// A current directory anchored anew is judged against the identities the
// check's walk up found, with no call: the directory, held by its handle,
// keeps its identity, and the lock every run takes of it keeps other runs
// from making anything of it. Only a move of drive C: or of a directory
// above it (by the user, mid-run) changes what lies above it. A current
// directory found among them is judged anew by a fresh walk, so a refusal
// never rests on what was. One found not among them could, after such a
// move, hold drive C: below it, as it could after a fresh walk: the move
// could as well follow the walk by an instant. Nor does the run stand
// in drive C: then: that is told by the directory's own identity, which no
// move changes, and the run changes nothing below the current directory.
bool StillClearOfCurrentDir(const std::string& c_host) {
  if (drive_c.Fd < 0 || drive_c.Host != c_host) return false;
  if (!drive_c.Judged) drive_c.Judged = !WithinCurrentDir(drive_c.Up);
  return drive_c.Judged;
}

}  // namespace

APIRET HoldDriveC(const std::string& c_host) {
  if (StillClearOfCurrentDir(c_host)) return NO_ERROR;
  LetGoDriveC();
  // Following links: the drive table names the directory as the user set it.
  const int opened = open(c_host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return LastHostError();
  struct stat info;
  APIRET rc = NO_ERROR;
  if (fstat(opened, &info) != 0) {
    rc = LastHostError();
  } else if (!TrustedDriveC(info)) {
    rc = ERROR_ACCESS_DENIED;
  } else {
    drive_c.Up = IdsUpFrom(opened, IdOf(info));
    if (WithinCurrentDir(drive_c.Up)) rc = ERROR_CURRENT_DIRECTORY;
  }
  if (rc != NO_ERROR) {
    close(opened);
    drive_c = HeldDrive();
    return rc;
  }
  drive_c.Fd = opened;
  drive_c.Host = c_host;
  drive_c.Judged = true;
  return NO_ERROR;
}

bool HeldDriveCRealPath(const std::string& c_host, std::string& real) {
  return drive_c.Fd >= 0 && drive_c.Host == c_host &&
         RealPathOfHandle(drive_c.Fd, real);
}

void AnchorCurrentDir(const char* real, const ShortText& dir) {
  LetGo(staging_dir);
  // The handle held is then of this very directory, and drive C:'s
  // judgement against it stands.
  if (AnchoredAgain(real, dir)) return;
  LetGo(current_dir);
  // Drive C: stays held; whether it lies inside this directory is judged
  // when it is next asked for.
  drive_c.Judged = false;
  current_dir.Fd = OpenDirHandle(AT_FDCWD, ".");
  current_dir_path = real;
  current_dir.Dir = dir;
  struct stat info;
  if (current_dir.Fd >= 0 && fstat(current_dir.Fd, &info) == 0) {
    Learn(current_dir, info);
  }
}

APIRET HoldStagingDir(const ShortText& name, const FileId& id) {
  if (name.Cut) return ERROR_FILENAME_EXCED_RANGE;
  if (!IsBareName(View(name))) return ERROR_INVALID_NAME;
  if (staging_dir.Fd >= 0) {
    return staging_id == id && name == staging_name ? NO_ERROR
                                                    : ERROR_ACCESS_DENIED;
  }
  char host_name[kShortTextMax + 1];
  std::memcpy(host_name, name.Chars, static_cast<std::size_t>(name.Length));
  host_name[name.Length] = '\0';
  // Without following a link: a link put under the name is refused here,
  // and nothing is ever looked up through one.
  const int fd = OpenDirHandle(CurrentDirFd(), host_name);
  if (fd < 0) {
    return errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED
                                              : LastHostError();
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || IdOf(info) != id ||
      !AddsNoAccess(info)) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  staging_dir.Fd = fd;
  staging_id = id;
  std::memcpy(staging_name, host_name, sizeof staging_name);
  staging_length = static_cast<std::size_t>(name.Length);
  Learn(staging_dir, info);
  return NO_ERROR;
}

bool NamesHeldStagingDir(const HostPath& host) {
  return staging_dir.Fd >= 0 &&
         (host.Dir == AT_FDCWD || host.Dir == current_dir.Fd) &&
         std::strcmp(host.Text, staging_name) == 0;
}

int HeldStagingDirFd() { return staging_dir.Fd; }

const FileId& HeldStagingDirId() { return staging_dir.Id; }

APIRET DeleteHeldStagingDir() {
  struct stat info;
  if (fstatat(CurrentDirFd(), staging_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastHostError();
  }
  // Whatever now has the name is not the run's: it stays. Removing an
  // empty directory loses nothing, so the instant between the check and
  // the removal can cost nothing either.
  if (!S_ISDIR(info.st_mode) || IdOf(info) != staging_id) {
    return ERROR_ACCESS_DENIED;
  }
  if (unlinkat(CurrentDirFd(), staging_name, AT_REMOVEDIR) != 0) {
    // POSIX allows either code for a directory that still has entries.
    return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : LastHostError();
  }
  LetGo(staging_dir);
  return NO_ERROR;
}

bool AnchoredDevice(const HostPath& path, dev_t& device) {
  if (std::strchr(path.Text, '/') != nullptr) return false;
  for (const Anchored* anchor : {&current_dir, &staging_dir}) {
    if (anchor->DeviceKnown && path.Dir == anchor->Fd) {
      device = anchor->Device;
      return true;
    }
  }
  return false;
}

int SetAnchorsAside() {
  Anchors set;
  std::swap(set.Current, current_dir);
  std::swap(set.CurrentPath, current_dir_path);
  std::swap(set.Staging, staging_dir);
  set.StagingId = staging_id;
  set.StagingName.assign(staging_name, staging_length);
  staging_length = 0;
  anchors_aside.emplace(next_aside, std::move(set));
  return next_aside++;
}

APIRET TakeUpAnchors(int aside) {
  const auto found = anchors_aside.find(aside);
  if (found == anchors_aside.end()) return ERROR_INVALID_HANDLE;
  Anchors set = std::move(found->second);
  anchors_aside.erase(found);
  LetGo(staging_dir);
  LetGo(current_dir);
  // Judged anew, as for any directory anchored.
  drive_c.Judged = false;
  if (set.Current.Fd < 0 || fchdir(set.Current.Fd) != 0) {
    LetGo(set.Current);
    LetGo(set.Staging);
    return ERROR_PATH_NOT_FOUND;
  }
  current_dir = set.Current;
  current_dir_path = std::move(set.CurrentPath);
  staging_dir = set.Staging;
  staging_id = set.StagingId;
  std::memcpy(staging_name, set.StagingName.c_str(),
              set.StagingName.size() + 1);
  staging_length = set.StagingName.size();
  return NO_ERROR;
}
