// The history on POSIX: records appended to one file, found by a walk over
// their frames, checked by CRC-32C, all relative to a handle of the
// history's directory.
//
// The history starts with its magic and the size it had after its last
// compaction (16 bytes). A record is a header (40 bytes: "RUN", its state,
// four zero bytes, the length of its lines, the directory's device, inode
// and birth), the lines, and a footer (16 bytes: the CRC-32C of the lines
// and then of the header from its length on, "END" and a zero byte, the
// record's whole length). Numbers are little-endian. The state byte ('L'
// live, 'U' undone) is outside the CRC: an undo changes it in place.
#include "platform/journal_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "platform/posix/crc32c.h"
#include "platform/posix/fresh_file.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/text_reader.h"
#include "platform/posix/write_all.h"

namespace {

constexpr char kHistoryMagic[8] = {'v', 'e', 'l', 'm', 'o', 'r', 'H', '1'};
constexpr std::uint64_t kHistoryHeaderSize = 16;
constexpr std::uint64_t kHeaderSize = 40;
constexpr std::uint64_t kFooterSize = 16;
constexpr std::uint64_t kStateOffset = 3;
constexpr unsigned char kLive = 'L';
constexpr unsigned char kUndone = 'U';
// Below this a history is never compacted: walking it costs less than
// rewriting it.
constexpr std::uint64_t kCompactFloor = 1 << 20;
constexpr char kNewSuffix[] = ".new";

void Put64(unsigned char* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i)
    p[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t Get64(const unsigned char* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

void Put32(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t Get32(const unsigned char* p) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

struct Record {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;  // of its lines
  JournalKey Key;
  bool Live = false;
  std::uint32_t Crc = 0;
  std::uint64_t End() const {
    return Offset + kHeaderSize + Length + kFooterSize;
  }
};

void EncodeHeader(const JournalKey& key, std::uint64_t length,
                  unsigned char (&header)[kHeaderSize]) {
  std::memset(header, 0, sizeof header);
  std::memcpy(header, "RUN", 3);
  header[kStateOffset] = kLive;
  Put64(header + 8, length);
  Put64(header + 16, key.Device);
  Put64(header + 24, key.Inode);
  Put64(header + 32, key.Birth);
}

// The CRC of a record once its lines' CRC is lines_crc.
std::uint32_t RecordCrc(std::uint32_t lines_crc, const JournalKey& key,
                        std::uint64_t length) {
  unsigned char header[kHeaderSize];
  EncodeHeader(key, length, header);
  return ExtendCrc32c(lines_crc, header + 8, kHeaderSize - 8);
}

bool ReadAt(int fd, std::uint64_t offset, void* bytes, std::size_t count) {
  auto* p = static_cast<char*>(bytes);
  while (count > 0) {
    const ssize_t got = pread(fd, p, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

// A window on the history, so that a walk over small records reads it in
// large pieces.
struct Window {
  int Fd = -1;
  std::uint64_t Offset = 0;
  std::size_t Filled = 0;
  unsigned char Bytes[1 << 16];
};

Window window;

const unsigned char* Peek(int fd, std::uint64_t offset, std::size_t count) {
  if (window.Fd != fd || offset < window.Offset ||
      offset + count > window.Offset + window.Filled) {
    window.Fd = fd;
    window.Offset = offset;
    window.Filled = 0;
    ssize_t got;
    do {
      got = pread(fd, window.Bytes, sizeof window.Bytes,
                  static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got > 0) window.Filled = static_cast<std::size_t>(got);
    if (window.Filled < count) return nullptr;
  }
  return window.Bytes + (offset - window.Offset);
}

// The frame of the record at offset: false where there is none (the end of
// the history, or a record torn or still being written).
bool ReadFrame(int fd, std::uint64_t offset, std::uint64_t size,
               Record& record) {
  if (offset > size || size - offset < kHeaderSize + kFooterSize) return false;
  const unsigned char* header = Peek(fd, offset, kHeaderSize);
  if (header == nullptr || std::memcmp(header, "RUN", 3) != 0 ||
      (header[kStateOffset] != kLive && header[kStateOffset] != kUndone)) {
    return false;
  }
  record.Offset = offset;
  record.Length = Get64(header + 8);
  record.Key = {Get64(header + 16), Get64(header + 24), Get64(header + 32)};
  record.Live = header[kStateOffset] == kLive;
  if (record.Length > size - offset - kHeaderSize - kFooterSize) return false;
  const unsigned char* footer =
      Peek(fd, offset + kHeaderSize + record.Length, kFooterSize);
  if (footer == nullptr || std::memcmp(footer + 4, "END", 4) != 0 ||
      Get64(footer + 8) != record.End() - offset) {
    return false;
  }
  record.Crc = Get32(footer);
  return true;
}

bool ChecksOut(int fd, const Record& record) {
  static char buffer[1 << 16];
  std::uint32_t crc = 0;
  std::uint64_t offset = record.Offset + kHeaderSize;
  std::uint64_t left = record.Length;
  while (left > 0) {
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer));
    if (!ReadAt(fd, offset, buffer, count)) return false;
    crc = ExtendCrc32c(crc, buffer, count);
    offset += count;
    left -= count;
  }
  return RecordCrc(crc, record.Key, record.Length) == record.Crc;
}

// Every framed record in order, and where the frames end.
std::vector<Record> WalkHistory(int fd, std::uint64_t size,
                                std::uint64_t& framed_end) {
  std::vector<Record> records;
  Record record;
  window.Fd = -1;
  framed_end = kHistoryHeaderSize;
  while (ReadFrame(fd, framed_end, size, record)) {
    records.push_back(record);
    framed_end = record.End();
  }
  return records;
}

bool Trusted(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & 022) == 0;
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

// The history for a reader (read_write false) or an undo's mark, checked on
// its handle; info its state.
APIRET OpenHistory(const JournalFile& file, Intent intent, int& fd,
                   struct stat& info) {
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
  char magic[sizeof kHistoryMagic];
  if (fstat(fd, &info) != 0) {
    rc = LastHostError();
  } else if (!S_ISREG(info.st_mode)) {
    rc = ERROR_CRC;
  } else if (!Trusted(info)) {
    rc = ERROR_ACCESS_DENIED;
  } else if (static_cast<std::uint64_t>(info.st_size) < kHistoryHeaderSize) {
    rc = ERROR_FILE_NOT_FOUND;  // made by a writer cut short: no record yet
  } else if (!ReadAt(fd, 0, magic, sizeof magic) ||
             std::memcmp(magic, kHistoryMagic, sizeof magic) != 0) {
    rc = ERROR_CRC;
  }
  if (rc != NO_ERROR) close(fd);
  return rc;
}

// What FindRuns is to find: the newest run an undo takes back, or every
// run it could take back, one after the other.
enum class Runs { kNewest, kAll };

// The live records among the directory's newest kJournalRunsKept (undone
// ones count too: they are the directory's last runs), newest first, down
// to the first that does not check out. The history's last record may be
// torn, and then is none; any other newest one that does not check out is
// damage. Only what is delivered is read whole.
APIRET FindRuns(JournalFile& file, Runs wanted, int& fd,
                std::vector<Record>& runs) {
  struct stat info;
  if (const APIRET rc = OpenHistory(file, Intent::kLook, fd, info);
      rc != NO_ERROR) {
    return rc;
  }
  std::uint64_t framed_end = 0;
  const std::vector<Record> records =
      WalkHistory(fd, static_cast<std::uint64_t>(info.st_size), framed_end);
  file.HistoryId = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  runs.clear();
  int seen = 0;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (seen == kJournalRunsKept) break;
    if (!(it->Key == file.Key)) continue;
    const bool last = it == records.rbegin();
    if (!it->Live && !last) {
      ++seen;
      continue;
    }
    const bool whole = ChecksOut(fd, *it);
    if (!whole && last) continue;  // torn
    ++seen;
    if (!it->Live) continue;
    if (whole) {
      runs.push_back(*it);
      if (wanted == Runs::kNewest) break;
      continue;
    }
    if (!runs.empty()) break;
    close(fd);
    return ERROR_CRC;
  }
  return NO_ERROR;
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
  if (file.Filled > 0 && file.WriteError == NO_ERROR) {
    file.WriteError = WriteAll(file.Handle, file.Buffer,
                               static_cast<std::size_t>(file.Filled));
  }
  file.Filled = 0;
}

void Put(JournalFile& file, const void* bytes, std::size_t count) {
  const auto* p = static_cast<const char*>(bytes);
  while (count > 0) {
    if (file.Filled == kTextBufferSize) WriteBack(file);
    const std::size_t taken = std::min(
        count, static_cast<std::size_t>(kTextBufferSize - file.Filled));
    std::memcpy(file.Buffer + file.Filled, p, taken);
    file.Filled += static_cast<int>(taken);
    p += taken;
    count -= taken;
  }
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

void EncodeHistoryHeader(std::uint64_t compacted_size,
                         unsigned char (&header)[kHistoryHeaderSize]) {
  std::memcpy(header, kHistoryMagic, sizeof kHistoryMagic);
  Put64(header + 8, compacted_size);
}

// Writes the live ones among the newest kJournalRunsKept records of every
// directory (the only ones a reader uses) into "history.new", flushes it
// and renames it over the history. The two flushes are paid once per
// doubling of the history. On any failure the history stays as it was.
void Compact(JournalFile& file, const char* base, std::uint64_t size) {
  std::uint64_t framed_end = 0;
  const std::vector<Record> records =
      WalkHistory(file.Handle, size, framed_end);
  std::vector<bool> keep(records.size());
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, int> seen;
  std::uint64_t new_size = kHistoryHeaderSize;
  for (std::size_t i = records.size(); i-- > 0;) {
    const Record& record = records[i];
    if (!ChecksOut(file.Handle, record)) continue;
    int& count = seen[{record.Key.Device, record.Key.Inode, record.Key.Birth}];
    if (count == kJournalRunsKept) continue;
    ++count;
    if (!record.Live) continue;
    keep[i] = true;
    new_size += record.End() - record.Offset;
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

// Where the next record goes: after the last record that checks out. A
// torn last record (a writer cut short before its flush, whose run so
// never moved a file) is cut off.
APIRET FindEnd(JournalFile& file, std::uint64_t size, std::uint64_t& end) {
  Record last;
  window.Fd = -1;
  unsigned char footer[kFooterSize];
  if (size >= kHistoryHeaderSize + kHeaderSize + kFooterSize &&
      ReadAt(file.Handle, size - kFooterSize, footer, sizeof footer)) {
    const std::uint64_t length = Get64(footer + 8);
    if (length <= size - kHistoryHeaderSize &&
        ReadFrame(file.Handle, size - length, size, last) &&
        last.End() == size && ChecksOut(file.Handle, last)) {
      end = size;
      return NO_ERROR;
    }
  }
  const std::vector<Record> records = WalkHistory(file.Handle, size, end);
  if (!records.empty() && !ChecksOut(file.Handle, records.back())) {
    end = records.back().Offset;
  }
  if (end < size && ftruncate(file.Handle, static_cast<off_t>(end)) != 0) {
    return LastHostError();
  }
  return NO_ERROR;
}

// Opens or makes the history for a writer, checked as a reader checks it;
// info its state.
APIRET OpenHistoryToWrite(JournalFile& file, HistoryPath& path,
                          struct stat& info) {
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
  unsigned char header[kHistoryHeaderSize];
  if (static_cast<std::uint64_t>(info.st_size) < kHistoryHeaderSize) {
    // New, or made by a writer cut short before its first flush.
    EncodeHistoryHeader(kHistoryHeaderSize, header);
    if (pwrite(file.Handle, header, sizeof header, 0) !=
        static_cast<ssize_t>(sizeof header)) {
      return LastHostError();
    }
    info.st_size = kHistoryHeaderSize;
    return NO_ERROR;
  }
  if (!ReadAt(file.Handle, 0, header, sizeof header) ||
      std::memcmp(header, kHistoryMagic, sizeof kHistoryMagic) != 0) {
    return ERROR_CRC;  // never written over: it is no history of ours
  }
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (size > kCompactFloor && size / 2 > Get64(header + 8)) {
    Compact(file, path.Base, size);
    if (fstat(file.Handle, &info) != 0) return LastHostError();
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

}  // namespace

void JournalAssign(JournalFile& file, const ShortText& name,
                   const JournalKey& key) {
  JournalClose(file);
  JournalDiscard(file);
  file.Name = name;
  file.Key = key;
  file.Record = -1;
}

APIRET JournalRewrite(JournalFile& file) {
  JournalDiscard(file);
  file.Record = -1;
  file.Made = false;
  HistoryPath path;
  if (const APIRET rc = SplitPath(file.Name, Intent::kChange, path);
      rc != NO_ERROR) {
    return rc;
  }
  // Beyond a file-size limit a write is to fail, not to end the process.
  signal(SIGXFSZ, SIG_IGN);
  struct stat info;
  APIRET rc = OpenHistoryToWrite(file, path, info);
  std::uint64_t end = 0;
  if (rc == NO_ERROR) {
    rc = FindEnd(file, static_cast<std::uint64_t>(info.st_size), end);
  }
  if (rc == NO_ERROR &&
      lseek(file.Handle, static_cast<off_t>(end), SEEK_SET) < 0) {
    rc = LastHostError();
  }
  if (rc != NO_ERROR) {
    CloseHandles(file);
    return rc;
  }
  file.HistoryId = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  file.Record = static_cast<std::int64_t>(end);
  file.WriteError = NO_ERROR;
  file.Crc = 0;
  file.Length = 0;
  unsigned char header[kHeaderSize];
  EncodeHeader(file.Key, 0, header);
  Put(file, header, sizeof header);
  return NO_ERROR;
}

void JournalWrite(JournalFile& file, std::string_view bytes) {
  if (file.Handle < 0) return;
  file.Crc = ExtendCrc32c(file.Crc, bytes.data(), bytes.size());
  file.Length += bytes.size();
  Put(file, bytes.data(), bytes.size());
}

APIRET JournalCommit(JournalFile& file) {
  if (file.Handle < 0) return ERROR_INVALID_HANDLE;
  unsigned char footer[kFooterSize] = {};
  Put32(footer, RecordCrc(file.Crc, file.Key, file.Length));
  std::memcpy(footer + 4, "END", 4);
  Put64(footer + 8, kHeaderSize + file.Length + kFooterSize);
  Put(file, footer, sizeof footer);
  WriteBack(file);
  unsigned char header[kHeaderSize];
  EncodeHeader(file.Key, file.Length, header);
  const auto at = static_cast<off_t>(file.Record);
  APIRET rc = file.WriteError;
  if (rc == NO_ERROR && pwrite(file.Handle, header, sizeof header, at) !=
                            static_cast<ssize_t>(sizeof header)) {
    rc = LastHostError();
  }
  // The one flush of a run: the record, and the size that reaches it.
  if (rc == NO_ERROR && fdatasync(file.Handle) != 0) rc = LastHostError();
  // A history just made needs its name on the disk too, once.
  if (rc == NO_ERROR && file.Made && fsync(file.Dir) != 0) rc = LastHostError();
  if (rc != NO_ERROR) {
    CutOff(file.Handle, file.Record);
    file.Record = -1;
  }
  file.RecordEnd = static_cast<std::uint64_t>(file.Record) + kHeaderSize +
                   file.Length + kFooterSize;
  CloseHandles(file);
  return rc;
}

APIRET JournalTakeBack(JournalFile& file) {
  if (file.Record < 0) return ERROR_INVALID_HANDLE;
  int fd = -1;
  struct stat info;
  if (const APIRET rc = OpenHistory(file, Intent::kChange, fd, info);
      rc != NO_ERROR) {
    return rc;
  }
  APIRET rc = NO_ERROR;
  if (!(FileId{static_cast<std::uint64_t>(info.st_dev),
               static_cast<std::uint64_t>(info.st_ino)} == file.HistoryId) ||
      static_cast<std::uint64_t>(info.st_size) != file.RecordEnd) {
    rc = ERROR_FILE_NOT_FOUND;
  } else if (ftruncate(fd, static_cast<off_t>(file.Record)) != 0) {
    // Not flushed: a cut lost in a crash brings back a record whose files
    // all have the names it gives them, which an undo finds in place. The
    // next run's flush of the history takes the cut to the disk anyway.
    rc = LastHostError();
  }
  close(fd);
  if (rc == NO_ERROR) file.Record = -1;
  return rc;
}

void JournalDiscard(JournalFile& file) {
  if (file.Handle >= 0 && file.Record >= 0) {
    CutOff(file.Handle, file.Record);
    file.Record = -1;
  }
  CloseHandles(file);
}

APIRET JournalQueryRewrite(const JournalFile& file) {
  HistoryPath path;
  if (const APIRET rc = SplitPath(file.Name, Intent::kLook, path);
      rc != NO_ERROR) {
    // A missing default drive C: is made by the run, as for its work files.
    return rc == ERROR_INVALID_DRIVE ? NO_ERROR : rc;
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
    char magic[sizeof kHistoryMagic];
    if (fd < 0 || !ReadAt(fd, 0, magic, sizeof magic) ||
        std::memcmp(magic, kHistoryMagic, sizeof magic) != 0) {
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
  std::vector<Record> runs;
  if (const APIRET rc = FindRuns(file, Runs::kNewest, fd, runs);
      rc != NO_ERROR) {
    return rc;
  }
  if (runs.empty()) {
    close(fd);
    return ERROR_FILE_NOT_FOUND;
  }
  file.Record = static_cast<std::int64_t>(runs.front().Offset);
  return TextReadWindow(file.Body, fd, runs.front().Offset + kHeaderSize,
                        runs.front().Length);
}

APIRET JournalCountRuns(JournalFile& file, int& runs) {
  runs = 0;
  int fd = -1;
  std::vector<Record> found;
  if (const APIRET rc = FindRuns(file, Runs::kAll, fd, found); rc != NO_ERROR) {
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

void JournalClose(JournalFile& file) { TextClose(file.Body); }

APIRET JournalDelete(JournalFile& file) {
  JournalClose(file);
  if (file.Record < 0) {
    if (const APIRET rc = JournalReset(file); rc != NO_ERROR) return rc;
    JournalClose(file);
  }
  const FileId checked = file.HistoryId;
  int fd = -1;
  struct stat info;
  if (const APIRET rc = OpenHistory(file, Intent::kChange, fd, info);
      rc != NO_ERROR) {
    return rc;
  }
  Record record;
  APIRET rc = NO_ERROR;
  const auto at = static_cast<std::uint64_t>(file.Record);
  window.Fd = -1;
  if (!(FileId{static_cast<std::uint64_t>(info.st_dev),
               static_cast<std::uint64_t>(info.st_ino)} == checked) ||
      !ReadFrame(fd, at, static_cast<std::uint64_t>(info.st_size), record) ||
      !record.Live || !(record.Key == file.Key)) {
    rc = ERROR_FILE_NOT_FOUND;
  } else {
    // Not flushed. A mark lost in a crash brings back a record whose files
    // are all under their old names again: the next undo finds them in
    // place, moves nothing and marks it anew. And the next run on this
    // drive C: flushes the history anyway (one file, one fdatasync), which
    // takes the mark to the disk before that run's first move, so no later
    // record can ever lie above a lost mark. A flush here would wait for
    // every move of the undo to reach the disk.
    const unsigned char undone = kUndone;
    if (pwrite(fd, &undone, 1, static_cast<off_t>(at + kStateOffset)) != 1) {
      rc = LastHostError();
    }
  }
  close(fd);
  if (rc == NO_ERROR) file.Record = -1;
  return rc;
}
