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

#endif  // VELMOR_ENGINE_RENAME_ALL_H_
