// Drives and the current directory.
//
// Paths given to platform services are OS/2 paths: a drive letter, a colon,
// a backslash and names separated by backslashes; a path without a drive is
// relative to the process's current directory. Two drives exist on a POSIX
// host: C:, the directory that holds the work files (VELMOR_DRIVE_C, else
// $XDG_STATE_HOME/velmor, else $HOME/.local/state/velmor), and Z:, the whole
// host tree. Names are byte strings, case-sensitive, never case-folded.
#ifndef VELMOR_PLATFORM_PATHS_H_
#define VELMOR_PLATFORM_PATHS_H_

#include "platform/errors.h"
#include "platform/short_text.h"

// The current directory: upper-case drive letter, ":\" and the path, with no
// trailing backslash below a root ("Z:\home\me", "C:\", "Z:\"). It is on C:
// when C:'s directory holds it, compared by whole path components of real
// paths. Fails, leaving dir unchanged, when the directory cannot be read,
// when it does not fit in a ShortText (ERROR_FILENAME_EXCED_RANGE) or when
// its path holds a character the program cannot carry: CR, LF, Ctrl-Z or a
// backslash (ERROR_INVALID_NAME).
APIRET DosQueryCurrentDir(ShortText& dir);

#endif  // VELMOR_PLATFORM_PATHS_H_
