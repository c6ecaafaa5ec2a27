// Drive table and path translation: C: is a directory of the host, Z: is
// the whole host tree, as Wine maps its drives. A path below a directory
// held by a handle (posix/held_dirs.cpp) is given relative to it; the count
// of translations made to change an entry is kept here, where they are made.
#include "platform/posix/host_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/held_dirs.h"

namespace {

std::uint64_t change_count = 0;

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
  const std::string_view dir = View(AnchoredCurrentDirPath());
  if (AnchoredCurrentDirFd() < 0 || dir.empty() || path.size() < dir.size() ||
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
  int fd = AnchoredCurrentDirFd();
  const std::string_view staging = HeldStagingDirName();
  if (HeldStagingDirFd() >= 0 && end - at > staging.size() &&
      path[at + staging.size()] == '\\' &&
      std::memcmp(path.data() + at, staging.data(), staging.size()) == 0) {
    at += staging.size();
    while (at < end && path[at] == '\\') ++at;
    fd = HeldStagingDirFd();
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
  if (AnchoredCurrentDirFd() < 0) return;
  const std::string& current_dir_path = AnchoredCurrentDirRealPath();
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
  host.Dir = AnchoredCurrentDirFd();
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

}  // namespace

bool IsBareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         std::memchr(name.data(), '/', name.size()) == nullptr &&
         std::memchr(name.data(), '\\', name.size()) == nullptr;
}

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
    PutName(".", HeldDriveCFd(), host);
  } else {
    std::memmove(host.Text, host.Text + root,
                 std::strlen(host.Text + root) + 1);
    host.Dir = HeldDriveCFd();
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
    if (HeldStagingDirFd() < 0) return ERROR_PATH_NOT_FOUND;
    dir = HeldStagingDirFd();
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
