// One run at a time: exclusive locks on the run's two directories.
//
// Two runs share the work files and the undo journal's history on drive C:,
// and two runs in one directory share its staging directory. A run locks
// both directories (one lock when they are the same directory), always in
// the same order, so two runs never wait for each other in a circle. The
// locks are advisory flock(2) locks: they keep out other runs, nothing else.
// Where a file system refuses flock with anything but "held by another"
// (NFS without a lock manager says ENOLCK), the first directory (drive C:)
// is locked by an fcntl(2) lock on an empty file of its own there, $$lock$$
// (made with mode 0600, and used only when it is the user's own regular
// file that no one else may write to; it stays); where that is refused too,
// the lock cannot be had. The second directory goes on without a lock where
// flock is refused, and so does a directory that cannot be opened. Locks
// end with the process at the latest.
#ifndef VELMOR_PLATFORM_LOCKS_H_
#define VELMOR_PLATFORM_LOCKS_H_

#include "platform/errors.h"
#include "platform/short_text.h"

enum class LockWait { kNo, kYes };

// Locks the directories first and second. With LockWait::kNo, fails with
// ERROR_LOCK_VIOLATION when another process holds either lock (the locks
// already taken are kept); with LockWait::kYes, waits for them. Fails with
// ERROR_NOT_SUPPORTED when first can be locked neither way.
[[nodiscard]] APIRET DosLockRun(const ShortText& first, const ShortText& second,
                                LockWait wait);

// Keeps the lock of the second directory of the last DosLockRun held until
// DosUnlockRun, and the first one with it, so that the next DosLockRun
// locks a further directory beside them: a walk holds the locks of every
// directory it has planned ahead of its moves. A later DosLockRun must be
// asked with LockWait::kNo, as one that waits while it holds others could
// wait in a circle.
void DosKeepDirLock();

// Releases the lock of the last DosLockRun's second directory alone, unless
// kept: the first and those kept stay held.
void DosUnlockDir();

// Releases the locks of DosLockRun, and those kept.
void DosUnlockRun();

#endif  // VELMOR_PLATFORM_LOCKS_H_
