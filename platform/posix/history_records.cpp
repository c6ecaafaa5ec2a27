// The history's bytes: little-endian numbers, frames found through a window
// on the file, CRC-32C over a record's lines and header, and the walk back
// that a reader and a compaction share.
#include "platform/posix/history_records.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/posix/crc32c.h"

namespace {

constexpr char kMagicMarksInPlace[8] = {'v', 'e', 'l', 'm', 'o', 'r', 'H', '1'};
constexpr char kMagic[8] = {'v', 'e', 'l', 'm', 'o', 'r', 'H', '2'};
constexpr std::uint64_t kStateOffset = 3;
constexpr unsigned char kLive = 'L';
constexpr unsigned char kUndone = 'U';

template <typename Number>
void PutLittle(unsigned char* p, Number value) {
  // Lowest byte first whatever the host's own order: 0x0102 as a 32-bit number becomes 02 01 00
  // 00.
  for (std::size_t i = 0; i < sizeof value; ++i)
    p[i] = static_cast<unsigned char>(value >> (8 * i));
}

template <typename Number>
Number GetLittle(const unsigned char* p) {
  Number value = 0;
  // Testing before the decrement lets the unsigned index reach 0 and stop there without wrapping.
  for (std::size_t i = sizeof value; i-- > 0;)
    value = static_cast<Number>(value << 8 | p[i]);
  return value;
}

// The CRC of a record once its lines' CRC is lines_crc.
std::uint32_t RecordCrc(std::uint32_t lines_crc, const FileKey& key,
                        std::uint64_t length) {
  unsigned char header[kRecordHeaderSize];
  EncodeRecordHeader(key, length, header);
  return ExtendCrc32c(lines_crc, header + 8, kRecordHeaderSize - 8);
}

FileKey KeyIn(const unsigned char* header) {
  return {{GetLittle<std::uint64_t>(header + 16),
           GetLittle<std::uint64_t>(header + 24)},
          GetLittle<std::uint64_t>(header + 32)};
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

// What the window holds may be out of date: the file may have changed, or
// the descriptor may name another one now.
void ForgetWindow() { window.Fd = -1; }

// The pointer leads into the window and holds until a later Peek refills it. count must fit in the
// window's 65536 bytes.
const unsigned char* Peek(int fd, std::uint64_t offset, std::size_t count) {
  // A piece partly outside the window moves the window to its start. With 65536 bytes held from
  // offset 16, the window ends at 65552, so a 40-byte header at 65520 causes a new read.
  if (window.Fd != fd || offset < window.Offset ||
      offset + count > window.Offset + window.Filled) {
    window.Fd = fd;
    window.Offset = offset;
    // Emptied first, so that after a failed read no old bytes pass for those at the new offset.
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

bool StateIsRead(unsigned char state, HistoryForm form) {
  return state == kLive ||
         (state == kUndone && form == HistoryForm::kMarksInPlace);
}

// The frame at offset, through the window as it stands: every field of
// header and footer but the CRC as a writer writes it.
bool ReadFrame(int fd, std::uint64_t offset, std::uint64_t size,
               HistoryForm form, HistoryRecord& record) {
  if (offset > size || size - offset < kRecordHeaderSize + kRecordFooterSize) {
    return false;
  }
  const unsigned char* header = Peek(fd, offset, kRecordHeaderSize);
  if (header == nullptr || std::memcmp(header, "RUN", 3) != 0 ||
      !StateIsRead(header[kStateOffset], form) ||
      GetLittle<std::uint32_t>(header + 4) != 0) {
    return false;
  }
  record.Offset = offset;
  record.Length = GetLittle<std::uint64_t>(header + 8);
  record.Key = KeyIn(header);
  record.Undone = header[kStateOffset] == kUndone;
  if (record.Length > size - offset - kRecordHeaderSize - kRecordFooterSize) {
    return false;
  }
  const unsigned char* footer =
      Peek(fd, offset + kRecordHeaderSize + record.Length, kRecordFooterSize);
  if (footer == nullptr || std::memcmp(footer + 4, "END", 4) != 0 ||
      GetLittle<std::uint64_t>(footer + 8) != RecordSize(record.Length)) {
    return false;
  }
  record.Crc = GetLittle<std::uint32_t>(footer);
  const unsigned char* lines = Peek(fd, record.LinesAt(), 1);
  record.Mark = record.Length == 1 && lines != nullptr && *lines == 0;
  record.Framed = true;
  record.Next = offset + RecordSize(record.Length);
  return true;
}

bool WholeAt(int fd, std::uint64_t offset, std::uint64_t size,
             HistoryForm form) {
  HistoryRecord record;
  return ReadFrame(fd, offset, size, form, record) && ChecksOut(fd, record);
}

// Where the next record that checks out starts, from offset on: size when
// there is none. Lines never hold a zero byte, and a header does, so no
// frame is found inside a whole record's lines.
std::uint64_t NextWholeRecord(int fd, std::uint64_t offset, std::uint64_t size,
                              HistoryForm form) {
  static unsigned char buffer[1 << 16];
  while (offset < size && size - offset >= kMarkSize) {
    const auto count = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - offset, sizeof buffer));
    if (!ReadAt(fd, offset, buffer, count)) break;
    for (std::size_t i = 0; i + 3 <= count; ++i) {
      const void* r = std::memchr(buffer + i, 'R', count - i);
      if (r == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const unsigned char*>(r) -
                                   buffer);
      if (i + 3 <= count && std::memcmp(buffer + i, "RUN", 3) == 0 &&
          WholeAt(fd, offset + i, size, form)) {
        return offset + i;
      }
    }
    // A "RUN" across the end of the piece is found in the next one.
    if (count < 3) break;
    offset += count - 2;
  }
  return size;
}

// The damaged record at offset, up to the next record that checks out.
HistoryRecord DamagedAt(int fd, std::uint64_t offset, std::uint64_t size,
                        HistoryForm form) {
  HistoryRecord record;
  record.Offset = offset;
  unsigned char header[kRecordHeaderSize];
  if (ReadAt(fd, offset, header, sizeof header)) record.Key = KeyIn(header);
  record.Next = NextWholeRecord(fd, offset + 1, size, form);
  return record;
}

// One directory's walk back from its newest record, and what it makes of
// each.
struct WalkBack {
  int Pending = 0;  // marks that have not met their run yet
  int Seen = 0;     // runs
  bool Ended = false;
};

enum class Fate { kRun, kTakenBack, kMark, kDamaged, kPast };

// whole: the record is known to check out.
Fate StepBack(int fd, const HistoryRecord& record, bool whole, WalkBack& walk) {
  if (walk.Ended || walk.Seen == kJournalRunsKept) return Fate::kPast;
  if (!whole && !ChecksOut(fd, record)) {
    walk.Ended = true;
    return Fate::kDamaged;
  }
  if (record.Mark) {
    ++walk.Pending;
    return Fate::kMark;
  }
  ++walk.Seen;
  if (record.Undone) return Fate::kTakenBack;
  if (walk.Pending > 0) {
    --walk.Pending;
    return Fate::kTakenBack;
  }
  return Fate::kRun;
}

// Whether the record is key's with one byte of its key changed: its key is
// one byte from key, and it checks out as key's. Only those are read.
bool DamagedKeyOf(int fd, HistoryRecord record, const FileKey& key) {
  unsigned char ours[kRecordHeaderSize];
  unsigned char theirs[kRecordHeaderSize];
  EncodeRecordHeader(key, 0, ours);
  EncodeRecordHeader(record.Key, 0, theirs);
  int apart = 0;
  for (std::size_t i = 16; i < kRecordHeaderSize; ++i) {
    apart += ours[i] != theirs[i];
  }
  if (apart != 1) return false;
  record.Key = key;
  return ChecksOut(fd, record);
}

// Walks the records newest first, past the torn tail, telling step each
// record and whether it is known to check out.
template <typename Step>
void WalkBackFromNewest(int fd, const std::vector<HistoryRecord>& records,
                        Step step) {
  bool tail = true;
  for (std::size_t i = records.size(); i-- > 0;) {
    bool whole = false;
    if (tail) {
      if (!ChecksOut(fd, records[i])) continue;
      tail = false;
      whole = true;
    }
    step(i, whole);
  }
}

}  // namespace

void EncodeHistoryHeader(std::uint64_t compacted_size,
                         unsigned char (&header)[kHistoryHeaderSize]) {
  std::memcpy(header, kMagic, sizeof kMagic);
  PutLittle<std::uint64_t>(header + 8, compacted_size);
}

HistoryForm ReadHistoryForm(int fd) {
  char magic[sizeof kMagic];
  if (!ReadAt(fd, 0, magic, sizeof magic)) return HistoryForm::kNone;
  if (std::memcmp(magic, kMagic, sizeof magic) == 0) {
    return HistoryForm::kMarksAppended;
  }
  if (std::memcmp(magic, kMagicMarksInPlace, sizeof magic) == 0) {
    return HistoryForm::kMarksInPlace;
  }
  return HistoryForm::kNone;
}

bool ReadHistoryHeader(int fd, std::uint64_t& compacted_size,
                       HistoryForm& form) {
  unsigned char header[kHistoryHeaderSize];
  form = ReadHistoryForm(fd);
  if (form == HistoryForm::kNone || !ReadAt(fd, 0, header, sizeof header)) {
    return false;
  }
  compacted_size = GetLittle<std::uint64_t>(header + 8);
  return true;
}

void EncodeRecordHeader(const FileKey& key, std::uint64_t length,
                        unsigned char (&header)[kRecordHeaderSize]) {
  std::memset(header, 0, sizeof header);
  std::memcpy(header, "RUN", 3);
  header[kStateOffset] = kLive;
  PutLittle<std::uint64_t>(header + 8, length);
  PutLittle<std::uint64_t>(header + 16, key.Id.Device);
  PutLittle<std::uint64_t>(header + 24, key.Id.Inode);
  PutLittle<std::uint64_t>(header + 32, key.Birth);
}

void EncodeRecordFooter(std::uint32_t lines_crc, const FileKey& key,
                        std::uint64_t length,
                        unsigned char (&footer)[kRecordFooterSize]) {
  std::memset(footer, 0, sizeof footer);
  PutLittle<std::uint32_t>(footer, RecordCrc(lines_crc, key, length));
  std::memcpy(footer + 4, "END", 4);
  PutLittle<std::uint64_t>(footer + 8, RecordSize(length));
}

void EncodeMark(const FileKey& key, unsigned char (&mark)[kMarkSize]) {
  constexpr unsigned char kLines[1] = {0};
  unsigned char header[kRecordHeaderSize];
  unsigned char footer[kRecordFooterSize];
  EncodeRecordHeader(key, sizeof kLines, header);
  EncodeRecordFooter(ExtendCrc32c(0, kLines, sizeof kLines), key, sizeof kLines,
                     footer);
  std::memcpy(mark, header, sizeof header);
  mark[sizeof header] = kLines[0];
  std::memcpy(mark + sizeof header + sizeof kLines, footer, sizeof footer);
}

bool ReadAt(int fd, std::uint64_t offset, void* bytes, std::size_t count) {
  auto* p = static_cast<char*>(bytes);
  while (count > 0) {
    const ssize_t got = pread(fd, p, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended early, which counts as failure; the bytes read so far stay in the
    // buffer.
    if (got <= 0) return false;
    p += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

bool ChecksOut(int fd, const HistoryRecord& record) {
  if (!record.Framed) return false;
  static char buffer[1 << 16];
  std::uint32_t crc = 0;
  std::uint64_t offset = record.LinesAt();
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

std::vector<HistoryRecord> WalkHistory(int fd, std::uint64_t size,
                                       HistoryForm form) {
  std::vector<HistoryRecord> records;
  ForgetWindow();
  std::uint64_t offset = kHistoryHeaderSize;
  while (offset < size) {
    HistoryRecord record;
    if (!ReadFrame(fd, offset, size, form, record)) {
      record = DamagedAt(fd, offset, size, form);
    }
    records.push_back(record);
    offset = record.End();
  }
  return records;
}

std::uint64_t WholeRecordsEnd(int fd, std::uint64_t size, HistoryForm form) {
  // Mostly the last record is whole: found from its footer, it spares the
  // walk.
  ForgetWindow();
  unsigned char footer[kRecordFooterSize];
  if (size >= kHistoryHeaderSize + kMarkSize &&
      ReadAt(fd, size - kRecordFooterSize, footer, sizeof footer)) {
    const auto length = GetLittle<std::uint64_t>(footer + 8);
    if (length <= size - kHistoryHeaderSize &&
        WholeAt(fd, size - length, size, form)) {
      return size;
    }
  }
  const std::vector<HistoryRecord> records = WalkHistory(fd, size, form);
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (ChecksOut(fd, *it)) return it->End();
  }
  return std::min(size, kHistoryHeaderSize);
}

APIRET FindRuns(int fd, std::uint64_t size, HistoryForm form,
                const FileKey& key, Runs wanted,
                std::vector<HistoryRecord>& runs, int& damaged_elsewhere) {
  const std::vector<HistoryRecord> records = WalkHistory(fd, size, form);
  runs.clear();
  damaged_elsewhere = 0;
  APIRET rc = NO_ERROR;
  WalkBack walk;
  // The walk goes on to the front, past the directory's own runs, to count
  // the others' damage; that costs no read.
  WalkBackFromNewest(fd, records, [&](std::size_t i, bool whole) {
    const HistoryRecord& record = records[i];
    const bool looking = (wanted == Runs::kAll || runs.empty()) &&
                         !walk.Ended && walk.Seen < kJournalRunsKept;
    if (!(record.Key == key) && !(looking && DamagedKeyOf(fd, record, key))) {
      if (!record.Framed) ++damaged_elsewhere;
    } else if (looking) {
      switch (StepBack(fd, record, whole, walk)) {
        case Fate::kRun:
          runs.push_back(record);
          break;
        case Fate::kDamaged:
          if (runs.empty()) rc = ERROR_CRC;
          break;
        default:
          break;
      }
    }
  });
  return rc;
}

std::vector<bool> RecordsKept(int fd,
                              const std::vector<HistoryRecord>& records) {
  std::vector<bool> kept(records.size());
  std::map<FileKey, WalkBack> walks;
  WalkBackFromNewest(fd, records, [&](std::size_t i, bool whole) {
    const Fate fate = StepBack(fd, records[i], whole, walks[records[i].Key]);
    kept[i] = fate == Fate::kRun || fate == Fate::kDamaged;
  });
  return kept;
}
