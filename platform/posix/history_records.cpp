// The history's bytes: little-endian numbers, frames found through a window
// on the file, CRC-32C over a record's lines and header.
#include "platform/posix/history_records.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/crc32c.h"

namespace {

// Lays out and reads back the journal history's bytes. Records form a chain: a walk starts behind
// the 16-byte file header, and the end of one frame is where the next is looked for. Finding a
// frame checks markers and lengths through one shared window, while ChecksOut reads the lines
// themselves and compares the CRC; FindRuns and WholeRecordsEnd join the two. The window outlives
// a call, so it is forgotten before a new search begins.
constexpr char kHistoryMagic[8] = {'v', 'e', 'l', 'm', 'o', 'r', 'H', '1'};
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
std::uint32_t RecordCrc(std::uint32_t lines_crc, const JournalKey& key,
                        std::uint64_t length) {
  unsigned char header[kRecordHeaderSize];
  EncodeRecordHeader(key, length, header);
  // The header is rebuilt as live even for an undone record, which does not matter: the state lies
  // in the 8 bytes skipped here.
  return ExtendCrc32c(lines_crc, header + 8, kRecordHeaderSize - 8);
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

// ReadRecordAt through the window as it stands.
bool ReadFrame(int fd, std::uint64_t offset, std::uint64_t size,
               HistoryRecord& record) {
  // The order matters: with offset beyond size the unsigned subtraction would wrap. The smallest
  // record, one without lines, takes 56 bytes.
  if (offset > size || size - offset < kRecordHeaderSize + kRecordFooterSize) {
    return false;
  }
  const unsigned char* header = Peek(fd, offset, kRecordHeaderSize);
  if (header == nullptr || std::memcmp(header, "RUN", 3) != 0 ||
      (header[kStateOffset] != kLive && header[kStateOffset] != kUndone)) {
    return false;
  }
  // Everything needed from the header is copied out now, because the Peek for the footer may
  // overwrite it. When false is returned further down, record is already partly filled and means
  // nothing.
  record.Offset = offset;
  record.Length = GetLittle<std::uint64_t>(header + 8);
  record.Key = {GetLittle<std::uint64_t>(header + 16),
                GetLittle<std::uint64_t>(header + 24),
                GetLittle<std::uint64_t>(header + 32)};
  record.Live = header[kStateOffset] == kLive;
  // The length comes from disk and may be any number. Comparing it with the room left, not adding
  // it to offset, cannot overflow: at offset 16 of 200 bytes, at most 128 remain for lines.
  if (record.Length > size - offset - kRecordHeaderSize - kRecordFooterSize) {
    return false;
  }
  const unsigned char* footer =
      Peek(fd, offset + kRecordHeaderSize + record.Length, kRecordFooterSize);
  // Both ends must agree: a header giving 100 bytes of lines needs a footer giving 156.
  if (footer == nullptr || std::memcmp(footer + 4, "END", 4) != 0 ||
      GetLittle<std::uint64_t>(footer + 8) != RecordSize(record.Length)) {
    return false;
  }
  record.Crc = GetLittle<std::uint32_t>(footer);
  return true;
}

}  // namespace

void EncodeHistoryHeader(std::uint64_t compacted_size,
                         unsigned char (&header)[kHistoryHeaderSize]) {
  std::memcpy(header, kHistoryMagic, sizeof kHistoryMagic);
  PutLittle<std::uint64_t>(header + 8, compacted_size);
}

bool HasHistoryMagic(int fd) {
  char magic[sizeof kHistoryMagic];
  return ReadAt(fd, 0, magic, sizeof magic) &&
         std::memcmp(magic, kHistoryMagic, sizeof magic) == 0;
}

bool ReadHistoryHeader(int fd, std::uint64_t& compacted_size) {
  unsigned char header[kHistoryHeaderSize];
  // On failure compacted_size keeps the caller's value.
  if (!ReadAt(fd, 0, header, sizeof header) ||
      std::memcmp(header, kHistoryMagic, sizeof kHistoryMagic) != 0) {
    return false;
  }
  compacted_size = GetLittle<std::uint64_t>(header + 8);
  return true;
}

void EncodeRecordHeader(const JournalKey& key, std::uint64_t length,
                        unsigned char (&header)[kRecordHeaderSize]) {
  std::memset(header, 0, sizeof header);
  std::memcpy(header, "RUN", 3);
  header[kStateOffset] = kLive;
  PutLittle<std::uint64_t>(header + 8, length);
  PutLittle<std::uint64_t>(header + 16, key.Device);
  PutLittle<std::uint64_t>(header + 24, key.Inode);
  PutLittle<std::uint64_t>(header + 32, key.Birth);
}

void EncodeRecordFooter(std::uint32_t lines_crc, const JournalKey& key,
                        std::uint64_t length,
                        unsigned char (&footer)[kRecordFooterSize]) {
  std::memset(footer, 0, sizeof footer);
  PutLittle<std::uint32_t>(footer, RecordCrc(lines_crc, key, length));
  std::memcpy(footer + 4, "END", 4);
  PutLittle<std::uint64_t>(footer + 8, RecordSize(length));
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

bool ReadRecordAt(int fd, std::uint64_t offset, std::uint64_t size,
                  HistoryRecord& record) {
  ForgetWindow();
  return ReadFrame(fd, offset, size, record);
}

bool ChecksOut(int fd, const HistoryRecord& record) {
  static char buffer[1 << 16];
  std::uint32_t crc = 0;
  std::uint64_t offset = record.LinesAt();
  std::uint64_t left = record.Length;
  // 70000 bytes of lines are read as 65536 and then 4464. A record without lines skips the loop,
  // and its header alone is checked.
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
                                       std::uint64_t& framed_end) {
  std::vector<HistoryRecord> records;
  HistoryRecord record;
  ForgetWindow();
  framed_end = kHistoryHeaderSize;
  // This ends because a frame takes at least 56 bytes and never reaches beyond size. With no frame
  // at all, framed_end stays at 16.
  while (ReadFrame(fd, framed_end, size, record)) {
    records.push_back(record);
    framed_end = record.End();
  }
  return records;
}

std::uint64_t WholeRecordsEnd(int fd, std::uint64_t size) {
  // Mostly the last record is whole: found from its footer, it spares the
  // walk.
  HistoryRecord last;
  ForgetWindow();
  unsigned char footer[kRecordFooterSize];
  if (size >= kHistoryHeaderSize + kRecordHeaderSize + kRecordFooterSize &&
      ReadAt(fd, size - kRecordFooterSize, footer, sizeof footer)) {
    const auto length = GetLittle<std::uint64_t>(footer + 8);
    // The bound keeps size - length from wrapping or landing in the file header. In a history of
    // 172 bytes, a footer giving 156 leads to a record at 16, which must then end exactly at 172.
    if (length <= size - kHistoryHeaderSize &&
        ReadFrame(fd, size - length, size, last) && last.End() == size &&
        ChecksOut(fd, last)) {
      return size;
    }
  }
  std::uint64_t end = 0;
  const std::vector<HistoryRecord> records = WalkHistory(fd, size, end);
  // A damaged record before the last does not move the end, as whole records may follow it.
  if (!records.empty() && !ChecksOut(fd, records.back())) {
    end = records.back().Offset;
  }
  return end;
}

APIRET FindRuns(int fd, std::uint64_t size, const JournalKey& key, Runs wanted,
                std::vector<HistoryRecord>& runs) {
  std::uint64_t framed_end = 0;
  const std::vector<HistoryRecord> records = WalkHistory(fd, size, framed_end);
  runs.clear();
  int seen = 0;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (seen == kJournalRunsKept) break;
    if (!(it->Key == key)) continue;
    // Last in the whole history, not just among this directory's records, since a torn write can
    // be nowhere else.
    const bool last = it == records.rbegin();
    // Counted without reading its lines, as it is not delivered.
    if (!it->Live && !last) {
      ++seen;
      continue;
    }
    const bool whole = ChecksOut(fd, *it);
    // A torn record is passed over before the count, so it takes no place among the runs kept.
    if (!whole && last) continue;  // torn
    ++seen;
    if (!it->Live) continue;
    if (whole) {
      runs.push_back(*it);
      if (wanted == Runs::kNewest) break;
      continue;
    }
    // Damage behind a run already found just ends the list, and the newer runs are returned with
    // NO_ERROR. With nothing found yet it is an error, even if newer undone runs were passed.
    if (!runs.empty()) break;
    return ERROR_CRC;
  }
  return NO_ERROR;
}

bool MarkUndone(int fd, const HistoryRecord& record) {
  const unsigned char undone = kUndone;
  return pwrite(fd, &undone, 1,
                static_cast<off_t>(record.Offset + kStateOffset)) == 1;
}
