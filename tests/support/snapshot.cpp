// Snapshots of a whole tree.
#include "tests/support/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// Records a tree as a sorted map from path to Node, so that two states can be compared entry by
// entry. TakeSnapshot walks down from the root with lstat, and Walk has ContentDigest hash each
// regular file. TreeBelow and SnapshotPart then rewrite the keys relative to a directory, which
// makes trees comparable after a move. Entries that cannot be examined are left out without an
// error.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t Fnv(std::uint64_t hash, const void* bytes, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    hash ^= p[i];
    hash *= kFnvPrime;
  }
  return hash;
}

// Hashes the number's bytes as they lie in memory, so digests are comparable only between machines
// of the same byte order.
std::uint64_t FnvNumber(std::uint64_t hash, std::uint64_t number) {
  return Fnv(hash, &number, sizeof number);
}

void Walk(const std::string& path, Snapshot& snapshot) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  Node node;
  node.Type = info.st_mode & S_IFMT;
  node.Device = static_cast<std::uint64_t>(info.st_dev);
  node.Inode = static_cast<std::uint64_t>(info.st_ino);
  node.Size =
      S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
  node.Mode = info.st_mode & 07777;
  if (S_ISREG(info.st_mode)) node.Digest = ContentDigest(path);
  if (S_ISLNK(info.st_mode)) {
    // readlink adds no terminating null, so the length it returns sets the end of the target.
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length >= 0)
      node.Target.assign(target, static_cast<std::size_t>(length));
  }
  snapshot[path] = node;
  if (!S_ISDIR(info.st_mode)) return;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  // The names are copied and the directory closed before going down, so a deep tree does not hold
  // one open descriptor per level.
  std::vector<std::string> names;
  while (const dirent* item = readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) Walk(path + "/" + name, snapshot);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Node& node) {
  return out << "{type " << std::oct << node.Type << " mode " << node.Mode
             << std::dec << " device " << node.Device << " inode " << node.Inode
             << " size " << node.Size << " digest " << std::hex << node.Digest
             << std::dec << " target \"" << node.Target << "\"}";
}

std::uint64_t ContentDigest(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting if the path has become a fifo, and O_NOFOLLOW refuses a
  // symbolic link.
  const int fd =
      open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info;
  fstat(fd, &info);
  const off_t size = info.st_size;
  std::uint64_t hash = kFnvOffset;
  std::vector<char> buffer(1 << 16);
  off_t data = 0;
  // Each round hashes one stretch of data, led by its offset, and skips the hole after it. With
  // 4096 bytes of data in a 1048576-byte file, the first round covers 0 to 4096, then SEEK_DATA
  // fails with ENXIO and the loop ends.
  while (data < size) {
    off_t start = lseek(fd, data, SEEK_DATA);
    if (start < 0 && errno == ENXIO) break;  // only a hole is left
    if (start < 0) start = data;             // no hole support: all is data
    off_t end = lseek(fd, start, SEEK_HOLE);
    if (end < 0) end = size;
    hash = FnvNumber(hash, static_cast<std::uint64_t>(start));
    for (off_t at = start; at < end;) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<off_t>(end - at, static_cast<off_t>(buffer.size())));
      const ssize_t got = pread(fd, buffer.data(), want, at);
      if (got <= 0) break;
      hash = Fnv(hash, buffer.data(), static_cast<std::size_t>(got));
      at += got;
    }
    data = end;
  }
  close(fd);
  // The size goes in last, so files that differ only in the length of a trailing hole get
  // different digests.
  return FnvNumber(hash, static_cast<std::uint64_t>(size));
}

Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot;
  Walk(root, snapshot);
  return snapshot;
}

Snapshot SnapshotPart(const Snapshot& tree, const std::string& name) {
  // The name is given without a leading slash. The slash added in the prefix test keeps "/ab" out
  // of the part for "/a", and "/a/x" becomes "/x".
  const std::string at = "/" + name;
  Snapshot below;
  for (const auto& [path, node] : tree) {
    if (path == at) below[""] = node;
    if (path.starts_with(at + "/")) below[path.substr(at.size())] = node;
  }
  return below;
}

Snapshot TreeBelow(const std::string& dir) {
  Snapshot tree;
  // Taken by value, so the node can be changed before it is stored. Cutting off dir's length
  // leaves "" for dir itself and "/x" for an entry x.
  for (auto [path, node] : TakeSnapshot(dir)) {
    if (node.Type == S_IFDIR) node.Size = 0;
    tree[path.substr(dir.size())] = node;
  }
  return tree;
}
