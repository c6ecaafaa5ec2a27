// Journal files on POSIX: a fresh file beside the journal, fdatasync, then
// rename onto it and fsync of the directory, all relative to a handle of
// the journal's directory.
#include "platform/journal_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/fresh_file.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/write_all.h"

namespace {

constexpr char kNewSuffix[] = ".new";

// The host path of the journal split into its directory and its name.
struct JournalPath {
  HostPath Host;
  char* Base = nullptr;  // inside Host.Text, after the directory's NUL
};

// Looking never makes the default drive C: (a preview must leave no trace).
APIRET SplitPath(const ShortText& name, Intent intent, JournalPath& path) {
  if (intent == Intent::kChange) {
    if (const APIRET rc = ToHostPath(name, intent, path.Host); rc != NO_ERROR) {
      return rc;
    }
  } else {
    path.Host.Dir = AT_FDCWD;
    if (name.Cut) return ERROR_FILENAME_EXCED_RANGE;
    if (const APIRET rc = TranslatePath(
            View(name), DriveCHostDir(CreateDefault::kNo), path.Host);
        rc != NO_ERROR) {
      return rc;
    }
  }
  char* slash = std::strrchr(path.Host.Text, '/');
  if (slash == nullptr || slash == path.Host.Text || slash[1] == '\0') {
    return ERROR_INVALID_NAME;
  }
  *slash = '\0';
  path.Base = slash + 1;
  return NO_ERROR;
}

int OpenDir(int at, const char* dir) {
  return openat(at, dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The journal's directory, as it stands, for a reader or a remover.
APIRET OpenJournalDir(const JournalFile& file, Intent intent, JournalPath& path,
                      int& dir) {
  if (const APIRET rc = SplitPath(file.Name, intent, path); rc != NO_ERROR) {
    return rc;
  }
  dir = OpenDir(path.Host.Dir, path.Host.Text);
  return dir < 0 ? LastHostError() : NO_ERROR;
}

void SyncParentOf(int at, const char* dir) {
  char parent[PATH_MAX];
  std::strcpy(parent, dir);
  char* slash = std::strrchr(parent, '/');
  if (slash == nullptr) {
    std::strcpy(parent, ".");
  } else if (slash == parent) {
    slash[1] = '\0';
  } else {
    *slash = '\0';
  }
  const int fd = openat(at, parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Opens the journal's directory, making it (mode 0700) when it is missing;
// a new directory is made durable in its parent too.
int OpenOrMakeDir(JournalPath& path) {
  int dir = OpenDir(path.Host.Dir, path.Host.Text);
  if (dir >= 0 || errno != ENOENT) return dir;
  if (mkdirat(path.Host.Dir, path.Host.Text, 0700) != 0 && errno != EEXIST) {
    return -1;
  }
  dir = OpenDir(path.Host.Dir, path.Host.Text);
  if (dir >= 0) SyncParentOf(path.Host.Dir, path.Host.Text);
  return dir;
}

bool NewName(const char* base, char (&name)[NAME_MAX + 1]) {
  const std::size_t length = std::strlen(base);
  if (length + sizeof kNewSuffix > sizeof name) return false;
  std::memcpy(name, base, length);
  std::memcpy(name + length, kNewSuffix, sizeof kNewSuffix);
  return true;
}

void WriteBack(JournalFile& file) {
  if (file.Filled > 0 && file.WriteError == NO_ERROR) {
    file.WriteError = WriteAll(file.Handle, file.Buffer,
                               static_cast<std::size_t>(file.Filled));
  }
  file.Filled = 0;
}

void CloseHandles(JournalFile& file) {
  if (file.Handle >= 0) close(file.Handle);
  if (file.Dir >= 0) close(file.Dir);
  file.Handle = -1;
  file.Dir = -1;
  file.Mode = TextMode::kClosed;
  file.Start = 0;
  file.Filled = 0;
  file.AtEnd = false;
}

void RemoveNew(JournalFile& file) {
  JournalPath path;
  char name[NAME_MAX + 1];
  if (file.Dir >= 0 &&
      SplitPath(file.Name, Intent::kChange, path) == NO_ERROR &&
      NewName(path.Base, name)) {
    unlinkat(file.Dir, name, 0);
  }
}

bool Refill(JournalFile& file) {
  if (file.Mode != TextMode::kReading) return false;
  if (file.Start < file.Filled) return true;
  if (file.AtEnd) return false;
  ssize_t got;
  do {
    got = read(file.Handle, file.Buffer, kTextBufferSize);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    file.AtEnd = true;
    return false;
  }
  file.Start = 0;
  file.Filled = static_cast<int>(got);
  return true;
}

}  // namespace

void JournalAssign(JournalFile& file, const ShortText& name) {
  JournalClose(file);
  file.Name = name;
}

APIRET JournalRewrite(JournalFile& file) {
  JournalDiscard(file);
  JournalPath path;
  if (const APIRET rc = SplitPath(file.Name, Intent::kChange, path);
      rc != NO_ERROR)
    return rc;
  char name[NAME_MAX + 1];
  if (!NewName(path.Base, name)) return ERROR_FILENAME_EXCED_RANGE;
  // Beyond a file-size limit a write is to fail, not to end the process.
  signal(SIGXFSZ, SIG_IGN);
  file.Dir = OpenOrMakeDir(path);
  if (file.Dir < 0) return LastHostError();
  if (const APIRET rc = CreateFreshFile(file.Dir, name, file.Handle);
      rc != NO_ERROR) {
    CloseHandles(file);
    return rc;
  }
  file.Mode = TextMode::kWriting;
  file.WriteError = NO_ERROR;
  return NO_ERROR;
}

void JournalWrite(JournalFile& file, std::string_view bytes) {
  if (file.Mode != TextMode::kWriting) return;
  while (!bytes.empty()) {
    if (file.Filled == kTextBufferSize) WriteBack(file);
    const std::size_t taken = std::min(
        bytes.size(), static_cast<std::size_t>(kTextBufferSize - file.Filled));
    std::memcpy(file.Buffer + file.Filled, bytes.data(), taken);
    file.Filled += static_cast<int>(taken);
    bytes.remove_prefix(taken);
  }
}

APIRET JournalCommit(JournalFile& file) {
  if (file.Mode != TextMode::kWriting) return ERROR_INVALID_HANDLE;
  WriteBack(file);
  APIRET rc = file.WriteError;
  if (rc == NO_ERROR && fdatasync(file.Handle) != 0) rc = LastHostError();
  if (close(file.Handle) != 0 && rc == NO_ERROR) rc = LastHostError();
  file.Handle = -1;
  JournalPath path;
  char name[NAME_MAX + 1];
  if (rc == NO_ERROR) rc = SplitPath(file.Name, Intent::kChange, path);
  if (rc == NO_ERROR && !NewName(path.Base, name)) {
    rc = ERROR_FILENAME_EXCED_RANGE;
  }
  if (rc == NO_ERROR && renameat(file.Dir, name, file.Dir, path.Base) != 0) {
    rc = LastHostError();
  }
  // Without it the rename, and so the journal, may be lost in a crash
  // while the moves it records are not.
  if (rc == NO_ERROR && fsync(file.Dir) != 0) rc = LastHostError();
  if (rc != NO_ERROR) RemoveNew(file);
  CloseHandles(file);
  return rc;
}

void JournalDiscard(JournalFile& file) {
  if (file.Mode == TextMode::kWriting) RemoveNew(file);
  CloseHandles(file);
}

APIRET JournalReset(JournalFile& file) {
  JournalClose(file);
  JournalPath path;
  int dir;
  if (const APIRET rc = OpenJournalDir(file, Intent::kLook, path, dir);
      rc != NO_ERROR) {
    return rc;
  }
  const int fd =
      openat(dir, path.Base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int open_error = errno;
  close(dir);
  if (fd < 0) return ErrorFromErrno(open_error);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  file.Handle = fd;
  file.Mode = TextMode::kReading;
  return NO_ERROR;
}

bool JournalReadLine(JournalFile& file, std::string& line,
                     std::size_t max_length) {
  line.clear();
  bool any = false;
  while (Refill(file)) {
    any = true;
    const char* begin = file.Buffer + file.Start;
    const char* end = file.Buffer + file.Filled;
    const char* stop = std::find(begin, end, '\n');
    if (line.size() <= max_length) {
      line.append(begin, std::min(static_cast<std::size_t>(stop - begin),
                                  max_length + 1 - line.size()));
    }
    file.Start = static_cast<int>(stop - file.Buffer);
    if (stop != end) {
      ++file.Start;
      return true;
    }
  }
  return any;
}

void JournalClose(JournalFile& file) {
  if (file.Mode == TextMode::kReading) CloseHandles(file);
}

APIRET JournalDelete(JournalFile& file) {
  JournalClose(file);
  JournalPath path;
  int dir;
  if (const APIRET rc = OpenJournalDir(file, Intent::kChange, path, dir);
      rc != NO_ERROR) {
    return rc;
  }
  // Not flushed: a removal lost in a crash brings back a journal whose
  // files are all in place, which the next undo finds and removes, while a
  // flush here would wait for every move of the undo to reach the disk.
  const APIRET rc =
      unlinkat(dir, path.Base, 0) == 0 ? NO_ERROR : LastHostError();
  close(dir);
  return rc;
}
