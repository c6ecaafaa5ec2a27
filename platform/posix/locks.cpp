// Run locks on POSIX: flock on the directories themselves, so that no lock
// file is left behind where flock works; where it is refused on drive C:,
// an fcntl lock on a file of its own there.
#include "platform/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/posix/effective_uid.h"
#include "platform/posix/file_id.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"

namespace {

constexpr char kLockFileName[] = "$$lock$$";

// Whether the lock must hold: where flock is refused, it is had another way
// or not at all.
enum class LockNeed { kIfPossible, kMust };

struct Lock {
  int Fd = -1;
  int File = -1;  // the lock file's, for an fcntl lock
  FileId Id;      // of the directory locked
  bool Held = false;
  LockNeed Need = LockNeed::kIfPossible;
};

Lock locks[2];
std::vector<Lock> kept;  // of directories whose runs wait (DosKeepDirLock)

void Release(Lock& lock) {
  if (lock.Fd >= 0) close(lock.Fd);
  if (lock.File >= 0) close(lock.File);
  lock = Lock{};
}

// Opens the directory once per run; a directory that cannot be opened is
// not locked, and the run goes on as where locking is impossible.
void OpenLock(Lock& lock, const ShortText& dir) {
  if (lock.Fd >= 0) return;
  HostPath host;
  if (ToHostPath(dir, Intent::kLook, host) != NO_ERROR) return;
  lock.Fd = openat(host.Dir, host.Text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (lock.Fd < 0 || fstat(lock.Fd, &info) != 0) {
    Release(lock);
    return;
  }
  lock.Id = IdOf(info);
}

bool Before(const Lock& a, const Lock& b) { return a.Id < b.Id; }

// The lock file of the directory, opened (made when missing) without
// following a link or blocking, and kept only when it can be no one else's.
// A process's fcntl locks on a file go with any descriptor of it that it
// closes: this one is the only one velmor opens.
bool OpenLockFile(Lock& lock) {
  if (lock.File >= 0) return true;
  lock.File =
      openat(lock.Fd, kLockFileName,
             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat info;
  if (lock.File >= 0 && fstat(lock.File, &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_uid == EffectiveUid() && (info.st_mode & 022) == 0 &&
      info.st_nlink == 1) {
    return true;
  }
  if (lock.File >= 0) close(lock.File);
  lock.File = -1;
  return false;
}

APIRET TakeFileLock(Lock& lock, LockWait wait) {
  if (!OpenLockFile(lock)) return ERROR_NOT_SUPPORTED;
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int rc;
  do {
    rc = fcntl(lock.File, wait == LockWait::kNo ? F_SETLK : F_SETLKW, &whole);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    lock.Held = true;
    return NO_ERROR;
  }
  return errno == EACCES || errno == EAGAIN ? ERROR_LOCK_VIOLATION
                                            : ERROR_NOT_SUPPORTED;
}

APIRET Take(Lock& lock, LockWait wait) {
  if (lock.Fd < 0 || lock.Held) return NO_ERROR;
  const int operation = LOCK_EX | (wait == LockWait::kNo ? LOCK_NB : 0);
  int rc;
  do {
    rc = flock(lock.Fd, operation);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    lock.Held = true;
  } else if (errno == EWOULDBLOCK) {
    return ERROR_LOCK_VIOLATION;
  } else if (lock.Need == LockNeed::kMust) {
    return TakeFileLock(lock, wait);
  }
  return NO_ERROR;  // a file system that cannot lock: go on without
}

}  // namespace

APIRET DosLockRun(const ShortText& first, const ShortText& second,
                  LockWait wait) {
  OpenLock(locks[0], first);
  OpenLock(locks[1], second);
  locks[0].Need = LockNeed::kMust;
  Lock* order[2] = {&locks[0], &locks[1]};
  if (locks[0].Fd >= 0 && locks[1].Fd >= 0) {
    if (locks[0].Id == locks[1].Id) {
      Release(locks[1]);  // a second flock of one directory would wait forever
    } else if (Before(locks[1], locks[0])) {
      std::swap(order[0], order[1]);
    }
  }
  for (Lock* lock : order) {
    if (const APIRET rc = Take(*lock, wait); rc != NO_ERROR) return rc;
  }
  return NO_ERROR;
}

void DosKeepDirLock() {
  if (locks[1].Fd < 0) return;
  kept.push_back(locks[1]);
  locks[1] = Lock{};
}

void DosUnlockDir() { Release(locks[1]); }

void DosUnlockRun() {
  for (Lock& lock : locks) Release(lock);
  for (Lock& lock : kept) Release(lock);
  kept.clear();
}
