// What a directory does to the names it is asked for, told by asking it
// about its own entries rather than by a table of file systems: whether it
// folds letter case, what it drops from the end of a name, and the folded
// form of a name by which such a directory compares.
#include "platform/posix/name_probes.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/host_path.h"
#include "platform/posix/listing.h"
#include "platform/utf8.h"

namespace {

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

// What one entry's name tells of whether the directory dir drops end from
// the end of the names it stores: the longer name is looked up, and where it
// is not found, the entry's own name (asked once an entry, in exists: -1
// not yet, 0 gone, 1 there) tells that it keeps names.
enum class Evidence { kNone, kKeeps, kDrops };
Evidence DropEvidence(int dir, const std::string& name, char end, int& exists) {
  const std::string longer = name + end;
  struct stat info;
  if (fstatat(dir, longer.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Evidence::kNone;
    if (exists < 0) {
      exists = fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    }
    return exists == 1 ? Evidence::kKeeps : Evidence::kNone;
  }
  // A longer name the listing holds is an entry of its own: no evidence.
  return ListsNameFoldEqual(dir, longer) ? Evidence::kNone : Evidence::kDrops;
}

// One question of a directory, told by the first entry that gives evidence.
struct DropProbe {
  char End;
  bool Told = false;
  bool Drops = false;
};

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

CaseFolding CaseFoldingOf(DIR* directory, const char* host) {
  const int fd = dirfd(directory);
  std::vector<std::string> names;
  std::vector<Probe> probes = ProbesOf(directory, names);
  // The directory's own name in its parent is asked before any file: the
  // answer there is the directory itself unless the parent lists the
  // variant.
  char real[PATH_MAX];
  int parent = -1;
  if (realpath(host, real) != nullptr && std::strcmp(real, "/") != 0) {
    parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
      const auto files = std::find_if(probes.begin(), probes.end(),
                                      [](const Probe& p) { return p.File; });
      probes.insert(files, {parent, BaseName(real), false});
    }
  }
  CaseFolding folding = CaseFolding::kExact;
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
  return folding;
}

// Both ends asked of the entries in listing order, in one reading, each
// until an entry tells: the answers are those of a reading for each end, as
// both readings would list the entries in the same order. The whole listing
// is read only where a longer name is found: on a directory that keeps
// names, its first entry answers both.
TrailingDrop TrailingDropOf(DIR* directory) {
  const int dir = dirfd(directory);
  DropProbe probes[] = {{'.'}, {' '}};
  bool told = false;
  while (!told) {
    const dirent* item = readdir(directory);
    if (item == nullptr) break;
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    int exists = -1;
    told = true;
    for (DropProbe& probe : probes) {
      if (!probe.Told) {
        const Evidence evidence = DropEvidence(dir, name, probe.End, exists);
        probe.Told = evidence != Evidence::kNone;
        probe.Drops = evidence == Evidence::kDrops;
      }
      told = told && probe.Told;
    }
  }
  return {probes[0].Drops, probes[1].Drops};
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
