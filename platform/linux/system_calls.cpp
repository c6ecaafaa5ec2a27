// The Linux forms: renameat2 with RENAME_NOREPLACE, O_PATH handles, statx's
// birth time, /proc/self/exe, the paths of handles in /proc/self/fd and the
// registers of the signal context.
#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/posix/file_id.h"

bool HasRenameNoReplace() { return true; }

int RenameNoReplace(int from_dir, const char* from, int to_dir,
                    const char* to) {
  return renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE);
}

int OpenEntryHandle(int dir, const char* name) {
  return openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// fchmod refuses an O_PATH handle. The file is opened for reading by its
// name once more, and used only when it is the file the handle holds;
// one that cannot be opened so (a file its owner may not read) is changed
// through the handle's name in /proc.
int ChangeModeOf(int handle, const struct stat& info, int dir, const char* name,
                 mode_t mode) {
  const int file = openat(
      dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file >= 0) {
    struct stat opened;
    int rc = -1;
    if (fstat(file, &opened) == 0 && IdOf(opened) == IdOf(info)) {
      rc = fchmod(file, mode);
    } else {
      errno = EACCES;
    }
    const int error = errno;
    close(file);
    errno = error;
    return rc;
  }
  if (errno != EACCES && errno != EPERM) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  return chmod(self.c_str(), mode);
}

int StatEntry(int dir, const char* path, struct stat& info,
              std::uint64_t& birth) {
  struct statx x;
  // AT_EMPTY_PATH only for a handle's own entry: the kernel spends a
  // little more on every name looked up with it.
  const int handle_itself = path[0] == '\0' ? AT_EMPTY_PATH : 0;
  if (statx(dir, path,
            AT_SYMLINK_NOFOLLOW | handle_itself | AT_STATX_SYNC_AS_STAT,
            STATX_BASIC_STATS | STATX_BTIME, &x) != 0) {
    return -1;
  }
  memset(&info, 0, sizeof info);
  info.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  info.st_ino = x.stx_ino;
  info.st_mode = x.stx_mode;
  info.st_nlink = x.stx_nlink;
  info.st_uid = x.stx_uid;
  info.st_gid = x.stx_gid;
  info.st_size = static_cast<off_t>(x.stx_size);
  info.st_mtim.tv_sec = x.stx_mtime.tv_sec;
  info.st_mtim.tv_nsec = x.stx_mtime.tv_nsec;
  birth = (x.stx_mask & STATX_BTIME) == 0
              ? 0
              : static_cast<std::uint64_t>(x.stx_btime.tv_sec) * 1000000000 +
                    x.stx_btime.tv_nsec;
  return 0;
}

int OpenDirHandle(int dir, const char* name) {
  return openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void ReadRedrawClock(timespec& now) {
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
}

bool RealPathOfHandle(int handle, std::string& path) {
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  char target[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || length == sizeof target || target[0] != '/') return false;
  // The kernel marks a removed directory so; a name that truly ends so is
  // asked the long way.
  const std::string_view told(target, static_cast<std::size_t>(length));
  if (told.ends_with(" (deleted)")) return false;
  path = told;
  return true;
}

bool QueryProgramFile(struct stat& info) {
  // The link names the file the kernel runs, even one removed or replaced
  // since the start.
  return stat("/proc/self/exe", &info) == 0;
}

void ReadProcessorState(const siginfo_t& info, const void* context,
                        ExceptionReport& report) {
#if defined(__x86_64__)
  (void)info;
  const auto* machine = static_cast<const ucontext_t*>(context);
  report.CodeSelector = machine->uc_mcontext.gregs[REG_CSGSFS] & 0xffff;
  report.InstructionAddress =
      static_cast<std::uint64_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  (void)info;
  const auto* machine = static_cast<const ucontext_t*>(context);
  report.CodeSelector = machine->uc_mcontext.gregs[REG_CS] & 0xffff;
  report.InstructionAddress =
      static_cast<std::uint32_t>(machine->uc_mcontext.gregs[REG_EIP]);
#else
  (void)context;
  report.CodeSelector = 0;
  report.InstructionAddress = reinterpret_cast<std::uintptr_t>(info.si_addr);
#endif
}
