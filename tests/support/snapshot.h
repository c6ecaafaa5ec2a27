// Snapshots of a whole tree, to show what a run changed and what it did not.
//
//   Node, Snapshot     every entry below a root as lstat and its content show
//                      it: kind, device and inode, size, mode, content digest,
//                      link target
//   TakeSnapshot       the snapshot of a tree as it stands
//   TreeBelow          the same, relative to its root, to compare one
//                      directory before and after it moved
//   SnapshotPart       one directory's part of such a tree
//   ContentDigest      the digest of one regular file, sparse files cheaply
#ifndef VELMOR_TESTS_SUPPORT_SNAPSHOT_H_
#define VELMOR_TESTS_SUPPORT_SNAPSHOT_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

// One entry of a tree, as lstat and the content show it.
struct Node {
  mode_t Type = 0;  // S_IFREG, S_IFDIR, S_IFLNK, ...
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Size = 0;
  mode_t Mode = 0;           // permission bits
  std::uint64_t Digest = 0;  // regular files: FNV-1a of the content
  std::string Target;        // symbolic links
  bool operator==(const Node&) const = default;
};

// For failure messages.
std::ostream& operator<<(std::ostream& out, const Node& node);

// Absolute path -> node, for root and everything below it (links are not
// followed, fifos and sockets never opened).
using Snapshot = std::map<std::string, Node>;
Snapshot TakeSnapshot(const std::string& root);

// The snapshot of what lies below dir, keyed by paths relative to it ("" is
// dir itself), directories without their size (which grows with the
// entries they once held): two such trees are equal when every name,
// inode, content and mode is back.
Snapshot TreeBelow(const std::string& dir);

// What lies below name, a path below the root of tree (a TreeBelow), as
// TreeBelow gives it of name itself: one directory's part of a tree.
Snapshot SnapshotPart(const Snapshot& tree, const std::string& name);

// FNV-1a of the content of a regular file; holes of a sparse file are read
// as the zeros they stand for without reading them byte by byte.
std::uint64_t ContentDigest(const std::string& path);

#endif  // VELMOR_TESTS_SUPPORT_SNAPSHOT_H_
