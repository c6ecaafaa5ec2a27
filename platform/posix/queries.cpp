// Queries on POSIX: fstatat, faccessat, statvfs and readdir, through a
// translation of the path that never makes the default directory of drive C:.
// What a directory does to names is probed in posix/name_probes.cpp.
#include "platform/queries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/attributes.h"
#include "platform/posix/effective_uid.h"
#include "platform/posix/file_id.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/listing.h"
#include "platform/posix/name_probes.h"

namespace {

APIRET QueryPath(const ShortText& path, HostPath& host) {
  host.Dir = AT_FDCWD;
  if (path.Cut) return ERROR_FILENAME_EXCED_RANGE;
  return TranslateHostPath(View(path), CreateDefault::kNo, host);
}

bool IsDriveCRoot(std::string_view path) {
  return (path == "C:" || path == "C:\\" || path == "c:" || path == "c:\\");
}

bool DriveCIsNamed() {
  const char* named = std::getenv("VELMOR_DRIVE_C");
  return named != nullptr && named[0] != '\0';
}

// The nearest level of host that exists, where missing levels would be
// made; host itself when it exists.
void NearestExistingLevel(char* host) {
  struct stat info;
  while (lstat(host, &info) != 0 && errno == ENOENT) {
    char* slash = std::strrchr(host, '/');
    if (slash == nullptr) return;
    if (slash == host) {
      host[1] = '\0';
      return;
    }
    *slash = '\0';
  }
}

std::vector<std::string> ReadAllNames(DIR* directory) {
  std::vector<std::string> names;
  while (const dirent* item = readdir(directory)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// The form of name that a directory folding ASCII letters or dropping
// trailing dots and blanks finds alike, and its hash; false for a name
// beyond ASCII.
bool HashOfLookupForm(std::string_view name, std::uint64_t& hash) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    name.remove_suffix(1);
  }
  hash = 14695981039346656037u;  // FNV-1a
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    hash = (hash ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211u;
  }
  return true;
}

// 2^20 bits: at 100,000 names about one name in 30 is looked up in vain.
constexpr std::size_t kAbsentBitsLog = 20;
constexpr std::uint64_t kAbsentBitMask =
    (std::uint64_t{1} << kAbsentBitsLog) - 1;

template <typename Visit>
void ForEachBitOf(std::uint64_t hash, Visit visit) {
  visit(hash & kAbsentBitMask);
  visit((hash >> 32) & kAbsentBitMask);
}

}  // namespace

APIRET DosQueryDriveC() { return QueryDriveC(); }

