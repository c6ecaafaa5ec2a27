// Enumeration on POSIX: the directory is read whole and its names sorted at
// find-first; each step then judges one entry with a single fstatat. The
// attribute query lives here too, beside the entry it may answer from.
#include "platform/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/posix/attributes.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"

namespace {

// Names kept in blocks of 64 KiB, never moved once written: a store that
// grows by copying holds two copies of itself at its peak. A name's place
// is its block's number and its offset there in one word.
constexpr std::size_t kBlockBits = 16;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

struct NameStore {
  std::vector<std::unique_ptr<char[]>> Blocks;
  std::size_t Used = kBlockSize;  // of the last block

  const char* At(std::uint32_t at) const {
    return Blocks[at >> kBlockBits].get() + (at & (kBlockSize - 1));
  }

  // Room for size bytes (at most a block), and its place in at.
  char* Add(std::size_t size, std::uint32_t& at) {
    if (Used + size > kBlockSize) {
      Blocks.emplace_back(new char[kBlockSize]);
      Used = 0;
    }
    at = static_cast<std::uint32_t>(((Blocks.size() - 1) << kBlockBits) | Used);
    char* room = Blocks.back().get() + Used;
    Used += size;
    return room;
  }

  void Release() {
    std::vector<std::unique_ptr<char[]>>().swap(Blocks);
    Used = kBlockSize;
  }
};

struct Search {
  DIR* Directory = nullptr;
  std::uint32_t Selector = 0;
  bool InCurrentDir = false;         // its entries may answer attribute queries
  NameStore Names;                   // every kept name, NUL-terminated
  std::vector<std::uint32_t> Order;  // places in Names, sorted
  std::size_t Next = 0;
};

// One search at a time is all a run needs; a few more cost nothing.
std::array<Search, 4> searches;

// The entry an enumeration of the current directory delivered last, so that
// the attribute query made for it right away needs no second fstatat. It
// holds while no service has changed an entry since (ChangeCount).
struct Delivered {
  bool Known = false;
  std::uint64_t Changes = 0;
  char Name[NAME_MAX + 1];
  struct stat Info;
};

Delivered delivered;

void RememberDelivered(const char* name, const struct stat& info) {
  const std::size_t length = std::strlen(name);
  delivered.Known = length < sizeof delivered.Name;
  if (!delivered.Known) return;
  std::memcpy(delivered.Name, name, length + 1);
  delivered.Info = info;
  delivered.Changes = ChangeCount();
}

bool RecallDelivered(const HostPath& host, struct stat& info) {
  if (!delivered.Known || delivered.Changes != ChangeCount() ||
      host.Dir != AT_FDCWD || std::strcmp(host.Text, delivered.Name) != 0) {
    return false;
  }
  info = delivered.Info;
  return true;
}

const char* BaseName(const char* host) {
  const char* slash = std::strrchr(host, '/');
  return slash == nullptr ? host : slash + 1;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (MatchesPattern(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern[0] != '?' && pattern[0] != name[0]) return false;
  return MatchesPattern(pattern.substr(1), name.substr(1));
}

// The bytes a name the program carries never holds, by byte: one look-up
// a character.
constexpr std::array<bool, 256> kUncarried = [] {
  std::array<bool, 256> uncarried{};
  for (const char c : {'\r', '\n', '\x1a', '\\'}) {
    uncarried[static_cast<unsigned char>(c)] = true;
  }
  return uncarried;
}();

bool CanCarry(std::string_view name) {
  for (const char c : name) {
    if (kUncarried[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

void CloseSearch(Search& search) {
  delivered.Known = false;
  if (search.Directory != nullptr) closedir(search.Directory);
  search.Directory = nullptr;
  // Released, not kept for the next search: the run holds its new names
  // between its two listings.
  search.Names.Release();
  std::vector<std::uint32_t>().swap(search.Order);
  search.Next = 0;
}

std::uint32_t Keep(Search& search, std::string_view name) {
  std::uint32_t at = 0;
  char* kept = search.Names.Add(name.size() + 1, at);
  std::memcpy(kept, name.data(), name.size());
  kept[name.size()] = '\0';
  return at;
}

// Listings often come in order or in its reverse, but for an entry or two
// made later (tmpfs lists the newest entry first; a staging directory is
// filled in order; the staging directory itself is newer than the files):
// the names are split into runs, in order or strictly reversed (names are
// unique), and a few runs are merged, n comparisons a merge. Any other order
// (a hashed directory) makes many short runs and is sorted.
constexpr std::size_t kMostRunsMerged = 8;

void SortNames(Search& search) {
  const NameStore& names = search.Names;
  const auto before = [&names](std::uint32_t a, std::uint32_t b) {
    return ListedBefore(names.At(a), names.At(b));
  };
  std::vector<std::uint32_t>& order = search.Order;
  const auto start = order.begin();
  const std::size_t count = order.size();
  std::size_t ends[kMostRunsMerged + 1];
  std::size_t runs = 0;
  for (std::size_t i = 0; i < count;) {
    if (runs == kMostRunsMerged) {
      std::sort(order.begin(), order.end(), before);
      return;
    }
    std::size_t end = i + 1;
    if (end < count && before(order[end], order[i])) {
      while (end + 1 < count && before(order[end + 1], order[end])) ++end;
      std::reverse(start + static_cast<std::ptrdiff_t>(i),
                   start + static_cast<std::ptrdiff_t>(++end));
    } else {
      while (end < count && !before(order[end], order[end - 1])) ++end;
    }
    ends[runs++] = end;
    i = end;
  }
  for (std::size_t run = 1; run < runs; ++run) {
    std::inplace_merge(start,
                       start + static_cast<std::ptrdiff_t>(ends[run - 1]),
                       start + static_cast<std::ptrdiff_t>(ends[run]), before);
  }
}

// "." and ".." are left out of the sort and put where they belong after
// it: a name beginning with a byte below the dot lists before them.
void PlaceDotEntry(Search& search, std::uint32_t at) {
  const NameStore& names = search.Names;
  const auto place =
      std::lower_bound(search.Order.begin(), search.Order.end(), at,
                       [&names](std::uint32_t a, std::uint32_t b) {
                         return ListedBefore(names.At(a), names.At(b));
                       });
  search.Order.insert(place, at);
}

APIRET ReadNames(Search& search, std::string_view pattern) {
  std::uint32_t dots[2];
  int dot_count = 0;
  errno = 0;
  while (const dirent* item = readdir(search.Directory)) {
    const std::string_view name = item->d_name;
    if (!MatchesPattern(pattern, name) || !CanCarry(name)) continue;
    if (IsDotEntry(name)) {
      if (dot_count < 2) dots[dot_count++] = Keep(search, name);
      continue;
    }
    if (IsHiddenName(name) && (search.Selector & FILE_HIDDEN) == 0) continue;
    search.Order.push_back(Keep(search, name));
  }
  if (errno != 0) return LastHostError();
  SortNames(search);
  for (int i = 0; i < dot_count; ++i) PlaceDotEntry(search, dots[i]);
  return NO_ERROR;
}

// The search an entry's handle names, null for a handle that names none.
Search* SearchOf(const FoundEntry& entry) {
  if (entry.SearchHandle < 0 ||
      entry.SearchHandle >= static_cast<int>(searches.size())) {
    return nullptr;
  }
  return &searches[static_cast<std::size_t>(entry.SearchHandle)];
}

// Steps until an entry the selector lets through, or the end of the names.
APIRET Deliver(Search& search, FoundEntry& entry) {
  while (search.Next < search.Order.size()) {
    const char* name = search.Names.At(search.Order[search.Next++]);
    struct stat info;
    if (fstatat(dirfd(search.Directory), name, &info, AT_SYMLINK_NOFOLLOW) !=
        0) {
      continue;  // vanished since the directory was read
    }
    const bool directory = S_ISDIR(info.st_mode);
    if (!directory && !S_ISREG(info.st_mode)) continue;
    if (directory && (search.Selector & FILE_DIRECTORY) == 0) continue;
    entry.Attributes = AttributesOf(name, info);
    entry.Size = directory ? 0
                           : static_cast<std::int32_t>(
                                 std::min<off_t>(info.st_size, INT32_MAX));
    Assign(entry.Name, name);
    entry.Id = FileId{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
    if (search.InCurrentDir) RememberDelivered(name, info);
    return NO_ERROR;
  }
  return ERROR_NO_MORE_FILES;
}

}  // namespace

APIRET DosQueryPathInfo(const ShortText& path, std::uint32_t& attributes) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kLook, host); rc != NO_ERROR) {
    return rc;
  }
  struct stat info;
  if (!RecallDelivered(host, info) &&
      fstatat(host.Dir, host.Text, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastHostError();
  }
  attributes = AttributesOf(BaseName(host.Text), info);
  return NO_ERROR;
}

APIRET DosFindFirst(const ShortText& pattern, std::uint32_t selector,
                    FoundEntry& entry) {
  const auto free_slot =
      std::find_if(searches.begin(), searches.end(),
                   [](const Search& s) { return s.Directory == nullptr; });
  if (free_slot == searches.end()) return ERROR_TOO_MANY_OPEN_FILES;

  const std::string_view chars = View(pattern);
  const std::size_t split = chars.find_last_of("\\:");
  ShortText directory = pattern;
  if (split == std::string_view::npos) {
    Assign(directory, ".");
  } else {
    // Keep the backslash of a root ("Z:\*.*" searches "Z:\").
    KeepFirst(directory, static_cast<int>(split) + 1);
  }
  HostPath host;
  if (const APIRET rc = ToHostPath(directory, Intent::kLook, host);
      rc != NO_ERROR) {
    return rc;
  }
  Search& search = *free_slot;
  const int fd =
      openat(host.Dir, host.Text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastHostError();
  search.Directory = fdopendir(fd);
  if (search.Directory == nullptr) {
    close(fd);
    return LastHostError();
  }
  search.Selector = selector;
  struct stat listed, current;
  search.InCurrentDir = fstat(fd, &listed) == 0 && stat(".", &current) == 0 &&
                        listed.st_dev == current.st_dev &&
                        listed.st_ino == current.st_ino;
  const std::string_view mask =
      split == std::string_view::npos ? chars : chars.substr(split + 1);
  APIRET rc = ReadNames(search, mask);
  if (rc == NO_ERROR) rc = Deliver(search, entry);
  if (rc != NO_ERROR) {
    CloseSearch(search);
    return rc;
  }
  entry.SearchHandle = static_cast<int>(free_slot - searches.begin());
  return NO_ERROR;
}

APIRET DosFindNext(FoundEntry& entry) {
  Search* found = SearchOf(entry);
  if (found == nullptr || found->Directory == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  Search& search = *found;
  const APIRET rc = Deliver(search, entry);
  if (rc != NO_ERROR) {
    CloseSearch(search);
    entry.SearchHandle = -1;
  }
  return rc;
}

APIRET DosFindClose(FoundEntry& entry) {
  if (Search* search = SearchOf(entry)) CloseSearch(*search);
  entry.SearchHandle = -1;
  return NO_ERROR;
}
