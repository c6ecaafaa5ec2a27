// Drives, the current directory and the staging directory.
//
// Paths given to platform services are OS/2 paths: a drive letter, a colon,
// a backslash and names separated by backslashes; a path without a drive is
// relative to the process's current directory. Two drives exist on a POSIX
// host: C:, the directory that holds the work files (VELMOR_DRIVE_C, else
// $XDG_STATE_HOME/velmor, else $HOME/.local/state/velmor), and Z:, the whole
// host tree. Names are byte strings, case-sensitive, never case-folded.
//
// Anchored directories. The current directory that DosQueryCurrentDir
// reports, and the staging directory that DosOpenStagingDir opens, are each
// held by a handle from then on. Every service given a path that is such a
// directory's OS/2 path as reported (CurDir, or CurDir + "\" + the staging
// name) followed by a backslash and a bare name reaches that entry through
// the handle: the directory part is compared once, never translated, so the
// cost does not grow with its length, and the name is looked up in the
// directory that was checked, whatever has since been put under the
// directory's own name. Where OS/2 names an entry by its path alone, the
// services ending in "At" (DosMoveAt, DosDeleteAt, DosSetPathInfoAt in
// platform/files.h, DosFindFirstAt in platform/find.h, DosQueryIdentityAt,
// DosSetCheckedHostModeAt in platform/file_identity.h) name it by anchor and
// bare name, so no path length limits them: an entry whose
// path would exceed 255 characters is still reached. Drive C:'s directory
// is held by a handle too, once checked: every path on C: is looked up
// below that handle, through bare names alone (any other is refused with
// ERROR_INVALID_NAME), never through the directory's own path again.
#ifndef VELMOR_PLATFORM_PATHS_H_
#define VELMOR_PLATFORM_PATHS_H_

#include <string>

#include "platform/errors.h"
#include "platform/find.h"
#include "platform/short_text.h"

// The two anchored directories. A bare name given with one is an entry of
// that directory itself: one that is empty, ".", "..", or holds a "/" or a
// "\" is refused with ERROR_INVALID_NAME, so no such service ever reaches
// outside it. A directory not held (no staging directory opened yet, or
// one removed) answers ERROR_PATH_NOT_FOUND, as a missing directory does.
enum class Anchor { kCurrentDir, kStagingDir };

// The current directory: upper-case drive letter, ":\" and the path, with no
// trailing backslash below a root ("Z:\home\me", "C:\", "Z:\"). It is on C:
// when C:'s directory holds it, compared by whole path components of real
// paths. Fails, leaving dir unchanged, when the directory cannot be read,
// when it does not fit in a ShortText (ERROR_FILENAME_EXCED_RANGE) or when
// its path holds a character the program cannot carry: CR, LF, Ctrl-Z or a
// backslash (ERROR_INVALID_NAME). The directory is anchored (above); an
// earlier anchor of another directory, and a staging directory held below
// any, are let go.
[[nodiscard]] APIRET DosQueryCurrentDir(ShortText& dir);

// The host's own path of an OS/2 path (path translation: the drive's host
// directory, "/" for each backslash), for a program on the host to use, as
// --json gives the current directory. Fails on a drive that is missing or
// not one of velmor's (ERROR_INVALID_DRIVE) and a result that does not fit
// in PATH_MAX (ERROR_FILENAME_EXCED_RANGE). Names only: nothing is looked
// up or made.
APIRET DosQueryHostPath(const ShortText& path, std::string& host);

// Holds the directory name (a bare name) of the anchored current directory
// as the staging directory, opened once without following a link, when it
// is the directory id: the one the caller made or checked, and one that
// gives nobody a power over the files staged in it that the current
// directory does not give already (it is the user's or the current
// directory's owner's, and whoever else may write in it, its group or
// others, may write in the current directory too, which is not sticky:
// another user's directory in a sticky /tmp is refused, and so is a
// group-writable one in a private directory). A link, any other kind of
// entry, a directory other than id (one swapped in since the check) or one
// that gives more is refused with ERROR_ACCESS_DENIED and nothing is held; a
// missing name fails with ERROR_FILE_NOT_FOUND. Holding the same directory
// again does nothing; while another one is held, ERROR_ACCESS_DENIED.
// DosDeleteDir of its name (platform/files.h) removes it only while the name
// still names it, and lets it go.
[[nodiscard]] APIRET DosOpenStagingDir(const ShortText& name, const FileId& id);

// The anchored directories set aside: the current directory and the
// staging directory stay held by their handles, and none is anchored until
// DosQueryCurrentDir anchors one or DosTakeUpAnchors takes these up again.
// A walk sets aside those of each directory it plans ahead of its moves.
// Returns the set's handle for DosTakeUpAnchors.
[[nodiscard]] int DosSetAnchorsAside();

// Anchors again the directories set aside as aside, the very ones checked
// whatever their paths name now, and makes that current directory the
// process's; what was anchored is let go, and drive C: is judged against
// it anew when next used (platform/posix/held_dirs.h). ERROR_INVALID_HANDLE for
// a set that is not aside, ERROR_PATH_NOT_FOUND when the directory can no
// longer be entered.
[[nodiscard]] APIRET DosTakeUpAnchors(int aside);

#endif  // VELMOR_PLATFORM_PATHS_H_
