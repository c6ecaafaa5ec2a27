// The undo journal: one file per directory on drive C:, written by a run
// before it changes anything, read by --undo.
//
// Format (one line each, LF line ends):
//   velmor undo journal 1
//   directory <the directory's path, as the run named it>
//   identity <device> <inode>                      (hexadecimal)
//   <old name> <new name> <device> <inode> <size> <mode>   one per file
//   end <number of file lines>
// Device and inode are hexadecimal, size decimal, mode octal (the host's
// permission bits before the run). In names and the path every byte
// outside 0x21..0x7E, and "%" itself, is written as "%" and two upper-case
// hexadecimal digits, so a blank, a tab or a byte that is not UTF-8 can
// neither split a line nor be misread.
#ifndef VELMOR_ENGINE_JOURNAL_H_
#define VELMOR_ENGINE_JOURNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/find.h"
#include "platform/short_text.h"

inline constexpr char kJournalDirName[] = "C:\\journal";
inline constexpr char kJournalVersionLine[] = "velmor undo journal 1";

// The longest line a journal can hold: two names of 255 bytes, each byte
// escaped, and the numbers.
inline constexpr std::size_t kJournalLineMax = 2 * 3 * 255 + 128;

struct JournalEntry {
  ShortText OldName;
  ShortText NewName;
  FileId Id;
  std::uint64_t Size = 0;
  std::uint32_t Mode = 0;
};

// Names Run.Journal after the current directory's identity (Run.DirId,
// queried here). False when the identity cannot be read.
bool NameJournal();

// Writes the journal of the run that is about to move the files of
// ListFile, with the new names BuildNewName gives them. A run without a
// listed file writes none and leaves the last one as it was. Stops the
// run, with its message, when the journal cannot be made durable.
void WriteJournal();

// Whether a journal of an earlier run exists for this directory.
bool JournalKeptHere();

// One file's line, with its LF.
void FormatEntryLine(const JournalEntry& entry, std::string& line);

// Reads one file's line; false when it is not one, or names a file the
// run could never have renamed (an empty name, ".", "..", the staging
// directory, a name with "/", "\", CR, LF, NUL or Ctrl-Z).
bool ParseEntryLine(std::string_view line, JournalEntry& entry);

// The header's directory line for CurDir, and the identity line for id.
std::string DirectoryLine(const ShortText& dir);
std::string IdentityLine(const FileId& id);

// "end <count>": false when line is not one; count at most max.
bool ParseEndLine(std::string_view line, std::int64_t max, std::int64_t& count);

#endif  // VELMOR_ENGINE_JOURNAL_H_
