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
// record's whole length). Numbers are little-endian. A record whose lines are
// one zero byte, which no journal's lines hold, is an undo's mark: it takes
// back the directory's newest run before it that no mark has taken back yet.
// A record is appended, and no byte of it changes once its writer flushed it.
//
// Two forms of the history are read. The first ("velmorH1") marked a run
// undone in place, in its state byte ('L' live, 'U' undone), which its CRC
// does not cover. The current one ("velmorH2") knows only 'L': any other
// state byte is damage. A writer turns a history of the first form into the
// current one at its first compaction, which it makes at once.
//
// A walk finds the records from the front. Where the bytes at the place of
// a record are no frame (any field of header or footer wrong), that record
// is damaged: the walk looks for the next frame that checks out and goes on
// from there, so one bad byte costs one record, not every later one. A
// damaged record is known by the key its header still names. What follows
// the last record that checks out (a record torn by a crash, or being
// written) is the history's torn tail: no record, and cut by a writer.
//
// Every read is a pread on a descriptor the caller opened and checked: none
// moves its offset or changes the file. A frame found is only a frame (its
// CRC may fail); a record is whole when ChecksOut says so. A read that fails
// or comes short is taken as no record there.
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

inline constexpr std::uint64_t kMarkSize = RecordSize(1);

enum class HistoryForm { kNone, kMarksInPlace, kMarksAppended };

// A record as a walk finds it: framed, or damaged (no frame, up to where the
// walk found the next one).
struct HistoryRecord {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;  // of its lines
  FileKey Key;               // of a damaged one, as its header's place holds it
  bool Framed = false;
  bool Undone = false;  // marked in place (the first form)
  bool Mark = false;
  std::uint32_t Crc = 0;  // as its footer gives it
  std::uint64_t Next = 0;
  std::uint64_t LinesAt() const { return Offset + kRecordHeaderSize; }
  std::uint64_t End() const { return Next; }
};

// The history's header in the current form, giving compacted_size as the
// size after the last compaction.
void EncodeHistoryHeader(std::uint64_t compacted_size,
                         unsigned char (&header)[kHistoryHeaderSize]);

// The form of the history fd by its magic: kNone when it is no history.
HistoryForm ReadHistoryForm(int fd);

// Reads the history's header: false when it cannot be read or is no
// history's.
[[nodiscard]] bool ReadHistoryHeader(int fd, std::uint64_t& compacted_size,
                                     HistoryForm& form);

// The header of a record of the directory key whose lines are length bytes:
// written with length 0 first, and again once the length is known.
void EncodeRecordHeader(const FileKey& key, std::uint64_t length,
                        unsigned char (&header)[kRecordHeaderSize]);

// The footer of that record once its lines' CRC-32C is lines_crc.
void EncodeRecordFooter(std::uint32_t lines_crc, const FileKey& key,
                        std::uint64_t length,
                        unsigned char (&footer)[kRecordFooterSize]);

// An undo's mark of the directory key, whole.
void EncodeMark(const FileKey& key, unsigned char (&mark)[kMarkSize]);

// Reads count bytes at offset, through short reads and signals; false when
// they are not all there.
[[nodiscard]] bool ReadAt(int fd, std::uint64_t offset, void* bytes,
                          std::size_t count);

// Whether the record is framed and its lines and header are those its
// footer's CRC covers. Reads the lines whole.
[[nodiscard]] bool ChecksOut(int fd, const HistoryRecord& record);

// Every record of a history of size bytes in order, damaged ones among them,
// the torn tail last when there is one; together they cover the history.
std::vector<HistoryRecord> WalkHistory(int fd, std::uint64_t size,
                                       HistoryForm form);

// Where the history's records end: its size, or where its torn tail starts.
std::uint64_t WholeRecordsEnd(int fd, std::uint64_t size, HistoryForm form);

// What FindRuns is to find: the newest run an undo takes back, or every
// run it could take back, one after the other.
enum class Runs { kNewest, kAll };

// The runs of the directory key an undo could take back, newest first:
// those no mark took back among its newest kJournalRunsKept runs (undone
// ones count too: they are the directory's last runs), down to its first
// damaged record. A damaged record of the directory newer than any run
// found is ERROR_CRC; a record whose key is one byte from key and that
// checks out as key's is the directory's, damaged. damaged_elsewhere counts the
// records of other directories the walk found no frame for. Only what is looked
// at is read whole.
[[nodiscard]] APIRET FindRuns(int fd, std::uint64_t size, HistoryForm form,
                              const FileKey& key, Runs wanted,
                              std::vector<HistoryRecord>& runs,
                              int& damaged_elsewhere);

// Which of the records (as WalkHistory gave them) a compaction keeps: of
// every directory, the runs FindRuns could find, and the damaged record that
// ends its walk back, so that a reader sees after a compaction what it saw
// before.
std::vector<bool> RecordsKept(int fd,
                              const std::vector<HistoryRecord>& records);

#endif  // VELMOR_PLATFORM_POSIX_HISTORY_RECORDS_H_
