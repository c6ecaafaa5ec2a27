// Directory enumeration (find-first and find-next) and the attribute query
// that reports one entry as the enumeration would.
//
// An enumeration walks one directory in ascending byte order of the names,
// whatever order the file system keeps, so a listing is the same every time;
// with FIND_AS_LISTED in the selector, in the order the host lists them
// ("." and ".." among the others), for a caller that orders the names
// itself: each name is then given back to the host as it is delivered,
// where in byte order a hashed directory holds nearly all of them until
// the end.
// Only the last component of the search path is a pattern ("*" and "?"; "*.*"
// matches every name, with or without a dot); the directory part is taken
// literally.
//
// What is delivered, by the attribute selector:
// - ordinary files always; directories (among them "." and "..") only with
//   FILE_DIRECTORY; names beginning with a dot, which this host hides, only
//   with FILE_HIDDEN ("." and ".." are not hidden);
// - never a system entry: anything that is neither a regular file nor a
//   directory, judged without following links (fifos, sockets, devices and
//   every symbolic link);
// - never a name the program could not carry: one holding CR, LF, Ctrl-Z or
//   a backslash;
// - in the staging directory held (platform/paths.h), never a name a move
//   gives an old name for a while (platform/files.h, DosMove): never a
//   run's file, and what one holds after a kill stays there, where the
//   directory is then seen to remain.
// Where the host differs from OS/2: directories report size 0 and a file's
// size saturates at the largest 32-bit signed value, so a file of 4 GiB is
// never reported empty or negative.
#ifndef VELMOR_PLATFORM_FIND_H_
#define VELMOR_PLATFORM_FIND_H_

#include <compare>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/errors.h"
#include "platform/short_text.h"

inline constexpr std::uint32_t FILE_READONLY = 0x01;
inline constexpr std::uint32_t FILE_HIDDEN = 0x02;
inline constexpr std::uint32_t FILE_SYSTEM = 0x04;
inline constexpr std::uint32_t FILE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ARCHIVED = 0x20;
// Not an attribute: a selector bit for the order (above).
inline constexpr std::uint32_t FIND_AS_LISTED = 0x10000;

// Identity of a file on the host: two names of one file compare equal.
struct FileId {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// A file told from every other, also from a new one given its inode after
// it was removed: its FileId and when the inode was made, in nanoseconds (0
// where the host or the file system does not tell; then the FileId is all
// there is). What identities, the journal's lines and its records hold.
struct FileKey {
  FileId Id;
  std::uint64_t Birth = 0;
  auto operator<=>(const FileKey&) const = default;
};

struct FoundEntry {
  std::uint32_t Attributes = 0;
  std::int32_t Size = 0;
  ShortText Name;
  // The file as DosQueryPathIdentity tells it (platform/file_identity.h),
  // and what the listing's own look at the entry told besides, so that
  // nobody needs to look again: the exact size, the host's permission bits
  // and the last modification, in nanoseconds since the epoch.
  FileKey Key;
  std::uint64_t ExactSize = 0;
  std::uint32_t HostMode = 0;
  std::int64_t Modified = 0;
  int SearchHandle = -1;
};

// Whether an enumeration delivers the name a before the name b: ascending
// byte order, every byte taken as unsigned (the order of LC_ALL=C ls).
// char_traits<char> and strcmp both compare bytes as unsigned.
inline bool ListedBefore(std::string_view a, std::string_view b) {
  return a.compare(b) < 0;
}
// The same order for names that end in NUL (a name holds no NUL byte),
// without measuring both names at every comparison of a sort.
inline bool ListedBefore(const char* a, const char* b) {
  return std::strcmp(a, b) < 0;
}

// Starts a new enumeration of pattern with selector into entry. NO_ERROR
// with entry filled; otherwise the host's code, or ERROR_NO_MORE_FILES when
// no entry came, and the search is already closed.
[[nodiscard]] APIRET DosFindFirst(const ShortText& pattern,
                                  std::uint32_t selector, FoundEntry& entry);

// DosFindFirst of every name ("*.*") of the anchored directory dir
// (platform/paths.h, which defines Anchor): the directory held is read, not
// the one its path names now, and no path is built.
enum class Anchor;
[[nodiscard]] APIRET DosFindFirstAt(Anchor dir, std::uint32_t selector,
                                    FoundEntry& entry);

// Delivers the next entry of the search. A failed step leaves the entry's
// fields as they were and closes the search; ERROR_NO_MORE_FILES is the
// normal end.
[[nodiscard]] APIRET DosFindNext(FoundEntry& entry);

// Ends a search early. Closing a closed search does nothing.
[[nodiscard]] APIRET DosFindClose(FoundEntry& entry);

// The attribute word of the entry at path (the FILE_* bits above),
// judged without following a link: a link, fifo, socket or device reports
// FILE_SYSTEM. Where OS/2 opens the file, this host asks by path, so an
// unreadable file, a fifo or a file held open elsewhere never blocks or fails
// the query. On failure attributes keeps the caller's value.
// The entry an enumeration of the current directory has just delivered is
// answered from what the enumeration learnt, unless a service has changed
// an entry since.
[[nodiscard]] APIRET DosQueryPathInfo(const ShortText& path,
                                      std::uint32_t& attributes);

#endif  // VELMOR_PLATFORM_FIND_H_
