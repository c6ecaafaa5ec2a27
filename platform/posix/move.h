// The move that never replaces, the strategy behind DosMove and DosMoveAt
// (platform/files.h), and the scratch names it leaves behind.
#ifndef VELMOR_PLATFORM_POSIX_MOVE_H_
#define VELMOR_PLATFORM_POSIX_MOVE_H_

#include "platform/errors.h"
#include "platform/posix/host_path.h"

// Moves the entry from names to the name to names as DosMove says, never
// replacing an entry there: ERROR_FILE_EXISTS when the target is taken, the
// code of the failed call otherwise, and the entry then keeps its one name.
// Both paths are translated already, with Intent::kChange. Which forms are
// tried, and when the last (a check, then a plain rename) is taken, is the
// table at the top of posix/move.cpp; a form a file system refuses is
// remembered for it for the rest of the run.
[[nodiscard]] APIRET MoveNoReplace(const HostPath& from, const HostPath& to);

// Removes the scratch names a killed run's moves left in the held staging
// directory (an empty probe file; an old name taken aside that still names
// a file with another name), which lose nothing. Whether any was removed.
[[nodiscard]] bool RemoveScratchFiles();

#endif  // VELMOR_PLATFORM_POSIX_MOVE_H_
