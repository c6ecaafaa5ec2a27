// Text files: the work files, one name per line, CR LF line ends.
//
// A text file is given its name first and then opened. It has one buffer of
// 32,760 bytes; what is written is complete on disk once the file is closed.
// Files are opened without following a link and without blocking, and used
// only when they are regular files, so a planted link or fifo can neither
// redirect nor stall a run. A file is written only as a new file, mode 0600.
//
// A text file that is not open is at its end: reading it gives the empty
// text, so no loop over a work file can spin. A write that fails (a full
// disk, a file-size limit) is remembered, and TextClose reports it.
#ifndef VELMOR_PLATFORM_TEXT_FILE_H_
#define VELMOR_PLATFORM_TEXT_FILE_H_

#include <cstdint>

#include "platform/errors.h"
#include "platform/find.h"
#include "platform/short_text.h"

inline constexpr int kTextBufferSize = 32760;

enum class TextMode { kClosed, kReading, kWriting };

struct TextFile {
  ShortText Name;
  int Handle = -1;
  TextMode Mode = TextMode::kClosed;
  FileId Id;             // identity of the open file
  bool Written = false;  // made by TextRewrite since TextAssign
  APIRET WriteError = NO_ERROR;
  bool EndMark = false;  // Ctrl-Z seen, or nothing more can be read
  std::uint64_t Unread = UINT64_MAX;  // reading: bytes the file may still give
  int Start = 0;                      // reading: next unread byte of Buffer
  int Filled = 0;                     // bytes held in Buffer
  char Buffer[kTextBufferSize];
};

void TextAssign(TextFile& file, const ShortText& name);

// Creates the file and opens it for writing. The file is always a new one:
// an earlier regular file of the name is removed, never truncated, so a
// name that is a second hard link of a user's file leaves that file whole.
// Fails, leaving the file closed and the entry as it is, when the name
// holds a link, a fifo, a socket, a device or a directory.
[[nodiscard]] APIRET TextRewrite(TextFile& file);

// Opens an existing regular file for reading. A file made by TextRewrite
// is opened again only while its name still names that file, the user's
// own: anything put under the name since is refused (ERROR_ACCESS_DENIED).
[[nodiscard]] APIRET TextReset(TextFile& file);

// Appends text and CR LF.
[[nodiscard]] APIRET TextWriteLine(TextFile& file, const ShortText& text);

// Reads the next line into line: it ends before the first CR or LF, at most
// 255 characters are kept and the rest of a longer line is skipped, then one
// line end is consumed (CR LF, a lone CR or a lone LF). A Ctrl-Z cuts the
// line and ends the file. At the end, line becomes empty.
void TextReadLine(TextFile& file, ShortText& line);

// True once every byte has been consumed or a Ctrl-Z was met; always true
// for a file that is not open.
[[nodiscard]] bool TextEof(TextFile& file);

// Writes back the buffer and closes. Reports the first failure of any write
// since the file was opened, or of the close itself. Closing a closed file
// does nothing.
[[nodiscard]] APIRET TextClose(TextFile& file);

#endif  // VELMOR_PLATFORM_TEXT_FILE_H_
