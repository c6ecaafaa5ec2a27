// The journal's history on POSIX: the file found by its OS/2 path, opened
// and trusted by the handles of it and of its directory, a record appended
// and flushed a run, compacted now and then. Its bytes are
// history_records'.
#include "platform/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/crc32c.h"
#include "platform/posix/effective_uid.h"
#include "platform/posix/file_id.h"
#include "platform/posix/fresh_file.h"
#include "platform/posix/history_records.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/text_reader.h"
#include "platform/posix/write_all.h"

namespace {

// Below this a history is never compacted: walking it costs less than
// rewriting it.
constexpr std::uint64_t kCompactFloor = 1 << 20;
constexpr char kNewSuffix[] = ".new";

bool Trusted(const struct stat& info) {
  return info.st_uid == EffectiveUid() && (info.st_mode & 022) == 0;
}

// The host path of the history split into its directory and its name.
struct HistoryPath {
  HostPath Host;
  char* Base = nullptr;  // inside Host.Text, after the directory's NUL
};

// Looking never makes the default drive C: (a preview must leave no trace).
APIRET SplitPath(const ShortText& name, Intent intent, HistoryPath& path) {
  if (intent == Intent::kChange) {
    if (const APIRET rc = ToHostPath(name, intent, path.Host); rc != NO_ERROR) {
      return rc;
    }
  } else {
    path.Host.Dir = AT_FDCWD;
    if (name.Cut) return ERROR_FILENAME_EXCED_RANGE;
    if (const APIRET rc =
            TranslateHostPath(View(name), CreateDefault::kNo, path.Host);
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

// What a failed open of the history or its directory means: a link or
// something else in its place is damage, not absence.
APIRET OpenError() {
  return errno == ELOOP || errno == ENOTDIR ? ERROR_CRC : LastHostError();
}

APIRET CheckDir(int dir) {
  struct stat info;
  if (fstat(dir, &info) != 0) return LastHostError();
  return Trusted(info) ? NO_ERROR : ERROR_ACCESS_DENIED;
}

// The history for a reader (Intent::kLook) or a change of an undo or a run,
// checked on its handle; info its state, form its form.
APIRET OpenHistory(const JournalFile& file, Intent intent, int& fd,
                   struct stat& info, HistoryForm& form) {
  HistoryPath path;
  if (const APIRET rc = SplitPath(file.Name, intent, path); rc != NO_ERROR) {
    return rc;
  }
  const int dir = OpenDir(path.Host.Dir, path.Host.Text);
  if (dir < 0) return OpenError();
  if (const APIRET rc = CheckDir(dir); rc != NO_ERROR) {
    close(dir);
    return rc;
  }
  const int access = intent == Intent::kChange ? O_RDWR : O_RDONLY;
  fd = openat(dir, path.Base, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const APIRET open_rc = fd < 0 ? OpenError() : NO_ERROR;
  close(dir);
  if (open_rc != NO_ERROR) return open_rc;
  APIRET rc = NO_ERROR;
  if (fstat(fd, &info) != 0) {
    rc = LastHostError();
  } else if (!S_ISREG(info.st_mode)) {
    rc = ERROR_CRC;
  } else if (!Trusted(info)) {
    rc = ERROR_ACCESS_DENIED;
  } else if (static_cast<std::uint64_t>(info.st_size) < kHistoryHeaderSize) {
    rc = ERROR_FILE_NOT_FOUND;  // made by a writer cut short: no record yet
  } else if (form = ReadHistoryForm(fd); form == HistoryForm::kNone) {
    rc = ERROR_CRC;
  }
  if (rc != NO_ERROR) close(fd);
  return rc;
}

// The history as a change sees it: opened for writing and checked.
struct OpenedHistory {
  int Fd = -1;
  struct stat Info;
  HistoryForm Form = HistoryForm::kNone;
  std::uint64_t Size() const {
    return static_cast<std::uint64_t>(Info.st_size);
  }
};

// Opens the history for a change, makes change on it and closes it: the
// one way an undo's cut, mark and flush reach the history.
template <typename Change>
APIRET ChangeHistory(const JournalFile& file, Change change) {
  OpenedHistory history;
  if (const APIRET rc = OpenHistory(file, Intent::kChange, history.Fd,
                                    history.Info, history.Form);
      rc != NO_ERROR) {
    return rc;
  }
  const APIRET rc = change(history);
  close(history.Fd);
  return rc;
}

// The directory's runs an undo could take back (see FindRuns), from the
// history opened for a reader.
APIRET OpenRuns(JournalFile& file, Runs wanted, int& fd,
                std::vector<HistoryRecord>& runs) {
  struct stat info;
  HistoryForm form;
  if (const APIRET rc = OpenHistory(file, Intent::kLook, fd, info, form);
      rc != NO_ERROR) {
    return rc;
  }
  file.HistoryId = IdOf(info);
  const APIRET rc = FindRuns(fd, static_cast<std::uint64_t>(info.st_size), form,
                             file.Key, wanted, runs, file.DamagedElsewhere);
  if (rc != NO_ERROR) close(fd);
  return rc;
}

bool NewName(const char* base, char (&name)[NAME_MAX + 1]) {
  const std::size_t length = std::strlen(base);
  if (length + sizeof kNewSuffix > sizeof name) return false;
  std::memcpy(name, base, length);
  std::memcpy(name + length, kNewSuffix, sizeof kNewSuffix);
  return true;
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

// Opens the history's directory, making it (mode 0700) when it is missing;
// a new directory is made durable in its parent too.
int OpenOrMakeDir(HistoryPath& path) {
  int dir = OpenDir(path.Host.Dir, path.Host.Text);
  if (dir >= 0 || errno != ENOENT) return dir;
  if (mkdirat(path.Host.Dir, path.Host.Text, 0700) != 0 && errno != EEXIST) {
    return -1;
  }
  dir = OpenDir(path.Host.Dir, path.Host.Text);
  if (dir >= 0) SyncParentOf(path.Host.Dir, path.Host.Text);
  return dir;
}

void CloseHandles(JournalFile& file) {
  if (file.Handle >= 0) close(file.Handle);
  if (file.Dir >= 0) close(file.Dir);
  file.Handle = -1;
  file.Dir = -1;
  file.Filled = 0;
}

void WriteBack(JournalFile& file) {
  FlushBuffered(file.Handle, file.Buffer, file.Filled, file.WriteError);
}

void Put(JournalFile& file, const void* bytes, std::size_t count) {
  PutBuffered(file.Handle, file.Buffer, file.Filled, file.WriteError,
              static_cast<const char*>(bytes), count);
}

bool CopyRange(int from, std::uint64_t offset, std::uint64_t count, int to) {
  static char buffer[1 << 16];
  while (count > 0) {
    const auto piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof buffer));
    if (!ReadAt(from, offset, buffer, piece) ||
        WriteAll(to, buffer, piece) != NO_ERROR) {
      return false;
    }
    offset += piece;
    count -= piece;
  }
  return true;
}

// Writes the records a reader uses (see RecordsKept) into "history.new",
// in the current form, flushes it and renames it over the history. The two
// flushes are paid once per doubling of the history. On any failure the
// history stays as it was.
void Compact(JournalFile& file, const char* base, std::uint64_t size,
             HistoryForm form) {
  const std::vector<HistoryRecord> records =
      WalkHistory(file.Handle, size, form);
  const std::vector<bool> keep = RecordsKept(file.Handle, records);
  std::uint64_t new_size = kHistoryHeaderSize;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (keep[i]) new_size += records[i].End() - records[i].Offset;
  }
  char name[NAME_MAX + 1];
  int fd = -1;
  if (!NewName(base, name) || CreateFreshFile(file.Dir, name, fd) != NO_ERROR) {
    return;
  }
  unsigned char header[kHistoryHeaderSize];
  EncodeHistoryHeader(new_size, header);
  bool done = WriteAll(fd, reinterpret_cast<const char*>(header),
                       sizeof header) == NO_ERROR;
  for (std::size_t i = 0; done && i < records.size(); ++i) {
    if (keep[i]) {
      done = CopyRange(file.Handle, records[i].Offset,
                       records[i].End() - records[i].Offset, fd);
    }
  }
  done = done && fdatasync(fd) == 0;
  done = close(fd) == 0 && done;
  done = done && renameat(file.Dir, name, file.Dir, base) == 0;
  if (!done) {
    unlinkat(file.Dir, name, 0);
    return;
  }
  fsync(file.Dir);
  const int compacted =
      openat(file.Dir, base, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (compacted < 0) return;
  close(file.Handle);
  file.Handle = compacted;
}

// Where the next record goes: after the last record that checks out. The
// torn tail beyond it (a record of a writer cut short before its flush,
// whose run so never moved a file, or an undo's mark cut short) is cut off;
// a damaged record with a whole one after it stays.
APIRET FindEnd(JournalFile& file, std::uint64_t size, HistoryForm form,
               std::uint64_t& end) {
  end = WholeRecordsEnd(file.Handle, size, form);
  if (end < size && ftruncate(file.Handle, static_cast<off_t>(end)) != 0) {
    return LastHostError();
  }
  return NO_ERROR;
}

// Opens or makes the history for a writer, checked as a reader checks it;
// info its state, form its form. A history of the first form is compacted
// into the current one at once.
APIRET OpenHistoryToWrite(JournalFile& file, HistoryPath& path,
                          struct stat& info, HistoryForm& form) {
  file.Dir = OpenOrMakeDir(path);
  if (file.Dir < 0) return LastHostError();
  if (const APIRET rc = CheckDir(file.Dir); rc != NO_ERROR) return rc;
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  file.Handle = openat(file.Dir, path.Base, kFlags);
  if (file.Handle < 0 && errno == ENOENT) {
    file.Handle = openat(file.Dir, path.Base, kFlags | O_CREAT | O_EXCL, 0600);
    file.Made = file.Handle >= 0;
  }
  if (file.Handle < 0) return LastHostError();
  if (fstat(file.Handle, &info) != 0) return LastHostError();
  // A second name would make the history another file's too.
  if (!S_ISREG(info.st_mode) || !Trusted(info) || info.st_nlink != 1) {
    return ERROR_ACCESS_DENIED;
  }
  if (static_cast<std::uint64_t>(info.st_size) < kHistoryHeaderSize) {
    // New, or made by a writer cut short before its first flush.
    unsigned char header[kHistoryHeaderSize];
    EncodeHistoryHeader(kHistoryHeaderSize, header);
    if (pwrite(file.Handle, header, sizeof header, 0) !=
        static_cast<ssize_t>(sizeof header)) {
      return LastHostError();
    }
    info.st_size = kHistoryHeaderSize;
    form = HistoryForm::kMarksAppended;
    return NO_ERROR;
  }
  std::uint64_t compacted_size = 0;
  if (!ReadHistoryHeader(file.Handle, compacted_size, form)) {
    return ERROR_CRC;  // never written over: it is no history of ours
  }
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if ((size > kCompactFloor && size / 2 > compacted_size) ||
      form == HistoryForm::kMarksInPlace) {
    Compact(file, path.Base, size, form);
    if (fstat(file.Handle, &info) != 0) return LastHostError();
    form = ReadHistoryForm(file.Handle);
  }
  return NO_ERROR;
}

// Cuts a record that is not to count off the history. Should that fail,
// the record is still never read: its frame is not whole or its CRC fails,
// unless it reached the disk whole, when it records a run that moved
// nothing, whose files an undo finds in place.
void CutOff(int fd, std::int64_t at) {
  if (ftruncate(fd, static_cast<off_t>(at)) != 0) return;
}

// A record begins at offset at, where the history's handle stands: its
// header, whose length is written once the record ends.
void StartRecord(JournalFile& file, std::uint64_t at) {
  file.Record = static_cast<std::int64_t>(at);
  file.Writing = true;
  file.WriteError = NO_ERROR;
  file.Crc = 0;
  file.Length = 0;
  unsigned char header[kRecordHeaderSize];
  EncodeRecordHeader(file.Key, 0, header);
  Put(file, header, sizeof header);
}

// The record's footer, and its length in its header: whole in the history,
// not yet durable.
APIRET EndRecord(JournalFile& file) {
  file.Writing = false;
  unsigned char footer[kRecordFooterSize];
  EncodeRecordFooter(file.Crc, file.Key, file.Length, footer);
  Put(file, footer, sizeof footer);
  WriteBack(file);
  unsigned char header[kRecordHeaderSize];
  EncodeRecordHeader(file.Key, file.Length, header);
  APIRET rc = file.WriteError;
  if (rc == NO_ERROR && pwrite(file.Handle, header, sizeof header,
                               static_cast<off_t>(file.Record)) !=
                            static_cast<ssize_t>(sizeof header)) {
    rc = LastHostError();
  }
  file.RecordEnd =
      static_cast<std::uint64_t>(file.Record) + RecordSize(file.Length);
  return rc;
}

}  // namespace

void JournalAssign(JournalFile& file, const ShortText& name,
                   const FileKey& key) {
  if (file.Batch >= 0 && file.Handle >= 0 && !file.Writing) {
    file.Key = key;
    return;
  }
  JournalClose(file);
  JournalDiscard(file);
  file.Name = name;
  file.Key = key;
  file.Record = -1;
}

APIRET JournalRewrite(JournalFile& file) {
  if (file.Batch >= 0 && file.Handle >= 0 && !file.Writing) {
    StartRecord(file, file.RecordEnd);
    return NO_ERROR;
  }
  JournalDiscard(file);
  file.Record = -1;
  file.Made = false;
  HistoryPath path;
  if (const APIRET rc = SplitPath(file.Name, Intent::kChange, path);
      rc != NO_ERROR) {
    return rc;
  }
  IgnoreFileSizeSignal();
  struct stat info;
  HistoryForm form = HistoryForm::kNone;
  APIRET rc = OpenHistoryToWrite(file, path, info, form);
  std::uint64_t end = 0;
  if (rc == NO_ERROR) {
    rc = FindEnd(file, static_cast<std::uint64_t>(info.st_size), form, end);
  }
  if (rc == NO_ERROR &&
      lseek(file.Handle, static_cast<off_t>(end), SEEK_SET) < 0) {
    rc = LastHostError();
  }
  if (rc != NO_ERROR) {
    CloseHandles(file);
    return rc;
  }
  file.HistoryId = IdOf(info);
  StartRecord(file, end);
  return NO_ERROR;
}

void JournalWrite(JournalFile& file, std::string_view bytes) {
  if (file.Handle < 0) return;
  file.Crc = ExtendCrc32c(file.Crc, bytes.data(), bytes.size());
  file.Length += bytes.size();
  Put(file, bytes.data(), bytes.size());
}

APIRET JournalHold(JournalFile& file) {
  if (file.Handle < 0 || !file.Writing) return ERROR_INVALID_HANDLE;
  const APIRET rc = EndRecord(file);
  if (rc != NO_ERROR) {
    // The next record goes where this one was.
    CutOff(file.Handle, file.Record);
    (void)lseek(file.Handle, static_cast<off_t>(file.Record), SEEK_SET);
    file.RecordEnd = static_cast<std::uint64_t>(file.Record);
    file.Record = -1;
    return rc;
  }
  if (file.Batch < 0) file.Batch = file.Record;
  return NO_ERROR;
}

APIRET JournalCommit(JournalFile& file) {
  if (file.Handle < 0) return ERROR_INVALID_HANDLE;
  APIRET rc = file.Writing ? EndRecord(file) : NO_ERROR;
  // The one flush of a run, or of a walk's batch of runs: the records, and
  // the size that reaches them.
  if (rc == NO_ERROR && fdatasync(file.Handle) != 0) rc = LastHostError();
  // A history just made needs its name on the disk too, once.
  if (rc == NO_ERROR && file.Made && fsync(file.Dir) != 0) rc = LastHostError();
  if (rc != NO_ERROR) {
    CutOff(file.Handle, file.Batch >= 0 ? file.Batch : file.Record);
    file.Record = -1;
  }
  file.Batch = -1;
  CloseHandles(file);
  return rc;
}

APIRET JournalTakeBack(JournalFile& file) {
  if (file.Record < 0) return ERROR_INVALID_HANDLE;
  const APIRET rc = ChangeHistory(file, [&](const OpenedHistory& history) {
    if (IdOf(history.Info) != file.HistoryId ||
        history.Size() != file.RecordEnd) {
      return ERROR_FILE_NOT_FOUND;
    }
    // Not flushed: a cut lost in a crash brings back a record whose files
    // all have the names it gives them, which an undo finds in place. The
    // next run's flush of the history takes the cut to the disk anyway.
    return ftruncate(history.Fd, static_cast<off_t>(file.Record)) == 0
               ? NO_ERROR
               : LastHostError();
  });
  if (rc == NO_ERROR) file.Record = -1;
  return rc;
}

void JournalDiscard(JournalFile& file) {
  if (file.Handle >= 0 && (file.Writing || file.Batch >= 0)) {
    CutOff(file.Handle, file.Batch >= 0 ? file.Batch : file.Record);
    file.Record = -1;
  }
  file.Writing = false;
  file.Batch = -1;
  CloseHandles(file);
}

APIRET JournalQueryRewrite(const JournalFile& file) {
  HistoryPath path;
  if (const APIRET rc = SplitPath(file.Name, Intent::kLook, path);
      rc != NO_ERROR) {
    // A missing default drive C: is made by the run, as for its work files.
    return rc == ERROR_INVALID_DRIVE || rc == ERROR_FILE_NOT_FOUND ? NO_ERROR
                                                                   : rc;
  }
  struct stat info;
  if (fstatat(path.Host.Dir, path.Host.Text, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? NO_ERROR : LastHostError();
  }
  if (!S_ISDIR(info.st_mode) || !Trusted(info)) return ERROR_ACCESS_DENIED;
  const int dir = OpenDir(path.Host.Dir, path.Host.Text);
  if (dir < 0) return LastHostError();
  APIRET rc = NO_ERROR;
  if (fstatat(dir, path.Base, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    rc = errno != ENOENT ? LastHostError()
         : faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) == 0
             ? NO_ERROR
             : ERROR_ACCESS_DENIED;
  } else if (!S_ISREG(info.st_mode) || !Trusted(info) || info.st_nlink != 1 ||
             faccessat(dir, path.Base, R_OK | W_OK, AT_EACCESS) != 0) {
    rc = ERROR_ACCESS_DENIED;
  } else if (static_cast<std::uint64_t>(info.st_size) >= kHistoryHeaderSize) {
    const int fd =
        openat(dir, path.Base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ReadHistoryForm(fd) == HistoryForm::kNone) {
      rc = ERROR_CRC;
    }
    if (fd >= 0) close(fd);
  }
  close(dir);
  return rc;
}

APIRET JournalReset(JournalFile& file) {
  JournalClose(file);
  file.Record = -1;
  int fd = -1;
  std::vector<HistoryRecord> runs;
  if (const APIRET rc = OpenRuns(file, Runs::kNewest, fd, runs);
      rc != NO_ERROR) {
    return rc;
  }
  if (runs.empty()) {
    close(fd);
    return ERROR_FILE_NOT_FOUND;
  }
  file.Record = static_cast<std::int64_t>(runs.front().Offset);
  return TextReadWindow(file.Body, fd, runs.front().LinesAt(),
                        runs.front().Length);
}

APIRET JournalCountRuns(JournalFile& file, int& runs) {
  runs = 0;
  int fd = -1;
  std::vector<HistoryRecord> found;
  if (const APIRET rc = OpenRuns(file, Runs::kAll, fd, found); rc != NO_ERROR) {
    return rc;
  }
  close(fd);
  runs = static_cast<int>(found.size());
  return runs == 0 ? ERROR_FILE_NOT_FOUND : NO_ERROR;
}

bool JournalReadLine(JournalFile& file, std::string& line,
                     std::size_t max_length) {
  line.clear();
  TextFile& body = file.Body;
  bool any = false;
  while (TextRefill(body)) {
    any = true;
    const char* begin = body.Buffer + body.Start;
    const char* end = body.Buffer + body.Filled;
    const char* stop = std::find(begin, end, '\n');
    if (line.size() <= max_length) {
      line.append(begin, std::min(static_cast<std::size_t>(stop - begin),
                                  max_length + 1 - line.size()));
    }
    body.Start = static_cast<int>(stop - body.Buffer);
    if (stop != end) {
      ++body.Start;
      return true;
    }
  }
  return any;
}

// The body is read, never written, through this handle: nothing to lose.
void JournalClose(JournalFile& file) { (void)TextClose(file.Body); }

APIRET JournalDelete(JournalFile& file) {
  JournalClose(file);
  if (file.Record < 0) {
    if (const APIRET rc = JournalReset(file); rc != NO_ERROR) return rc;
    JournalClose(file);
  }
  const FileId checked = file.HistoryId;
  const APIRET rc = ChangeHistory(file, [&](const OpenedHistory& history) {
    std::vector<HistoryRecord> runs;
    int damaged_elsewhere = 0;
    if (IdOf(history.Info) != checked ||
        FindRuns(history.Fd, history.Size(), history.Form, file.Key,
                 Runs::kNewest, runs, damaged_elsewhere) != NO_ERROR ||
        runs.empty() ||
        runs.front().Offset != static_cast<std::uint64_t>(file.Record)) {
      return ERROR_FILE_NOT_FOUND;
    }
    // The mark goes where the next record would, after the torn tail is
    // cut (the caller holds the lock of drive C:, so no writer is under
    // way): above a tail, the mark would make it a damaged record.
    //
    // Not flushed. A mark lost in a crash brings back a record whose files
    // are all under their old names again: the next undo finds them in
    // place, moves nothing and marks it anew. The next run on this drive
    // C: flushes the history anyway (one file, one fdatasync), and the
    // next undo by JournalCommitMarks, each before its first move, so no
    // move ever lies above a lost mark. A flush here would wait for every
    // move of the undo to reach the disk.
    unsigned char mark[kMarkSize];
    EncodeMark(file.Key, mark);
    const std::uint64_t end =
        WholeRecordsEnd(history.Fd, history.Size(), history.Form);
    if ((end < history.Size() &&
         ftruncate(history.Fd, static_cast<off_t>(end)) != 0) ||
        pwrite(history.Fd, mark, sizeof mark, static_cast<off_t>(end)) !=
            static_cast<ssize_t>(sizeof mark)) {
      return LastHostError();
    }
    return NO_ERROR;
  });
  if (rc == NO_ERROR) file.Record = -1;
  return rc;
}

APIRET JournalCommitMarks(JournalFile& file) {
  return ChangeHistory(file, [](const OpenedHistory& history) {
    return fdatasync(history.Fd) == 0 ? NO_ERROR : LastHostError();
  });
}
