// Files and directories for tests.
#include "tests/support/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/short_text.h"
#include "tests/support/launch.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
  // An empty TMPDIR counts as unset.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") +
                        "/velmor-test-XXXXXX";
  // mkdtemp writes the chosen name over the X characters in place, so pattern holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  // Links in the base path are resolved, so that path_ agrees with the path the system reports for
  // a current directory.
  path_ = RealPath(pattern);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission that a test took away, so all can go.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // A directory is visited before the iterator steps into it, so its permissions are back in
    // time for it to be read. Links are passed over because chmod would follow them and change a
    // directory elsewhere.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      chmod(it->path().c_str(), 0700);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty needs Exists as well.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

// The target is stored as given and need not exist. A relative one is resolved from the directory
// of the link, not from the current one.
void MakeSymlink(const std::string& target, const std::string& path) {
  if (symlink(target.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("symlink " + path);
  }
}

void MakeFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0644) != 0)
    throw std::runtime_error("mkfifo " + path);
}

bool SocketPathFits(const std::string& path) {
  // The strict comparison leaves one byte of sun_path for the terminating zero.
  return path.size() < sizeof(sockaddr_un{}.sun_path);
}

void MakeSocket(const std::string& path) {
  if (!SocketPathFits(path)) throw std::runtime_error("socket path too long");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // copy adds no terminator; the zeroed address supplies it.
  path.copy(address.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound =
      fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address),
                      sizeof address) == 0;
  // The entry that bind made stays in the file system after the descriptor is closed.
  if (fd >= 0) close(fd);
  if (!bound) throw std::runtime_error("socket " + path);
}

// Gives the permission bits with setuid, setgid and sticky, of a link itself and not its target. A
// missing path gives 0, the same as a file without permissions.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr)
    throw std::runtime_error("realpath " + path);
  return real;
}

// The set puts the names in byte order, so lists can be compared directly. A directory that cannot
// be opened gives an empty list, like an empty one.
std::vector<std::string> ListNames(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    names.insert(entry.path().filename().string());
  }
  return {names.begin(), names.end()};
}

// Asks for two different modes and looks at what the file system shows. If both directories show
// 0777, that mode is returned; if they show 0700 and 0750, modes are kept apart and the result is
// -1.
int FixedDirMode(const std::string& root) {
  const std::string a = root + "/mode_a", b = root + "/mode_b";
  struct stat info_a = {};
  struct stat info_b = {};
  const bool seen =
      mkdir(a.c_str(), 0700) == 0 && mkdir(b.c_str(), 0750) == 0 &&
      stat(a.c_str(), &info_a) == 0 && stat(b.c_str(), &info_b) == 0;
  // Both removals come before the throw, so a probe that half succeeded is cleared too.
  rmdir(a.c_str());
  rmdir(b.c_str());
  if (!seen) throw std::runtime_error("mode probes not made in " + root);
  const mode_t mode_a = info_a.st_mode & 07777;
  return mode_a == (info_b.st_mode & 07777) ? static_cast<int>(mode_a) : -1;
}

// Writes "tail." and then "tail " and looks for each exact name in the listing. A character whose
// name is not found was dropped, so the result is empty, one of the two, or ". " for both. root
// must not already hold a file named "tail", because the probe removes it.
std::string DroppedAtEnd(const std::string& root) {
  const std::vector<std::string> before = ListNames(root);
  std::string dropped;
  for (const char end : {'.', ' '}) {
    const std::string name = std::string("tail") + end;
    WriteFile(root + "/" + name, "tail");
    const std::vector<std::string> names = ListNames(root);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      dropped += end;
    }
    std::error_code ignored;
    // The file may be stored under either name, so both are removed.
    fs::remove(root + "/" + name, ignored);
    fs::remove(root + "/tail", ignored);
  }
  if (ListNames(root) != before)
    throw std::runtime_error("name probes left in " + root);
  return dropped;
}

// Each fifth directory goes below the one before it, and the one after each tenth goes a level
// deeper: i = 9, 10 and 11 give /d19, /d19/d20 and /d19/d20/d21. Parents come before their
// children, so the list can be created in order. The first entry stands for the root itself.
std::vector<std::string> NestedDirs(int count) {
  std::vector<std::string> dirs = {""};
  for (int i = 1; i < count; ++i) {
    const bool nested = i % 5 == 0 || (i % 10 == 1 && i > 1);
    dirs.push_back((nested ? dirs.back() : "") + "/d" + std::to_string(10 + i));
  }
  return dirs;
}

std::vector<std::string> WorkFilesOn(const std::string& drive_c) {
  std::vector<std::string> names = ListNames(drive_c);
  std::erase(names, std::string(kJournalDir));
  return names;
}

std::map<std::string, std::string> RegularFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListNames(dir)) {
    struct stat info;
    const std::string path = dir + "/" + name;
    // Links are left out even when they lead to regular files, and a fifo is never opened, as
    // reading it could block.
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      files[name] = ReadFile(path);
    }
  }
  return files;
}

// Names are dropped because a rename changes them. The multiset counts equal contents separately,
// so losing one of two identical files still shows. A staging directory that does not exist adds
// nothing.
std::multiset<std::string> ContentsWithStaging(const std::string& dir) {
  std::multiset<std::string> contents;
  for (const std::string& where : {dir, dir + "/" + kStaging}) {
    for (const auto& [name, content] : RegularFiles(where)) {
      contents.insert(content);
    }
  }
  return contents;
}

std::string ZPath(const std::string& host) {
  std::string path = "Z:" + host;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

ShortText Z(const std::string& host) { return MakeText(ZPath(host)); }

namespace {

// chattr(1) on path, its messages dropped; whether it succeeded.
bool Chattr(const std::string& change, const std::string& path) {
  // The command passes through a shell, hence the quoting, and "--" keepsa path from being read as
  // an option.
  return std::system(("chattr " + change + " -- " + ShellQuote(path) +
                      " >/dev/null 2>&1")
                         .c_str()) == 0;
}

}  // namespace

// Clears the flags from every regular file in the directories and their staging directories, since
// a flagged file may have been renamed or moved by then. An immutable file cannot be deleted, so
// this object has to be destroyed before the TempDir that holds the files: declare it after that
// one.
FileFlags::~FileFlags() {
  for (const std::string& dir : dirs_) {
    for (const std::string& where : {dir, dir + "/" + kStaging}) {
      struct stat info;
      if (lstat(where.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      for (const std::string& name : ListNames(where)) {
        const std::string path = where + "/" + name;
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
          Chattr("-i -a", path);
        }
      }
    }
  }
}

// why is set only when the result is false, and then says what is lacking, so that a test can
// report it.
bool FileFlags::Set(const std::string& dir, const std::string& name, char flag,
                    std::string& why) {
  if (geteuid() != 0) {
    why = "chattr +i and +a need root";
    return false;
  }
  if (access("/usr/bin/chattr", X_OK) != 0 &&
      access("/bin/chattr", X_OK) != 0) {
    why = "chattr is not installed (Debian package e2fsprogs)";
    return false;
  }
  // The directory is noted before chattr runs, so the destructor visits it whatever the outcome.
  dirs_.insert(dir);
  if (!Chattr(std::string("+") + flag, dir + "/" + name)) {
    why = std::string("chattr +") + flag +
          " is refused on the file system of " + dir;
    return false;
  }
  return true;
}
