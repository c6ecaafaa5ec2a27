/*
 * Checks that a run locks both of its directories, that it is turned away or waits while either is
 * taken, and that unlocking frees them. Plain flock calls on descriptors of their own play the
 * part of a second run.
 */
#include "platform/locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/files.h"

namespace {

// Holds an exclusive lock on dir from another open, as another run would.
int HoldLock(const std::string& dir) {
  // A flock lock belongs to the open file description, so this second open conflicts even within
  // one process. The caller owns the descriptor.
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  return fd;
}

}  // namespace

TEST(RunLocks, EitherDirectoryTakenMakesTheRunWait) {
  TempDir c, work;
  for (const std::string& held : {c.path(), work.path()}) {
    const int fd = HoldLock(held);
    EXPECT_EQ(DosLockRun(Z(c.path()), Z(work.path()), LockWait::kNo),
              ERROR_LOCK_VIOLATION)
        << held;
    // Closing the descriptor drops the lock; otherwise the waiting call below would never return.
    close(fd);
    EXPECT_EQ(DosLockRun(Z(c.path()), Z(work.path()), LockWait::kYes),
              NO_ERROR);
    DosUnlockRun();
  }
}

TEST(RunLocks, HeldUntilUnlockedAndOneLockForOneDirectory) {
  TempDir dir;
  ASSERT_EQ(DosLockRun(Z(dir.path()), Z(dir.path()), LockWait::kYes), NO_ERROR)
      << "the same directory twice must not wait for itself";
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is held";
  DosUnlockRun();
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "and released";
  close(fd);
}

TEST(RunLocks, AMissingDirectoryIsNoReasonToWait) {
  TempDir dir;
  EXPECT_EQ(DosLockRun(Z(dir / "missing"), Z(dir.path()), LockWait::kNo),
            NO_ERROR);
  DosUnlockRun();
}
