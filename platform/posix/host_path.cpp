// Drive table and path translation: C: is a directory of the host, Z: is
// the whole host tree, as Wine maps its drives.
#include "platform/posix/host_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/file_id.h"
#include "platform/posix/host_error.h"
#include "platform/posix/system_calls.h"

namespace {

// A directory held by a handle, with its file system. The current
// directory's OS/2 path, as the engine builds its paths, tells a path below
// it by one comparison.
struct Anchored {
  int Fd = -1;
  ShortText Dir;
  dev_t Device = 0;
  bool DeviceKnown = false;
};

Anchored current_dir;
std::string current_dir_path;  // real host path
Anchored staging_dir;
FileId staging_id;
char staging_name[kShortTextMax + 1];  // bare name in the current directory
std::size_t staging_length = 0;

std::uint64_t change_count = 0;

// Drive C:'s directory, held by a handle once checked, and Host, the host
// path it was opened by (the drive table may name another one later). Its
// paths are given relative to the handle: whatever the path names later,
// the run stays in the directory it checked.
struct HeldDrive {
  int Fd = -1;
  std::string Host;
};
HeldDrive drive_c;

void LetGoDriveC() {
  if (drive_c.Fd >= 0) close(drive_c.Fd);
  drive_c = HeldDrive();
}

void LetGo(Anchored& anchor) {
  if (anchor.Fd >= 0) close(anchor.Fd);
  anchor = Anchored();
}

// The handle names are looked up in relative to the anchored current
// directory: its own, or the process's where none could be had (the two
// are one directory).
int CurrentDirFd() { return current_dir.Fd >= 0 ? current_dir.Fd : AT_FDCWD; }

void LearnDevice(Anchored& anchor) {
  struct stat info;
  anchor.DeviceKnown = anchor.Fd >= 0 && fstat(anchor.Fd, &info) == 0;
  anchor.Device = anchor.DeviceKnown ? info.st_dev : 0;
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
  if (staging.st_uid != geteuid() && staging.st_uid != current.st_uid) {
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

// A bare name: an entry of the directory itself, never one beyond it.
bool IsBareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         std::memchr(name.data(), '/', name.size()) == nullptr &&
         std::memchr(name.data(), '\\', name.size()) == nullptr;
}

void PutName(std::string_view name, int dir, HostPath& host) {
  std::memcpy(host.Text, name.data(), name.size());
  host.Text[name.size()] = '\0';
  host.Dir = dir;
}

// Where a path lies with respect to the anchored directories.
enum class Place { kElsewhere, kBelowAnchor, kLeadsOut };

// Whether every component of rest (runs of backslashes count as one) is a
// bare name: a path that goes on below an anchored directory never leaves
// it, whatever a name read from a file holds ("..", "/etc/x").
bool OnlyBareNames(std::string_view rest) {
  std::size_t at = 0;
  while (at < rest.size()) {
    const std::size_t end = std::min(rest.find('\\', at), rest.size());
    if (end > at && !IsBareName(rest.substr(at, end - at))) return false;
    at = end + 1;
  }
  return true;
}

// path as an entry of an anchored directory: the current directory's path
// (compared once: the only cost that grows with its length), a backslash
// (runs of them count as one, and a root's own ends the path) and a bare
// name; or, after it, the staging directory's name, a backslash and a bare
// name. A directory itself when no name follows; the staging directory's
// own path without a backslash after it is its name in the current
// directory, the entry a removal acts on. A path below the current
// directory through anything but bare names leads out of it.
Place BelowAnchor(std::string_view path, HostPath& host) {
  const std::string_view dir = View(current_dir.Dir);
  if (current_dir.Fd < 0 || dir.empty() || path.size() < dir.size() ||
      std::memcmp(path.data(), dir.data(), dir.size()) != 0) {
    return Place::kElsewhere;
  }
  std::size_t at = dir.size();
  const std::size_t end = path.size();
  if (at < end && path[at] != '\\' && dir.back() != '\\') {
    return Place::kElsewhere;
  }
  while (at < end && path[at] == '\\') ++at;
  if (!OnlyBareNames(path.substr(at))) return Place::kLeadsOut;
  int fd = current_dir.Fd;
  if (staging_dir.Fd >= 0 && end - at > staging_length &&
      path[at + staging_length] == '\\' &&
      std::memcmp(path.data() + at, staging_name, staging_length) == 0) {
    at += staging_length;
    while (at < end && path[at] == '\\') ++at;
    fd = staging_dir.Fd;
  }
  const std::string_view name = path.substr(at);
  if (std::memchr(name.data(), '\\', name.size()) != nullptr) {
    return Place::kElsewhere;
  }
  PutName(name.empty() ? std::string_view(".") : name, fd, host);
  return Place::kBelowAnchor;
}

// A bare name without a drive, relative to the process's current
// directory, needs no translation.
bool IsPlainRelative(std::string_view path) {
  return !(path.size() >= 2 && path[1] == ':') &&
         std::memchr(path.data(), '\\', path.size()) == nullptr;
}

void RelativeToCurrentDir(HostPath& host) {
  if (current_dir.Fd < 0) return;
  const std::size_t length = current_dir_path.size();
  if (std::strncmp(host.Text, current_dir_path.c_str(), length) != 0) return;
  std::size_t rest = length;
  if (current_dir_path.back() != '/') {
    if (host.Text[rest] != '/' && host.Text[rest] != '\0') return;
    if (host.Text[rest] == '/') ++rest;
  }
  while (host.Text[rest] == '/') ++rest;
  const std::size_t tail = std::strlen(host.Text + rest);
  if (tail == 0) {
    std::strcpy(host.Text, ".");
  } else {
    std::memmove(host.Text, host.Text + rest, tail + 1);
  }
  host.Dir = current_dir.Fd;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// mkdir -p with mode 0700 for every level it makes.
bool MakeDirectories(const std::string& dir) {
  for (std::size_t slash = dir.find('/', 1);;
       slash = dir.find('/', slash + 1)) {
    const std::string level = dir.substr(0, slash);
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info;
  return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CannotCarry(char c) {
  return c == '\r' || c == '\n' || c == '\x1a' || c == '\\';
}

// Whether the real path inner is outer or lies below it, by whole
// components.
bool LiesWithin(std::string_view inner, std::string_view outer) {
  return !outer.empty() && inner.substr(0, outer.size()) == outer &&
         (inner.size() == outer.size() || inner[outer.size()] == '/' ||
          outer.back() == '/');
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return IdOf(a) == IdOf(b);
}

// Whether the directory fd is the current directory or lies below it,
// walked up by its ".." entries to the root, each level compared by
// identity with the current directory.
bool WithinCurrentDir(int fd) {
  struct stat current;
  struct stat here;
  if (fstatat(CurrentDirFd(), ".", &current, 0) != 0 || fstat(fd, &here) != 0) {
    return false;
  }
  int level = -1;
  bool within = SameEntry(here, current);
  while (!within) {
    const int parent = OpenDirHandle(level < 0 ? fd : level, "..");
    if (level >= 0) close(level);
    level = parent;
    struct stat up;
    if (level < 0 || fstat(level, &up) != 0 || SameEntry(up, here)) break;
    here = up;
    within = SameEntry(here, current);
  }
  if (level >= 0) close(level);
  return within;
}

// Drive C: is trusted as the journal is: the user's own (or root's, who
// may do anything anyway), and not writable by group or others, unless it
// is sticky, as a shared /tmp is (no one else can then take the user's
// entries away, and a work file read back is checked as the user's own).
bool TrustedDriveC(const struct stat& info) {
  return (info.st_uid == geteuid() || info.st_uid == 0) &&
         ((info.st_mode & 022) == 0 || (info.st_mode & S_ISVTX) != 0);
}

// Holds drive C:'s directory c_host by a handle, checked on it: trusted
// (above), and neither the current directory nor below it, where its work
// files and journal would be the run's files (ERROR_CURRENT_DIRECTORY).
// Held until the drive table names another directory or the current
// directory is anchored anew, never looked up by its path again.
APIRET HoldDriveC(const std::string& c_host) {
  if (drive_c.Fd >= 0 && drive_c.Host == c_host) return NO_ERROR;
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
  } else if (WithinCurrentDir(opened)) {
    rc = ERROR_CURRENT_DIRECTORY;
  }
  if (rc != NO_ERROR) {
    close(opened);
    return rc;
  }
  drive_c.Fd = opened;
  drive_c.Host = c_host;
  return NO_ERROR;
}

}  // namespace

std::string DriveCHostDir(CreateDefault create_default) {
  std::string dir = EnvironmentValue("VELMOR_DRIVE_C");
  if (!dir.empty()) return dir;
  const std::string state_home = EnvironmentValue("XDG_STATE_HOME");
  // Relative values are to be ignored, as the XDG directory rules say.
  if (!state_home.empty() && state_home[0] == '/') {
    dir = state_home + "/velmor";
  } else {
    const std::string home = EnvironmentValue("HOME");
    // A relative HOME would put drive C: wherever the run happens to be.
    if (home.empty() || home[0] != '/') return std::string();
    dir = home + "/.local/state/velmor";
  }
  if (create_default == CreateDefault::kYes && !MakeDirectories(dir)) {
    return std::string();
  }
  return dir;
}

APIRET TranslatePath(std::string_view path, std::string_view c_host,
                     HostPath& host) {
  std::string_view root;
  if (path.size() >= 2 && path[1] == ':') {
    const char drive = path[0];
    if (drive == 'C' || drive == 'c') {
      if (c_host.empty()) return ERROR_INVALID_DRIVE;
      root = c_host;
    } else if (drive == 'Z' || drive == 'z') {
      root = "/";
    } else {
      return ERROR_INVALID_DRIVE;
    }
    path.remove_prefix(2);
  }
  std::size_t length = root.size();
  if (length >= sizeof host.Text) return ERROR_FILENAME_EXCED_RANGE;
  if (length > 0) std::memcpy(host.Text, root.data(), length);
  // A drive path names its root even without a backslash after the colon.
  bool after_slash = length > 0 && host.Text[length - 1] == '/';
  if (length > 0 && !path.empty() && path[0] != '\\' && !after_slash) {
    host.Text[length++] = '/';
    after_slash = true;
  }
  for (const char c : path) {
    if (c == '\\') {
      if (after_slash) continue;
      after_slash = true;
    } else {
      after_slash = false;
    }
    if (length + 1 >= sizeof host.Text) return ERROR_FILENAME_EXCED_RANGE;
    host.Text[length++] = c == '\\' ? '/' : c;
  }
  host.Text[length] = '\0';
  return NO_ERROR;
}

APIRET TranslateHostPath(std::string_view path, CreateDefault create_default,
                         HostPath& host) {
  host.Dir = AT_FDCWD;
  const bool on_c =
      path.size() >= 2 && path[1] == ':' && (path[0] == 'C' || path[0] == 'c');
  if (!on_c) return TranslatePath(path, std::string_view(), host);
  const std::string c_host = DriveCHostDir(create_default);
  if (c_host.empty()) return ERROR_INVALID_DRIVE;
  // A directory not made yet holds nothing: its paths are found missing.
  if (const APIRET rc = HoldDriveC(c_host); rc != NO_ERROR) {
    return rc == ERROR_CURRENT_DIRECTORY ? ERROR_INVALID_DRIVE : rc;
  }
  // Below the root, through bare names alone, relative to the handle.
  if (!OnlyBareNames(path.substr(2))) return ERROR_INVALID_NAME;
  if (const APIRET rc = TranslatePath(path, "/", host); rc != NO_ERROR) {
    return rc;
  }
  const std::size_t root = std::strspn(host.Text, "/");
  if (host.Text[root] == '\0') {
    PutName(".", drive_c.Fd, host);
  } else {
    std::memmove(host.Text, host.Text + root,
                 std::strlen(host.Text + root) + 1);
    host.Dir = drive_c.Fd;
  }
  return NO_ERROR;
}

APIRET QueryDriveC() {
  const std::string c_host = DriveCHostDir(CreateDefault::kNo);
  if (c_host.empty()) return ERROR_INVALID_DRIVE;
  return HoldDriveC(c_host);
}

APIRET ToHostPath(const ShortText& path, Intent intent, HostPath& host) {
  if (intent == Intent::kChange) ++change_count;
  host.Dir = AT_FDCWD;
  if (path.Cut) return ERROR_FILENAME_EXCED_RANGE;
  const std::string_view chars = View(path);
  switch (BelowAnchor(chars, host)) {
    case Place::kBelowAnchor:
      return NO_ERROR;
    case Place::kLeadsOut:
      return ERROR_INVALID_NAME;
    case Place::kElsewhere:
      break;
  }
  if (IsPlainRelative(chars)) {
    PutName(chars, AT_FDCWD, host);
    return NO_ERROR;
  }
  const APIRET rc = TranslateHostPath(chars, CreateDefault::kYes, host);
  if (rc == NO_ERROR && host.Text[0] == '/') RelativeToCurrentDir(host);
  return rc;
}

APIRET ToAnchoredPath(Anchor anchor, const ShortText& name, Intent intent,
                      HostPath& host) {
  if (intent == Intent::kChange) ++change_count;
  host.Dir = AT_FDCWD;
  if (name.Cut) return ERROR_FILENAME_EXCED_RANGE;
  if (!IsBareName(View(name))) return ERROR_INVALID_NAME;
  int dir = CurrentDirFd();
  if (anchor == Anchor::kStagingDir) {
    if (staging_dir.Fd < 0) return ERROR_PATH_NOT_FOUND;
    dir = staging_dir.Fd;
  }
  PutName(View(name), dir, host);
  return NO_ERROR;
}

APIRET HostToDrivePath(std::string_view real, std::string_view c_real,
                       ShortText& dir) {
  std::string_view rest = real;
  char drive = 'Z';
  // A drive C: that is the directory or lies inside it is refused like a
  // missing one.
  if (LiesWithin(real, c_real) && !LiesWithin(c_real, real)) {
    drive = 'C';
    rest.remove_prefix(c_real.size());
  }
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  ShortText result;
  Append(result, std::string_view(&drive, 1));
  Append(result, ":\\");
  for (const char c : rest) {
    if (CannotCarry(c)) return ERROR_INVALID_NAME;
    const char os2 = c == '/' ? '\\' : c;
    Append(result, std::string_view(&os2, 1));
  }
  if (result.Cut) return ERROR_FILENAME_EXCED_RANGE;
  dir = result;
  return NO_ERROR;
}

std::uint64_t ChangeCount() { return change_count; }

void AnchorCurrentDir(const char* real, const ShortText& dir) {
  LetGo(staging_dir);
  LetGo(current_dir);
  // Whether drive C: lies inside the directory is asked anew.
  LetGoDriveC();
  current_dir.Fd = OpenDirHandle(AT_FDCWD, ".");
  current_dir_path = real;
  current_dir.Dir = dir;
  LearnDevice(current_dir);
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
  LearnDevice(staging_dir);
  return NO_ERROR;
}

bool NamesHeldStagingDir(const HostPath& host) {
  return staging_dir.Fd >= 0 &&
         (host.Dir == AT_FDCWD || host.Dir == current_dir.Fd) &&
         std::strcmp(host.Text, staging_name) == 0;
}

int HeldStagingDirFd() { return staging_dir.Fd; }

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
