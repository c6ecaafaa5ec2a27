// Journal files: a record that is whole on disk before it counts.
//
// A journal file is given its OS/2 path first (a file in a directory of its
// own, such as "C:\journal\name"), then written or read. Writing never goes
// through the name itself: a fresh "name.new" is made as the work files are
// (a regular file of that name removed first, anything else refused, then
// created with O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600), filled through one buffer, flushed to the disk (fdatasync) and only
// then renamed onto the name, replacing the journal that was there, and the
// directory is flushed too (fsync). A crash thus leaves either the old
// journal or the new one, each whole. This is the one rename of the program
// that replaces a target, and it acts only inside the journal's directory:
// DosMove never replaces anything. The directory is made (mode 0700) when
// it is missing; one that is a link is refused.
//
// Reading opens the journal without following a link and without blocking,
// and only a regular file is read: a planted link or fifo can neither
// redirect nor stall a reader. Lines end with LF.
#ifndef VELMOR_PLATFORM_JOURNAL_FILE_H_
#define VELMOR_PLATFORM_JOURNAL_FILE_H_

#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/short_text.h"
#include "platform/text_file.h"

struct JournalFile {
  ShortText Name;
  int Handle = -1;
  int Dir = -1;  // handle of the journal's directory while writing
  TextMode Mode = TextMode::kClosed;
  APIRET WriteError = NO_ERROR;
  bool AtEnd = false;
  int Start = 0;
  int Filled = 0;
  char Buffer[kTextBufferSize];
};

void JournalAssign(JournalFile& file, const ShortText& name);

// Starts a new journal "name.new" for writing; the journal under the name
// stays as it is until JournalCommit.
APIRET JournalRewrite(JournalFile& file);

// Appends bytes; a failure is remembered and reported by JournalCommit.
void JournalWrite(JournalFile& file, std::string_view bytes);

// Makes the new journal durable and puts it in place of the old one. On
// any failure the new journal is removed and the old one stays.
APIRET JournalCommit(JournalFile& file);

// Drops a journal being written; the old one stays.
void JournalDiscard(JournalFile& file);

// Opens the journal for reading: ERROR_FILE_NOT_FOUND when there is none,
// ERROR_ACCESS_DENIED when the name holds a link, a fifo or anything else
// but a regular file.
APIRET JournalReset(JournalFile& file);

// Reads the next line, without its LF, into line; false at the end of the
// file. A line longer than max_length comes back cut to max_length + 1
// bytes, so the caller sees that it is too long. A read error counts as the
// end.
bool JournalReadLine(JournalFile& file, std::string& line,
                     std::size_t max_length);

// Closes a journal being read; closing a closed one does nothing.
void JournalClose(JournalFile& file);

// Removes the journal (without flushing its directory).
APIRET JournalDelete(JournalFile& file);

#endif  // VELMOR_PLATFORM_JOURNAL_FILE_H_
