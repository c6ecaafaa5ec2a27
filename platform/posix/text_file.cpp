// Text files on POSIX: plain read and write through the one buffer; a file
// written is always a new one.
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/effective_uid.h"
#include "platform/posix/file_id.h"
#include "platform/posix/fresh_file.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/text_reader.h"
#include "platform/posix/write_all.h"

namespace {

// Opens the file for mode: writing makes it afresh (posix/fresh_file.h),
// reading takes only a regular file, never following a link or blocking.
APIRET Open(TextFile& file, TextMode mode) {
  // A caller that needs the close's answer has closed the file already.
  (void)TextClose(file);
  // From here to the end of the checks the file stays closed, so any early return leaves Mode at
  // kClosed and a later TextClose has nothing to do.
  HostPath host;
  const Intent intent =
      mode == TextMode::kWriting ? Intent::kChange : Intent::kLook;
  if (const APIRET rc = ToHostPath(file.Name, intent, host); rc != NO_ERROR) {
    return rc;
  }
  int fd = -1;
  if (mode == TextMode::kWriting) {
    // Cleared first because file.Id still belongs to the earlier file; it is set again only once
    // the new file has been opened and identified.
    file.Written = false;
    if (const APIRET rc = CreateFreshFile(host.Dir, host.Text, fd);
        rc != NO_ERROR) {
      return rc;
    }
  } else {
    // Without O_NONBLOCK the open of a fifo would wait for a writer. With it the open returns, and
    // the type test below turns the fifo away.
    fd = openat(host.Dir, host.Text,
                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LastHostError();
  }
  // Asked of the handle, not of the name, so the answer holds for the very file that is read or
  // written afterwards.
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  const FileId id = IdOf(info);
  // Whoever could put another file under the name since it was written
  // is not to choose what the run reads.
  if (mode == TextMode::kReading && file.Written &&
      (!(id == file.Id) || info.st_uid != EffectiveUid())) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  if (mode == TextMode::kWriting) file.Written = true;
  file.Handle = fd;
  file.Mode = mode;
  file.Id = id;
  file.WriteError = NO_ERROR;
  file.EndMark = false;
  // The largest value sets no practical bound, so a whole file is read to its end; TextReadWindow
  // sets a real one.
  file.Unread = UINT64_MAX;
  file.Start = 0;
  file.Filled = 0;
  return NO_ERROR;
}

void WriteBack(TextFile& file) {
  FlushBuffered(file.Handle, file.Buffer, file.Filled, file.WriteError);
}

void Put(TextFile& file, const char* bytes, int count) {
  PutBuffered(file.Handle, file.Buffer, file.Filled, file.WriteError, bytes,
              static_cast<std::size_t>(count));
}

// The mark '\x1a' stops the search like a line end, but TextReadLine treats it as the end of the
// whole text.
bool EndsLine(char c) { return c == '\r' || c == '\n' || c == '\x1a'; }

}  // namespace

// The unread bytes are those from Start up to Filled. The host is asked only when none are left,
// and the read then overwrites the buffer, so pointers into it do not survive a refill.
bool TextRefill(TextFile& file) {
  if (file.Mode != TextMode::kReading) return false;
  if (file.Start < file.Filled) return true;
  if (file.EndMark || file.Unread == 0) return false;
  ssize_t got;
  do {
    // Never asks for more than the window still holds: with 10 bytes unread, at most 10 are
    // requested even if the file goes on.
    got = read(file.Handle, file.Buffer,
               static_cast<std::size_t>(
                   std::min<std::uint64_t>(kTextBufferSize, file.Unread)));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // Makes the end stick: later calls return false without reading again, until the file is
    // closed or opened anew.
    file.EndMark = true;
    return false;
  }
  file.Start = 0;
  file.Filled = static_cast<int>(got);
  file.Unread -= static_cast<std::uint64_t>(got);
  return true;
}

// With offset 100 and length 20 the reader delivers bytes 100 to 119 and then reports the end.
// Name, Written and Id are left alone, as no name is opened here.
APIRET TextReadWindow(TextFile& file, int fd, std::uint64_t offset,
                      std::uint64_t length) {
  (void)TextClose(file);  // as in Open
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    const APIRET rc = LastHostError();
    close(fd);
    return rc;
  }
  file.Handle = fd;
  file.Mode = TextMode::kReading;
  file.EndMark = false;
  file.Unread = length;
  file.Start = 0;
  file.Filled = 0;
  return NO_ERROR;
}

void TextAssign(TextFile& file, const ShortText& name) {
  (void)TextClose(file);  // as in Open
  file.Name = name;
  // The identity kept in Id belongs to the old name, so a reset under the new one must not be held
  // to it.
  file.Written = false;
}

APIRET TextRewrite(TextFile& file) {
  IgnoreFileSizeSignal();
  return Open(file, TextMode::kWriting);
}

APIRET TextReset(TextFile& file) { return Open(file, TextMode::kReading); }

// NO_ERROR means only that no write has failed so far, since the line may still be in the buffer;
// the final answer comes from TextClose.
APIRET TextWriteLine(TextFile& file, const ShortText& text) {
  if (file.Mode != TextMode::kWriting) return ERROR_INVALID_HANDLE;
  Put(file, text.Chars, text.Length);
  Put(file, "\r\n", 2);
  return file.WriteError;
}

void TextReadLine(TextFile& file, ShortText& line) {
  line.Length = 0;
  line.Cut = false;
  while (TextRefill(file)) {
    const char* begin = file.Buffer + file.Start;
    const char* end = file.Buffer + file.Filled;
    const char* stop = std::find_if(begin, end, EndsLine);
    const int room = kShortTextMax - line.Length;
    const int taken = std::min(static_cast<int>(stop - begin), room);
    std::memcpy(line.Chars + line.Length, begin,
                static_cast<std::size_t>(taken));
    line.Length += taken;
    // Start moves past the whole stretch, even if only part of it fitted into line, so the next
    // call does not begin in the middle of this line.
    file.Start = static_cast<int>(stop - file.Buffer);
    // The buffer ended before the line did: Start now equals Filled, so the loop condition loads
    // more and the line is continued.
    if (stop == end) continue;
    if (*stop == '\x1a') {
      // Both settings are needed: with nothing unread and EndMark set, TextRefill returns false,
      // and what follows the mark is never delivered.
      file.EndMark = true;
      file.Start = file.Filled;
      return;
    }
    ++file.Start;
    // The refill matters when '\r' was the buffer's last byte and its '\n' is still to be read.
    // From "ab\r\ncd" the first call gives "ab" and leaves Start at 'c'.
    if (*stop == '\r' && TextRefill(file) && file.Buffer[file.Start] == '\n') {
      ++file.Start;
    }
    return;
  }
}

bool TextEof(TextFile& file) { return !TextRefill(file); }

APIRET TextClose(TextFile& file) {
  if (file.Mode == TextMode::kClosed) return NO_ERROR;
  if (file.Mode == TextMode::kWriting) WriteBack(file);
  APIRET rc = file.Mode == TextMode::kWriting ? file.WriteError : NO_ERROR;
  // A failed write comes before the close's own error, as it happened first. The handle is given
  // up either way.
  if (close(file.Handle) != 0 && rc == NO_ERROR) rc = LastHostError();
  file.Handle = -1;
  file.Mode = TextMode::kClosed;
  file.Start = 0;
  file.Filled = 0;
  file.EndMark = false;
  return rc;
}
