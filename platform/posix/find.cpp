// Enumeration on POSIX: the directory is read whole at find-first, each
// entry judged with one stat (with its birth, posix/system_calls.h) as the
// listing delivers it (while the
// kernel has it at hand: stated later, in sorted order, a large directory's
// entries have left the processor's caches), and the names sorted. Each
// step then delivers an entry as the listing found it, as a find buffer
// filled at find-first would; once a service of this program has changed
// an entry since, as it is now. The attribute query lives here too, beside
// the entry it may answer from.
#include "platform/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/packed_number.h"
#include "platform/posix/attributes.h"
#include "platform/posix/file_id.h"
#include "platform/posix/held_dirs.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/system_calls.h"

namespace {

// Names kept in blocks of 64 KiB, never moved once written: a store that
// grows by copying holds two copies of itself at its peak. A name's place
// is its block's number and its offset there in one word. A block goes
// back to the host once every name in it is delivered: the caller keeps
// what it is delivered, and a listing that comes in order or in its
// reverse (tmpfs) then never holds both in full. One block given back is
// kept, for the next.
constexpr std::size_t kBlockBits = 16;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

// One block given back is kept for the next one asked for: a walk lists
// many small directories, each of which would map a block and unmap it.
char* spare_block = nullptr;

struct Unmap {
  void operator()(char* block) const {
    if (spare_block == nullptr) {
      spare_block = block;
    } else {
      munmap(block, kBlockSize);
    }
  }
};

struct NameStore {
  std::vector<std::unique_ptr<char, Unmap>> Blocks;
  std::vector<std::uint32_t> Pending;  // names not yet delivered, a block
  std::size_t Used = kBlockSize;       // of the last block

  const char* At(std::uint32_t at) const {
    return Blocks[at >> kBlockBits].get() + (at & (kBlockSize - 1));
  }

  // Room for size bytes (at most a block), and its place in at. Throws
  // std::bad_alloc, as new does, when the host has no memory to give.
  char* Add(std::size_t size, std::uint32_t& at) {
    if (Used + size > kBlockSize) {
      void* block = std::exchange(spare_block, nullptr);
      if (block == nullptr) {
        block = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      }
      if (block == MAP_FAILED) throw std::bad_alloc();
      Blocks.emplace_back(static_cast<char*>(block));
      Pending.push_back(0);
      Used = 0;
    }
    at = static_cast<std::uint32_t>(((Blocks.size() - 1) << kBlockBits) | Used);
    ++Pending.back();
    char* room = Blocks.back().get() + Used;
    Used += size;
    return room;
  }

  // The name at at is delivered.
  void Delivered(std::uint32_t at) {
    if (--Pending[at >> kBlockBits] == 0) Blocks[at >> kBlockBits].reset();
  }

