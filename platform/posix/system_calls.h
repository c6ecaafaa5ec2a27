// The few calls in which hosts differ beyond POSIX.
//
// Each is declared once here and built twice: platform/posix/system_calls.cpp
// does it with what every POSIX system has, platform/linux/system_calls.cpp
// with what Linux adds. CMake builds the Linux file on Linux when the calls
// it needs are there (VELMOR_PORTABLE builds the POSIX file everywhere), so
// the services above never ask which host they run on.
#ifndef VELMOR_PLATFORM_POSIX_SYSTEM_CALLS_H_
#define VELMOR_PLATFORM_POSIX_SYSTEM_CALLS_H_

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "platform/exceptions.h"

// Whether the host has an atomic rename that never replaces its target.
// Without it a move starts at link and unlink.
[[nodiscard]] bool HasRenameNoReplace();

// renameat(2) that fails with EEXIST instead of replacing an existing
// target, in one step. Only where HasRenameNoReplace(); a file system may
// still refuse it (EINVAL, ENOSYS, ENOTSUP).
int RenameNoReplace(int from_dir, const char* from, int to_dir, const char* to);

// A handle of the directory name below dir for the *at calls, opened
// without following a link (a link fails with ELOOP or ENOTDIR), -1 with
// errno set when none can be had. Linux opens it for path lookups alone
// (O_PATH), so a directory the user may search but not read still gets one.
int OpenDirHandle(int dir, const char* name);

// A handle of the entry name in dir, not following a link, for reading its
// identity (fstat) and then changing its mode with ChangeModeOf: Linux
// opens it for that alone (O_PATH), so that nothing is opened that the
// check has not seen; elsewhere it is opened for reading, without blocking
// on a fifo, or where reading is refused (EACCES) for writing, never
// truncating. -1 with errno when it cannot be had.
int OpenEntryHandle(int dir, const char* name);

// Changes the mode of the file handle holds, as OpenEntryHandle opened it
// from dir and name and as info (its fstat) describes it. 0 or -1 with
// errno.
int ChangeModeOf(int handle, const struct stat& info, int dir, const char* name,
                 mode_t mode);

// The host's answer (stat) for the running program's own file. False when
// the host cannot tell: on Linux /proc is not mounted; elsewhere the name
// the program was started by (argv[0], looked up in PATH as a shell does
// when it holds no slash) names no executable regular file. That name is
// the caller's to choose, so there it can point at another file.
[[nodiscard]] bool QueryProgramFile(struct stat& info);

// The path by which the host reaches the directory held by handle now,
// from the root, through no link: what realpath(3) gives of a path to it,
// asked in one call instead of one for each level. False where the host
// does not tell: always in the POSIX form; on Linux where /proc is not
// mounted or the directory has been removed.
[[nodiscard]] bool RealPathOfHandle(int handle, std::string& path);

// fstatat(dir, path, &info, AT_SYMLINK_NOFOLLOW), and the entry's birth
// in nanoseconds: a new inode in the place of a removed one does not share
// it. 0 where it is not told: always in the POSIX form; on Linux where the
// file system does not keep a birth time for statx. An empty path asks
// dir itself (a handle of any kind of file).
int StatEntry(int dir, const char* path, struct stat& info,
              std::uint64_t& birth);

// The monotonic time for pacing a terminal's redraws, which needs a few
// milliseconds' resolution at most: Linux reads its coarse clock, which
// costs a seventh of the precise one, read a few times a file.
void ReadRedrawClock(timespec& now);

// Code selector and instruction address of a processor exception, from what
// the signal handler was given. Where the host gives no machine context the
// selector is 0 and the address is the signal's (for SIGSEGV and SIGBUS the
// faulting data address, not the instruction's).
void ReadProcessorState(const siginfo_t& info, const void* context,
                        ExceptionReport& report);

#endif  // VELMOR_PLATFORM_POSIX_SYSTEM_CALLS_H_
