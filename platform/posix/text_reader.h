// The work files' buffered reader, lent to the other readers of
// platform/posix (the journal's), so that one refill serves them all.
#ifndef VELMOR_PLATFORM_POSIX_TEXT_READER_H_
#define VELMOR_PLATFORM_POSIX_TEXT_READER_H_

#include <cstdint>

#include "platform/errors.h"
#include "platform/text_file.h"

// Makes at least one unread byte of file available in its buffer; false at
// the end (of the file, or of its window). A read error counts as the end,
// so a reading loop always stops.
[[nodiscard]] bool TextRefill(TextFile& file);

// Opens file for reading length bytes of fd from offset on, through its
// buffer; file owns fd from now on (TextClose closes it), also on failure.
[[nodiscard]] APIRET TextReadWindow(TextFile& file, int fd,
                                    std::uint64_t offset, std::uint64_t length);

#endif  // VELMOR_PLATFORM_POSIX_TEXT_READER_H_
