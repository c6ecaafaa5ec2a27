// The directories a run holds by handles: the current directory, anchored
// when the run starts, the staging directory in it, and drive C:'s
// directory once checked. Each is checked on its handle and never looked
// up by its path again; path translation (posix/host_path.h) gives a path
// below one relative to its handle.
#ifndef VELMOR_PLATFORM_POSIX_HELD_DIRS_H_
#define VELMOR_PLATFORM_POSIX_HELD_DIRS_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/find.h"
#include "platform/posix/host_path.h"
#include "platform/short_text.h"

// Anchors the process's current directory, whose real path is real and
// whose OS/2 path is dir, letting go of the anchors held before; the
// anchored one is kept where it is this directory by path and identity.
void AnchorCurrentDir(const char* real, const ShortText& dir);

// The anchored current directory's handle (-1 while none is held), and the
// OS/2 path and real host path it was anchored with.
int AnchoredCurrentDirFd();
// The anchored current directory's identity, learnt when it was anchored;
// false while none is held.
[[nodiscard]] bool AnchoredCurrentDirId(FileId& id);
const ShortText& AnchoredCurrentDirPath();
const std::string& AnchoredCurrentDirRealPath();

// The handle names in the current directory are looked up relative to:
// the anchored one's, or AT_FDCWD where none could be had (the two are one
// directory).
int CurrentDirFd();

// Holds the staging directory as DosOpenStagingDir says.
[[nodiscard]] APIRET HoldStagingDir(const ShortText& name, const FileId& id);

// Whether host names the held staging directory by its name in the
// anchored current directory.
[[nodiscard]] bool NamesHeldStagingDir(const HostPath& host);

// The held staging directory's handle; -1 while none is held.
int HeldStagingDirFd();

// The held staging directory's identity, learnt when it was held (a
// handle's never changes); what it says while none is held is no answer.
const FileId& HeldStagingDirId();

// The held staging directory's bare name in the current directory; what it
// says while none is held is no answer.
std::string_view HeldStagingDirName();

// The hidden name a move gives an old name in the held staging directory
// while it takes it out of the way (posix/move.cpp), and a count after
// it; never a run's file, so the enumeration never delivers one there.
inline constexpr char kAsidePrefix[] = ".velmor-aside.";
inline bool IsAsideName(std::string_view name) {
  return name.starts_with(kAsidePrefix);
}

// Removes the held staging directory while its name still names it, and
// lets it go; ERROR_ACCESS_DENIED, removing nothing, when the name now
// names another entry.
[[nodiscard]] APIRET DeleteHeldStagingDir();

// The file system (st_dev) of the directory that holds the entry path
// names, where that directory is an anchored one: learnt once at
// anchoring, so no call is made. False for any other path.
[[nodiscard]] bool AnchoredDevice(const HostPath& path, dev_t& device);

// Holds drive C:'s directory c_host by a handle, checked on it: the user's
// own or root's, and not writable by group or others unless it is sticky
// (else ERROR_ACCESS_DENIED), and neither the current directory nor below
// it, where its work files and journal would be the run's files
// (ERROR_CURRENT_DIRECTORY); the code of a failed call otherwise. Held
// until it is asked for another directory or refused. Its owner and mode
// are checked once, when it is first held; a current directory anchored
// since is judged, at the next call, against the identities of drive C:
// and of the directories above it that the first check walked up through,
// making no call, and one that holds drive C: by them is judged by a fresh
// walk up.
[[nodiscard]] APIRET HoldDriveC(const std::string& c_host);

// The held drive C:'s handle; -1 while none is held or while it is not yet
// judged against the current directory anchored since (HoldDriveC).
int HeldDriveCFd();

// DosSetAnchorsAside and DosTakeUpAnchors (platform/paths.h).
int SetAnchorsAside();
APIRET TakeUpAnchors(int aside);

// The real path of the drive C: directory held, where it was opened by
// c_host, as the host tells it of the handle (posix/system_calls.h): the
// directory the run's paths on C: lead to. False where none is held or
// the host does not tell.
[[nodiscard]] bool HeldDriveCRealPath(const std::string& c_host,
                                      std::string& real);

#endif  // VELMOR_PLATFORM_POSIX_HELD_DIRS_H_
