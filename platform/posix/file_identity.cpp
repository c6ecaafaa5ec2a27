// Identities on POSIX: lstat's device, inode, size, mode and link count,
// with the birth where the host's stat call (posix/system_calls.h) has it.
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/system_calls.h"

namespace {

void Fill(const struct stat& info, std::uint64_t birth,
          FileIdentity& identity) {
  identity.Id = FileId{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
  identity.Birth = birth;
  identity.Size = static_cast<std::uint64_t>(info.st_size);
  identity.HostMode = static_cast<std::uint32_t>(info.st_mode & 07777);
  identity.Links = static_cast<std::uint32_t>(info.st_nlink);
  identity.Regular = S_ISREG(info.st_mode);
}

APIRET IdentityOf(const HostPath& host, FileIdentity& identity) {
  struct stat info;
  std::uint64_t birth = 0;
  if (StatEntry(host.Dir, host.Text, info, birth) != 0) return LastHostError();
  Fill(info, birth, identity);
  return NO_ERROR;
}

APIRET SetHostMode(const HostPath& host, std::uint32_t host_mode) {
  struct stat info;
  if (fstatat(host.Dir, host.Text, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastHostError();
  }
  if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
  return fchmodat(host.Dir, host.Text, static_cast<mode_t>(host_mode & 07777),
                  AT_SYMLINK_NOFOLLOW) == 0
             ? NO_ERROR
             : LastHostError();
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

APIRET DosSetHostMode(const ShortText& path, std::uint32_t host_mode) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kChange, host);
      rc != NO_ERROR) {
    return rc;
  }
  return SetHostMode(host, host_mode);
}

APIRET DosSetHostModeAt(Anchor dir, const ShortText& name,
                        std::uint32_t host_mode) {
  HostPath host;
  if (const APIRET rc = ToAnchoredPath(dir, name, Intent::kChange, host);
      rc != NO_ERROR) {
    return rc;
  }
  return SetHostMode(host, host_mode);
}

APIRET DosQueryCurrentDirId(FileIdentity& identity) {
  struct stat info;
  std::uint64_t birth = 0;
  if (StatEntry(AT_FDCWD, ".", info, birth) != 0) return LastHostError();
  Fill(info, birth, identity);
  return NO_ERROR;
}
