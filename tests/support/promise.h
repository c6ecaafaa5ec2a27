// The promise every run keeps, checked between two snapshots: no file is
// lost, changed or replaced, and nothing else changes.
//
//   Promise            where a run may move files and what it may leave
//   CheckPromise       every broken promise a test failure; also counted in
//                      the test's figures
#ifndef VELMOR_TESTS_SUPPORT_PROMISE_H_
#define VELMOR_TESTS_SUPPORT_PROMISE_H_

#include <string>
#include <vector>

#include "tests/support/snapshot.h"

struct Promise {
  // The directories velmor ran in; their regular files and those of their
  // staging directories may change names, nothing else may change.
  std::vector<std::string> Dirs;
  std::string DriveC;
  // Further drives C: that runs used, which hold journals too.
  std::vector<std::string> MoreDrivesC;
  // A killed run leaves its work files on C:; otherwise none may remain.
  bool WorkFilesMayRemain = false;
  // A run or undo killed while a move's probe had its empty scratch file
  // in a staging directory leaves it there; killed while a move had an old
  // name taken aside there, that name (which is never one of the file's).
  bool ScratchMayRemain = false;
  // A fallback move killed between link and unlink leaves a file a second
  // name; that loses nothing.
  bool ExtraNamesAllowed = false;
  // Where the file system keeps no modes (FAT, exFAT, NTFS through FUSE),
  // the one mode it shows every directory, learned from the disk: the
  // staging directory is made with mode 0700 but shows that one, and the
  // check says so. -1 where the disk keeps modes: 0700 is asked for.
  int FixedDirMode = -1;
};

// Every regular file that was in a directory or its staging directory is
// still there, in one of the two, with its content, known by its inode; no
// file replaced; nothing new and nothing else changed anywhere in the tree,
// besides the staging directories themselves and the work files on C:.
// Every broken promise is a test failure; returns their count.
int CheckPromise(const Snapshot& before, const Snapshot& after,
                 const Promise& promise);

#endif  // VELMOR_TESTS_SUPPORT_PROMISE_H_
