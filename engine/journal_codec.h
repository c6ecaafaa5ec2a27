// The undo journal's lines: what a run writes of itself, as values in and
// text out, and the one written form of each line read back. Nothing here
// asks the host.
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
// neither split a line nor be misread (platform/percent_escape.h).
//
// Every line is given and taken without its LF, as JournalReadLine hands
// it back.
#ifndef VELMOR_ENGINE_JOURNAL_CODEC_H_
#define VELMOR_ENGINE_JOURNAL_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_identity.h"
#include "platform/find.h"
#include "platform/short_text.h"

inline constexpr char kJournalVersionLine[] = "velmor undo journal 2";

// The longest line a journal can hold: two names of 255 bytes, each byte
// escaped, and the numbers.
inline constexpr std::size_t kJournalLineMax = 2 * 3 * 255 + 128;

struct JournalEntry {
  ShortText OldName;
  ShortText NewName;
  FileKey Key;
  std::uint64_t Size = 0;
  std::uint32_t Mode = 0;
};

// The header's directory line for CurDir, and the identity line for a
// directory's identity.
std::string DirectoryLine(const ShortText& dir);
std::string IdentityLine(const FileIdentity& id);

// Whether the journal's first three lines are the header of a journal of
// the directory whose identity is dir_id: the version line, a directory
// line and dir_id's identity line. The directory line's path is only text,
// taken whatever it says: the directory is known by its identity.
bool IsJournalHeader(std::string_view version, std::string_view directory,
                     std::string_view identity, const FileIdentity& dir_id);

// One file's line.
std::string EntryLine(const JournalEntry& entry);

// The end line of a journal of count file lines.
std::string EndLine(std::int64_t count);

// One file's line read back; nothing when it is not one, or names a file
// the run could never have renamed (an empty name, ".", "..", the staging
// directory, a name with "/", "\", CR, LF, NUL or Ctrl-Z).
[[nodiscard]] std::optional<JournalEntry> ParseEntryLine(std::string_view line);

// The count of an end line; nothing when line is not one, or its count is
// above max.
[[nodiscard]] std::optional<std::int64_t> ParseEndLine(std::string_view line,
                                                       std::int64_t max);

#endif  // VELMOR_ENGINE_JOURNAL_CODEC_H_
