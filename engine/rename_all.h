// RenameAll: the rename run, from set-up to clean-up.
#ifndef VELMOR_ENGINE_RENAME_ALL_H_
#define VELMOR_ENGINE_RENAME_ALL_H_

// Renames every listed file of the current directory through the staging
// directory. Failures of single operations are silent; the run stops early,
// with its message, only where going on could not end well.
void RenameAll();

// The first steps of RenameAll: mode, banner, names, lock, work files and
// the staging directory. Sets Run.Stopped when the run cannot go on.
void SetUpRun();

// CurDir, StagingPath and DirName. Stops the run when the current directory
// cannot be named exactly.
void SetUpNames();

// The set-up of a run foreseen, making, locking and changing nothing: the
// program's identity, and the identities of the entries that the work
// files would replace (so the scan leaves them out as the run leaves out
// its own); stops (Run.Stopped, with the run's message) where SetUpRun
// would stop.
void ForeseeSetUp();

// Whether the staging directory can take the run's files: a directory (a
// link never, whatever it points to) that the run may write into and
// search.
bool StagingIsUsable();

// Whether DosCreateDir would make the staging directory: nothing has its
// name, and the run may write into the current directory.
bool StagingCanBeMade();

// Takes the run's locks on drive C: and the current directory, waiting
// (with its line) while another run holds them.
void LockRun();

#endif  // VELMOR_ENGINE_RENAME_ALL_H_
