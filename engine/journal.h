// The undo journal: a record per run in the history on drive C: (see
// platform/journal_file.h), written by a run before it changes anything,
// read by --undo, newest first.
//
// Format (one line each, LF line ends):
//   velmor undo journal 2
//   directory <the directory's path, as the run named it>
//   identity <device> <inode> <birth>
//   <old name> <new name> <device> <inode> <birth> <size> <mode>  per file
//   end <number of file lines>
// Device, inode and birth (nanoseconds, 0 where the file system keeps
// none) are hexadecimal, size decimal, mode octal (the host's permission
// bits before the run); every number has one written form: upper-case
// digits, no leading zero. In names and the path every byte
// outside 0x21..0x7E, and "%" itself, is written as "%" and two upper-case
// hexadecimal digits, so a blank, a tab or a byte that is not UTF-8 can
// neither split a line nor be misread.
#ifndef VELMOR_ENGINE_JOURNAL_H_
#define VELMOR_ENGINE_JOURNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/naming_plan.h"
#include "platform/file_identity.h"
#include "platform/find.h"
#include "platform/short_text.h"

inline constexpr char kJournalDirName[] = "C:\\journal";
inline constexpr char kJournalHistoryName[] = "C:\\journal\\history";
inline constexpr char kJournalVersionLine[] = "velmor undo journal 2";

// The longest line a journal can hold: two names of 255 bytes, each byte
// escaped, and the numbers.
inline constexpr std::size_t kJournalLineMax = 2 * 3 * 255 + 128;

struct JournalEntry {
  ShortText OldName;
  ShortText NewName;
  FileId Id;
  std::uint64_t Birth = 0;
  std::uint64_t Size = 0;
  std::uint32_t Mode = 0;
};

// Whether identity (as DosQueryPathIdentity tells it) is the file of entry:
// the same device, inode and birth.
bool SameFile(const FileIdentity& identity, const JournalEntry& entry);
bool SameFile(const FileIdentity& identity, const FileId& id,
              std::uint64_t birth);

// Binds Run.Journal to the current directory's identity (Run.DirId,
// queried here). False when the identity cannot be read.
bool NameJournal();

// Adds the journal of the run that is about to move the files of ListFile
// to the history, planning their new names in plan (empty, for the run's
// directory and TotalCount) with what it holds of each file, for pass 1 to
// give. A run without a listed file adds none. Stops the run, with its
// message, when the journal cannot be made durable.
void WriteJournal(NamingPlan& plan);

// Takes back the journal of a run that gave every file its own name again,
// once it ended with nothing left in the staging directory: it changed no
// name, and an undo is to go back to the run before. While the run is
// under way the journal stays, so that a killed run can still be undone.
void DropUnchangedJournal();

// Whether WriteJournal could add a journal as things stand (the stop it
// would make, foreseen).
bool JournalCanBeWritten();

// How many runs here --undo can take back, one by one (0 when none, or
// when the journal cannot be read).
int UndoableRuns();

// One file's line, with its LF.
void FormatEntryLine(const JournalEntry& entry, std::string& line);

// Reads one file's line; false when it is not one, or names a file the
// run could never have renamed (an empty name, ".", "..", the staging
// directory, a name with "/", "\", CR, LF, NUL or Ctrl-Z).
bool ParseEntryLine(std::string_view line, JournalEntry& entry);

// The header's directory line for CurDir, and the identity line for a
// directory's identity.
std::string DirectoryLine(const ShortText& dir);
std::string IdentityLine(const FileIdentity& id);

// "end <count>": false when line is not one; count at most max.
bool ParseEndLine(std::string_view line, std::int64_t max, std::int64_t& count);

#endif  // VELMOR_ENGINE_JOURNAL_H_
