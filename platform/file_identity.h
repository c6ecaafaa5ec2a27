// What tells one file from another: identity, exact size and host mode.
//
// A name can be given to another file at any time; the identity (device
// and inode, and where the file system tells it the birth, as a new file
// in the place of a removed one may get its inode) and the size tell
// whether the file under a name is still the one seen before. The host's
// permission bits are carried opaquely, so that they can be given back
// exactly: the OS/2 attribute word cannot hold them (read-only set or clear
// is all it says).
#ifndef VELMOR_PLATFORM_FILE_IDENTITY_H_
#define VELMOR_PLATFORM_FILE_IDENTITY_H_

#include <cstdint>

#include "platform/errors.h"
#include "platform/find.h"
#include "platform/paths.h"
#include "platform/short_text.h"

struct FileIdentity {
  FileKey Key;
  std::uint64_t Size = 0;      // exact, never saturated
  std::uint32_t HostMode = 0;  // permission bits, as the host keeps them
  std::uint32_t Links = 0;     // names the file has
  // The last modification, in nanoseconds since the epoch, as a listing
  // tells it (FoundEntry::Modified).
  std::int64_t Modified = 0;
  bool Regular = false;  // a regular file, not a link or anything else
};

// The entry at path, judged without following a link. Fails with the
// host's code (ERROR_FILE_NOT_FOUND when there is no such entry).
[[nodiscard]] APIRET DosQueryPathIdentity(const ShortText& path,
                                          FileIdentity& identity);

// DosQueryPathIdentity of the entry name of the anchored directory dir
// (platform/paths.h), whatever the length of its path.
[[nodiscard]] APIRET DosQueryIdentityAt(Anchor dir, const ShortText& name,
                                        FileIdentity& identity);

// Gives the regular file name of the anchored directory dir the host mode
// bits host_mode, when it is the file key names (as FileIdentity tells
// it): the entry is opened without
// following a link, its identity read on that handle and the mode changed
// through the same handle, so that a file put under the name meanwhile is
// never changed. Fails with ERROR_ACCESS_DENIED when the entry is another
// file or no regular file, and with the host's code when the mode cannot be
// changed (on Linux a file that cannot be opened for reading is changed
// through /proc, and fails where /proc is missing; elsewhere it is opened
// for writing, never truncated, and fails where neither is allowed).
[[nodiscard]] APIRET DosSetCheckedHostModeAt(Anchor dir, const ShortText& name,
                                             const FileKey& key,
                                             std::uint32_t host_mode);

// Identity of the current directory (its size and mode as well).
[[nodiscard]] APIRET DosQueryCurrentDirId(FileIdentity& identity);

#endif  // VELMOR_PLATFORM_FILE_IDENTITY_H_
