// Identities on POSIX: lstat's device, inode, size, mode and link count.
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"

namespace {

APIRET IdentityOf(const HostPath& host, FileIdentity& identity) {
  struct stat info;
  if (fstatat(host.Dir, host.Text, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastHostError();
  }
  identity.Id = FileId{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
  identity.Size = static_cast<std::uint64_t>(info.st_size);
  identity.HostMode = static_cast<std::uint32_t>(info.st_mode & 07777);
  identity.Links = static_cast<std::uint32_t>(info.st_nlink);
  identity.Regular = S_ISREG(info.st_mode);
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

APIRET DosQueryCurrentDirId(FileId& id) {
  struct stat info;
  if (stat(".", &info) != 0) return LastHostError();
  id = FileId{static_cast<std::uint64_t>(info.st_dev),
              static_cast<std::uint64_t>(info.st_ino)};
  return NO_ERROR;
}
