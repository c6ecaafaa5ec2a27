// Drive table and path translation: C: is a directory of the host, Z: is
// the whole host tree, as Wine maps its drives.
#include "platform/posix/host_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/system_calls.h"

namespace {

// The anchored directory, by handle and by real path.
int current_dir_fd = -1;
std::string current_dir_path;
bool current_dir_device_known = false;
dev_t current_dir_device = 0;

std::uint64_t change_count = 0;

void RelativeToCurrentDir(HostPath& host) {
  if (current_dir_fd < 0) return;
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
  host.Dir = current_dir_fd;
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
    if (home.empty()) return std::string();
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

APIRET ToHostPath(const ShortText& path, Intent intent, HostPath& host) {
  if (intent == Intent::kChange) ++change_count;
  host.Dir = AT_FDCWD;
  if (path.Cut) return ERROR_FILENAME_EXCED_RANGE;
  const std::string_view chars = View(path);
  const bool on_c = chars.size() >= 2 && chars[1] == ':' &&
                    (chars[0] == 'C' || chars[0] == 'c');
  const std::string c_host =
      on_c ? DriveCHostDir(CreateDefault::kYes) : std::string();
  const APIRET rc = TranslatePath(chars, c_host, host);
  if (rc == NO_ERROR && host.Text[0] == '/') RelativeToCurrentDir(host);
  return rc;
}

APIRET HostToDrivePath(std::string_view real, std::string_view c_real,
                       ShortText& dir) {
  std::string_view rest = real;
  char drive = 'Z';
  if (!c_real.empty() && real.substr(0, c_real.size()) == c_real &&
      (real.size() == c_real.size() || real[c_real.size()] == '/' ||
       c_real.back() == '/')) {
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

void AnchorCurrentDir(const char* real) {
  if (current_dir_fd >= 0) close(current_dir_fd);
  current_dir_fd = OpenCurrentDirHandle();
  current_dir_path = real;
  struct stat info;
  current_dir_device_known =
      current_dir_fd >= 0 && fstat(current_dir_fd, &info) == 0;
  current_dir_device = current_dir_device_known ? info.st_dev : 0;
}

bool AnchoredDevice(const HostPath& path, dev_t& device) {
  if (!current_dir_device_known || path.Dir != current_dir_fd ||
      std::strchr(path.Text, '/') != nullptr) {
    return false;
  }
  device = current_dir_device;
  return true;
}