  void Release() {
    std::vector<std::unique_ptr<char, Unmap>>().swap(Blocks);
    std::vector<std::uint32_t>().swap(Pending);
    Used = kBlockSize;
  }
};

// What the listing learnt of an entry, kept right after its name's NUL:
// the attribute word's low byte, the birth, and packed (platform/
// packed_number.h) the exact size, the inode, the permission bits, the
// modification's distance from the birth and, only where it is not the
// directory's (a mount point), the device: about 20 bytes.
struct Listed {
  std::uint8_t Attributes;
  std::uint64_t Size;
  FileId Id;
  std::uint64_t Birth;
  std::int64_t Modified;
  std::uint16_t HostMode;
};
constexpr std::uint8_t kOwnDevice = 0x80;
static_assert((FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY |
               FILE_ARCHIVED) < kOwnDevice);
constexpr std::size_t kMostListedBytes = 1 + 8 + 5 * kMostPackedBytes;

struct Search {
  DIR* Directory = nullptr;
  std::uint32_t Selector = 0;
  bool InCurrentDir = false;  // its entries may answer attribute queries
  std::uint64_t Device = 0;   // the directory's
  std::uint64_t Changes = 0;  // ChangeCount when it was listed
  NameStore Names;            // every kept name, NUL-terminated, and its Listed
  std::vector<std::uint32_t> Order;  // places in Names, sorted
  std::size_t Next = 0;
  bool InHeldStaging = false;  // the names moves set aside are left out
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
  std::uint32_t Attributes;
};

Delivered delivered;

void RememberDelivered(const char* name, std::uint32_t attributes) {
  const std::size_t length = std::strlen(name);
  delivered.Known = length < sizeof delivered.Name;
  if (!delivered.Known) return;
  std::memcpy(delivered.Name, name, length + 1);
  delivered.Attributes = attributes;
  delivered.Changes = ChangeCount();
}

bool RecallDelivered(const HostPath& host, std::uint32_t& attributes) {
  if (!delivered.Known || delivered.Changes != ChangeCount() ||
      host.Dir != AT_FDCWD || std::strcmp(host.Text, delivered.Name) != 0) {
    return false;
  }
  attributes = delivered.Attributes;
  return true;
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

// What the search delivers of an entry the host describes by info; false
// for one it never delivers.
bool Judge(const Search& search, const char* name, const struct stat& info,
           std::uint64_t birth, Listed& listed) {
  const bool directory = S_ISDIR(info.st_mode);
  if (!directory && !S_ISREG(info.st_mode)) return false;
  if (directory && (search.Selector & FILE_DIRECTORY) == 0) return false;
  listed.Attributes = static_cast<std::uint8_t>(AttributesOf(name, info));
  listed.Size = directory ? 0 : static_cast<std::uint64_t>(info.st_size);
  listed.Id = IdOf(info);
  listed.Birth = birth;
  listed.Modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
      info.st_mtim.tv_nsec;
  listed.HostMode = static_cast<std::uint16_t>(info.st_mode & 07777);
  return true;
}

std::uint32_t Keep(Search& search, std::string_view name,
                   const Listed& listed) {
  const bool own_device = listed.Id.Device != search.Device;
  char packed[kMostListedBytes];
  char* end = packed;
  *end++ = static_cast<char>(listed.Attributes | (own_device ? kOwnDevice : 0));
  std::memcpy(end, &listed.Birth, 8);
  end = PutPacked(end + 8, listed.Size);
  end = PutPacked(end, listed.Id.Inode);
  end = PutPacked(end, listed.HostMode);
  // A file is modified about when it is made, before or after.
  end = PutPacked(
      end, SignFolded(static_cast<std::int64_t>(
               static_cast<std::uint64_t>(listed.Modified) - listed.Birth)));
  if (own_device) end = PutPacked(end, listed.Id.Device);
  const auto packed_size = static_cast<std::size_t>(end - packed);
  std::uint32_t at = 0;
  char* kept = search.Names.Add(name.size() + 1 + packed_size, at);
  std::memcpy(kept, name.data(), name.size());
  kept[name.size()] = '\0';
  std::memcpy(kept + name.size() + 1, packed, packed_size);
  return at;
}

Listed ListedOf(const Search& search, const char* name) {
  const char* kept = name + std::strlen(name) + 1;
  Listed listed;
  listed.Attributes = static_cast<std::uint8_t>(*kept & ~kOwnDevice);
  std::memcpy(&listed.Birth, kept + 1, 8);
  std::uint64_t mode = 0;
  std::uint64_t distance = 0;
  const char* from = TakePacked(kept + 9, listed.Size);
  from = TakePacked(from, listed.Id.Inode);
  from = TakePacked(from, mode);
  from = TakePacked(from, distance);
  listed.HostMode = static_cast<std::uint16_t>(mode);
  listed.Modified = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(SignUnfolded(distance)) + listed.Birth);
  listed.Id.Device = search.Device;
  if ((*kept & kOwnDevice) != 0) TakePacked(from, listed.Id.Device);
  return listed;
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
  const int dir = dirfd(search.Directory);
  const bool as_listed = (search.Selector & FIND_AS_LISTED) != 0;
  for (;;) {
    errno = 0;
    const dirent* item = readdir(search.Directory);
    if (item == nullptr) break;
    const std::string_view name = item->d_name;
    if (!MatchesPattern(pattern, name) || !CanCarry(name) ||
        (search.InHeldStaging && IsAsideName(name))) {
      continue;
    }
    const bool dot_entry = IsDotEntry(name);
    if (dot_entry
            ? dot_count == 2
            : IsHiddenName(name) && (search.Selector & FILE_HIDDEN) == 0) {
      continue;
    }
    struct stat info;
    std::uint64_t birth = 0;
    Listed listed;
    // An entry gone since the listing read it is passed over.
    if (StatEntry(dir, item->d_name, info, birth) != 0 ||
        !Judge(search, item->d_name, info, birth, listed)) {
      continue;
    }
    const std::uint32_t at = Keep(search, name, listed);
    if (dot_entry && !as_listed) {
      dots[dot_count++] = at;
    } else {
      search.Order.push_back(at);
    }
  }
  if (errno != 0) return LastHostError();
  if (as_listed) return NO_ERROR;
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

// The entry as it is now, for a search whose entries a service may have
// changed since the listing; false when it is gone or no longer delivered.
bool JudgeAfresh(const Search& search, const char* name, Listed& listed) {
  struct stat info;
  std::uint64_t birth = 0;
  return StatEntry(dirfd(search.Directory), name, info, birth) == 0 &&
         Judge(search, name, info, birth, listed);
}

// Steps to the next entry still to be delivered, or the end of the names.
APIRET Deliver(Search& search, FoundEntry& entry) {
  const bool changed = search.Changes != ChangeCount();
  while (search.Next < search.Order.size()) {
    const std::uint32_t at = search.Order[search.Next++];
    const char* name = search.Names.At(at);
    Listed listed = ListedOf(search, name);
    if (changed && !JudgeAfresh(search, name, listed)) {
      search.Names.Delivered(at);
      continue;
    }
    entry.Attributes = listed.Attributes;
    entry.Size = static_cast<std::int32_t>(
        std::min<std::uint64_t>(listed.Size, INT32_MAX));
    Assign(entry.Name, name);
    entry.Key.Id = listed.Id;
    entry.Key.Birth = listed.Birth;
    entry.ExactSize = listed.Size;
    entry.HostMode = listed.HostMode;
    entry.Modified = listed.Modified;
    if (search.InCurrentDir) RememberDelivered(name, entry.Attributes);
    search.Names.Delivered(at);
    return NO_ERROR;
  }
  return ERROR_NO_MORE_FILES;
}

// Whether id is the current directory's: the anchored one's identity is
// its handle's, learnt once, which never changes.
bool IsCurrentDir(const FileId& id) {
  FileId current;
  if (AnchoredCurrentDirId(current)) return id == current;
  struct stat info;
  return stat(".", &info) == 0 && IdOf(info) == id;
}

// A search not under way, or none.
Search* FreeSearch() {
  const auto free_slot =
      std::find_if(searches.begin(), searches.end(),
                   [](const Search& s) { return s.Directory == nullptr; });
  return free_slot == searches.end() ? nullptr : &*free_slot;
}

// Starts search in the directory opened at fd (taken over, closed on
// failure) for the names that match mask.
APIRET StartSearch(Search& search, int fd, std::string_view mask,
                   std::uint32_t selector, FoundEntry& entry) {
  if (fd < 0) return LastHostError();
  search.Directory = fdopendir(fd);
  if (search.Directory == nullptr) {
    close(fd);
    return LastHostError();
  }
  search.Selector = selector;
  struct stat listed {};
  search.InCurrentDir = fstat(fd, &listed) == 0 && IsCurrentDir(IdOf(listed));
  search.InHeldStaging =
      HeldStagingDirFd() >= 0 && IdOf(listed) == HeldStagingDirId();
  search.Device = static_cast<std::uint64_t>(listed.st_dev);
  search.Changes = ChangeCount();
  APIRET rc = ReadNames(search, mask);
  if (rc == NO_ERROR) rc = Deliver(search, entry);
  if (rc != NO_ERROR) {
    CloseSearch(search);
    return rc;
  }
  entry.SearchHandle = static_cast<int>(&search - searches.data());
  return NO_ERROR;
}

}  // namespace

APIRET DosQueryPathInfo(const ShortText& path, std::uint32_t& attributes) {
  HostPath host;
  if (const APIRET rc = ToHostPath(path, Intent::kLook, host); rc != NO_ERROR) {
    return rc;
  }
  if (RecallDelivered(host, attributes)) return NO_ERROR;
  struct stat info;
  if (fstatat(host.Dir, host.Text, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastHostError();
  }
  attributes = AttributesOf(BaseName(host.Text), info);
  return NO_ERROR;
}

APIRET DosFindFirst(const ShortText& pattern, std::uint32_t selector,
                    FoundEntry& entry) {
  Search* search = FreeSearch();
  if (search == nullptr) return ERROR_TOO_MANY_OPEN_FILES;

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
  const std::string_view mask =
      split == std::string_view::npos ? chars : chars.substr(split + 1);
  return StartSearch(
      *search, openat(host.Dir, host.Text, O_RDONLY | O_DIRECTORY | O_CLOEXEC),
      mask, selector, entry);
}

APIRET DosFindFirstAt(Anchor dir, std::uint32_t selector, FoundEntry& entry) {
  Search* search = FreeSearch();
  if (search == nullptr) return ERROR_TOO_MANY_OPEN_FILES;
  const int held =
      dir == Anchor::kStagingDir ? HeldStagingDirFd() : CurrentDirFd();
  if (dir == Anchor::kStagingDir && held < 0) return ERROR_PATH_NOT_FOUND;
  // A handle of its own on the directory held, which the search reads and
  // closes.
  return StartSearch(*search,
                     openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                     "*.*", selector, entry);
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
