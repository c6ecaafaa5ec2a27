// Queries on POSIX: fstatat, faccessat, statvfs and readdir, through a
// translation of the path that never makes the default directory of drive C:.
#include "platform/queries.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/attributes.h"
#include "platform/posix/file_id.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/utf8.h"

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

// Letters beyond ASCII are judged by the C library's UTF-8 tables, where the
// host has them.
locale_t Utf8Locale() {
  static const locale_t locale =
      newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

// The code points of a UTF-8 name; false for a name that is not UTF-8 (an
// overlong form or a surrogate among them: folded and encoded again, it
// would meet a name it is not).
bool Decode(std::string_view text, std::vector<wint_t>& points) {
  points.clear();
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char character = DecodeUtf8(text, i);
    if (character.Length == 0) return false;
    points.push_back(static_cast<wint_t>(character.Code));
    i += character.Length;
  }
  return true;
}

void Encode(wint_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

wint_t FoldPoint(wint_t code) {
  const locale_t locale = Utf8Locale();
  if (locale == static_cast<locale_t>(nullptr)) {
    return code < 0x80
               ? static_cast<wint_t>(AsciiLower(static_cast<char>(code)))
               : code;
  }
  return towlower_l(towupper_l(code, locale), locale);
}

wint_t SwapPoint(wint_t code) {
  const locale_t locale = Utf8Locale();
  if (locale == static_cast<locale_t>(nullptr)) return code;
  const wint_t upper = towupper_l(code, locale);
  return upper != code ? upper : towlower_l(code, locale);
}

// name with the case of its ASCII letters swapped; where it has none, of its
// other letters (a directory may fold ASCII letters only, so they are asked
// first). Empty when nothing in name has two cases.
std::string SwappedCase(std::string_view name) {
  std::string swapped(name);
  bool changed = false;
  for (char& c : swapped) {
    if (!IsAsciiLetter(c)) continue;
    c = static_cast<char>(c ^ 0x20);
    changed = true;
  }
  if (changed) return swapped;
  std::vector<wint_t> points;
  if (!Decode(name, points)) return std::string();
  swapped.clear();
  for (const wint_t code : points) {
    const wint_t other = SwapPoint(code);
    changed = changed || other != code;
    Encode(other, swapped);
  }
  return changed ? swapped : std::string();
}

std::vector<std::string> ReadAllNames(DIR* directory) {
  std::vector<std::string> names;
  while (const dirent* item = readdir(directory)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// A listing of the directory at path below dir; null (errno set) when it
// cannot be read.
DIR* OpenListing(int dir, const char* path) {
  const int fd = openat(dir, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* directory = fdopendir(fd);
  if (directory == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return directory;
}

// Whether the directory dir lists name exactly (read through a handle of
// its own, so that dir itself is left as it is).
bool ListsName(int dir, const std::string& name) {
  DIR* directory = OpenListing(dir, ".");
  if (directory == nullptr) return true;
  bool listed = false;
  while (const dirent* item = readdir(directory)) {
    if (name == item->d_name) {
      listed = true;
      break;
    }
  }
  closedir(directory);
  return listed;
}

// Whether the directory dir lists a name that is name up to case (read
// through a handle of its own).
bool ListsNameFoldEqual(int dir, const std::string& name) {
  DIR* directory = OpenListing(dir, ".");
  if (directory == nullptr) return true;
  bool listed = false;
  const std::string folded = FoldedName(name);
  while (const dirent* item = readdir(directory)) {
    if (FoldedName(item->d_name) == folded) {
      listed = true;
      break;
    }
  }
  closedir(directory);
  return listed;
}

// Whether the directory dir drops end from the end of the names it stores,
// asked of its entries in listing order until one tells. The whole listing
// is read only where the longer name is found: on a directory that keeps
// names, one lookup answers.
bool DropsAtEnd(int dir, char end) {
  DIR* directory = OpenListing(dir, ".");
  if (directory == nullptr) return false;
  bool drops = false;
  while (const dirent* item = readdir(directory)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    const std::string longer = name + end;
    struct stat info;
    if (fstatat(dir, longer.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT &&
          fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        break;
      }
      continue;
    }
    // A longer name the listing holds is an entry of its own: no evidence.
    if (ListsNameFoldEqual(dir, longer)) continue;
    drops = true;
    break;
  }
  closedir(directory);
  return drops;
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

// A name to look up with its case swapped, in the directory Dir.
struct Probe {
  int Dir;
  std::string Name;
  bool File;  // a regular file, or of a kind the listing does not tell
};

// Every entry of directory as a probe, those that are not files first (no
// run moves them); names gets every name, sorted.
std::vector<Probe> ProbesOf(DIR* directory, std::vector<std::string>& names) {
  std::vector<Probe> probes;
  while (const dirent* item = readdir(directory)) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
    const bool file = item->d_type == DT_REG || item->d_type == DT_UNKNOWN;
    probes.push_back({dirfd(directory), names.back(), file});
  }
  std::stable_partition(probes.begin(), probes.end(),
                        [](const Probe& probe) { return !probe.File; });
  std::sort(names.begin(), names.end());
  return probes;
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
  entry.Id = IdOf(info);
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
  const bool root = geteuid() == 0;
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
  const int fd = dirfd(directory);
  std::vector<std::string> names;
  std::vector<Probe> probes = ProbesOf(directory, names);
  // The directory's own name in its parent is asked before any file: the
  // answer there is the directory itself unless the parent lists the
  // variant.
  char real[PATH_MAX];
  int parent = -1;
  if (realpath(host.Text, real) != nullptr && std::strcmp(real, "/") != 0) {
    parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
      const auto files = std::find_if(probes.begin(), probes.end(),
                                      [](const Probe& p) { return p.File; });
      probes.insert(files, {parent, BaseName(real), false});
    }
  }
  folding = CaseFolding::kExact;
  for (const Probe& probe : probes) {
    const std::string swapped = SwappedCase(probe.Name);
    // A variant the listing holds is an entry of its own: no evidence.
    if (swapped.empty() ||
        (probe.Dir == fd &&
         std::binary_search(names.begin(), names.end(), swapped))) {
      continue;
    }
    struct stat info;
    if (fstatat(probe.Dir, swapped.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (probe.Dir != fd && ListsName(probe.Dir, swapped)) continue;
      folding = CaseFolding::kFolds;
      break;
    }
    if (errno == ENOENT) break;
  }
  if (parent >= 0) close(parent);
  closedir(directory);
  return NO_ERROR;
}

APIRET DosQueryTrailingDrop(const ShortText& dir, TrailingDrop& drop) {
  HostPath host;
  if (const APIRET rc = QueryPath(dir, host); rc != NO_ERROR) return rc;
  const int fd =
      openat(host.Dir, host.Text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastHostError();
  drop.Dots = DropsAtEnd(fd, '.');
  drop.Blanks = DropsAtEnd(fd, ' ');
  close(fd);
  return NO_ERROR;
}

// A name that is UTF-8 folds every code point, any other its ASCII letters
// alone; the two kinds of form never meet (a form of the first is UTF-8, one
// of the second is not), as no name of one kind differs from one of the
// other in letter case alone.
std::string FoldedName(std::string_view name) {
  std::string folded(name);
  bool ascii = true;
  for (char& c : folded) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    c = AsciiLower(c);
  }
  std::vector<wint_t> points;
  if (ascii || !Decode(name, points)) return folded;
  folded.clear();
  for (const wint_t code : points) Encode(FoldPoint(code), folded);
  return folded;
}

bool NameComparesAlike(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}
