// The set-up of a run, and of what foresees or undoes one: the current
// directory's names, the lock, the work files and the staging directory.
#ifndef VELMOR_ENGINE_SET_UP_H_
#define VELMOR_ENGINE_SET_UP_H_

#include "platform/errors.h"
#include "screens/screens.h"

// The first steps of a run, quiet or with its full screen: mode, banner,
// names, lock, work files and the staging directory. Sets Run.Stopped when
// the run cannot go on.
void SetUpRun(bool quiet);

// SetUpRun's steps before the lock: mode, banner, names.
void SetUpRunNames(bool quiet);

// SetUpRun's steps after the lock: the work files on drive C:, made empty,
// and the staging directory, made or found (one an interrupted run left is
// used as it is, when it is usable) and held. Each stops the run, with its
// message, where it cannot be had.
void CreateWorkFiles();
void CreateStagingDirectory();

// For a run that makes its work files later: stops it, as CreateWorkFiles
// would, where drive C: itself tells that it can hold none (no drive, not
// trusted, inside the current directory).
void CheckWorkFilesDrive();

// CurDir, StagingPath and DirName. Stops the run when the current directory
// cannot be named exactly, and, where the staging directory's paths are
// built (kBuilt: a run and its preview), when they cannot be or when the
// current directory is itself a staging directory. An undo names the
// staging directory's entries by handle and builds none; it takes back
// only what its journal says was done in this directory, so it goes on.
enum class StagingPaths { kBuilt, kNotBuilt };
void SetUpNames(StagingPaths staging_paths);

// CurDir and StagingPath, and whether SetUpNames can name the current
// directory: NO_ERROR, or DosQueryCurrentDir's code (platform/paths.h);
// ERROR_FILENAME_EXCED_RANGE also where the staging directory's paths are
// built and do not fit.
APIRET NameCurrentDir(StagingPaths staging_paths);

// The set-up of a run foreseen, making, locking and changing nothing: the
// program's identity, and the identities of the entries that the work
// files would replace (so the scan leaves them out as the run leaves out
// its own); stops (Run.Stopped, with the run's message) where SetUpRun
// would stop.
void ForeseeSetUp();

// Whether the staging directory can take the run's files: a directory (a
// link never, whatever it points to) that the run may write into and
// search.
[[nodiscard]] bool StagingIsUsable();

// Whether DosCreateDir would make the staging directory: nothing has its
// name, the run may write into the current directory, and its file system
// has room for one more directory.
[[nodiscard]] bool StagingCanBeMade();

// Whether anything, a directory or not, has the staging directory's name.
[[nodiscard]] bool StagingFound();

// Closes the work files and deletes them.
void DeleteWorkFiles();

// Ends a run stopped before pass 1, leaving nothing of it: the stop said,
// the work files deleted, the staging directory removed as DosDeleteDir
// removes it (never while it holds a file), Run.Stopped set.
void StopAndCleanUp(Stop stop);

// StagingIsUsable and HoldFoundStagingDir at one look at the name: holds
// the staging directory when it can take the run's files.
[[nodiscard]] bool HoldUsableStagingDir();

// Looks up what has the staging directory's name now and holds it by handle
// when it is a directory (a link never): from then on every entry of it is
// reached through the directory checked here, whatever is put under its
// name later. False when nothing, or something else than the directory
// already held, has the name.
[[nodiscard]] bool HoldFoundStagingDir();

// Takes the run's locks on drive C: and the current directory, waiting
// (with its line) while another run holds them. Stops the run, with the
// journal stop, when drive C: cannot be locked at all.
void LockRun();

#endif  // VELMOR_ENGINE_SET_UP_H_
