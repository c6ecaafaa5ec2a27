// Writing a whole buffer to a descriptor, through short writes and signals,
// and the write buffer the work files and the journal write through.
#ifndef VELMOR_PLATFORM_POSIX_WRITE_ALL_H_
#define VELMOR_PLATFORM_POSIX_WRITE_ALL_H_

#include <cstddef>
#include <span>

#include "platform/errors.h"

// Beyond a file-size limit a write is to fail (EFBIG), not to end the
// process: SIGXFSZ is ignored from the first call on. Nothing sets it back,
// so the one call a process makes holds for every later writer.
void IgnoreFileSizeSignal();

// Writes count bytes; a write that takes none counts as a full disk.
[[nodiscard]] APIRET WriteAll(int fd, const char* bytes, std::size_t count);

// A write buffer: the first filled bytes of buffer are still to be written
// to fd. The first failure is kept in error, and from then on nothing more
// is written, so that the writer learns of it once, where it closes or
// commits the file.
//
// Appends count bytes, writing the buffer out whenever it is full.
void PutBuffered(int fd, std::span<char> buffer, int& filled, APIRET& error,
                 const char* bytes, std::size_t count);
// Writes out what the buffer holds; filled is 0 after, whatever the outcome.
void FlushBuffered(int fd, std::span<const char> buffer, int& filled,
                   APIRET& error);

#endif  // VELMOR_PLATFORM_POSIX_WRITE_ALL_H_
