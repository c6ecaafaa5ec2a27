// What a directory does to the names it is asked for, told by asking it
// about its own entries: the probes behind DosQueryCaseFolding and
// DosQueryTrailingDrop (platform/queries.h), which also implement
// FoldedName and NameComparesAlike there.
#ifndef VELMOR_PLATFORM_POSIX_NAME_PROBES_H_
#define VELMOR_PLATFORM_POSIX_NAME_PROBES_H_

#include <dirent.h>

#include "platform/queries.h"

// c in lower case when it is an ASCII letter, else c: what every directory
// that folds letter case does to ASCII letters.
inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the directory listed by directory folds letter case, as
// DosQueryCaseFolding says; host, the translated path it was opened by,
// tells its own name in its parent. Reads directory to its end and leaves
// it open.
CaseFolding CaseFoldingOf(DIR* directory, const char* host);

// What the directory listed by directory drops from the end of a name it
// stores, as DosQueryTrailingDrop says. Reads directory (to its end only
// where a longer name is found) and leaves it open.
TrailingDrop TrailingDropOf(DIR* directory);

#endif  // VELMOR_PLATFORM_POSIX_NAME_PROBES_H_
