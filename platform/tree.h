// A walk through the directories below the current one.
//
// The walk stands in one directory at a time, which is then the process's
// current directory. It lists the directories there and enters one by its
// bare name through the handle of the directory it stands in, after
// checking that what it opened is the directory it listed: a name swapped
// for a link or another directory since the listing is never followed.
// Each directory entered stays held by a handle until it is left, so
// leaving returns to the very directory entered from, whatever its path
// names since. The walk holds one handle for each level it has entered.
#ifndef VELMOR_PLATFORM_TREE_H_
#define VELMOR_PLATFORM_TREE_H_

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/find.h"

// A directory found in the directory the walk stands in.
struct SubDir {
  std::string Name;  // the host's bytes
  FileId Id;
  bool Hidden = false;  // this host hides it: its name begins with a dot
};

// Holds the process's current directory as the walk's start, and tells
// its identity. Fails with the host's code when it cannot be opened for
// reading.
APIRET DosStartWalk(FileId& start);

// The directories of the directory the walk stands in, in ascending byte
// order of their names (ListedBefore), judged without following links: a
// link to a directory is not one, nor is any other kind of entry. Fails
// with the host's code when the directory cannot be read.
APIRET DosListSubDirs(std::vector<SubDir>& dirs);

// Enters dir, listed by DosListSubDirs in the directory the walk stands
// in, when its name still names that directory: opened without following
// a link, for reading (ERROR_ACCESS_DENIED where reading or searching it
// is refused), and made the current directory. A link, any other kind of
// entry or another directory now under the name is refused with
// ERROR_ACCESS_DENIED, a missing name with ERROR_FILE_NOT_FOUND, and the
// walk stays where it stands.
APIRET DosEnterDir(const SubDir& dir);

// Goes back to the directory the last DosEnterDir entered from, and lets
// go of the one left.
APIRET DosLeaveDir();

// Makes the directory the walk stands in the process's current directory
// again, after the runs of directories it planned ahead were carried out
// in their own.
[[nodiscard]] APIRET DosReturnToWalk();

// The identity of drive C:'s directory (as the drive table names it,
// following a link). False when the drive has no directory.
bool DosQueryDriveCId(FileId& id);

#endif  // VELMOR_PLATFORM_TREE_H_