APIRET DosQueryEntry(const ShortText& path, FoundEntry& entry) {
  HostPath host;
  if (const APIRET rc = QueryPath(path, host); rc != NO_ERROR) return rc;
  struct stat info;
  if (fstatat(host.Dir, host.Text, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastHostError();
  }
  const char* slash = std::strrchr(host.Text, '/');
  const char* name =
      slash == nullptr || slash[1] == '\0' ? host.Text : slash + 1;
  entry.Attributes = AttributesOf(name, info);
  entry.Size =
      S_ISDIR(info.st_mode)
          ? 0
          : static_cast<std::int32_t>(std::min<off_t>(info.st_size, INT32_MAX));
  Assign(entry.Name, name);
  entry.Key.Id = IdOf(info);
  return NO_ERROR;
}

APIRET DosQueryWriteAccess(const ShortText& dir) {
  HostPath host;
  APIRET rc = QueryPath(dir, host);
  // The default drive C:, not made yet, is asked of the nearest level that
  // exists, where it would be made.
  if (rc == ERROR_FILE_NOT_FOUND && IsDriveCRoot(View(dir)) &&
      !DriveCIsNamed()) {
    host.Dir = AT_FDCWD;
    rc = TranslatePath(View(dir), DriveCHostDir(CreateDefault::kNo), host);
    if (rc == NO_ERROR) NearestExistingLevel(host.Text);
  }
  if (rc != NO_ERROR) return rc;
  struct stat info;
  if (fstatat(host.Dir, host.Text, &info, 0) != 0) return LastHostError();
  if (!S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
  return faccessat(host.Dir, host.Text, W_OK | X_OK, AT_EACCESS) == 0
             ? NO_ERROR
             : LastHostError();
}

APIRET DosQueryEntryCount(const ShortText& dir, std::int32_t& count) {
  HostPath host;
  if (const APIRET rc = QueryPath(dir, host); rc != NO_ERROR) return rc;
  DIR* directory = OpenListing(host.Dir, host.Text);
  if (directory == nullptr) return LastHostError();
  // Counted as read, not kept: a directory of a run holds 99,999 names.
  std::size_t entries = 0;
  while (const dirent* item = readdir(directory)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") ++entries;
  }
  count = static_cast<std::int32_t>(std::min<std::size_t>(entries, INT32_MAX));
  closedir(directory);
  return NO_ERROR;
}

APIRET DosQueryEntryNames(const ShortText& dir,
                          std::vector<std::string>& names) {
  HostPath host;
  if (const APIRET rc = QueryPath(dir, host); rc != NO_ERROR) return rc;
  DIR* directory = OpenListing(host.Dir, host.Text);
  if (directory == nullptr) return LastHostError();
  names = ReadAllNames(directory);
  closedir(directory);
  return NO_ERROR;
}

APIRET DosQueryEachEntryName(
    const ShortText& dir, const std::function<void(std::string_view)>& each) {
  HostPath host;
  if (const APIRET rc = QueryPath(dir, host); rc != NO_ERROR) return rc;
  DIR* directory = OpenListing(host.Dir, host.Text);
  if (directory == nullptr) return LastHostError();
  // A listing cut short by an error would hand on a part as the whole.
  errno = 0;
  while (const dirent* item = readdir(directory)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") each(name);
    errno = 0;
  }
  const APIRET rc = errno != 0 ? LastHostError() : NO_ERROR;
  closedir(directory);
  return rc;
}

APIRET DosQueryRoomForDir(const ShortText& dir) {
  HostPath host;
  if (const APIRET rc = QueryPath(dir, host); rc != NO_ERROR) return rc;
  const int fd =
      openat(host.Dir, host.Text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastHostError();
  struct stat info;
  struct statvfs counts;
  const bool known = fstat(fd, &info) == 0 && fstatvfs(fd, &counts) == 0;
  const APIRET rc = known ? NO_ERROR : LastHostError();
  close(fd);
  if (!known) return rc;
  // Root may also use what the file system keeps back for it (ext4 keeps
  // five per cent of its blocks).
  const bool root = EffectiveUid() == 0;
  const fsblkcnt_t blocks = root ? counts.f_bfree : counts.f_bavail;
  const fsfilcnt_t inodes = root ? counts.f_ffree : counts.f_favail;
  // A file system that makes inodes as it needs them counts none (btrfs),
  // and fusefat counts no blocks: only a count that is spent says
  // something.
  const bool no_inode = counts.f_files > 0 && inodes == 0;
  const bool no_block =
      counts.f_blocks > 0 && info.st_blocks > 0 && blocks == 0;
  return no_inode || no_block ? ERROR_DISK_FULL : NO_ERROR;
}

APIRET DosQueryAbsentNames(const ShortText& dir, AbsentNames& absent) {
  absent = AbsentNames();
  HostPath host;
  if (const APIRET rc = QueryPath(dir, host); rc != NO_ERROR) return rc;
  DIR* directory = OpenListing(host.Dir, host.Text);
  if (directory == nullptr) return LastHostError();
  absent.Bits.assign((kAbsentBitMask + 1) / 64, 0);
  bool beyond_ascii = false;
  errno = 0;
  while (const dirent* item = readdir(directory)) {
    std::uint64_t hash = 0;
    if (!HashOfLookupForm(item->d_name, hash)) {
      beyond_ascii = true;
      break;
    }
    ForEachBitOf(hash, [&absent](std::uint64_t bit) {
      absent.Bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
    });
  }
  const bool whole = errno == 0 && !beyond_ascii;
  closedir(directory);
  if (!whole) {
    absent = AbsentNames();
    return NO_ERROR;
  }
  absent.Known = true;
  return NO_ERROR;
}

bool SurelyAbsent(const AbsentNames& absent, std::string_view name) {
  std::uint64_t hash = 0;
  if (!absent.Known || name.find('~') != std::string_view::npos ||
      !HashOfLookupForm(name, hash)) {
    return false;
  }
  bool all_set = true;
  ForEachBitOf(hash, [&](std::uint64_t bit) {
    all_set = all_set && (absent.Bits[bit / 64] >> (bit % 64) & 1) != 0;
  });
  return !all_set;
}

APIRET DosQueryCaseFolding(const ShortText& dir, CaseFolding& folding) {
  HostPath host;
  if (const APIRET rc = QueryPath(dir, host); rc != NO_ERROR) return rc;
  DIR* directory = OpenListing(host.Dir, host.Text);
  if (directory == nullptr) return LastHostError();
  folding = CaseFoldingOf(directory, host.Text);
  closedir(directory);
  return NO_ERROR;
}

// Probed for every directory, never remembered for its device: st_dev
// does not tell one file system alone. A network file system (CIFS)
// or one in user space (sshfs, mergerfs) shows under one device the
// directories of every file system the server or its branches hold, a FAT
// stick mounted below a share among them, and each drops what it drops.
APIRET DosQueryTrailingDrop(const ShortText& dir, TrailingDrop& drop) {
  HostPath host;
  if (const APIRET rc = QueryPath(dir, host); rc != NO_ERROR) return rc;
  DIR* directory = OpenListing(host.Dir, host.Text);
  if (directory == nullptr) return LastHostError();
  drop = TrailingDropOf(directory);
  closedir(directory);
  return NO_ERROR;
}

int DosQueryHandleRoom() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // Handles are given lowest first: the one opened here is the lowest free.
  const int lowest = open("/", O_PATH | O_CLOEXEC);
  if (lowest < 0) return 0;
  close(lowest);
  const rlim_t most = std::min<rlim_t>(limit.rlim_cur, INT_MAX);
  return most > static_cast<rlim_t>(lowest) ? static_cast<int>(most) - lowest
                                            : 0;
}
