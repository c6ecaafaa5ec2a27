// Identities on POSIX: lstat's device, inode, size, mode, link count and
// modification,
// with the birth where the host's stat call (posix/system_calls.h) has it.
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/file_id.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/system_calls.h"

namespace {

void Fill(const struct stat& info, std::uint64_t birth,
          FileIdentity& identity) {
  // An inode number can be given to a new file after a delete; the birth, where the host tells it,
  // helps keep the two keys apart.
  identity.Key = {IdOf(info), birth};
  identity.Size = static_cast<std::uint64_t>(info.st_size);
  // Permission, set-id and sticky bits stay; the file type is masked off, so a regular file's
  // 0100644 becomes 0644.
  identity.HostMode = static_cast<std::uint32_t>(info.st_mode & 07777);
  identity.Links = static_cast<std::uint32_t>(info.st_nlink);
  // Nanoseconds in one number: 2 s and 5 ns give 2000000005. The seconds are widened before the
  // multiplication, which a 32-bit time type would overflow.
  identity.Modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
      info.st_mtim.tv_nsec;
  identity.Regular = S_ISREG(info.st_mode);
}

APIRET IdentityOf(const HostPath& host, FileIdentity& identity) {
  struct stat info;
  std::uint64_t birth = 0;
  // On failure identity is left as the caller had it.
  if (StatEntry(host.Dir, host.Text, info, birth) != 0) return LastHostError();
  Fill(info, birth, identity);
  return NO_ERROR;
}

// Changes the mode of the regular file host names when it is the file key
// names, through the handle its identity was read on.
APIRET SetCheckedHostMode(const HostPath& host, const FileKey& key,
                          std::uint32_t host_mode) {
  // While the handle is open the host cannot reuse the file's inode number, so a match found below
  // still holds when the mode is changed.
  const int handle = OpenEntryHandle(host.Dir, host.Text);
  if (handle < 0) return LastHostError();
  struct stat info;
  std::uint64_t born = 0;
  APIRET rc = NO_ERROR;
  if (StatEntry(handle, "", info, born) != 0) {
    // Taken before close, which may itself set errno.
    rc = LastHostError();
  } else if (!S_ISREG(info.st_mode) || FileKey{IdOf(info), born} != key) {
    // Another file now under the name, or an entry that is not a regular file, keeps its mode.
    rc = ERROR_ACCESS_DENIED;
  } else if (ChangeModeOf(handle, info, host.Dir, host.Text,
                          static_cast<mode_t>(host_mode & 07777)) != 0) {
    rc = LastHostError();
  }
  close(handle);
  return rc;
}

}  // namespace

APIRET DosQueryPathIdentity(const ShortText& path, FileIdentity& identity) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kLook, host); rc != NO_ERROR) {
    return rc;
  }
  return IdentityOf(host, identity);
}

APIRET DosQueryIdentityAt(Anchor dir, const ShortText& name,
                          FileIdentity& identity) {
  HostPath host;
  if (const APIRET rc = ToAnchoredPath(dir, name, Intent::kLook, host);
      rc != NO_ERROR) {
    return rc;
  }
  return IdentityOf(host, identity);
}

APIRET DosSetCheckedHostModeAt(Anchor dir, const ShortText& name,
                               const FileKey& key, std::uint32_t host_mode) {
  HostPath host;
  if (const APIRET rc = ToAnchoredPath(dir, name, Intent::kChange, host);
      rc != NO_ERROR) {
    return rc;
  }
  return SetCheckedHostMode(host, key, host_mode);
}

APIRET DosQueryCurrentDirId(FileIdentity& identity) {
  struct stat info;
  std::uint64_t birth = 0;
  // No path is translated here: the host resolves "." itself, and Regular comes out false for a
  // directory.
  if (StatEntry(AT_FDCWD, ".", info, birth) != 0) return LastHostError();
  Fill(info, birth, identity);
  return NO_ERROR;
}
