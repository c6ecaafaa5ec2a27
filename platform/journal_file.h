// The undo journal's history: one file on drive C: for every directory, a
// record per run, appended and whole on disk before it counts.
//
// A journal is given the OS/2 path of the history (a file in a directory of
// its own, such as "C:\journal\history") and the key of the directory whose
// runs it reads and writes (its device, inode and birth), then written or
// read. A run appends its record: the lines the engine writes, framed by a
// header (the directory's key, the length) and a footer whose CRC-32C
// covers the lines and the header, so that a record torn by a crash is
// seen and never read. One fdatasync makes the record durable; the
// directory is flushed only when the history is made. A writer finds the
// end of the last whole record first and cuts a torn tail off (what follows
// it: a record torn by a crash before its flush, whose run so never moved a
// file). Now and then (the history grown to twice its size after the last
// compaction, and past 1 MiB) a writer keeps only the records still in use
// of each directory in a new history, flushed and renamed over the old one.
//
// The newest live record of a directory is its journal; an undo appends a
// mark that takes it back, so the one beneath is the journal of the next
// undo. Only the directory's newest kJournalRunsKept records count, undone
// ones among them: they are its last runs.
//
// A damaged record (a changed byte anywhere in it) is skipped: the records
// after it are still found, and each directory's own are read as before. A
// directory whose newest record is damaged has a damaged journal, and one
// whose record further down is damaged has no runs to undo beyond it.
//
// A journal is input: the directory and the history are used only when the
// user owns them and neither group nor others may write to them (checked on
// the open handles), and only a regular file is read, opened without
// following a link and without blocking. The directory is made (mode 0700)
// when it is missing, the history (mode 0600) too. The writer holds the
// run's lock of drive C:, so two writers never meet; a reader that takes no
// lock meets at worst a record being written, which it does not see.
// Lines end with LF and never hold a zero byte.
#ifndef VELMOR_PLATFORM_JOURNAL_FILE_H_
#define VELMOR_PLATFORM_JOURNAL_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/find.h"
#include "platform/short_text.h"
#include "platform/text_file.h"

inline constexpr int kJournalRunsKept = 8;

struct JournalFile {
  ShortText Name;
  FileKey Key;                  // of the directory a record is bound to
  TextFile Body;                // reading: the lines of the record found
  std::int64_t Record = -1;     // offset of the record read or written last
  std::uint64_t RecordEnd = 0;  // where the record written last ends
  FileId HistoryId;             // identity of the history that holds Record
  int DamagedElsewhere = 0;     // reading: others' damaged records skipped
  // Writing.
  bool Writing = false;     // a record is under way
  std::int64_t Batch = -1;  // where the records held for one flush begin
  int Handle = -1;
  int Dir = -1;
  bool Made = false;  // the history was made by this writer
  APIRET WriteError = NO_ERROR;
  std::uint32_t Crc = 0;
  std::uint64_t Length = 0;
  int Filled = 0;
  char Buffer[kTextBufferSize];
};

// A journal that holds records for one flush (JournalHold) keeps them and
// its history open: only the key of its next record changes.
void JournalAssign(JournalFile& file, const ShortText& name,
                   const FileKey& key);

// Starts a new record of the directory; nothing of it counts until
// JournalCommit. Fails when the history or its directory cannot be made or
// used (not the user's, writable by others, a link, not a history). With
// records held, the new one goes right after them in the history already
// open.
[[nodiscard]] APIRET JournalRewrite(JournalFile& file);

// Appends bytes to the record; a failure is remembered and reported by
// JournalCommit.
void JournalWrite(JournalFile& file, std::string_view bytes);

// Ends the record being written, whole but not yet durable, and keeps the
// history open for the next record: the records of several directories then
// count from one JournalCommit, which makes them durable with one flush.
// Record and RecordEnd tell where this one lies. On a failure the record is
// cut off again and the ones held before it stay held.
[[nodiscard]] APIRET JournalHold(JournalFile& file);

// Makes the record being written and every record held before it durable
// (one fdatasync). On any failure they are all cut off again and none
// counts.
[[nodiscard]] APIRET JournalCommit(JournalFile& file);

// Drops a record being written, and the records held.
void JournalDiscard(JournalFile& file);

// Cuts the record of the last JournalCommit off the history again, while
// it is still the history's last (the run holds the lock of drive C:), so
// that it never was; without a flush.
[[nodiscard]] APIRET JournalTakeBack(JournalFile& file);

// What JournalRewrite would meet as things stand, creating nothing:
// NO_ERROR where it could start a record.
[[nodiscard]] APIRET JournalQueryRewrite(const JournalFile& file);

// Opens the directory's newest live record for reading: ERROR_FILE_NOT_FOUND
// when there is none, ERROR_ACCESS_DENIED when the history or its directory
// is not the user's own or may be written by others, ERROR_CRC when the
// history is damaged (no regular file or no history, the directory's newest
// record damaged). DamagedElsewhere tells how many damaged records of other
// directories the read skipped.
[[nodiscard]] APIRET JournalReset(JournalFile& file);

// How many records of the directory an undo could take back, newest first
// (at most kJournalRunsKept); fails as JournalReset does, 0 with
// ERROR_FILE_NOT_FOUND.
[[nodiscard]] APIRET JournalCountRuns(JournalFile& file, int& runs);

// Reads the next line, without its LF, into line; false at the end of the
// record. A line longer than max_length comes back cut to max_length + 1
// bytes, so the caller sees that it is too long. A read error counts as the
// end.
[[nodiscard]] bool JournalReadLine(JournalFile& file, std::string& line,
                                   std::size_t max_length);

// Closes a journal being read; closing a closed one does nothing.
void JournalClose(JournalFile& file);

// Marks the record read by the last JournalReset, or written by the last
// JournalCommit, undone (the newest live one when neither was), while it is
// still the directory's newest live one: appends a mark to the history
// (after cutting off a torn tail), without flushing. The caller holds the
// run's lock of drive C:. ERROR_FILE_NOT_FOUND when that record is no longer
// the one to mark.
[[nodiscard]] APIRET JournalDelete(JournalFile& file);

// Makes every mark of JournalDelete so far durable: one fdatasync of the
// history, through a handle opened and checked as JournalDelete opens it.
// An undo calls it before its first move, so that no move of its own can
// reach the disk while the mark of an undo before it may still be lost.
// Fails with the host's code when the history cannot be opened or flushed.
[[nodiscard]] APIRET JournalCommitMarks(JournalFile& file);

#endif  // VELMOR_PLATFORM_JOURNAL_FILE_H_
