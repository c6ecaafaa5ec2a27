// The POSIX forms, for hosts without the Linux calls: no atomic no-replace
// rename, plain directory handles, the program found by the name it was
// started by, no birth of a file.
#include "platform/posix/system_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/command_line.h"

namespace {

// Answers the host-dependent calls with POSIX functions and keeps no state between them. Most are
// a single system call whose result and errno go straight to the caller. QueryProgramFile alone
// searches: it tries the program's name directly or through PATH, and since IsExecutableFile fills
// info even for candidates it then rejects, info counts only when the answer is true.
bool IsExecutableFile(const std::string& path, struct stat& info) {
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool HasRenameNoReplace() { return false; }

int RenameNoReplace(int, const char*, int, const char*) {
  errno = ENOSYS;
  return -1;
}

// A file its owner may not read (mode 0200: one of mode 000 that a run
// released) is opened for writing instead, never truncated and without
// blocking, so that the open changes nothing.
int OpenEntryHandle(int dir, const char* name) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int handle = openat(dir, name, O_RDONLY | kFlags);
  if (handle >= 0 || errno != EACCES) return handle;
  return openat(dir, name, O_WRONLY | kFlags);
}

int ChangeModeOf(int handle, const struct stat&, int, const char*,
                 mode_t mode) {
  // Works on the open handle, so a rename of the entry since it was opened cannot redirect the
  // change.
  return fchmod(handle, mode);
}

int StatEntry(int dir, const char* path, struct stat& info,
              std::uint64_t& birth) {
  birth = 0;
  return *path == '\0' ? fstat(dir, &info)
                       : fstatat(dir, path, &info, AT_SYMLINK_NOFOLLOW);
}

int OpenDirHandle(int dir, const char* name) {
#ifdef O_SEARCH
  return openat(dir, name, O_SEARCH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#else
  return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#endif
}

void ReadRedrawClock(timespec& now) { clock_gettime(CLOCK_MONOTONIC, &now); }

bool RealPathOfHandle(int, std::string&) { return false; }

bool QueryProgramFile(struct stat& info) {
  const std::string name(DosQueryArgument(0));
  if (name.empty()) return false;
  // A name with a slash is a path already and is not searched for in PATH.
  if (name.find('/') != std::string::npos) return IsExecutableFile(name, info);
  const char* search = std::getenv("PATH");
  if (search == nullptr) return false;
  std::string_view rest = search;
  for (;;) {
    const std::size_t colon = rest.find(':');
    // Without a colon this takes all that is left: "/a::/b" gives "/a", an empty entry, then "/b".
    const std::string_view dir = rest.substr(0, colon);
    // An empty entry stands for the current directory.
    const std::string path =
        (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
    if (IsExecutableFile(path, info)) return true;
    // Must come before the step below, because npos + 1 wraps to 0 and the loop would never end.
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

void ReadProcessorState(const siginfo_t& info, const void*,
                        ExceptionReport& report) {
  report.CodeSelector = 0;
  report.InstructionAddress = reinterpret_cast<std::uintptr_t>(info.si_addr);
}
