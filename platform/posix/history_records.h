// The history's records on disk: how the journal's history file lays out its
// bytes, and the reads that find its records and check them. The journal
// service (journal_file.cpp) opens, trusts and writes the history; only this
// file knows where its bytes go.
//
// The history starts with its magic and the size it had after its last
// compaction (16 bytes). A record is a header (40 bytes: "RUN", its state,
// four zero bytes, the length of its lines, the directory's device, inode
// and birth), the lines, and a footer (16 bytes: the CRC-32C of the lines
// and then of the header from its length on, "END" and a zero byte, the
// record's whole length). Numbers are little-endian. The state byte ('L'
// live, 'U' undone) is outside the CRC: an undo changes it in place.
//
// Every read is a pread on a descriptor the caller opened and checked: none
// moves its offset, and none but MarkUndone changes the file. A frame found
// is only a frame (it may be torn); a record is whole when ChecksOut says
// so. A read that fails or comes short is taken as no record there.
#ifndef VELMOR_PLATFORM_POSIX_HISTORY_RECORDS_H_
#define VELMOR_PLATFORM_POSIX_HISTORY_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/errors.h"
#include "platform/journal_file.h"

inline constexpr std::uint64_t kHistoryHeaderSize = 16;
inline constexpr std::uint64_t kRecordHeaderSize = 40;
inline constexpr std::uint64_t kRecordFooterSize = 16;

// The bytes a record whose lines are length bytes takes in the history.
constexpr std::uint64_t RecordSize(std::uint64_t length) {
  return kRecordHeaderSize + length + kRecordFooterSize;
}

// A record's frame as read from the history.
struct HistoryRecord {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;  // of its lines
  JournalKey Key;
  bool Live = false;
  std::uint32_t Crc = 0;  // as its footer gives it
  std::uint64_t LinesAt() const { return Offset + kRecordHeaderSize; }
  std::uint64_t End() const { return Offset + RecordSize(Length); }
};

// The history's header, giving compacted_size as the size after the last
// compaction.
void EncodeHistoryHeader(std::uint64_t compacted_size,
                         unsigned char (&header)[kHistoryHeaderSize]);

// Whether fd starts with the history's magic.
bool HasHistoryMagic(int fd);

// Reads the history's header: false when it cannot be read or is no
// history's.
bool ReadHistoryHeader(int fd, std::uint64_t& compacted_size);

// The header of a live record of the directory key whose lines are length
// bytes: written with length 0 first, and again once the length is known.
void EncodeRecordHeader(const JournalKey& key, std::uint64_t length,
                        unsigned char (&header)[kRecordHeaderSize]);

// The footer of that record once its lines' CRC-32C is lines_crc.
void EncodeRecordFooter(std::uint32_t lines_crc, const JournalKey& key,
                        std::uint64_t length,
                        unsigned char (&footer)[kRecordFooterSize]);

// Reads count bytes at offset, through short reads and signals; false when
// they are not all there.
bool ReadAt(int fd, std::uint64_t offset, void* bytes, std::size_t count);

// The frame of the record at offset of a history of size bytes, read afresh:
// false where there is none (the end of the history, or a record torn or
// still being written).
bool ReadRecordAt(int fd, std::uint64_t offset, std::uint64_t size,
                  HistoryRecord& record);

// Whether the record's lines and header are those its footer's CRC covers.
// Reads the lines whole.
bool ChecksOut(int fd, const HistoryRecord& record);

// Every framed record of a history of size bytes in order, and where the
// frames end (framed_end).
std::vector<HistoryRecord> WalkHistory(int fd, std::uint64_t size,
                                       std::uint64_t& framed_end);

// Where the history's whole records end: its size when its last record
// checks out; else where its frames end, or where the last frame starts
// when that one does not check out (torn). What lies beyond is no record.
std::uint64_t WholeRecordsEnd(int fd, std::uint64_t size);

// What FindRuns is to find: the newest run an undo takes back, or every
// run it could take back, one after the other.
enum class Runs { kNewest, kAll };

// The live records of the directory key among its newest kJournalRunsKept
// (undone ones count too: they are the directory's last runs), newest
// first, down to the first that does not check out. The history's last
// record may be torn, and then is none; any other newest one that does not
// check out is damage (ERROR_CRC). Only what is delivered is read whole.
APIRET FindRuns(int fd, std::uint64_t size, const JournalKey& key, Runs wanted,
                std::vector<HistoryRecord>& runs);

// Sets the record's state byte to undone, in place and without a flush;
// false when the write fails (errno tells why).
bool MarkUndone(int fd, const HistoryRecord& record);

#endif  // VELMOR_PLATFORM_POSIX_HISTORY_RECORDS_H_
